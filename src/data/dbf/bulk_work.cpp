// The bulk work of a work area over its whole table (bulk_work.h): pack,
// copy to a new table, evaluation over rows, and import of a text file.
#include "data/dbf/bulk_work.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "data/dbf/area_internal.h"
#include "data/dbf/file_replace.h"
#include "data/dbf/file_system.h"
#include "data/dbf/order_files.h"
#include "data/dbf/paths.h"
#include "data/dbf/table_file.h"
#include "data/dbf/workspace.h"

namespace wb::dbf {

bool BulkWork::pack() { return finished(packAll({})); }

bool BulkWork::packWithIndex(const std::string& file, const std::string& keyText, KeyFn fn) {
  if (!file_.isOpen()) return false;
  std::string path = tablePath(file, ".ntx");
  if (!indexes_.keyFieldsThere(keyText, path, "PACK") || !indexes_.keyFnFor(fn, keyText, path, "PACK")) return false;
  return finished(packAll({IndexPlan{path, keyText, std::move(fn)}}));
}

bool BulkWork::finished(Packed p) {
  if (p == Packed::Abandoned) area_.closeFile();
  return p == Packed::Done;
}

BulkWork::Packed BulkWork::packAll(std::vector<IndexPlan> extra) {
  if (!file_.isOpen()) return Packed::Failed;
  if (!file_.exclusive()) {
    file_.fault({.genCode = gencode::Shared,
                 .description = "Exclusive open required for pack",
                 .operation = "PACK",
                 .canDefault = true});
    return Packed::Failed;
  }
  host_.flush();
  // The indexes the packed table gets: its open orders and those asked for.
  std::vector<IndexPlan> plans;
  for (auto& o : orders_) plans.push_back(IndexPlan{o.ntx->path(), o.ntx->keyText(), o.fn});
  for (auto& x : extra) {
    auto same = std::find_if(plans.begin(), plans.end(), [&](const IndexPlan& p) { return p.path == x.path; });
    if (same != plans.end())
      *same = std::move(x);
    else
      plans.push_back(std::move(x));
  }
  auto readFailed = [&] {  // errno is the failed read's
    file_.fault({.genCode = gencode::Read,
                 .osCode = osCodeFor(errno),
                 .description = "Read error",
                 .operation = "PACK",
                 .canDefault = true});
    return Packed::Failed;
  };
  long n = file_.count();
  std::string header(static_cast<std::size_t>(file_.headerLength()), '\0');
  if (!readAt(file_.fd(), header.data(), header.size(), 0)) return readFailed();
  TableWriter w(file_.path(), header, file_.recordLength());
  std::vector<char> chunk;
  long kept = 0;
  std::size_t per = std::max<std::size_t>(1, kChunk / static_cast<std::size_t>(file_.recordLength()));
  for (long first = 1; first <= n && w.ok(); first += static_cast<long>(per)) {
    long cnt = std::min<long>(static_cast<long>(per), n - first + 1);
    chunk.resize(static_cast<std::size_t>(cnt) * file_.recordLength());
    if (!file_.readRecords(first, cnt, chunk.data())) return readFailed();
    for (long i = 0; i < cnt; ++i) {
      const char* r = chunk.data() + static_cast<std::size_t>(i) * file_.recordLength();
      if (r[0] != '*') {
        w.add(r);
        ++kept;
      }
    }
  }
  if (!w.writeOut()) {
    file_.fault({.genCode = gencode::Write,
                 .description = "Write error: " + w.error(),
                 .operation = "PACK",
                 .canDefault = true});
    return Packed::Failed;
  }
  // The new file is complete but not yet in place. Its indexes are built from
  // it while it is synced to disk; then the table and its indexes replace the
  // old files together, so that a crash never leaves a packed table beside
  // an old index.
  file_.image().drop();
  int keepOrder = orders_.controllingNumber();
  std::vector<OrderSet::Order> old = orders_.release();
  FileHandle oldFd = std::move(file_.handle());
  sharing_.unmapHeader();
  file_.handle().reset(fileSystem().dup(w.fd()));
  file_.setKnownCount(kept);
  heal_.keepAtMost(kept);
  bool synced = true;
  std::thread syncer([&] { synced = fileSystem().fdatasync(w.fd()) == 0; });
  for (auto& o : old) o.ntx->close();
  std::vector<std::unique_ptr<TempFile>> built;
  bool indexesOk = true;
  for (auto& p : plans) {
    int ks = 0;
    std::unique_ptr<TempFile> tmp;
    if (indexesOk && indexes_.build(p.path, p.keyText, p.fn, false, ks, &tmp))
      built.push_back(std::move(tmp));
    else
      indexesOk = false;  // the build has reported why
  }
  syncer.join();
  std::string error;
  std::vector<TempFile*> files{&w.file()};
  for (auto& b : built) files.push_back(b.get());
  bool ok = indexesOk && synced && replaceTogether(files, {}, error);
  if (!ok && replacePending(file_.path())) {
    // Some files are new, some not yet: the next open finishes the job, so
    // this area lets go of the table rather than go on with a mix.
    file_.fault(
        {.genCode = gencode::Write, .description = "Write error: " + error, .operation = "PACK", .canDefault = true});
    oldFd.reset();
    return Packed::Abandoned;
  }
  if (!ok) {
    file_.handle() = std::move(oldFd);  // the old table and its indexes are still in place
    sharing_.mapHeader();
    file_.setKnownCount(n);
    for (auto& o : old) indexes_.open(o.ntx->path(), o.fn);
    orders_.chooseAtMost(keepOrder);
    if (indexesOk)
      file_.fault({.genCode = gencode::Write,
                   .description = "Write error: " + (synced ? error : file_.path() + ": cannot sync"),
                   .operation = "PACK",
                   .canDefault = true});
    cur_.goTop();
    return Packed::Failed;
  }
  file_.handle() = w.file().takeHandle();  // holds the exclusive lock on the new file
  file_.setUnsynced(false);     // the new file was synced before it took the old one's place
  // The new file is the one at the path now: an append checks against it, not
  // against the file it replaced (which it would take for deleted).
  sharing_.attach();
  // Freeing the old file's blocks takes a while; nobody needs to wait for it.
  closeLater(oldFd.release());
  built.clear();
  for (auto& p : plans) indexesOk = indexes_.open(p.path, p.fn) && indexesOk;
  orders_.chooseAtMost(keepOrder);
  cur_.goTop();
  return indexesOk ? Packed::Done : Packed::Failed;
}

long BulkWork::copyTo(const std::string& file, const std::function<bool()>& condition) {
  if (!file_.isOpen()) return -1;
  host_.flush();
  std::string path = tablePath(file, ".dbf");
  FileHandle hold;
  if (!claimForOverwrite(path, hold)) {
    FaultRecord f{.genCode = gencode::Create,
                  .osCode = oscode::SharingViolation,
                  .description = "Create error: the table is in use",
                  .fileName = path,
                  .operation = "COPY TO",
                  .canDefault = true};
    ws_.raise(f);
    return -1;
  }
  std::vector<FieldDef> defs(file_.fields().begin(), file_.fields().end());
  std::string header = makeDbfHeader(defs, 0);
  TableWriter w(path, header, file_.recordLength());
  long copied = 0;
  // A walk cut short by a failed read or by a fault (damage met on the way)
  // must not pass for the whole copy: the temporary file is then dropped,
  // and the target stays as it was.
  file_.clearReadError();
  const std::uint64_t errorsBefore = ws_.errorsRaised();
  for (cur_.goTop(); !cur_.at.eof && w.ok(); cur_.skip(1)) {
    if (!condition || ws_.withCurrent(area_, condition)) {
      w.add(file_.buffer().data());
      ++copied;
    }
  }
  if (ws_.errorsRaised() != errorsBefore) return -1;  // reported already (a failed read among them)
  if (const int err = file_.readError(); err != 0) {
    file_.fault({.genCode = gencode::Read,
                 .osCode = osCodeFor(err),
                 .description = std::string("Read error: ") + std::strerror(err),
                 .operation = "COPY TO",
                 .canDefault = true});
    return -1;
  }
  if (!w.finish()) {
    FaultRecord f{.genCode = gencode::Create,
                  .description = "Create error: " + w.error(),
                  .fileName = path,
                  .operation = "COPY TO",
                  .canDefault = true};
    ws_.raise(f);
    return -1;
  }
  return copied;
}

long BulkWork::evalFor(const std::function<void()>& action, const std::function<bool()>& condition) {
  if (!file_.isOpen()) return 0;
  long n = 0;
  for (cur_.goTop(); !cur_.at.eof; cur_.skip(1)) {
    if (!condition || ws_.withCurrent(area_, condition)) {
      if (action) ws_.withCurrent(area_, action);
      ++n;
    }
  }
  return n;
}

long BulkWork::importText(const std::string& file) {
  if (!file_.isOpen()) return -1;
  std::string path = resolvePath(file);
  int fd = fileSystem().open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) {
    int e = errno;
    FaultRecord f{.genCode = gencode::Open,
                  .osCode = osCodeFor(e),
                  .description = std::string("Open error: ") + std::strerror(e),
                  .fileName = path,
                  .operation = "APPEND FROM",
                  .canRetry = true,
                  .canDefault = true};
    ws_.raise(f);
    return -1;
  }
  FileHandle h(fd);
  std::string text;
  std::int64_t size = fileSize(fd);
  text.resize(static_cast<std::size_t>(size > 0 ? size : 0));
  if (size < 0 || (size > 0 && !readAt(fd, text.data(), text.size(), 0))) {
    file_.fault({.genCode = gencode::Read,
                 .osCode = osCodeFor(errno),
                 .description = "Read error: " + path,
                 .operation = "APPEND FROM",
                 .canDefault = true});
    return -1;
  }
  text.erase(std::remove(text.begin(), text.end(), '\x1A'), text.end());
  long added = 0;
  std::size_t start = 0, i = 0;
  auto addLine = [&](std::string_view line) {
    if (!area_.append()) return false;
    area_.putRecordBytes(line);
    ++added;
    return true;
  };
  while (i < text.size()) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      if (!addLine(std::string_view(text).substr(start, i - start))) return -1;
      char pair = c == '\r' ? '\n' : '\r';
      i += (i + 1 < text.size() && text[i + 1] == pair) ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < text.size() && !addLine(std::string_view(text).substr(start))) return -1;
  host_.flush();
  return added;
}

}  // namespace wb::dbf
