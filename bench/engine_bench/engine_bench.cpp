// Speed of the table engine on a ticket header table, opened shared.
// Prints "name count milliseconds" per operation. Usage: engine_bench [folder]
// (default: a fresh folder under the system temp folder, removed afterwards).
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "data/counter.h"
#include "data/dbf/workspace.h"

using namespace wb::dbf;

namespace {

double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void report(const char* name, long count, std::chrono::steady_clock::time_point t0) {
  std::printf("%s %ld %.0f\n", name, count, msSince(t0));
  std::fflush(stdout);
}

const std::vector<FieldDef> kWData = {
    {"TICKET", 'C', 10, 0},  {"DATE", 'D', 8, 0},     {"TIME", 'C', 8, 0},     {"IDCODE", 'C', 40, 0},
    {"CARTYPE", 'C', 40, 0}, {"COMPANY", 'C', 40, 0}, {"SUBCON", 'C', 40, 0},  {"REMARK1", 'C', 200, 0},
    {"REMARK2", 'C', 200, 0}, {"GROSS", 'N', 10, 3},  {"TARE", 'N', 10, 3},    {"ADJ_W", 'N', 10, 3},
    {"ADJ_M", 'N', 10, 3},   {"PRICE", 'N', 10, 3},   {"PRINT", 'N', 3, 0},    {"STAFF", 'C', 40, 0},
};

struct Row {
  std::string ticket, date, time;
};

Row rowFor(long i) {
  char date[16], time[16];
  std::snprintf(date, sizeof date, "2017%02ld%02ld", 1 + (i / 20000) % 12, 1 + (i / 700) % 28);
  std::snprintf(time, sizeof time, "%02ld:%02ld:%02ld", (i / 3600) % 24, (i / 60) % 60, i % 60);
  return {wb::counterText(static_cast<double>(i), 10), date, time};
}

struct Fields {
  int ticket, date, time, idcode, cartype, company, gross, tare, price;
  explicit Fields(Area& a)
      : ticket(a.fieldIndex("TICKET")), date(a.fieldIndex("DATE")), time(a.fieldIndex("TIME")),
        idcode(a.fieldIndex("IDCODE")), cartype(a.fieldIndex("CARTYPE")), company(a.fieldIndex("COMPANY")),
        gross(a.fieldIndex("GROSS")), tare(a.fieldIndex("TARE")), price(a.fieldIndex("PRICE")) {}
};

// The text of every row is made before the clock starts, as the seek keys are:
// the timings are of the engine, not of formatting test data.
std::vector<Row> rows;

void fill(Area& a, const Fields& f, long i) {
  const Row& r = rows[static_cast<std::size_t>(i)];
  a.putChar(f.ticket, r.ticket);
  a.putDate(f.date, r.date);
  a.putChar(f.time, r.time);
  a.putChar(f.idcode, "80-1234 BKK");
  a.putChar(f.cartype, "TRUCK10");
  a.putChar(f.company, "C0001");
  a.putNum(f.gross, 30000.0 + static_cast<double>(i % 1000));
  a.putNum(f.tare, 12000.5);
  a.putNum(f.price, 1.25);
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  bool own = argc < 2;
  fs::path dir = own ? fs::temp_directory_path() / ("engine_bench_" + std::to_string(::getpid())) : fs::path(argv[1]);
  fs::create_directories(dir);
  std::string table = (dir / "WData.dbf").string(), index = (dir / "WData.ntx").string();
  Workspace ws;
  KeyFn key;
  ws.setKeyCompiler([&key](const std::string&) { return key; });
  if (!ws.createTable(table, kWData) || !ws.open(table, "WData", false)) return 1;
  Area& a = ws.current();
  Fields f(a);
  key = [&ws, &f] {
    Area& c = ws.current();
    std::string k;
    k.reserve(26);
    k.append(c.raw(f.date)).append(c.raw(f.time)).append(c.raw(f.ticket));
    return KeyValue::character(std::move(k));
  };
  using clock = std::chrono::steady_clock;

  // WB_BENCH_SCALE (a fraction) shrinks every count, for quick looks.
  double scale = std::getenv("WB_BENCH_SCALE") ? std::atof(std::getenv("WB_BENCH_SCALE")) : 1.0;
  auto scaled = [scale](long c) { return std::max<long>(1, static_cast<long>(static_cast<double>(c) * scale)); };
  const long n = scaled(200000), m = scaled(50000), d = scaled(2000);
  rows.reserve(static_cast<std::size_t>(n + m + d + 1));
  for (long i = 0; i <= n + m + d; ++i) rows.push_back(rowFor(i));
  auto t0 = clock::now();
  for (long i = 1; i <= n; ++i) {
    if (!a.append()) return 2;
    fill(a, f, i);
    a.unlock();
  }
  report("append_shared_locked", n, t0);

  t0 = clock::now();
  if (!a.createIndex(index, "dtos(date)+time+ticket", key)) return 3;
  report("index_build", a.recCount(), t0);

  std::mt19937 rng(42);
  const long seeks = scaled(100000);
  long found = 0;
  std::vector<std::string> keys;
  for (long i = 0; i < seeks; ++i) {
    Row r = rowFor(std::uniform_int_distribution<long>(1, n)(rng));
    keys.push_back(r.date + r.time + r.ticket);
  }
  t0 = clock::now();
  for (const auto& k : keys) found += a.seekBytes(k) ? 1 : 0;
  report("seek_exact", seeks, t0);
  if (found != seeks) std::fprintf(stderr, "seek_exact: only %ld found\n", found);

  t0 = clock::now();
  double sum = 0;
  long rows = 0;
  for (a.goTop(); !a.eof(); a.skip(1), ++rows) sum += a.getNum(f.gross);
  report("scan_in_key_order", rows, t0);
  if (rows != n) std::fprintf(stderr, "scan: %ld rows (sum %.0f)\n", rows, sum);

  t0 = clock::now();
  for (long i = n + 1; i <= n + m; ++i) {
    if (!a.append()) return 4;
    fill(a, f, i);
    a.unlock();
  }
  report("append_indexed_shared_locked", m, t0);

  t0 = clock::now();
  for (long i = n + m + 1; i <= n + m + d; ++i) {
    if (!a.append()) return 5;
    fill(a, f, i);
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
  if (!ws.open(table, "WData", true) || !ws.current().setOrders({index})) return 6;
  t0 = clock::now();
  if (!ws.current().pack()) return 6;
  report("pack_with_index", ws.current().recCount(), t0);
  ws.closeAll();
  if (own) fs::remove_all(dir);
  return 0;
}
