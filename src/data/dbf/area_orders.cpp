// The work area's orders and relations: building an index from the table,
// opening, building-when-missing under a lock, choosing the controlling
// order, and the child areas sought after every move.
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

bool Area::buildIndexFile(const std::string& path, const std::string& keyText, KeyFn& fn, bool retire, int& keySize,
                          std::unique_ptr<TempFile>* unrenamed) {
  long n = file_.count();
  // Keys are computed from each record in turn, read where it lies in the
  // chunk just read; the area's own position is restored afterwards.
  const long savedRec = cur_.at.rec;
  const bool savedEof = cur_.at.eof;
  // Keys go end to end into one buffer, each cut or padded to the size of the first.
  KeyBytes keys;
  RecordNumbers recs;
  recs.reserve(static_cast<std::size_t>(n));
  int dec = 0;
  keySize = -1;
  std::size_t used = 0;
  auto take = [&](long rec) {
    cur_.at.rec = rec;
    cur_.at.eof = false;
    KeyValue v = ws_.withCurrent(*this, fn);
    std::string k = v.kind == KeyValue::Kind::Character ? std::move(v.text) : keyBytes(v);
    if (keySize < 0) {
      keySize = std::max<int>(1, static_cast<int>(k.size()));
      if (v.kind == KeyValue::Kind::Number) dec = v.decimals;
      if (keySize <= 250) keys.resize(static_cast<std::size_t>(std::max<long>(n, 1)) * static_cast<std::size_t>(keySize));
    }
    std::size_t ks = static_cast<std::size_t>(keySize);
    if (used + ks > keys.size()) keys.resize(used + ks);
    char* at = keys.data() + used;
    const std::size_t c = std::min(ks, k.size());
    std::memcpy(at, k.data(), c);
    if (c < ks) std::memset(at + c, ' ', ks - c);
    used += ks;
    recs.push_back(static_cast<std::uint32_t>(rec));
  };
  KeyBytes chunk;
  std::size_t per = std::max<std::size_t>(1, kChunk / static_cast<std::size_t>(file_.recordLength()));
  bool readOk = true;
  for (long first = 1; first <= n && readOk; first += static_cast<long>(per)) {
    long cnt = std::min<long>(static_cast<long>(per), n - first + 1);
    chunk.resize(static_cast<std::size_t>(cnt) * file_.recordLength());
    readOk = file_.readRecords(first, cnt, chunk.data());
    for (long i = 0; i < cnt && readOk; ++i) {
      file_.view() = chunk.data() + static_cast<std::size_t>(i) * file_.recordLength();
      take(first + i);
    }
    file_.view() = nullptr;
  }
  if (keySize < 0) {  // empty table: the size comes from the blank record
    const std::vector<char> blank(static_cast<std::size_t>(file_.recordLength()), ' ');
    file_.view() = blank.data();
    take(1);
    file_.view() = nullptr;
    used = 0;
    recs.clear();
  }
  keys.resize(used);
  cur_.at.rec = savedRec;
  cur_.at.eof = savedEof;
  if (!readOk) {
    file_.fault({.genCode = gencode::Read,
                 .osCode = osCodeFor(errno),
                 .description = "Read error while building index " + path,
                 .operation = "INDEX",
                 .canDefault = true});
    return false;
  }
  std::string err;
  bool replaced = false;
  if (!NtxIndex::buildFromKeys(path, keyText, keySize, dec, keys, recs, err, retire, unrenamed, &replaced)) {
    // A new index in place whose folder could not be synced is a failed
    // write: a power loss may bring back the old file.
    FaultRecord f;
    f.genCode = replaced ? gencode::Write : gencode::Create;
    f.osCode = osCodeFor(errno, true);
    f.description = (replaced ? "Write error: " : "Create error: ") + err;
    f.fileName = path;
    f.operation = "INDEX";
    f.canDefault = true;
    ws_.raise(f);
    return false;
  }
  return true;
}

bool Area::keyFnFor(KeyFn& fn, const std::string& keyText, const std::string& path, const char* op) {
  if (!fn && ws_.keyCompiler()) fn = ws_.keyCompiler()(keyText);
  if (fn) return true;
  FaultRecord f;
  f.genCode = gencode::Arg;
  f.description = "No key for index expression '" + keyText + "'";
  f.fileName = path;
  f.operation = op;
  f.canDefault = true;
  ws_.raise(f);
  return false;
}

bool Area::keyFieldsThere(const std::string& keyText, const std::string& path, const char* op) {
  const std::string missing = unknownKeyField(keyText, file_.fields());
  if (missing.empty()) return true;
  FaultRecord f;
  f.genCode = gencode::Corruption;
  f.description = "Corruption detected: " + path + ": its key '" + keyText + "' names " + missing +
                  ", which is not a field of " + file_.path();
  f.fileName = path;
  f.operation = op;
  f.canDefault = true;
  ws_.raise(f);
  return false;
}

bool Area::openIndex(const std::string& path, KeyFn fn) {
  if (file_.exclusive()) removeStaleTemps(path);  // left by a station that died while rebuilding it
  auto x = std::make_unique<NtxIndex>();
  std::string err;
  if (!x->open(path, !file_.exclusive(), err, sharing_.networkPath())) {
    // Only a file that was read is judged: a failed open or read is told as such.
    const bool missing = fileSystem().access(path.c_str(), F_OK) != 0;
    const int failedCall = x->openError() != 0 ? x->openError() : x->readError();
    FaultRecord f;
    if (missing || x->openError() != 0) {
      f.genCode = gencode::Open;
      f.osCode = missing ? oscode::FileNotFound : osCodeFor(failedCall);
      f.description = "Open error: " + err;
    } else if (failedCall != 0) {
      f.genCode = gencode::Read;
      f.osCode = osCodeFor(failedCall);
      f.description = "Read error: " + err;
    } else {
      f.genCode = gencode::Corruption;
      f.description = "Corruption detected: " + err;
    }
    f.fileName = path;
    f.operation = "SET INDEX";
    f.canDefault = true;
    ws_.raise(f);
    return false;
  }
  if (!keyFieldsThere(x->keyText(), path, "SET INDEX")) return false;
  if (!keyFnFor(fn, x->keyText(), path, "SET INDEX")) return false;
  orders_.add(std::move(x), std::move(fn));
  return true;
}

bool Area::openOrBuildIndex(const std::string& file, const std::string& keyText, KeyFn fn, bool rebuild) {
  if (!file_.isOpen()) return false;
  flush();
  std::string path = tablePath(file, ".ntx");
  if (!keyFieldsThere(keyText, path, "INDEX") || !keyFnFor(fn, keyText, path, "INDEX")) return false;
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
    ok = buildIndexFile(path, keyText, fn, !file_.exclusive() && exists, ks);
    if (!file_.exclusive()) sharing_.letRowsGo();
  }
  if (!file_.exclusive()) sharing_.unlockBuild();
  if (!ok || !openIndex(path, fn)) return false;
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
  for (const auto& f : files) ok = openIndex(tablePath(f, ".ntx"), {}) && ok;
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
