// One "station" for the multi-process tests: opens the shared tables in a
// folder and does one kind of work, printing what it committed on stdout.
//   station consec <folder> <count>        draw ticket numbers
//   station writer <folder> <id> <count>   append and update rows under record locks
//   station reader <folder> <count>        seek and skip; exit 3 on a broken order
//   station hold <folder>                  lock record 1, print "locked", wait for the end of input
//   station exclusive <folder>             open the data table exclusively, print "open", wait likewise
//   station appender <folder>              append rows for ever, printing each committed key
//   station pack <folder>                  pack the data table again and again, printing "packing"
//   station appendheld <folder> <key>      append a row, print "appended <row>" and wait for the end of
//                                          input holding it, its key neither written nor indexed
//   station flood <folder> <id> <count>    append rows without an index as fast as it can
//   station path <folder>                  print "network" or "local": the sharing path it took
//   station reference <folder>             write a fixed series of tables and indexes (appends,
//                                          replaces, deletes, a pack, an index build over 20,000
//                                          rows, a copy), to compare the bytes two engines write
// A station ends with the test that started it (support/child_end.h).
// A station that met a fault other than a blocked table or lock exits with 6
// once its work is done (it prints the fault on stderr when it happens);
// warnings (repairs) are printed and not counted.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include "data/dbf/default_fault_handler.h"
#include "data/table_access.h"
#include "support/child_end.h"

using namespace wb;
using wb::dbf::KeyValue;

namespace {

class NoMessages : public MessageService {
 public:
  void info(const std::string& text, const std::string& title) override { std::fprintf(stderr, "%s\n", text.c_str()); }
  void alert(const std::string& text, const std::string& title) override { info(text, title); }
  bool yesNo(const std::string&, const std::string&) override { return false; }
};

class English : public LabelSource {
 public:
  std::string label(std::string_view, std::string_view english) const override { return std::string(english); }
};

// Silent cases are answered Default; every other fault is printed and counted.
class CountingHandler : public FaultHandler {
 public:
  explicit CountingHandler(dbf::Workspace& ws) : ws_(ws) {}
  FaultAnswer handle(const FaultRecord& f) override {
    if (dbf::isSilentNetFault(f)) return FaultAnswer::Default;
    if (f.severity <= 1) {  // a warning (a repair): printed, not counted
      std::fprintf(stderr, "warning %d: %s (%s)\n", f.genCode, f.description.c_str(), f.fileName.c_str());
      return FaultAnswer::Default;
    }
    ++faults;
    std::fprintf(stderr, "fault %d: %s (%s)\n", f.genCode, f.description.c_str(), f.fileName.c_str());
    return FaultAnswer::Default;
  }
  int faults = 0;

 private:
  dbf::Workspace& ws_;
};

dbf::KeyFn keyOf(dbf::Workspace& ws) {
  return [&ws] { return KeyValue::character(ws.current().getChar(ws.current().fieldIndex("KEY"))); };
}

// Until the test closes our input (or is gone).
[[noreturn]] void waitForever() { wbtest::waitForEndOfInput(0); }

}  // namespace

int main(int argc, char** argv) {
  wbtest::endWithParent();
  if (argc < 3) return 2;
  std::string mode = argv[1], folder = std::string(argv[2]) + "/";
  dbf::Workspace ws;
  CountingHandler handler(ws);
  ws.setFaultHandler(&handler);
  ws.setKeyCompiler([&ws](const std::string&) { return keyOf(ws); });
  NoMessages messages;
  English labels;
  TableAccess access(ws, messages, labels, {}, folder);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  if (mode == "consec") {
    int n = std::atoi(argv[3]);
    for (int i = 0; i < n; ++i) std::printf("%s\n", access.CONSEC().c_str());
    return 0;
  }
  if (mode == "path") {
    if (!access.NET_USE(folder + "data", false, 10)) return 1;
    std::printf("%s\n", ws.current().networkPath() ? "network" : "local");
    return 0;
  }
  if (mode == "flood") {
    if (!access.NET_USE(folder + "data", false, 10)) return 1;
    dbf::Area& a = ws.current();
    std::string id = argv[3];
    int n = std::atoi(argv[4]);
    for (int i = 0; i < n; ++i) {
      if (!access.ADD_REC(0)) return 5;
      a.putChar(a.fieldIndex("KEY"), id + "-" + std::to_string(1000 + i));
      ws.unlockAll();
    }
    return handler.faults ? 6 : 0;
  }
  if (mode == "reference") {
    // Keys and values follow a fixed sequence, so two builds write the same bytes.
    const std::vector<dbf::FieldDef> defs{{"KEY", 'C', 12, 0}, {"QTY", 'N', 10, 3}, {"DAY", 'D', 8, 0},
                                          {"OK", 'L', 1, 0}, {"NOTE", 'C', 30, 0}};
    auto numKey = [&ws] { return KeyValue::numeric(ws.current().getNum(1), 10, 3); };
    if (!ws.createTable(folder + "ref.dbf", defs) || !ws.open(folder + "ref")) return 1;
    dbf::Area& r = ws.current();
    if (!r.orders().create(folder + "ref.ntx", "KEY", keyOf(ws)) || !r.orders().create(folder + "refq.ntx", "QTY", numKey))
      return 1;
    if (!r.orders().open({folder + "ref.ntx", folder + "refq.ntx"})) return 1;
    std::uint32_t x = 12345;
    auto next = [&x] { return x = x * 1103515245u + 12345u; };
    bool ok = true;
    for (int i = 0; i < 3000; ++i) {
      ok = ok && r.append() && r.putChar(0, "K" + std::to_string(next() % 100000)) &&
           r.putNum(1, (next() % 1000000) / 1000.0) && r.putDate(2, next() % 2 ? "20260315" : "20261128") &&
           r.putLogical(3, next() % 2) && r.putChar(4, "note " + std::to_string(i)) && r.commit(false);
      ws.unlockAll();
    }
    for (int i = 0; i < 800 && ok; ++i) {  // replaces and deletes here and there
      r.goTo(static_cast<long>(next() % 3000) + 1);
      ok = r.lockRecord() && r.putChar(0, "R" + std::to_string(next() % 100000)) && r.putNum(1, i * 1.5) &&
           (i % 4 != 0 || r.setDeleted(true)) && r.commit(i % 50 == 0);
      ws.unlockAll();
    }
    if (!ok) return 5;
    ws.close();
    // A pack in an exclusive open, and an index build over 20,000 rows.
    if (!ws.open(folder + "ref", "", true) || !ws.current().orders().open({folder + "ref.ntx"})) return 1;
    if (!ws.current().bulk().pack() || ws.current().bulk().copyTo(folder + "refcopy", {}) < 0) return 5;
    ws.close();
    if (!ws.createTable(folder + "big.dbf", defs) || !ws.open(folder + "big", "", true)) return 1;
    for (int i = 0; i < 20000 && ok; ++i)
      ok = ws.current().append() && ws.current().putChar(0, "B" + std::to_string(next() % 1000000)) &&
           ws.current().putNum(1, (next() % 100000) / 100.0);
    if (!ok || !ws.current().commit(false)) return 5;
    if (!ws.current().orders().create(folder + "big.ntx", "KEY", keyOf(ws)) ||
        !ws.current().orders().create(folder + "bigq.ntx", "QTY", numKey))
      return 5;
    if (!ws.current().bulk().packWithIndex(folder + "big2.ntx", "KEY", keyOf(ws))) return 5;
    ws.closeAll();
    return handler.faults ? 6 : 0;
  }
  if (mode == "exclusive") {
    if (!access.NET_USE(folder + "data", true, 10)) return 1;
    std::printf("open\n");
    waitForever();
  }
  if (!access.OPEN(folder, "data", "KEY", mode == "pack", "data", "data")) return 1;
  dbf::Area& a = ws.current();
  const int fKey = a.fieldIndex("KEY"), fQty = a.fieldIndex("QTY");
  // Its own seed, printed; WB_TEST_SEED (plus the station's number) replays the draws.
  unsigned seed = static_cast<unsigned>(::getpid());
  if (const char* given = std::getenv("WB_TEST_SEED"); given && *given)
    seed = static_cast<unsigned>(std::strtoul(given, nullptr, 0)) + static_cast<unsigned>(std::hash<std::string>{}(argc > 3 ? argv[3] : ""));
  std::fprintf(stderr, "station %s seed %u\n", argc > 3 ? argv[3] : mode.c_str(), seed);
  std::mt19937 rng(seed);

  if (mode == "writer") {
    std::string id = argv[3];
    int n = std::atoi(argv[4]);
    for (int i = 0; i < n; ++i) {
      if (!access.ADD_REC(0)) return 5;
      a.putChar(fKey, id + "-" + std::to_string(1000 + i));
      a.putNum(fQty, 1);
      ws.unlockAll();
      // Update one of the rows written so far, found by its key.
      int j = std::uniform_int_distribution<int>(0, i)(rng);
      if (!a.seek(KeyValue::character(id + "-" + std::to_string(1000 + j)))) return 4;
      if (!access.REC_LOCK(0)) return 5;
      a.putNum(fQty, a.getNum(fQty) + 1);
      ws.unlockAll();
    }
    return handler.faults ? 6 : 0;
  }
  if (mode == "reader") {
    int n = std::atoi(argv[3]);
    for (int i = 0; i < n; ++i) {
      std::string prev;
      a.goTop();
      for (int k = 0; k < 50 && !a.eof(); ++k, a.skip(1)) {
        std::string key = a.getChar(fKey);
        if (key < prev) return 3;
        prev = key;
      }
      a.seek(KeyValue::character("W" + std::to_string(i % 4)), true);
      if (!a.eof() && a.keyPosition() < 1) return 3;
    }
    return handler.faults ? 6 : 0;
  }
  if (mode == "hold") {
    a.goTo(1);
    if (!access.REC_LOCK(5)) return 1;
    std::printf("locked\n");
    waitForever();
  }
  if (mode == "appender") {
    for (long i = 0;; ++i) {
      if (!access.ADD_REC(0)) return 5;
      std::string key = "A" + std::to_string(100000 + i);
      a.putChar(fKey, key);
      a.putNum(fQty, static_cast<double>(i));
      a.commit(false);
      ws.unlockAll();
      std::printf("%s\n", key.c_str());
    }
  }
  if (mode == "appendheld") {
    if (!access.ADD_REC(0) || !a.putChar(fKey, argc > 3 ? argv[3] : "HELD")) return 5;
    std::printf("appended %ld\n", a.recNo());
    waitForever();
  }
  if (mode == "pack") {
    for (;;) {
      std::printf("packing\n");
      a.bulk().pack();
    }
  }
  return 2;
}
