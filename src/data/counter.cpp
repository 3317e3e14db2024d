#include "data/counter.h"

#include <cmath>
#include <cstdio>

#include "data/table_access.h"

namespace wb {

std::string counterText(double value, int width) {
  if (width <= 0) return {};
  double whole = std::isfinite(value) ? std::trunc(value) : 0.0;
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.0f", whole);
  std::string digits = buf;
  if (digits == "-0") digits = "0";
  std::string s = std::string(static_cast<std::size_t>(width), '0') + digits;
  return s.substr(s.size() - static_cast<std::size_t>(width));
}

std::string TableAccess::CONSEC() {
  std::string result = "0000000000";
  const std::string title = label("MMENU_PROCESS", "Weighing Process");
  const std::string failed = "CONSEC : " + label("MMESS_OPENERR", "File Open Error");
  // A failure the engine reported (a write error, a damaged table) has been
  // told already; only a failure it did not report gets the counter's message.
  const long faultsBefore = reportedFaults_ ? reportedFaults_() : 0;
  auto tell = [&] {
    if (!reportedFaults_ || reportedFaults_() == faultsBefore) messages_.info(failed, title);
  };
  ws_.select(0);
  if (NET_USE(tableFolder_() + "consec", true, 10, "consec")) {
    dbf::Area& a = ws_.current();
    int f = a.fieldIndex("CSNO");
    a.goTo(1);
    bool done = false;
    if (f >= 0 && !a.eof()) {
      double csno = a.getNum(f);
      // The number is handed out only when the raised counter is stored, so
      // no number can be given twice.
      if (REC_LOCK(0) && a.putNum(f, csno + 1) && a.commit(true)) {
        result = counterText(csno, 10);
        done = true;
      }
    }
    // The counter itself is on disk already; the other tables are written out
    // without waiting for the disk, so the counter is not held for that.
    ws_.commitAll(false);
    ws_.unlockAll();
    ws_.close();
    if (!done) tell();
  } else {
    tell();
  }
  ws_.select("wdata");
  return result;
}

}  // namespace wb
