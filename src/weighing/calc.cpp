/*
 * Runs the weighing calculation and its formula settings on the runtime's variable store. PROCCALC
 * derives net, quantity, amount, total and line net, each from a fixed subtraction or product or
 * from a formula setting. TRPROCSAY runs the field formulas after a cascade position, with
 * PROCCALC between steps so that later formulas see fresh results. REMCHECK compares the leading
 * numbers of a remark and a limit. Every calculation goes through runText, which caches parsed
 * formula texts in parsed_. registerWeighingFunctions shares one WeighingCalc among the expression
 * functions, so Nest's depth count and tooDeep_ span nested calls.
 */
#include "weighing/calc.h"

#include <algorithm>
#include <cstdio>

#include "data/numtext.h"
#include "data/runtime.h"
#include "shell/settings.h"
#include "weighing/ticket_tables.h"

namespace wb {

namespace {

constexpr int kScreenDecimals = 3;  // a number screen variable is declared with three decimals
constexpr int kDefaultAmountDecimals = 2;  // the built-in default of Format/AmtDec
// When the cache reaches this size, the whole map is cleared rather than one entry dropped.
constexpr std::size_t kMaxCachedFormulas = 64;

// True for the empty string too. Only spaces count as blank, so a tab makes a text non-blank.
bool isBlank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

}  // namespace

std::span<const ScreenVariable> screenVariables() { return ticketFields(); }

// 'D' gets the empty date and 'N' a zero with three decimals. Any other type letter gets an empty
// string.
void declareScreenVariables(MemVars& vars, bool withNames) {
  for (const ScreenVariable& v : screenVariables()) {
    if (v.codeName && !withNames) continue;
    switch (v.type) {
      case 'D': vars.declarePublic(v.name, Value(Date{})); break;
      case 'N': vars.declarePublic(v.name, Value::number(0, kScreenDecimals)); break;
      default: vars.declarePublic(v.name, Value(std::string())); break;
    }
  }
}

// Releases every entry, including the code names, whatever withNames was at declaration.
void releaseScreenVariables(MemVars& vars) {
  for (const ScreenVariable& v : screenVariables()) vars.release(v.name);
}

// Counts a running PROCCALC/TRPROCSAY; the outermost one clears the
// too-deep state on its way out.
struct WeighingCalc::Nest {
  WeighingCalc& c;
  explicit Nest(WeighingCalc& calc) : c(calc) { ++c.nesting_; }
  ~Nest() {
    // Only the outermost exit clears tooDeep_, so once a nested call hits the limit, formulas stay
    // skipped for the rest of that outermost call.
    if (--c.nesting_ == 0) c.tooDeep_ = false;
  }
};

WeighingCalc::WeighingCalc(Runtime& rt, WeighingView* view) : rt_(rt), view_(view) {}

// The text is returned untrimmed, so surrounding spaces stay part of the cache key in runText.
std::string WeighingCalc::formula(const char* setting) const {
  const Value* v = rt_.vars().find(setting);
  if (!v || !v->isChar() || isBlank(v->str())) return {};
  return v->str();
}

// The exact text is the cache key. A silent parse is tried first, and compile runs only when that
// fails, so the evaluator reports the syntax error. A text that fails is never cached, so it is
// parsed and reported again on every call.
bool WeighingCalc::runText(const std::string& text, Value& out) {
  auto it = parsed_.find(text);
  if (it == parsed_.end()) {
    std::optional<Expression> e = Expression::parse(text);
    if (!e) e = rt_.eval().compile(text);  // reports the syntax error
    if (!e) return false;
    // After clearing, the new text is still inserted, so the map never exceeds kMaxCachedFormulas
    // entries.
    if (parsed_.size() >= kMaxCachedFormulas) parsed_.clear();
    it = parsed_.emplace(text, std::move(*e)).first;
  }
  EvalResult r = rt_.eval().run(it->second);
  // On a run error, out keeps its previous contents; the evaluator has already reported the fault.
  if (!r.ok) return false;
  out = std::move(r.value);
  return true;
}

bool WeighingCalc::applyFormula(const char* setting, const char* variable) {
  const std::string text = formula(setting);
  // A blank setting and the too-deep state both return false, and calcStep then writes 0.
  if (text.empty() || tooDeep_) return false;
  // The formula being worked out shows in the error log with its caller.
  if (!rt_.callStack().empty())
    rt_.callStack().top().locals = {{{'C', setting, 0}, false}, {{'C', text, 0}, false}, {{'C', variable, 0}, false}};
  Value v;
  if (!runText(text, v)) return false;
  rt_.vars().set(variable, std::move(v));  // as it comes: no conversion
  return true;
}

// Builds "M->CGROSS - M->CTARE" for a = "CGROSS" and b = "CTARE". A text in either variable makes
// the evaluator subtract text, so a non-number result is turned into a non-retryable argument
// fault carrying both values.
void WeighingCalc::difference(const char* target, const char* a, const char* b) {
  // Through the evaluator, so that a text or a missing variable is reported
  // exactly as in a formula.
  Value v;
  const bool ok = runText(std::string("M->") + a + " - M->" + b, v);
  if (ok && !v.isNum()) {
    // Two texts subtract as text; a weight or an amount must be a number.
    const Value args[] = {rt_.vars().get(a), rt_.vars().get(b)};
    FaultRecord f = rt_.eval().baseFault(gencode::Arg, basecode::Arg, "Argument error", "-", args);
    f.canRetry = false;
    rt_.faults().handle(f);
  }
  // The target always receives a value. It gets the number on success, else 0 with three decimals.
  rt_.vars().set(target, ok && v.isNum() ? v : Value::number(0, 3));
}

// Decimals come from CAMTDEC when it is a number: 2.7 truncates to 2, 20 clamps to 15, and NaN
// keeps the default 2. A failed or non-numeric CQTY * CPRICE stores 0.
void WeighingCalc::computeAmount() {
  const Value* dec = rt_.vars().find("CAMTDEC");
  int decimals = kDefaultAmountDecimals;
  // n() == n() is false only for NaN, which would make the clamp and the cast meaningless.
  if (dec && dec->isNum() && dec->n() == dec->n()) decimals = static_cast<int>(std::clamp(dec->n(), 0.0, 15.0));
  Value product;
  const bool ok = runText("M->CQTY * M->CPRICE", product);
  const double amount = ok && product.isNum() ? XROUND(product.n(), decimals, roundsHalvesUp(rt_.vars())) : 0.0;
  rt_.vars().set("CAMOUNT", Value::number(amount, decimals));
}

void WeighingCalc::calcStep(const char* setting, const char* target, const std::function<void()>& fixedRule) {
  // When the formula is set but applyFormula fails, including when tooDeep_ is set, the target
  // gets 0.
  if (formula(setting).empty()) fixedRule();
  else if (!applyFormula(setting, target)) rt_.vars().set(target, Value::number(0, 3));  // never a stale value
}

void WeighingCalc::refresh(const char* variable) {
  if (view_) view_->refresh(variable);
}

// The order matters: CNET feeds the quantity rule, CQTY feeds CQTY * CPRICE, and CAMOUNT feeds the
// total. The line net depends on none of them.
void WeighingCalc::PROCCALC(bool lShow) {
  CallGuard frame(rt_.callStack(), "PROCCALC");
  frame.param(FaultArg{'L', lShow ? ".T." : ".F.", 0});
  Nest nest(*this);
  difference("CNET", "CGROSS", "CTARE");
  calcStep("QTYCOND", "CQTY", [this] { difference("CQTY", "CNET", "CADJ_W"); });
  calcStep("AMTCOND", "CAMOUNT", [this] { computeAmount(); });
  calcStep("TOTCOND", "CTOTAL", [this] { difference("CTOTAL", "CAMOUNT", "CADJ_M"); });
  difference("CDNET", "CDGROSS", "CDTARE");
  if (lShow) {
    for (const char* v : {"CNET", "CQTY", "CAMOUNT", "CTOTAL", "CDNET"}) refresh(v);
  }
}

// With the alias not open, the name becomes "". With an empty, non-text or unfound code, the name
// is blanks as wide as the NAME field, or "" when there is no NAME field.
void WeighingCalc::lookUpName(const char* alias, const char* codeVar, const char* nameVar) {
  dbf::Workspace& ws = rt_.tables();
  std::string name;
  if (dbf::Area* a = ws.area(alias)) {
    const int nameField = a->fieldIndex("NAME");
    const Value code = rt_.vars().get(codeVar);
    // An empty code names nothing (a seek on it would find the first row).
    if (code.isChar() && !code.str().empty() && a->seekBytes(code.str()) && nameField >= 0) {
      name = a->getChar(nameField);
    } else if (nameField >= 0) {
      name.assign(static_cast<std::size_t>(a->fields()[static_cast<std::size_t>(nameField)].width), ' ');
    }
  }
  rt_.vars().set(nameVar, Value(std::move(name)));
  refresh(nameVar);
  // Whatever area the caller had selected, wdata is left current when it is open.
  if (ws.area(kWDataAlias)) ws.select(kWDataAlias);
}

// A step runs only for positions after nPos. For example, nPos = cascade::Remark2 (5) skips the
// car type through remark 2 and runs from AdjW (6) on. nPos = -1 runs every step.
bool WeighingCalc::TRPROCSAY(int nPos) {
  CallGuard frame(rt_.callStack(), "TRPROCSAY");
  frame.param(FaultArg{'N', std::to_string(nPos), 0});
  Nest nest(*this);
  struct CodeStep {
    int position;
    const char* setting;
    const char* codeVar;
    const char* alias;
    const char* nameVar;
  };
  auto codeStep = [&](const CodeStep& s) {
    if (nPos >= s.position) return;
    // The earlier value is kept so that a non-text result can be put back before the fault is
    // reported.
    const Value before = rt_.vars().get(s.codeVar);
    if (!applyFormula(s.setting, s.codeVar)) return;
    const Value code = rt_.vars().get(s.codeVar);
    if (!code.isChar()) {
      // A code is text: any other value is the argument fault of the code's
      // look-up, and the field keeps what it held.
      FaultRecord f = rt_.eval().baseFault(gencode::Arg, basecode::Arg,
                                           std::string("Argument error: the formula ") + s.setting +
                                               " must give a code as text",
                                           formula(s.setting), std::span<const Value>(&code, 1));
      f.canRetry = false;
      rt_.vars().set(s.codeVar, before);
      rt_.faults().handle(f);
      return;
    }
    // The display refresh and the name look-up happen only after a formula produced a text code.
    refresh(s.codeVar);
    lookUpName(s.alias, s.codeVar, s.nameVar);
  };
  auto plainStep = [&](int position, const char* setting, const char* variable) {
    if (nPos < position && applyFormula(setting, variable)) refresh(variable);
  };

  // The first PROCCALC lets field formulas read net, quantity and amount for the current weights.
  PROCCALC(false);
  codeStep({cascade::CarType, "TYPCOND", "CCARTYPE", "Cartype", "CCARNAME"});
  codeStep({cascade::Company, "COMCOND", "CCOMPANY", "Company", "CCOMNAME"});
  codeStep({cascade::Subcon, "SUBCOND", "CSUBCON", "Subcon", "CSUBNAME"});
  plainStep(cascade::Remark1, "RK1COND", "CREMARK1");
  plainStep(cascade::Remark2, "RK2COND", "CREMARK2");
  plainStep(cascade::AdjW, "AJWCOND", "CADJ_W");
  PROCCALC(false);  // a price formula sees the quantity of the new weight adjustment
  plainStep(cascade::Price, "PRCCOND", "CPRICE");
  PROCCALC(false);  // a money-adjustment formula sees the amount of the new price
  plainStep(cascade::AdjM, "AJMCOND", "CADJ_M");
  codeStep({cascade::Product, "PROCOND", "CPRODUCT", "Product", "CPRONAME"});
  plainStep(cascade::Remark3, "RK3COND", "CREMARK3");
  // Only this last call refreshes the five displays, once all formula results are in.
  PROCCALC(true);
  return true;
}

// Example: cText "12 kg" and cLimit "10" give 12 > 10, so the box shows "<label> > 10" and the
// result is false. An equal value passes.
bool WeighingCalc::REMCHECK(std::string_view cLabel, std::string_view cText, std::string_view cLimit) {
  if (isBlank(cLimit)) return true;
  const NumberVar limit = numberOfText(cLimit);
  if (numberOfText(cText).value <= limit.value) return true;
  char buf[64];
  // Uses the decimals numberOfText found in the limit, clamped to 0..15.
  std::snprintf(buf, sizeof buf, "%.*f", std::clamp(limit.decimals, 0, 15), limit.value);
  std::string text(cLabel);
  text += " > ";
  text += buf;
  rt_.messages().info(text, rt_.labels().label("MMENU_PROCESS", "Weighing Process"));
  return false;
}

void registerWeighingFunctions(Runtime& rt, std::function<WeighingView*()> view) {
  // One calculation serves every call from expressions, so that a formula
  // that calls these functions again is stopped at a fixed depth.
  auto calc = std::make_shared<WeighingCalc>(rt);
  // The depth check happens before the calculation runs. The view is fetched fresh on each call,
  // so refreshes reach whatever view the callback returns now.
  auto enter = [calc, view](Evaluator& ev, const char* name) {
    if (calc->nesting_ >= WeighingCalc::kMaxNesting) {
      calc->tooDeep_ = true;
      ev.raise(ev.baseFault(gencode::Arg, basecode::TooDeep, "Evaluation nested too deeply", name));
    }
    calc->setView(view ? view() : nullptr);
  };
  // A missing or nil argument reads as "". Any other non-text value is an argument error.
  auto textArg = [](Evaluator& ev, const char* name, Args a, std::size_t i) -> std::string {
    if (i >= a.size() || a[i].isNil()) return {};
    if (!a[i].isChar()) ev.argError(name, a);
    return a[i].str();
  };
  FunctionRegistry& f = rt.functions();
  f.add("PROCCALC", [calc, enter](Evaluator& ev, Args a) {
    // An absent or nil lShow counts as false; any other non-logical value is an argument error.
    if (!a.empty() && !a[0].isNil() && !a[0].isLogical()) ev.argError("PROCCALC", a);
    enter(ev, "PROCCALC");
    calc->PROCCALC(!a.empty() && a[0].isLogical() && a[0].log());
    return Value();
  });
  f.add("TRPROCSAY", [calc, enter](Evaluator& ev, Args a) {
    // The argument must be a non-NaN number. It is clamped to -1..11 and truncated, so 4.9 becomes
    // 4, -1 runs every step, and 11 runs none.
    if (a.empty() || !a[0].isNum() || a[0].n() != a[0].n()) ev.argError("TRPROCSAY", a);
    enter(ev, "TRPROCSAY");
    calc->TRPROCSAY(static_cast<int>(std::clamp(a[0].n(), -1.0, 11.0)));
    return Value::logical(true);
  });
  f.add("REMCHECK", [calc, enter, textArg](Evaluator& ev, Args a) {
    // All three arguments are checked before the depth check, so a bad argument fails without
    // touching the nesting state.
    const std::string label = textArg(ev, "REMCHECK", a, 0);
    const std::string text = textArg(ev, "REMCHECK", a, 1);
    const std::string limit = textArg(ev, "REMCHECK", a, 2);
    enter(ev, "REMCHECK");
    return Value::logical(calc->REMCHECK(label, text, limit));
  });
}

}  // namespace wb
