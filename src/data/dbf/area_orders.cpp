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
  long n = countNow();
  // Keys are computed from each record in turn, read where it lies in the
  // chunk just read; the area's own position is restored afterwards.
  const long savedRec = recNo_;
  const bool savedEof = eof_;
  // Keys go end to end into one buffer, each cut or padded to the size of the first.
  KeyBytes keys;
  RecordNumbers recs;
  recs.reserve(static_cast<std::size_t>(n));
  int dec = 0;
  keySize = -1;
  std::size_t used = 0;
  auto take = [&](long rec) {
    recNo_ = rec;
    eof_ = false;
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
  std::size_t per = std::max<std::size_t>(1, kChunk / static_cast<std::size_t>(recLen_));
  bool readOk = true;
  for (long first = 1; first <= n && readOk; first += static_cast<long>(per)) {
    long cnt = std::min<long>(static_cast<long>(per), n - first + 1);
    chunk.resize(static_cast<std::size_t>(cnt) * recLen_);
    readOk = readAt(fd_.get(), chunk.data(), chunk.size(), headerLen_ + static_cast<std::int64_t>(first - 1) * recLen_);
    for (long i = 0; i < cnt && readOk; ++i) {
      view_ = chunk.data() + static_cast<std::size_t>(i) * recLen_;
      take(first + i);
    }
    view_ = nullptr;
  }
  if (keySize < 0) {  // empty table: the size comes from the blank record
    const std::vector<char> blank(static_cast<std::size_t>(recLen_), ' ');
    view_ = blank.data();
    take(1);
    view_ = nullptr;
    used = 0;
    recs.clear();
  }
  keys.resize(used);
  recNo_ = savedRec;
  eof_ = savedEof;
  if (!readOk) {
    fault(gencode::Read, osCodeFor(errno), "Read error while building index " + path, "INDEX");
    return false;
  }
  std::string err;
  if (!NtxIndex::buildFromKeys(path, keyText, keySize, dec, keys, recs, err, retire, unrenamed)) {
    FaultRecord f;
    f.genCode = gencode::Create;
    f.osCode = osCodeFor(errno, true);
    f.description = "Create error: " + err;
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
  const std::string missing = unknownKeyField(keyText, fields_);
  if (missing.empty()) return true;
  FaultRecord f;
  f.genCode = gencode::Corruption;
  f.description = "Corruption detected: " + path + ": its key '" + keyText + "' names " + missing +
                  ", which is not a field of " + path_;
  f.fileName = path;
  f.operation = op;
  f.canDefault = true;
  ws_.raise(f);
  return false;
}

bool Area::openIndex(const std::string& path, KeyFn fn) {
  if (exclusive_) removeStaleTemps(path);  // left by a station that died while rebuilding it
  auto x = std::make_unique<NtxIndex>();
  std::string err;
  if (!x->open(path, !exclusive_, err, network_)) {
    bool missing = fileSystem().access(path.c_str(), F_OK) != 0;
    FaultRecord f;
    f.genCode = missing ? gencode::Open : gencode::Corruption;
    f.osCode = missing ? oscode::FileNotFound : 0;
    f.description = (missing ? "Open error: " : "Corruption detected: ") + err;
    f.fileName = path;
    f.operation = "SET INDEX";
    f.canDefault = true;
    ws_.raise(f);
    return false;
  }
  if (!keyFieldsThere(x->keyText(), path, "SET INDEX")) return false;
  if (!keyFnFor(fn, x->keyText(), path, "SET INDEX")) return false;
  orders_.push_back(Order{std::move(x), std::move(fn)});
  return true;
}

bool Area::openOrBuildIndex(const std::string& file, const std::string& keyText, KeyFn fn, bool rebuild) {
  if (!fd_.valid()) return false;
  flush();
  std::string path = tablePath(file, ".ntx");
  if (!keyFieldsThere(keyText, path, "INDEX") || !keyFnFor(fn, keyText, path, "INDEX")) return false;
  clearOrders();
  bool ok = true;
  // One station builds a missing index; the others wait and then open it.
  if (!exclusive_) waitLock(fd_.get(), kBuildByte, 1, LockKind::Write);
  bool exists = fileSystem().access(path.c_str(), F_OK) == 0;
  if (rebuild || !exists) {
    // No station appends or changes a row while the keys are read: a read
    // lock over every record's lock byte (this area's own locks go first).
    if (!exclusive_) {
      releaseLocks();
      waitLock(fd_.get(), kRecordBase, kRecordSpan, LockKind::Read);
    }
    int ks = 0;
    ok = buildIndexFile(path, keyText, fn, !exclusive_ && exists, ks);
    if (!exclusive_) dbf::unlock(fd_.get(), kRecordBase, kRecordSpan);
  }
  if (!exclusive_) dbf::unlock(fd_.get(), kBuildByte, 1);
  if (!ok || !openIndex(path, fn)) return false;
  order_ = 1;
  goTop();
  return true;
}

bool Area::createIndex(const std::string& file, const std::string& keyText, KeyFn fn) {
  return openOrBuildIndex(file, keyText, std::move(fn), true);
}

bool Area::setOrders(const std::vector<std::string>& files) {
  if (!fd_.valid()) return false;
  clearOrders();
  bool ok = true;
  for (const auto& f : files) ok = openIndex(tablePath(f, ".ntx"), {}) && ok;
  order_ = orders_.empty() ? 0 : 1;
  goTop();
  return ok;
}

void Area::clearOrders() {
  flush();
  for (auto& o : orders_) o.ntx->close();
  orders_.clear();
  order_ = 0;
  curEntryValid_ = false;
  walkSteps_ = -1;
}

bool Area::setOrder(int n) {
  if (n < 0 || n > static_cast<int>(orders_.size())) return false;
  flush();
  order_ = n;
  curEntryValid_ = false;
  walkSteps_ = -1;
  return true;
}

// ---------------------------------------------------------------- relations

bool Area::setRelation(const std::string& childAlias, KeyFn key, const std::string& keyText) {
  if (!fd_.valid() || !key) return false;
  relations_.push_back(Relation{childAlias, keyText, std::move(key)});
  afterMove();
  return true;
}

void Area::clearRelations() { relations_.clear(); }

}  // namespace wb::dbf
