#pragma once
// Opening, locking and appending with retry, the way every table of the
// program is reached. Several stations share the tables: an open or append
// that another station blocks is retried (the engine answers it Busy, and the
// fault handler shows nothing), and a record lock waits until the record is free.
//
// This is the one place of the program that waits on the engine: every
// engine call it makes answers done, busy or failed (data/dbf/outcome.h), and
// only busy is tried again.
//
// Success is reported only when it is real: NET_USE only when the area is open,
// ADD_REC only when a new record is current. Only a lock held by another
// station is waited for; REC_LOCK, FIL_LOCK and ADD_REC on an area with no
// table, or failing for any other reason, fault once and return false at once. Waits are measured on a monotonic
// clock; waits without end sleep a millisecond between tries. A wait that
// lasts longer than half a second shows the busy sign until it ends.
#include <functional>
#include <string>
#include <vector>

#include "data/dbf/workspace.h"
#include "data/services.h"

namespace wb {

class TableAccess {
 public:
  using Clock = std::function<double()>;  // seconds on a monotonic clock
  using Pause = std::function<void()>;    // between tries of an endless wait

  TableAccess(dbf::Workspace& ws, MessageService& messages, const LabelSource& labels, dbf::KeyCompiler compiler,
              std::function<std::string()> tableFolder);
  TableAccess(dbf::Workspace& ws, MessageService& messages, const LabelSource& labels, dbf::KeyCompiler compiler,
              std::string tableFolder)
      : TableAccess(ws, messages, labels, std::move(compiler), [f = std::move(tableFolder)] { return f; }) {}

  // Tests replace the clock and the pause.
  void setClock(Clock clock) { clock_ = std::move(clock); }
  // The clock the waits are measured on, for callers that share one limit
  // between several waits.
  double now() const { return clock_(); }
  void setPause(Pause pause) { pause_ = std::move(pause); }
  // The busy sign of waits longer than kBusyAfter seconds (none: no sign).
  void setBusySign(BusySign* sign) { busy_ = sign; }
  static constexpr double kBusyAfter = 0.5;

  // Opens `file` (folder and base name) in the current area, retried while
  // another station blocks it, for `seconds` (0: without end).
  WB_CHECKED bool NET_USE(const std::string& file, bool exclusive, double seconds, const std::string& alias = "");
  // The same with its one answer: Busy when the table stayed blocked until
  // the time ran out (nothing was shown), Failed when the open failed for
  // another reason (the fault handler has shown why).
  WB_CHECKED dbf::Outcome openWaiting(const std::string& file, bool exclusive, double seconds,
                                      const std::string& alias = "");
  // Creates (overwrites) a table, retried while another station has it open,
  // for `seconds` (0: without end). Busy when it stays in use (nothing is
  // shown: the caller tells it), Failed when the create failed for another
  // reason (the fault handler has shown why).
  WB_CHECKED dbf::Outcome createTable(const std::string& file, const std::vector<dbf::FieldDef>& fields,
                                      double seconds);
  // Opens folder+table in a free area with folder+indexName as its controlling
  // order (built when missing, rebuilt when exclusive) and makes it current.
  WB_CHECKED bool OPEN(const std::string& folder, const std::string& table, const std::string& keyText, bool exclusive,
            const std::string& caption, const std::string& indexName, const std::string& alias = "");
  WB_CHECKED bool REC_LOCK(double seconds);
  WB_CHECKED bool FIL_LOCK(double seconds);
  WB_CHECKED bool ADD_REC(double seconds);
  // Reads the current record of the current area again under its lock
  // (waited for as REC_LOCK(0) waits) and releases the lock, so what the
  // area shows is what the table holds now, whatever another station stored
  // since it was read. Used before acting on a row's mark or counter. False
  // when the lock failed (the engine has reported why) or there is no row.
  WB_CHECKED bool rereadCurrent();
  // Moves to the first key above every key that begins with `text`.
  bool E_SEEK(const std::string& text);
  // The next ticket number as ten digits; "0000000000" when the counter table
  // stays blocked. The area of alias "wdata" is current again on return.
  WB_CHECKED std::string CONSEC();

  // How many faults have been reported to the operator so far (set by the
  // runtime), so that a failure already told is not told twice.
  void setReportedFaults(std::function<long()> count) { reportedFaults_ = std::move(count); }

 private:
  bool retry(const char* op, double seconds, const std::function<dbf::Outcome()>& attempt);
  std::string label(const char* name, const char* english) const { return labels_.label(name, english); }

  dbf::Workspace& ws_;
  MessageService& messages_;
  const LabelSource& labels_;
  dbf::KeyCompiler compiler_;
  std::function<std::string()> tableFolder_;  // CDRV1 as it stands when CONSEC runs
  Clock clock_;
  Pause pause_;
  std::function<long()> reportedFaults_;
  BusySign* busy_ = nullptr;
};

}  // namespace wb
