// The orders of a work area (order_set.h): the open indexes, the
// controlling one and the relations.
#include "data/dbf/order_set.h"

#include <algorithm>

#include "data/dbf/ntx.h"

namespace wb::dbf {

OrderSet::OrderSet() = default;
OrderSet::~OrderSet() = default;

void OrderSet::add(std::unique_ptr<NtxIndex> index, KeyFn fn) { list_.push_back(Order{std::move(index), std::move(fn)}); }

void OrderSet::closeAll() {
  for (auto& o : list_) o.ntx->close();
  list_.clear();
  current_ = 0;
}

// A moved-from vector is valid but not certainly empty, so it is cleared; current_ returns to 0 so
// no number points past the emptied list.
std::vector<OrderSet::Order> OrderSet::release() {
  std::vector<Order> all = std::move(list_);
  list_.clear();
  current_ = 0;
  return all;
}

// Numbers are 1-based: 0 picks natural order and n equal to the count picks the last order.
bool OrderSet::choose(int n) {
  if (n < 0 || n > static_cast<int>(list_.size())) return false;
  current_ = n;
  return true;
}

// With three orders open, chooseAtMost(5) makes the third controlling.
void OrderSet::chooseAtMost(int n) { current_ = std::min<int>(n, static_cast<int>(list_.size())); }

// Order n is held at list_[n - 1].
NtxIndex* OrderSet::controllingIndex() { return current_ > 0 ? list_[static_cast<std::size_t>(current_ - 1)].ntx.get() : nullptr; }

}  // namespace wb::dbf
