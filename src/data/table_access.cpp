#include "data/table_access.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "data/dbf/paths.h"

namespace wb {

namespace {
// One wait: the busy sign goes up once the wait has lasted long enough and
// down when the wait ends, however it ends.
class Wait {
 public:
  Wait(BusySign* sign, const std::function<double()>& clock, double start) : sign_(sign), clock_(clock), start_(start) {}
  ~Wait() {
    if (shown_) sign_->hide();
  }
  Wait(const Wait&) = delete;
  Wait& operator=(const Wait&) = delete;
  // Called on every try.
  void tried() {
    if (shown_ || !sign_ || std::fabs(clock_() - start_) < TableAccess::kBusyAfter) return;
    sign_->show();
    shown_ = true;
  }

 private:
  BusySign* sign_;
  const std::function<double()>& clock_;
  double start_;
  bool shown_ = false;
};
}  // namespace

TableAccess::TableAccess(dbf::Workspace& ws, MessageService& messages, const LabelSource& labels,
                         dbf::KeyCompiler compiler, std::function<std::string()> tableFolder)
    : ws_(ws), messages_(messages), labels_(labels), compiler_(std::move(compiler)), tableFolder_(std::move(tableFolder)) {
  clock_ = [] {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
  };
  pause_ = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
}

bool TableAccess::NET_USE(const std::string& file, bool exclusive, double seconds, const std::string& alias) {
  return openWaiting(file, exclusive, seconds, alias) == dbf::Outcome::Done;
}

dbf::Outcome TableAccess::openWaiting(const std::string& file, bool exclusive, double seconds,
                                      const std::string& alias) {
  const bool forever = seconds == 0;
  const double start = clock_();
  Wait wait(busy_, clock_, start);
  // No try at all (a negative time-out) answers as a wait that ran out.
  dbf::Outcome r = dbf::Outcome::Busy;
  for (;;) {
    if (!forever && seconds - std::fabs(clock_() - start) <= 0) return r;
    wait.tried();
    // A failure that is not a table blocked by another station ends here.
    r = ws_.openTable(file, alias, exclusive);
    if (r == dbf::Outcome::Done && !ws_.current().isOpen()) return dbf::Outcome::Failed;
    if (r != dbf::Outcome::Busy) return r;
    if (forever)
      pause_();
    else
      std::this_thread::yield();  // no pause, but the station holding the table gets the processor
  }
}

dbf::Outcome TableAccess::createTable(const std::string& file, const std::vector<dbf::FieldDef>& fields,
                                      double seconds) {
  const bool forever = seconds == 0;
  const double start = clock_();
  Wait wait(busy_, clock_, start);
  dbf::Outcome r = dbf::Outcome::Busy;
  for (;;) {
    if (!forever && seconds - std::fabs(clock_() - start) <= 0) return r;
    wait.tried();
    r = ws_.makeTable(file, fields);
    if (r != dbf::Outcome::Busy) return r;
    if (forever)
      pause_();
    else
      std::this_thread::yield();
  }
}

// Only a lock that another station holds is waited for: any other failure
// (no table in the area, a write error, a damaged table) cannot be cured by
// trying again, so it ends the wait at once, reported once by the engine.
bool TableAccess::retry(const char* op, double seconds, const std::function<dbf::Outcome()>& attempt) {
  dbf::Area& a = ws_.current();
  if (!a.isOpen()) {
    ws_.raise(FaultRecord{
        .genCode = gencode::NoTable, .description = "Work area not in use", .operation = op, .canDefault = true});
    return false;
  }
  dbf::Outcome r = attempt();
  if (r != dbf::Outcome::Busy) return r == dbf::Outcome::Done;
  const bool forever = seconds == 0;
  const double start = clock_();
  Wait wait(busy_, clock_, start);
  while (forever || std::fabs(clock_() - start) < seconds) {
    wait.tried();
    r = attempt();
    if (r != dbf::Outcome::Busy) return r == dbf::Outcome::Done;
    if (forever)
      pause_();
    else
      std::this_thread::yield();
  }
  return false;
}

bool TableAccess::REC_LOCK(double seconds) {
  return retry("REC_LOCK", seconds, [&] { return ws_.current().lockRecord(); });
}

bool TableAccess::FIL_LOCK(double seconds) {
  return retry("FIL_LOCK", seconds, [&] { return ws_.current().lockFile(); });
}

bool TableAccess::ADD_REC(double seconds) {
  return retry("ADD_REC", seconds, [&] { return ws_.current().append(); });
}

bool TableAccess::rereadCurrent() {
  dbf::Area& a = ws_.current();
  if (!a.isOpen() || a.eof()) return false;
  if (!REC_LOCK(0)) return false;
  a.goTo(a.recNo());  // the lock was granted: read what the table holds now
  a.unlock();
  return true;
}

bool TableAccess::E_SEEK(const std::string& text) {
  dbf::Area& a = ws_.current();
  if (!a.isOpen()) return true;
  if (text.empty()) {
    a.goBottom();
    a.skip(1);
    return true;
  }
  std::string t = text;
  auto last = static_cast<unsigned char>(t.back());
  if (last == 0xFF) {
    a.seekPast(t);  // no byte above 0xFF: the same landing place, reached directly
  } else {
    t.back() = static_cast<char>(last + 1);
    a.seekBytes(t, true);
  }
  return true;
}

bool TableAccess::OPEN(const std::string& folder, const std::string& table, const std::string& keyText, bool exclusive,
                       const std::string& caption, const std::string& indexName, const std::string& alias) {
  const std::string al = alias.empty() ? table : alias;
  if (dbf::Area* old = ws_.area(al)) {
    ws_.select(old->number());
    ws_.close();
  }
  const std::string title = label("MMENU_FILE", "File Section");
  if (::access(dbf::tablePath(folder + table + ".DBF", ".DBF").c_str(), F_OK) != 0) {
    messages_.info(caption + " : " + label("MMESS_NOTFOUND", "File Not Found"), title);
    ws_.unlockAll();
    return false;
  }
  ws_.select(0);
  if (const dbf::Outcome opened = openWaiting(folder + table, exclusive, 10, al); opened != dbf::Outcome::Done) {
    // A table that stayed blocked is told here; any other failure has been
    // told by its fault.
    if (opened == dbf::Outcome::Busy) messages_.info(caption + " : " + label("MMESS_OPENERR", "File Open Error"), title);
    ws_.unlockAll();
    return false;
  }
  dbf::KeyFn fn = compiler_ ? compiler_(keyText) : dbf::KeyFn{};
  bool indexed = ws_.current().orders().openOrBuild(folder + indexName + ".NTX", keyText, fn, exclusive);
  ws_.unlockAll();
  if (!indexed) {  // the fault handler has reported why; the table does not stay open without its order
    ws_.close();
    return false;
  }
  ws_.select(al);
  return true;
}

}  // namespace wb
