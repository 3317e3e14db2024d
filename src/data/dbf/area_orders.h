#pragma once
// The orders and relations of a work area as the program reaches them
// (`area.orders()`): opening and building its indexes, choosing the
// controlling order, and the child areas sought after every move. The index
// files themselves are opened and built by order_files.h, and the open ones
// are held by the order set (order_set.h).
//
// Guarantees:
// - A change under way is written before the orders change.
// - A missing index of a shared open is built by one station: the others
//   wait for the build lock and then open the file it wrote. While its keys
//   are read no station appends or changes a row.
// - After the orders change the area stands on the first record of the
//   controlling order (or of the table); after a choice of order it stays
//   where it was.
// - After every move of the area each related child area is sought by the
//   relation's key (in its controlling order, or by record number); a ring
//   of relations stops after a few turns.
#include <string>
#include <vector>

#include "data/dbf/cursor.h"
#include "data/dbf/key.h"

namespace wb::dbf {

class Area;
class NtxIndex;
class OrderFiles;
class OrderSet;
class RecordFile;
class SharingProtocol;
class Workspace;

class AreaOrders {
 public:
  AreaOrders(Workspace& ws, Area& area, RecordFile& file, SharingProtocol& sharing, OrderSet& orders, Cursor& cur,
             OrderFiles& indexes, Cursor::Host& host)
      : ws_(ws), area_(area), file_(file), sharing_(sharing), orders_(orders), cur_(cur), indexes_(indexes),
        host_(host) {}
  AreaOrders(const AreaOrders&) = delete;
  AreaOrders& operator=(const AreaOrders&) = delete;

  // Builds index `file` anew from `keyText` and makes it the only order.
  bool create(const std::string& file, const std::string& keyText, KeyFn fn = {});
  // Opens an existing index, or builds it when missing or `rebuild`; in a
  // shared open the build happens under a lock so two stations never build one file.
  bool openOrBuild(const std::string& file, const std::string& keyText, KeyFn fn, bool rebuild);
  // Opens these indexes as the area's orders, the first controlling.
  bool open(const std::vector<std::string>& files);
  void clear();
  int count() const;
  bool choose(int n);  // 0: natural order
  int controllingNumber() const;
  NtxIndex* controllingIndex();

  // Relations: after every move the child is sought by the key's value.
  bool relate(const std::string& childAlias, KeyFn key, const std::string& keyText = "");
  void clearRelations();
  // Seeks the related areas (after a move of this one).
  void moveRelated();

 private:
  Workspace& ws_;
  Area& area_;  // current while a relation's key is made
  RecordFile& file_;
  SharingProtocol& sharing_;
  OrderSet& orders_;
  Cursor& cur_;
  OrderFiles& indexes_;
  Cursor::Host& host_;  // the change under way written first
};

}  // namespace wb::dbf
