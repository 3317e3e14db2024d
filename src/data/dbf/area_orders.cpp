// The work area's orders and relations: opening its indexes, building one
// when missing under a lock (the files themselves: order_files.h), choosing
// the controlling order, and the child areas sought after every move.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "data/dbf/area_internal.h"
#include "data/dbf/default_fault_handler.h"
#include "data/dbf/file_replace.h"
#include "data/dbf/file_system.h"
#include "data/dbf/map_guard.h"
#include "data/dbf/paths.h"
#include "data/dbf/table_file.h"
#include "data/dbf/workspace.h"

namespace wb::dbf {

// ---------------------------------------------------------------- orders

bool Area::openOrBuildIndex(const std::string& file, const std::string& keyText, KeyFn fn, bool rebuild) {
  if (!file_.isOpen()) return false;
  flush();
  std::string path = tablePath(file, ".ntx");
  if (!indexes_.keyFieldsThere(keyText, path, "INDEX") || !indexes_.keyFnFor(fn, keyText, path, "INDEX"))
    return false;
  clearOrders();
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
  goTop();
  return true;
}

bool Area::createIndex(const std::string& file, const std::string& keyText, KeyFn fn) {
  return openOrBuildIndex(file, keyText, std::move(fn), true);
}

bool Area::setOrders(const std::vector<std::string>& files) {
  if (!file_.isOpen()) return false;
  clearOrders();
  bool ok = true;
  for (const auto& f : files) ok = indexes_.open(tablePath(f, ".ntx"), {}) && ok;
  orders_.choose(orders_.empty() ? 0 : 1);
  goTop();
  return ok;
}

void Area::clearOrders() {
  flush();
  orders_.closeAll();
  cur_.at.entryValid = false;
  cur_.walk.stop();
}

bool Area::setOrder(int n) {
  if (n < 0 || n > static_cast<int>(orders_.size())) return false;
  flush();
  orders_.choose(n);
  cur_.at.entryValid = false;
  cur_.walk.stop();
  return true;
}

// ---------------------------------------------------------------- relations

bool Area::setRelation(const std::string& childAlias, KeyFn key, const std::string& keyText) {
  if (!file_.isOpen() || !key) return false;
  orders_.relations().push_back(OrderSet::Relation{childAlias, keyText, std::move(key)});
  afterMove();
  return true;
}

void Area::clearRelations() { orders_.relations().clear(); }

void Area::afterMove() {
  if (orders_.relations().empty()) return;
  static thread_local int depth = 0;
  if (depth > 16) return;  // a ring of relations stops here
  ++depth;
  for (auto& r : orders_.relations()) {
    Area* c = ws_.area(r.childAlias);
    if (!c || c == this || !r.fn) continue;
    KeyValue v = ws_.withCurrent(*this, r.fn);
    if (c->controllingIndex())
      c->seek(v, false);
    else if (v.kind == KeyValue::Kind::Number)
      c->goTo(static_cast<long>(v.number));
    else
      c->goTo(0);
  }
  --depth;
}

// ---------------------------------------------------------------- the order set

OrderSet::OrderSet() = default;
OrderSet::~OrderSet() = default;

void OrderSet::add(std::unique_ptr<NtxIndex> index, KeyFn fn) { list_.push_back(Order{std::move(index), std::move(fn)}); }

void OrderSet::closeAll() {
  for (auto& o : list_) o.ntx->close();
  list_.clear();
  current_ = 0;
}

std::vector<OrderSet::Order> OrderSet::release() {
  std::vector<Order> all = std::move(list_);
  list_.clear();
  current_ = 0;
  return all;
}

bool OrderSet::choose(int n) {
  if (n < 0 || n > static_cast<int>(list_.size())) return false;
  current_ = n;
  return true;
}

void OrderSet::chooseAtMost(int n) { current_ = std::min<int>(n, static_cast<int>(list_.size())); }

NtxIndex* OrderSet::controllingIndex() { return current_ > 0 ? list_[static_cast<std::size_t>(current_ - 1)].ntx.get() : nullptr; }

}  // namespace wb::dbf
