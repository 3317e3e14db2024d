// The orders and relations of a work area (area_orders.h): opening its
// indexes, building one when missing under a lock (the files themselves:
// order_files.h), choosing the controlling order, and the child areas sought
// after every move.
#include "data/dbf/area_orders.h"

#include <unistd.h>

#include <cerrno>

#include "data/dbf/area_internal.h"
#include "data/dbf/file_system.h"
#include "data/dbf/order_files.h"
#include "data/dbf/order_set.h"
#include "data/dbf/record_file.h"
#include "data/dbf/sharing_protocol.h"
#include "data/dbf/workspace.h"

namespace wb::dbf {

// ---------------------------------------------------------------- orders

bool AreaOrders::openOrBuild(const std::string& file, const std::string& keyText, KeyFn fn, bool rebuild) {
  if (!file_.isOpen()) return false;
  host_.flush();
  std::string path = tablePath(file, ".ntx");
  if (!indexes_.keyFieldsThere(keyText, path, "INDEX") || !indexes_.keyFnFor(fn, keyText, path, "INDEX"))
    return false;
  clear();
  bool ok = true;
  // One station builds a missing index; the others wait and then open it.
  if (!file_.exclusive()) sharing_.lockBuild();
  bool exists = fileSystem().access(path.c_str(), F_OK) == 0;
  if (rebuild || !exists) {
    // No station appends or changes a row while the keys are read: a read
    // lock over every record's lock byte (this area's own locks go first).
    if (!file_.exclusive()) {
      sharing_.releaseLocks();
      sharing_.waitHoldRows();
    }
    int ks = 0;
    ok = indexes_.build(path, keyText, fn, !file_.exclusive() && exists, ks);
    if (!file_.exclusive()) sharing_.letRowsGo();
  }
  if (!file_.exclusive()) sharing_.unlockBuild();
  if (!ok || !indexes_.open(path, fn)) return false;
  orders_.choose(1);
  cur_.goTop();
  return true;
}

bool AreaOrders::create(const std::string& file, const std::string& keyText, KeyFn fn) {
  return openOrBuild(file, keyText, std::move(fn), true);
}

bool AreaOrders::open(const std::vector<std::string>& files) {
  if (!file_.isOpen()) return false;
  clear();
  bool ok = true;
  for (const auto& f : files) ok = indexes_.open(tablePath(f, ".ntx"), {}) && ok;
  orders_.choose(orders_.empty() ? 0 : 1);
  cur_.goTop();
  return ok;
}

void AreaOrders::clear() {
  host_.flush();
  orders_.closeAll();
  cur_.at.entryValid = false;
  cur_.walk.stop();
}

bool AreaOrders::choose(int n) {
  if (n < 0 || n > static_cast<int>(orders_.size())) return false;
  host_.flush();
  orders_.choose(n);
  cur_.at.entryValid = false;
  cur_.walk.stop();
  return true;
}

// ---------------------------------------------------------------- relations

bool AreaOrders::relate(const std::string& childAlias, KeyFn key, const std::string& keyText) {
  if (!file_.isOpen() || !key) return false;
  orders_.relations().push_back(OrderSet::Relation{childAlias, keyText, std::move(key)});
  moveRelated();
  return true;
}

void AreaOrders::clearRelations() { orders_.relations().clear(); }

int AreaOrders::count() const { return static_cast<int>(orders_.size()); }

int AreaOrders::controllingNumber() const { return orders_.controllingNumber(); }

NtxIndex* AreaOrders::controllingIndex() { return orders_.controllingIndex(); }

void AreaOrders::moveRelated() {
  if (orders_.relations().empty()) return;
  static thread_local int depth = 0;
  if (depth > 16) return;  // a ring of relations stops here
  ++depth;
  for (auto& r : orders_.relations()) {
    Area* c = ws_.area(r.childAlias);
    if (!c || c == &area_ || !r.fn) continue;
    KeyValue v = ws_.withCurrent(area_, r.fn);
    if (c->orders().controllingIndex())
      c->seek(v, false);
    else if (v.kind == KeyValue::Kind::Number)
      c->goTo(static_cast<long>(v.number));
    else
      c->goTo(0);
  }
  --depth;
}

}  // namespace wb::dbf
