// Healing what a dead station left at the end of a table (tail_heal.h).
#include "data/dbf/tail_heal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "data/dbf/io.h"
#include "data/dbf/ntx.h"
#include "data/dbf/record_file.h"
#include "data/dbf/sharing_protocol.h"

namespace wb::dbf {

namespace {
constexpr long kLook = 8;  // rows looked at before each append, at most
}

TailHeal::TailHeal(RecordFile& file, SharingProtocol& sharing, OrderSet& orders, Cursor& cursor, Cursor::Host& area)
    : file_(file), sharing_(sharing), orders_(orders), cur_(cursor), area_(area) {}

bool TailHeal::run() {
  if (orders_.empty() || !file_.isOpen()) return true;
  const long h = sharing_.headerCount();
  // A negative count, or one that counts no row beyond those known to be keyed, leaves nothing to
  // look at.
  if (h < 0 || h <= keyedUpTo_) return true;
  long pendingBelow = 0;  // the lowest row that a living station still holds
  std::vector<long> healed;
  long blanked = 0;
  bool ok = true;
  {
    // The view is cleared for the scan and rows are read into the area's buffer; the Keeper puts
    // position, buffer and view back when the block ends, on every exit.
    const Cursor::Keeper kept(cur_, file_.buffer(), file_.view());
    file_.view() = nullptr;
    // Rows above stop are looked at newest first: with h = 20 and keyedUpTo_ = 5 that is rows
    // 20..13, or 20..6 when a held row was left behind at the last look.
    const long stop = heldAbove_ ? keyedUpTo_ : std::max(keyedUpTo_, h - kLook);
    for (long r = h; r > stop && ok; --r) {
      // A row this open already locks is neither locked again nor let go here.
      const bool mine = sharing_.isRecordLocked(r);
      if (!mine && !sharing_.tryLockRow(r)) {
        pendingBelow = r;  // its station is alive and keys it itself
        continue;
      }
      auto release = [&] {
        if (!mine) sharing_.unlockRow(r);
      };
      if (!file_.readRecords(r, 1, file_.buffer().data())) {
        release();
        break;  // the append that follows reports what is wrong with the file
      }
      // keyOf takes the key from the buffered record at the cursor's position, so the cursor is
      // pointed at r.
      cur_.at.rec = r;
      cur_.at.eof = false;
      std::vector<std::size_t> missing;
      std::vector<std::string> keys;
      for (std::size_t i = 0; i < orders_.size() && ok; ++i) {
        OrderSet::Order& o = orders_[i];
        if (!o.fn) continue;
        std::string k = area_.keyOf(o);
        if (!o.ntx->contains(IndexEntry{k, static_cast<std::uint32_t>(r)})) {
          missing.push_back(i);
          keys.push_back(std::move(k));
        }
        // A damaged index stops the whole scan, and no missing key found so far is inserted.
        if (o.ntx->damaged()) ok = false;
      }
      if (ok && !missing.empty()) {
        // Only the bytes after the deletion flag are tested: a row of all spaces is one its
        // station never wrote.
        const bool blank = std::all_of(file_.buffer().begin() + 1, file_.buffer().end(), [](char c) { return c == ' '; });
        if (blank && file_.buffer()[0] != '*') {
          file_.buffer()[0] = '*';
          // Only the one flag byte is written, and the record image is told of it, so later reads
          // see the row as deleted.
          if (!file_.writeHead(r, file_.buffer().data(), 1)) {
            release();
            ok = false;
            file_.fault({.genCode = gencode::Write,
                         .osCode = osCodeFor(errno, true),
                         .description = std::string("Write error: ") + std::strerror(errno),
                         .operation = "APPEND",
                         .canDefault = true});
            break;
          }
          file_.image().wrote(r, file_.buffer().data(), file_.recordLength());
          ++blanked;
        }
        for (std::size_t j = 0; j < missing.size(); ++j) {
          orders_[missing[j]].ntx->insert(keys[j], static_cast<std::uint32_t>(r));
          if (orders_[missing[j]].ntx->damaged()) ok = false;
        }
        healed.push_back(r);
      }
      release();
    }
  }  // the area's position is back as it was
  if (!ok) return false;
  // With h = 20 and row 15 held, keyedUpTo_ becomes 14 and the next look reaches back to 15; with
  // nothing held, every row up to h is known to be keyed.
  keyedUpTo_ = pendingBelow > 0 ? std::max(keyedUpTo_, pendingBelow - 1) : h;
  heldAbove_ = pendingBelow > 0;
  if (!healed.empty()) {
    // Rows were gathered newest first; the warning lists them in ascending order.
    std::sort(healed.begin(), healed.end());
    std::string rows;
    for (long r : healed) rows += (rows.empty() ? "" : ", ") + std::to_string(r);
    FaultRecord f;
    f.genCode = gencode::Corruption;
    f.severity = 1;
    f.description = "Repaired " + file_.path() + ": record" + (healed.size() > 1 ? "s " : " ") + rows +
                    " left without index keys by a station that stopped while saving; keyed now" +
                    (blanked ? " (blank ones marked deleted)" : "");
    f.operation = "APPEND";
    f.canDefault = true;
    file_.fault(f);  // names the table
  }
  return true;
}

}  // namespace wb::dbf
