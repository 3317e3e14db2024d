/*
 * Wires the weighing screen into the program. It adapts the code-table look-up to the screen's
 * picker and builds the weight dialog's settings from memory variables. It also registers the
 * screen's steps as formula functions and adds the "TRPROC" entry. Registration makes one shared
 * slot for the open screen: TRPROC points it at its screen while that screen runs, and the step
 * functions act through the slot, so a formula reaches whichever screen is open at that moment.
 * The picker, weight reader and Qt UI built here are shared by every TRPROC run of the entry.
 */
#include "weighing/weighing_entries.h"

#include <variant>

#include "indicator/weight_dialog.h"
#include "weighing/ticket_tables.h"
#include "weighing/weighing_dialog.h"

namespace wb::weighing {

// Asks the code tables for a look-up of value in table, with the entry redrawn through redraw and
// the pick bound to variable; a POPCODE result with no value counts as no pick.
bool CodesPicker::pick(int table, const std::string& value, const std::string& variable,
                       const std::function<void()>& redraw) {
  codes::PopcodeRequest r;
  r.mode = codes::kLookup;
  r.table = table;
  r.value = value;
  r.redrawEntry = redraw;
  r.variable = variable;
  r.returnAlias = "Wdata";
  std::optional<bool> result = codes_.POPCODE(r);
  return result.value_or(false);
}

// Each Comm setting is copied only when its variable exists, so a missing one keeps the
// WeightSettings default; CLANG is truncated to an int language number.
void DialogWeightReader::READW(int n, indicator::WeightReceiver& receiver) {
  const MemVars& v = rt_.vars();
  indicator::WeightSettings s;
  auto take = [&v](std::string& target, const char* name) {
    if (v.exists(name)) target = v.text(name);
  };
  take(s.CCPORT, "CCPORT");
  take(s.CBAUD, "CBAUD");
  take(s.CSTABLE, "CSTABLE");
  take(s.CZEROW, "CZEROW");
  take(s.CDEMO, "CDEMO");
  take(s.NINTERV, "NINTERV");
  take(s.CWREAD, "CWREAD");
  take(s.FMWEIGHT, "FMWEIGHT");
  if (v.exists("CLANG")) s.language = static_cast<int>(v.number("CLANG"));
  indicator::WeightDialogServices services{s, rt_.labels(), rt_.messages(), port_, receiver, rt_.vars()};
  indicator::READW(n, services);
}

namespace {

// The screen's steps as formulas call them: each acts as its button does on
// the open screen (nothing while the button is disabled, so the screen's
// state and level rules hold), and is a fault when no weighing screen is
// open. A step is not run again from a formula inside itself.
void registerScreenSteps(Runtime& rt, std::shared_ptr<WeighingScreen*> active) {
  // One busy flag is shared by all the steps, so while any step runs, a formula inside it cannot
  // start another.
  auto busy = std::make_shared<bool>(false);
  auto step = [active, busy](const char* name, std::function<void(WeighingScreen&, Args)> run) {
    return [active, busy, name, run](Evaluator& ev, Args a) -> Value {
      ev.refuseInTemplate(name, a);
      if (!*active) ev.argError(name, a, std::string(name) + " works only in the weighing screen");
      if (*busy) ev.argError(name, a, std::string(name) + ": the weighing screen is already running a step");
      *busy = true;
      // Clear resets busy when the call ends, also when it ends by an exception, so a failed step
      // does not block later ones.
      struct Clear {
        bool* b;
        ~Clear() { *b = false; }
      } clear{busy.get()};
      ev.withOwnBudget([&] { run(**active, a); });
      return Value();
    };
  };
  // Argument i as a number, or 0 when it is absent or not a number, so a step called with no
  // argument takes its zero case.
  auto number = [](Args a, std::size_t i) { return i < a.size() && a[i].isNum() ? a[i].n() : 0.0; };
  FunctionRegistry& f = rt.functions();
  f.add("TRDISP", step("TRDISP", [](WeighingScreen& s, Args) { s.TRDISP(); }));
  f.add("BRWUPDATE", step("BRWUPDATE", [](WeighingScreen& s, Args) { s.BRWUPDATE(); }));
  f.add("TREDIT", step("TREDIT", [number](WeighingScreen& s, Args a) {
          const double n = number(a, 0);
          if (n == 1) s.pressButton(kAdd);
          if (n == 2) s.pressButton(kEdit);
        }));
  f.add("DTADD", step("DTADD", [](WeighingScreen& s, Args) { s.pressButton(kAppendLine); }));
  f.add("TRSAVE", step("TRSAVE", [](WeighingScreen& s, Args) { s.pressButton(kSave); }));
  f.add("PCANCEL", step("PCANCEL", [](WeighingScreen& s, Args) { s.pressButton(kCancel); }));
  f.add("PDELETE", step("PDELETE", [](WeighingScreen& s, Args) { s.pressButton(kDelete); }));
  f.add("DDELETE", step("DDELETE", [](WeighingScreen& s, Args) { s.pressButton(kEraseLine); }));
  f.add("PROCMOVE", step("PROCMOVE", [number](WeighingScreen& s, Args a) {
          // Index 0 is a filler: only whole numbers 1 to 5 press a button, e.g. PROCMOVE(3)
          // presses kBottom while PROCMOVE(2.5) or PROCMOVE(6) presses nothing.
          static constexpr int kMoves[] = {0, kNext, kBack, kBottom, kTop, kSearch};
          const double n = number(a, 0);
          if (n >= 1 && n <= 5 && n == static_cast<int>(n)) s.pressButton(kMoves[static_cast<int>(n)]);
        }));
  f.add("READW", step("READW", [number](WeighingScreen& s, Args a) {
          // READW(1) presses the gross button; any other argument, or none, presses tare.
          s.pressButton(number(a, 0) == 1 ? kGross : kTare);
        }));
}

}  // namespace

void registerWeighingEntries(EntryRegistry& registry, Runtime& rt, WeighingEntryServices services) {
  registerScreenFunctions(rt);
  auto picker = std::make_shared<CodesPicker>(services.codes);
  auto weights = std::make_shared<DialogWeightReader>(rt, services.indicatorPort);
  auto ui = std::make_shared<QtScreenUi>();
  Runtime* r = &rt;
  kit::Clock* clock = &services.clock;
  TicketOutput* output = services.output;
  auto active = std::make_shared<WeighingScreen*>(nullptr);
  registerScreenSteps(rt, active);
  registry.add("TRPROC", [r, picker, weights, ui, clock, output, active](const EntryArgs& args) {
    // The level comes from the second argument: a number is truncated, text is read with atoi,
    // anything else leaves 0; e.g. 2.9 or "2" both give 2.
    int level = 0;
    if (args.size() >= 2) {
      if (const double* d = std::get_if<double>(&args[1])) level = static_cast<int>(*d);
      else if (const std::string* s = std::get_if<std::string>(&args[1])) level = std::atoi(s->c_str());
    }
    TRPROC(ScreenServices{*r, *picker, *weights, *clock, output}, *ui, level, active.get());
  });
}

}  // namespace wb::weighing
