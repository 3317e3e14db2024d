// The work area over its record file (record_file.h): making the area from
// its parts, the open and close of a table, the key of the current record,
// and what the area tells of itself.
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

Area::Area(Workspace& ws, int number)
    // The bases are given the parts below before these are made: they only
    // keep references to them until the area is whole.
    : Cursor(*this, file_, sharing_, orders_),
      RecordChange(ws, *this, file_, sharing_, orders_, *this, *this, heal_),
      ws_(ws), number_(number), file_(ws, *this), sharing_(file_),
      heal_(file_, sharing_, orders_, *this, *this),
      indexes_(ws, *this, file_, sharing_, orders_, *this),
      orderFace_(ws, *this, file_, sharing_, orders_, *this, indexes_, *this),
      bulk_({ws, *this, *this, file_, sharing_, orders_, *this, indexes_, heal_}) {}

Area::~Area() { closeFile(); }

bool Area::openFile(const std::string& path, const std::string& alias, bool exclusive, FaultRecord& f) {
  f = FaultRecord{};
  f.fileName = path;
  f.operation = "USE";
  // The table cannot be opened now; the caller may try again.
  auto openError = [&](int os, const std::string& why) {
    f.genCode = gencode::Open;
    f.osCode = os;
    f.description = "Open error: " + why;
    f.canRetry = true;
    f.canDefault = true;
    return false;
  };
  if (finishPendingReplace(path) == PendingReplace::Busy)  // a station is replacing the files right now
    return openError(oscode::SharingViolation, "the table is being replaced by another station");
  int fd = fileSystem().open(path.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) {
    const int e = errno;
    return openError(osCodeFor(e), std::strerror(e));
  }
  FileHandle h(fd);
  if (!SharingProtocol::takeShareMode(fd, exclusive))
    return openError(oscode::SharingViolation, "the table is in use by another station");
  if (exclusive) removeStaleTemps(path);  // left by a station that died while replacing it
  if (!file_.open(h, path, exclusive, f)) return false;
  sharing_.attach();
  ++ws_.layoutGen_;
  alias_ = alias;
  heal_.forget();  // what an earlier open of this area knew says nothing of this file
  RecordChange::forget();
  orders_.choose(0);
  goTop();
  return true;
}

void Area::closeFile() {
  if (!file_.isOpen()) return;
  ++ws_.layoutGen_;
  flush();
  orders_.closeAll();
  orders_.relations().clear();
  sharing_.detach();
  file_.close();  // drops every lock of this open
  alias_.clear();
  reset();
  RecordChange::forget();
  heal_.forget();
}

std::string Area::keyOf(Order& o) {
  std::size_t ks = static_cast<std::size_t>(o.ntx->keySize());
  if (!o.fn) return std::string(ks, ' ');
  KeyValue v = ws_.withCurrent(*this, o.fn);
  if (v.kind == KeyValue::Kind::Character) return fitKey(std::move(v.text), ks);
  if (v.kind == KeyValue::Kind::Number) {
    v.width = o.ntx->keySize();
    v.decimals = o.ntx->keyDecimals();
  }
  return fitKey(keyBytes(v), ks);
}

AreaInfo Area::info() const {
  AreaInfo a;
  a.area = number_;
  a.alias = alias_;
  a.current = ws_.selected() == number_;
  a.recNo = at.rec;
  a.recCount = file_.knownCount();
  a.bof = at.bof;
  a.eof = at.eof;
  for (std::size_t i = 0; i < orders_.size(); ++i) {
    IndexInfo x;
    x.keyText = orders_[i].ntx->keyText();
    x.name = baseName(orders_[i].ntx->path());
    x.controlling = static_cast<int>(i) + 1 == orders_.controllingNumber();
    a.indexes.push_back(x);
  }
  for (const auto& r : orders_.relations()) a.relations.push_back(RelationInfo{r.keyText, r.childAlias});
  return a;
}

}  // namespace wb::dbf
