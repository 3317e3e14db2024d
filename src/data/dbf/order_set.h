#pragma once
// The orders of a work area: its open NTX indexes, each with the key function
// that makes its keys from a record, which of them controls the area's order,
// and the relations that seek other areas after every move of this one.
//
// Guarantees: the controlling number is 0 (natural order) or the number of an
// open order, whatever is added, chosen, closed or handed over; closing the
// set closes every index, so that the pages it still holds are written.
// The B-tree itself stays out of this header (ntx.h).
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "data/dbf/key.h"

namespace wb::dbf {

class NtxIndex;

class OrderSet {
 public:
  struct Order {
    std::unique_ptr<NtxIndex> ntx;
    KeyFn fn;
  };
  struct Relation {
    std::string childAlias;
    std::string keyText;
    KeyFn fn;
  };

  OrderSet();
  ~OrderSet();
  OrderSet(const OrderSet&) = delete;
  OrderSet& operator=(const OrderSet&) = delete;

  bool empty() const { return list_.empty(); }
  std::size_t size() const { return list_.size(); }
  Order& operator[](std::size_t i) { return list_[i]; }
  const Order& operator[](std::size_t i) const { return list_[i]; }
  std::vector<Order>::iterator begin() { return list_.begin(); }
  std::vector<Order>::iterator end() { return list_.end(); }

  void add(std::unique_ptr<NtxIndex> index, KeyFn fn);
  // Closes every index; the area is then in natural order.
  void closeAll();
  // Hands every order over, unclosed (a pack keeps them while it builds the
  // new files); the area is then in natural order.
  std::vector<Order> release();

  // 1-based number of the controlling order, 0 for natural order.
  int controllingNumber() const { return current_; }
  // False (nothing changes) when there is no order n.
  bool choose(int n);
  // Order n, or the last one when there are fewer.
  void chooseAtMost(int n);
  Order* controlling() { return current_ > 0 ? &list_[static_cast<std::size_t>(current_ - 1)] : nullptr; }
  NtxIndex* controllingIndex();

  std::vector<Relation>& relations() { return relations_; }
  const std::vector<Relation>& relations() const { return relations_; }

 private:
  std::vector<Order> list_;
  int current_ = 0;
  std::vector<Relation> relations_;
};

}  // namespace wb::dbf
