// libFuzzer target: any bytes as an expression text, parsed and evaluated
// against a few variables and an in-memory table. A crash, a sanitizer
// report or a hang is a bug.
#include <cstddef>
#include <cstdint>
#include <string>

#include "data/functions.h"
#include "expr/fakes.h"

namespace {

wb::FunctionRegistry& registry() {
  static wb::FunctionRegistry* r = [] {
    auto* reg = new wb::FunctionRegistry;
    wb::registerStandardFunctions(*reg);
    wb::registerHelperFunctions(*reg);
    return reg;
  }();
  return *r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 2048) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);

  wbtest::RecordingHandler faults;
  wbtest::FakeClock clock;
  clock.step = 0.01;  // TDELAY and INDENT always see time pass
  wbtest::MemoryData tables;
  const int w = tables.open("wdata", {{"TICKET", 'C', 10, 0}, {"DATE", 'D', 8, 0}, {"GROSS", 'N', 10, 2}, {"OK", 'L', 1, 0}});
  tables.append(w, {wbtest::MemoryData::c("0000000001"), wbtest::MemoryData::d("20170724"),
                    wbtest::MemoryData::n(12.5, 10, 2), wbtest::MemoryData::l(true)});
  wb::MemVars vars;
  vars.setText("X", "ABC");
  vars.setNumber("N", 10);
  vars.set("A", wb::Value::array({wb::Value::integer(1), wb::Value("two")}));
  vars.setText("M", "N*2");
  wb::Evaluator ev(vars, registry(), faults, &tables);
  ev.setClock(&clock);

  const wb::EvalResult r = ev.eval(text);
  if (r.ok && r.value.isBlock()) {
    const wb::Value arg = wb::Value::integer(1);
    ev.call(r.value, std::span<const wb::Value>(&arg, 1));
  }
  (void)wb::faultArgOf(r.value);
  // The evaluator's safety net must never be what stopped an evaluation.
  for (const wb::FaultRecord& f : faults.faults)
    if (f.subCode == wb::basecode::Internal) __builtin_trap();
  return 0;
}
