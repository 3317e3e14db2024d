// Speed of parsed expressions: an index key over many rows and a typical
// calculation formula. One line per operation: name, count, milliseconds.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "data/expr/evaluator.h"
#include "data/functions.h"

namespace {

// Prints each fault's description and operation to stderr and answers Default, so a failing
// evaluation shows up in the output without stopping the run.
class QuietHandler : public wb::FaultHandler {
 public:
  wb::FaultAnswer handle(const wb::FaultRecord& f) override {
    std::fprintf(stderr, "fault: %s %s\n", f.description.c_str(), f.operation.c_str());
    return wb::FaultAnswer::Default;
  }
};

// One table of weighing headers in memory: DATE, TIME, TICKET, GROSS, TARE.
class Rows : public wb::DataSource {
 public:
  // Row i (from 0) gets date 2017, month i % 12 + 1, day i % 28 + 1; a time from i read as seconds
  // (i = 3661 gives 01:01:01); ticket i + 1 padded to ten digits; gross 10000 + i % 5000 and tare
  // 3000 + i % 700.
  explicit Rows(long count) {
    rows_.reserve(static_cast<std::size_t>(count));
    for (long i = 0; i < count; ++i) {
      char date[32], time[32], ticket[32];
      std::snprintf(date, sizeof date, "2017%02ld%02ld", i % 12 + 1, i % 28 + 1);
      std::snprintf(time, sizeof time, "%02ld:%02ld:%02ld", i / 3600 % 24, i / 60 % 60, i % 60);
      std::snprintf(ticket, sizeof ticket, "%010ld", i + 1);
      rows_.push_back({date, time, ticket, 10000.0 + i % 5000, 3000.0 + i % 700});
    }
  }
  // Current record, counted from 1; getField reads rows_[rec - 1] with no bounds test, so whoever
  // moves it must keep it within 1..size.
  long rec = 1;

  int currentArea() const override { return 1; }
  std::uint64_t layoutStamp() const override { return 1; }
  // The alias is compared after MemVars::key, so the formula's wdata-> prefix finds area 1; any
  // other alias gives 0.
  int areaOf(std::string_view alias) const override { return wb::MemVars::key(alias) == "WDATA" ? 1 : 0; }
  std::string aliasOf(int) const override { return "wdata"; }
  bool select(int) override { return true; }
  // Positions here must match the cases in getField: 0 DATE, 1 TIME, 2 TICKET, 3 GROSS, 4 TARE;
  // unknown names give -1.
  int fieldIndex(int, std::string_view name) const override {
    static const char* const names[] = {"DATE", "TIME", "TICKET", "GROSS", "TARE"};
    const std::string k = wb::MemVars::key(name);
    for (int i = 0; i < 5; ++i)
      if (k == names[i]) return i;
    return -1;
  }
  int fieldCount(int) const override { return 5; }
  std::string fieldName(int, int i) const override { return std::to_string(i); }
  bool getField(int, int index, wb::FieldValue& out) override {
    const Row& r = rows_[static_cast<std::size_t>(rec - 1)];
    switch (index) {
      case 0: out.type = 'D'; out.text = r.date; break;
      case 1: out.type = 'C'; out.text = r.time; break;
      case 2: out.type = 'C'; out.text = r.ticket; break;
      case 3: out.type = 'N'; out.number = r.gross; out.width = 10; out.decimals = 0; break;
      // Index 4 and any other index land here and return the tare.
      default: out.type = 'N'; out.number = r.tare; out.width = 10; out.decimals = 0; break;
    }
    return true;
  }
  bool putField(int, int, const wb::FieldValue&) override { return false; }
  bool eof(int) const override { return false; }
  bool bof(int) const override { return false; }
  bool found(int) const override { return false; }
  bool deleted(int) const override { return false; }
  long recNo(int) const override { return rec; }
  long recCount(int) const override { return static_cast<long>(rows_.size()); }
  bool goTo(int, long r) override { rec = r; return true; }
  bool goTop(int) override { rec = 1; return true; }
  bool goBottom(int) override { rec = static_cast<long>(rows_.size()); return true; }
  bool skip(int, long n) override { rec += n; return true; }
  bool seek(int, const wb::FieldValue&, bool) override { return false; }
  bool rlock(int) override { return true; }
  bool flock(int) override { return true; }
  void unlock(int) override {}

 private:
  struct Row {
    std::string date, time, ticket;
    double gross, tare;
  };
  std::vector<Row> rows_;
};

// Calls body with 0..count-1 and prints the total milliseconds and the microseconds per call.
template <class F>
void measure(const char* name, long count, F&& body) {
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < count; ++i) body(i);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("%-34s %9ld %10.1f ms  (%.3f us each)\n", name, count, ms, ms * 1000.0 / static_cast<double>(count));
}

}  // namespace

int main() {
  constexpr long kRows = 200000;
  constexpr long kFormula = 1000000;
  QuietHandler faults;
  wb::MemVars vars;
  wb::FunctionRegistry functions;
  wb::registerStandardFunctions(functions);
  wb::registerHelperFunctions(functions);
  Rows rows(kRows);
  wb::Evaluator ev(vars, functions, faults, &rows);
  vars.setNumber("NPRICE", 1.25, 2);
  vars.setText("CDECCOR", "Y");

  // The key is compiled once; a null result ends the run with 1 before any timing.
  auto key = ev.keyBlock("dtos(date)+time+ticket");
  if (!key) return 1;
  std::size_t bytes = 0;
  measure("index key dtos(date)+time+ticket", kRows, [&](long i) {
    // Setting rec before each call makes the key read row i + 1, so every row is visited once.
    rows.rec = i + 1;
    bytes += ev.call(*key).value.str().size();
  });

  // For row 0 the inner value is (10000 - 3000) * 1.25 / 1000 = 8.75.
  const char* formula = "xround((wdata->gross - wdata->tare) * NPRICE / 1000, 2)";
  auto compiled = ev.compile(formula);
  if (!compiled) return 1;
  double sum = 0;
  measure("formula, parsed once", kFormula, [&](long i) {
    // i % kRows wraps the million calls over the 200,000 rows, keeping rec in range.
    rows.rec = i % kRows + 1;
    sum += ev.run(*compiled).value.n();
  });
  // Only a tenth as many calls, since eval parses the text on every call; its results add into the
  // same sum.
  measure("formula, parsed every time", kFormula / 10, [&](long i) {
    rows.rec = i % kRows + 1;
    sum += ev.eval(formula).value.n();
  });
  // The byte count and sum depend on every call's result, giving a check on the values alongside
  // the timings.
  std::printf("(checks: %zu bytes of keys, sum %.2f)\n", bytes, sum);
  return 0;
}
