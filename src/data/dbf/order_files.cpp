// The index files of a work area's table (order_files.h): building an
// index from the table's rows, opening one into the order set, and the
// checks that its key fits the table.
#include "data/dbf/order_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "data/dbf/area_internal.h"
#include "data/dbf/file_replace.h"
#include "data/dbf/file_system.h"
#include "data/dbf/workspace.h"

namespace wb::dbf {

namespace {

// The rows of a build are read a small chunk at a time into one buffer used
// again and again: it stays in the processor's cache, and fresh memory costs
// more than the extra reads (a first touch of a page was most of a build's
// time on a virtual machine).
constexpr std::size_t kBuildChunk = std::size_t{256} << 10;

// A key of fields (FieldKey) placed in the table's records: where each
// piece of the key lies in a record.
struct KeyPieces {
  struct Piece {
    std::size_t offset, width;
    bool dtos;
  };
  std::vector<Piece> pieces;
  std::size_t width = 0;

  // The pieces of `key` in records of `fields`; empty when a field is
  // missing or not of its term's kind (the key function then makes every key).
  static KeyPieces of(const FieldKey* key, const RecordFile& file) {
    KeyPieces k;
    if (!key) return k;
    for (const FieldKey::Term& t : key->terms) {
      const int f = file.fieldIndex(t.field);
      const Field* field = f >= 0 ? &file.fields()[static_cast<std::size_t>(f)] : nullptr;
      if (!field || field->type != (t.dtos ? 'D' : 'C') || (t.dtos && field->width < 8)) return {};
      const std::size_t w = t.dtos ? 8 : static_cast<std::size_t>(field->width);
      k.pieces.push_back({static_cast<std::size_t>(field->offset), w, t.dtos});
      k.width += w;
    }
    return k;
  }
  // Writes the key of `record` to `out` (width bytes); false when a stored
  // date is not its own DTOS, whose key the key function makes.
  bool make(const char* record, char* out) const {
    for (const Piece& p : pieces) {
      if (p.dtos && !storedDateIsDtos(std::string_view(record + p.offset, 8))) return false;
      std::memcpy(out, record + p.offset, p.width);
      out += p.width;
    }
    return true;
  }
};

}  // namespace

bool OrderFiles::build(const std::string& path, const std::string& keyText, KeyFn& fn, bool retire, int& keySize,
                       std::unique_ptr<TempFile>* unrenamed) {
  long n = file_.count();
  // Keys are computed from each record in turn, read where it lies in the
  // chunk just read; the area's own position is restored afterwards.
  const long savedRec = cur_.at.rec;
  const bool savedEof = cur_.at.eof;
  // Keys go end to end into one buffer, row after row, each cut or padded
  // to the size of the first.
  KeyBytes keys;
  int dec = 0;
  keySize = -1;
  std::size_t used = 0;
  auto take = [&](long rec) {
    cur_.at.rec = rec;
    cur_.at.eof = false;
    KeyValue v = ws_.withCurrent(area_, fn);
    std::string k = v.kind == KeyValue::Kind::Character ? std::move(v.text) : keyBytes(v);
    if (keySize < 0) {
      keySize = std::max<int>(1, static_cast<int>(k.size()));
      if (v.kind == KeyValue::Kind::Number) dec = v.decimals;
      if (keySize <= 250) {
        // With room for the sort beside the keys: no other buffer is filled.
        const std::size_t rows = static_cast<std::size_t>(std::max<long>(n, 1));
        keys.reserve(rows * NtxIndex::keyRoom(keySize));
        keys.resize(rows * static_cast<std::size_t>(keySize));
      }
    }
    std::size_t ks = static_cast<std::size_t>(keySize);
    if (used + ks > keys.size()) keys.resize(used + ks);
    char* at = keys.data() + used;
    const std::size_t c = std::min(ks, k.size());
    std::memcpy(at, k.data(), c);
    if (c < ks) std::memset(at + c, ' ', ks - c);
    used += ks;
  };
  // A key of fields is copied from the record, once the first key (made by
  // the function) has shown its size to be theirs.
  const KeyPieces pieces = KeyPieces::of(fn.fields(), file_);
  bool straight = false;
  KeyBytes chunk;
  const std::size_t recLen = static_cast<std::size_t>(file_.recordLength());
  std::size_t per = std::max<std::size_t>(1, kBuildChunk / recLen);
  bool readOk = true;
  for (long first = 1; first <= n && readOk; first += static_cast<long>(per)) {
    long cnt = std::min<long>(static_cast<long>(per), n - first + 1);
    chunk.resize(static_cast<std::size_t>(cnt) * recLen);
    readOk = file_.readRecords(first, cnt, chunk.data());
    for (long i = 0; i < cnt && readOk; ++i) {
      const char* record = chunk.data() + static_cast<std::size_t>(i) * recLen;
      if (straight && pieces.make(record, keys.data() + used)) {
        used += pieces.width;
        continue;
      }
      file_.view() = record;
      take(first + i);
      file_.view() = nullptr;
      straight = !pieces.pieces.empty() && static_cast<std::size_t>(keySize) == pieces.width &&
                 keys.size() == static_cast<std::size_t>(n) * pieces.width;
    }
  }
  if (keySize < 0) {  // empty table: the size comes from the blank record
    const std::vector<char> blank(recLen, ' ');
    file_.view() = blank.data();
    take(1);
    file_.view() = nullptr;
    used = 0;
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
  if (!NtxIndex::buildFromKeys(path, keyText, keySize, dec, keys, {}, err, retire, unrenamed, &replaced)) {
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

bool OrderFiles::keyFnFor(KeyFn& fn, const std::string& keyText, const std::string& path, const char* op) {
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

bool OrderFiles::keyFieldsThere(const std::string& keyText, const std::string& path, const char* op) {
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

bool OrderFiles::open(const std::string& path, KeyFn fn) {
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

}  // namespace wb::dbf
