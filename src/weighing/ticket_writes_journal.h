#pragma once
// The undo journal of the ticket operations that rewrite stored rows (an
// edit, a further line's header sums, deleting or recalling a ticket or a
// line): one small file beside WData, "<WData>.jnl", shared by the stations
// of the folder. docs/ticket-saves.md tells the protocol; in short:
//
// - An operation takes the journal's lock (an open-file-description byte
//   lock, dropped by the system when the station dies), so the operations of
//   the stations follow one another.
// - It writes the images of the rows it is about to change, as they are,
//   with a check sum, and syncs them; only then does it write the rows, sync
//   the tables, and empty the journal (synced). The emptied journal is the
//   commit point.
// - A journal found holding a whole record under its lock was left by a
//   station that died or failed part-way: the finder puts those rows back
//   (undoing rows never written changes nothing) before it writes anything.
//   A record that is not whole was never followed by a row write: it is
//   dropped.
//
// Every file call goes through the engine's FileSystem in force, so a fault
// plan can fail or kill any of them. The table formats are untouched: other
// programs that read WData and Detail ignore the journal.
#include <string>
#include <vector>

#include "data/dbf/file_handle.h"

namespace wb::weighing {

class TicketJournal {
 public:
  // One stored row before the operation: the table ('W' for WData, 'D' for
  // Detail), its record number, and its deleted mark and record bytes.
  struct Row {
    char table = 'W';
    long rec = 0;
    std::string image;
    bool operator==(const Row&) const = default;
  };

  // `tablePath`: the path of WData's file; the journal is beside it.
  explicit TicketJournal(const std::string& tablePath);
  ~TicketJournal() { end(); }
  TicketJournal(const TicketJournal&) = delete;
  TicketJournal& operator=(const TicketJournal&) = delete;

  const std::string& path() const { return path_; }

  // Opens (creating) the journal and takes its lock, waiting up to `seconds`
  // for a station that holds it. False when the file cannot be opened or
  // locked in time.
  bool begin(double seconds) { return begin(seconds, true); }
  // Only when the journal is there and no living station holds its lock
  // (the screen's open).
  bool beginIfFree() { return claimExisting(0) == Claim::Locked; }
  // The lock of a journal that is there, waited for up to `seconds`; the
  // journal is never created. Absent: there is none (no operation on stored
  // tickets ever ran in the folder); Busy: a station held it all the while;
  // Failed: it is there but could not be opened or locked.
  enum class Claim { Locked, Absent, Busy, Failed };
  Claim claimExisting(double seconds);
  // The same, creating the journal when it is not there (an operation).
  Claim claim(double seconds, bool create);
  // Under the lock: what a station before left. False when the journal
  // cannot be read; `rows` is empty when it is empty or not whole.
  bool leftover(std::vector<Row>& rows);
  // Under the lock: the images of the rows, written whole and synced.
  bool record(const std::vector<Row>& rows);
  // Under the lock: the journal emptied and synced (the commit point).
  bool clear();
  // Releases the lock and closes the file.
  void end();

  // The bytes a record of `rows` is written as, and back (false when the
  // bytes are not one whole record). Exposed for the journal's own tests.
  static std::string encode(const std::vector<Row>& rows);
  static bool decode(const std::string& bytes, std::vector<Row>& rows);

 private:
  bool begin(double seconds, bool create) {
    return (create ? claim(seconds, true) : claimExisting(seconds)) == Claim::Locked;
  }

  std::string path_;
  dbf::FileHandle fd_;
  bool locked_ = false;
};

}  // namespace wb::weighing
