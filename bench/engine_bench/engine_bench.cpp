// Speed of the table engine on a ticket header table, opened shared, with
// rows shaped like real tickets: dates scattered over ten years, so index
// inserts land all over the tree, and the index key compiled from its text by
// the runtime, as the program does.
// Prints "name count milliseconds" per operation.
//
// Usage: engine_bench [--rows K] [--calls] [--only OPS] [folder]
//   --rows K (or WB_BENCH_ROWS=K): K times the 200,000 rows of the table, same
//   row pattern; the counts of seeks and appends stay as they are.
//   --calls (or WB_BENCH_CALLS=1): also prints, per operation, the engine's
//   file-system calls per op by kind ("calls NAME TOTAL read=.. write=..",
//   counted at the engine's I/O seam). Counting costs a little time: take the
//   timings from a run without it.
//   --only OPS: runs only the named read operations (index_build, seek_exact,
//   scan_in_key_order, comma-separated) over the table in `folder`, which is
//   kept; the table is filled first when it does not yet hold the rows. For
//   timing one operation again and again at a large size.
//   WB_BENCH_SCALE (a fraction) shrinks every count, for quick looks.
//   folder: where the table goes (default: a fresh folder under the system
//   temp folder, removed afterwards).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "../common/bench_common.h"
#include "data/dbf/io_faults.h"
#include "data/runtime.h"

using namespace wb::dbf;

namespace {

// The file-system calls of the operation being timed, when asked for.
std::optional<IoFaults> calls;
bool countCalls = false;

// Reports an operation's time and, when counting, its calls per op; the
// counting of the next operation starts afresh.
void report(const char* name, long count, std::chrono::steady_clock::time_point t0) {
  wbbench::report(name, count, t0);
  if (!countCalls) return;
  if (calls) {
    const double per = count > 0 ? static_cast<double>(count) : 1.0;
    std::printf("calls %s %.2f per op, %ld in all:", name, static_cast<double>(calls->total()) / per, calls->total());
    for (int k = 0; k < kIoCallKinds; ++k) {
      const long c = calls->count(static_cast<IoCall>(k));
      if (c > 0) std::printf(" %s=%.3g", ioCallName(static_cast<IoCall>(k)), static_cast<double>(c) / per);
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  calls.reset();
}

// The start of a timed operation (and of its counting).
std::chrono::steady_clock::time_point begin() {
  calls.reset();
  if (countCalls) calls.emplace();
  return wbbench::start();
}

// The structure of the ticket header table WData.
const std::vector<FieldDef> kWData = {
    {"TICKET", 'C', 10, 0},  {"DATE", 'D', 8, 0},     {"TIME", 'C', 8, 0},     {"IDCODE", 'C', 40, 0},
    {"CARTYPE", 'C', 40, 0}, {"COMPANY", 'C', 40, 0}, {"SUBCON", 'C', 40, 0},  {"REMARK1", 'C', 200, 0},
    {"REMARK2", 'C', 200, 0}, {"GROSS", 'N', 10, 3},  {"TARE", 'N', 10, 3},    {"ADJ_W", 'N', 10, 3},
    {"ADJ_M", 'N', 10, 3},   {"PRICE", 'N', 10, 3},   {"PRINT", 'N', 2, 0},    {"STAFF", 'C', 40, 0},
};

const char* const kKeyText = "dtos(date)+time+ticket";

// Row i of the table, counted from 1: texts laid out side by side in one
// buffer, made before the clock starts (the timings are of the engine).
struct RowTexts {
  static constexpr std::size_t kTicket = 0, kDate = 10, kTime = 18, kId = 26, kCar = 42, kSize = 44;
  std::vector<char> bytes;
  long first = 1;

  void make(long from, long to, const std::vector<std::string>& days) {
    first = from;
    bytes.assign(static_cast<std::size_t>(to - from + 1) * kSize, ' ');
    for (long i = from; i <= to; ++i) {
      char* r = at(i);
      char b[64];
      std::snprintf(b, sizeof b, "%010ld", i);
      std::memcpy(r + kTicket, b, 10);
      std::memcpy(r + kDate, days[static_cast<std::size_t>(wbbench::ticketDay(i))].data(), 8);
      std::snprintf(b, sizeof b, "%02ld:%02ld:00", i % 24, i % 60);
      std::memcpy(r + kTime, b, 8);
      std::snprintf(b, sizeof b, "TRUCK %10ld", i);
      std::memcpy(r + kId, b, 16);
      r[kCar] = 'T';
      r[kCar + 1] = static_cast<char>('0' + i % 10);
    }
  }
  char* at(long i) { return bytes.data() + static_cast<std::size_t>(i - first) * kSize; }
  std::string_view ticket(long i) { return {at(i) + kTicket, 10}; }
  std::string_view date(long i) { return {at(i) + kDate, 8}; }
  std::string_view time(long i) { return {at(i) + kTime, 8}; }
  std::string_view id(long i) { return {at(i) + kId, 16}; }
  std::string_view car(long i) { return {at(i) + kCar, 2}; }
  std::string key(long i) { return std::string(date(i)).append(time(i)).append(ticket(i)); }
};

struct Fields {
  int ticket, date, time, idcode, cartype, gross, tare;
  explicit Fields(Area& a)
      : ticket(a.fieldIndex("TICKET")), date(a.fieldIndex("DATE")), time(a.fieldIndex("TIME")),
        idcode(a.fieldIndex("IDCODE")), cartype(a.fieldIndex("CARTYPE")), gross(a.fieldIndex("GROSS")),
        tare(a.fieldIndex("TARE")) {}
};

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  double rowsFactor = std::getenv("WB_BENCH_ROWS") ? std::atof(std::getenv("WB_BENCH_ROWS")) : 1.0;
  std::string folderArg, only;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--rows" && i + 1 < argc)
      rowsFactor = std::atof(argv[++i]);
    else if (a == "--calls")
      countCalls = true;
    else if (a == "--only" && i + 1 < argc)
      only = "," + std::string(argv[++i]) + ",";
    else
      folderArg = a;
  }
  if (rowsFactor <= 0) rowsFactor = 1;
  if (const char* c = std::getenv("WB_BENCH_CALLS")) countCalls = countCalls || std::string(c) == "1";
  bool own = folderArg.empty();
  if (!only.empty() && own) {
    std::fprintf(stderr, "--only needs a folder\n");
    return 1;
  }
  auto runs = [&only](const char* name) { return only.empty() || only.find("," + std::string(name) + ",") != std::string::npos; };
  fs::path dir = wbbench::workFolder("engine_bench", own ? nullptr : folderArg.c_str());
  fs::create_directories(dir);
  std::string table = (dir / "WData.dbf").string(), index = (dir / "WData.ntx").string();

  wbbench::QuietMessages messages;
  wb::Runtime rt(messages);  // its key compiler turns the key text into the index key
  Workspace& ws = rt.tables();
  double scale = wbbench::scale();
  auto scaled = [scale](double c) { return std::max<long>(1, static_cast<long>(c * scale)); };
  const long n = scaled(200000 * rowsFactor), m = scaled(50000), d = scaled(2000);
  const std::vector<std::string>& days = wbbench::dayTexts();

  // A table kept from an earlier run with --only is used again when it holds the rows.
  bool filled = false;
  if (!only.empty() && fs::exists(table) && ws.open(table, "WData", false)) {
    filled = ws.current().recCount() == n;
    ws.close();
  }
  if (!filled && !ws.createTable(table, kWData)) return 1;
  if (!ws.open(table, "WData", false)) return 1;
  Area& a = ws.current();
  Fields f(a);

  RowTexts rows;
  if (!filled || runs("seek_exact")) rows.make(1, n, days);
  auto t0 = begin();
  for (long i = 1; i <= n && !filled; ++i) {
    if (!a.append()) return 2;
    a.putChar(f.ticket, rows.ticket(i));
    a.putDate(f.date, rows.date(i));
    a.putChar(f.time, rows.time(i));
    a.putChar(f.idcode, rows.id(i));
    a.putChar(f.cartype, rows.car(i));
    a.putNum(f.gross, static_cast<double>(i % 50000) + 0.5);
    a.putNum(f.tare, 1000);
    a.unlock();
  }
  if (!filled) report("append_shared_locked", n, t0);

  if (runs("index_build") || !fs::exists(index)) {
    t0 = begin();
    if (!a.orders().create(index, kKeyText)) return 3;
    if (runs("index_build")) report("index_build", a.recCount(), t0);
  } else if (!a.orders().open({index})) {
    return 3;
  }

  const long seeks = scaled(100000);
  std::vector<std::string> keys;
  keys.reserve(static_cast<std::size_t>(seeks));
  for (long i = 1; i <= seeks && runs("seek_exact"); ++i) keys.push_back(rows.key(static_cast<long>((static_cast<long long>(i) * 104729) % n) + 1));
  rows.bytes = {};
  if (runs("seek_exact")) {
    long found = 0;
    t0 = begin();
    for (const auto& k : keys) found += a.seekBytes(k) ? 1 : 0;
    report("seek_exact", seeks, t0);
    if (found != seeks) std::fprintf(stderr, "seek_exact: only %ld found\n", found);
  }

  if (runs("scan_in_key_order")) {
    t0 = begin();
    double sum = 0;
    long scanned = 0;
    for (a.goTop(); !a.eof(); a.skip(1), ++scanned) sum += a.getNum(f.gross);
    report("scan_in_key_order", scanned, t0);
    if (scanned != n) std::fprintf(stderr, "scan: %ld rows (sum %.0f)\n", scanned, sum);
  }
  if (!only.empty()) {
    ws.closeAll();
    return 0;
  }

  // A new ticket appended to the indexed table: number, date, time, id and
  // gross; `tare` below 0 leaves the tare blank.
  struct Added {
    std::string ticket, date;
  };
  std::vector<Added> added;
  auto addTicket = [&](const Added& r, const char* time, const char* id, double gross, double tare) {
    if (!a.append()) return false;
    a.putChar(f.ticket, r.ticket);
    a.putDate(f.date, r.date);
    a.putChar(f.time, time);
    a.putChar(f.idcode, id);
    a.putNum(f.gross, gross);
    if (tare >= 0) a.putNum(f.tare, tare);
    return true;
  };
  for (long i = 1; i <= m; ++i) added.push_back({wbbench::ticketNumber(n + i), days[static_cast<std::size_t>(wbbench::ticketDay(i))]});
  t0 = begin();
  for (long i = 1; i <= m; ++i) {
    if (!addTicket(added[static_cast<std::size_t>(i - 1)], "12:00:00", "NEW", static_cast<double>(i), 10)) return 4;
    a.unlock();
  }
  report("append_indexed_shared_locked", m, t0);

  const std::string today = wbbench::todayText();
  added.clear();
  for (long i = 1; i <= d; ++i) added.push_back({wbbench::ticketNumber(n + 50000 + i), today});
  t0 = begin();
  for (long i = 1; i <= d; ++i) {
    if (!addTicket(added[static_cast<std::size_t>(i - 1)], "13:00:00", "DUR", static_cast<double>(i), -1)) return 5;
    a.commit(true);
    a.unlock();
  }
  report("append_indexed_commit_each", d, t0);

  // Mark every tenth row, then pack in an exclusive open (pack needs one).
  for (long r = 10; r <= a.recCount(); r += 10) {
    a.goTo(r);
    a.lockRecord();
    a.setDeleted(true);
  }
  a.unlock();
  ws.close();
  if (!ws.open(table, "WData", true) || !ws.current().orders().open({index})) return 6;
  t0 = begin();
  if (!ws.current().bulk().pack()) return 6;
  report("pack_with_index", ws.current().recCount(), t0);
  ws.closeAll();
  calls.reset();
  if (own) fs::remove_all(dir);
  return 0;
}
