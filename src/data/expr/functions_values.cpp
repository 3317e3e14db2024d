// The value, block and array functions of expressions: EMPTY, VALTYPE,
// TYPE, EVAL and the screen stubs, and arrays made, grown, searched, sorted
// and copied. TYPE evaluates its text in a quiet evaluator of its own that
// shares the outer one's variables, steps and time, and never reaches the
// fault handler. Array positions out of range raise the bound fault.
#include "data/expr/builtin_args.h"
#include <filesystem>
#include <optional>

namespace wb::builtin {

namespace {


// TYPE(): the type letter of what the text evaluates to, without any fault
// reaching the handler: "U" for an unknown name, "UE" for a syntax error,
// "UI" for an unknown function.
class QuietHandler : public FaultHandler {
 public:
  FaultAnswer handle(const FaultRecord& f) override {
    last = f.genCode;
    return FaultAnswer::Default;
  }
  int last = 0;
};

std::string typeOfText(Evaluator& ev, const std::string& textToTest) {
  if (ev.depth >= Evaluator::kMaxDepth || ev.stackExhausted()) return "U";
  std::string error;
  auto e = Expression::parse(textToTest, &error);
  if (!e) return "UE";
  QuietHandler quiet;
  Evaluator sub(ev.vars(), ev.functions(), quiet, ev.data());
  sub.setClock(&ev.clock());
  sub.setMessages(ev.messages());
  sub.setDateFormat(ev.dateFormat());
  sub.setDecimals(ev.decimals());
  sub.depth = ev.depth + 1;
  sub.stackBase = ev.stackBase;
  // The text's work counts against the outer evaluation's steps and time.
  sub.continueBudgetOf(ev);
  sub.setPathPolicy(ev.pathPolicy());
  std::optional<Evaluator::ReadOnlyScope> readOnly;
  if (ev.readOnly()) readOnly.emplace(sub);
  const EvalResult r = sub.run(*e);
  ev.steps = sub.steps;
  ev.countStep();
  if (!r) return quiet.last == gencode::NoFunc ? "UI" : "U";
  return std::string(1, r.value.typeLetter());
}

}  // namespace

void addValueAndArrayFunctions(FunctionRegistry& r) {
  // ---- Values, blocks, screen stubs ----
  r.add("EMPTY", [](Evaluator&, Args a) { return logical(isEmptyValue(arg(a, 0))); });
  r.add("VALTYPE", [](Evaluator&, Args a) { return Value(std::string(1, arg(a, 0).typeLetter())); });
  r.add("TYPE", [](Evaluator& ev, Args a) { return Value(typeOfText(ev, text(ev, "TYPE", a, 0))); });
  r.add("EVAL", [](Evaluator& ev, Args a) {
    if (!arg(a, 0).isBlock()) ev.argError("EVAL", a);
    return ev.callBlock(a[0], a.data() + 1, a.size() - 1);
  });
  r.add("PCOUNT", [](Evaluator&, Args) { return integer(0); });
  r.add("QSELF", [](Evaluator&, Args) { return Value(); });
  r.add("BREAK", [](Evaluator&, Args) { return Value(); });
  r.add("INKEY", [](Evaluator&, Args) { return integer(0); });
  for (const char* name : {"ROW", "COL", "PROW", "PCOL"}) r.add(name, [](Evaluator&, Args) { return integer(0); });
  for (const char* name : {"SETPOS", "SETPOSBS", "DEVPOS"}) r.add(name, [](Evaluator&, Args) { return Value(); });
  r.add("FILE", [](Evaluator& ev, Args a) {
    const std::string& name = text(ev, "FILE", a, 0);
    if (name.empty() || name.find('\0') != std::string::npos) return logical(false);
    const std::string host = ev.confinedPath(trimRight(name), "FILE", a);
    std::error_code ec;
    return logical(std::filesystem::is_regular_file(host, ec));
  });

  // ---- Arrays ----
  r.add("ARRAY", [](Evaluator& ev, Args a) { return makeArray(ev, a, 0); });
  r.add("AADD", [](Evaluator& ev, Args a) {
    if (!arg(a, 0).isArray()) ev.argError("AADD", a);
    if (a[0].arr()->size() >= Evaluator::kMaxArray) ev.argError("AADD", a, "Array too large");
    a[0].arr()->push_back(arg(a, 1));
    return arg(a, 1);
  });
  r.add("ASIZE", [](Evaluator& ev, Args a) {
    if (!arg(a, 0).isArray()) ev.argError("ASIZE", a);
    const long long n = whole(num(ev, "ASIZE", a, 1));
    if (n < 0 || static_cast<std::size_t>(n) > Evaluator::kMaxArray) ev.argError("ASIZE", a, "Array too large");
    a[0].arr()->resize(static_cast<std::size_t>(n));
    return a[0];
  });
  r.add("ATAIL", [](Evaluator& ev, Args a) {
    if (!arg(a, 0).isArray()) ev.argError("ATAIL", a);
    return a[0].arr()->empty() ? Value() : a[0].arr()->back();
  });
  r.add("ACLONE", [](Evaluator& ev, Args a) {
    if (!arg(a, 0).isArray()) ev.argError("ACLONE", a);
    return cloneValue(a[0]);
  });
  r.add("AFILL", [](Evaluator& ev, Args a) {
    if (!arg(a, 0).isArray()) ev.argError("AFILL", a);
    Array& arr = *a[0].arr();
    std::size_t from, to;
    range(a, arr.size(), 2, from, to);
    for (std::size_t i = from; i < to; ++i) arr[i] = arg(a, 1);
    return a[0];
  });
  r.add("ADEL", [](Evaluator& ev, Args a) {
    if (!arg(a, 0).isArray()) ev.argError("ADEL", a);
    Array& arr = *a[0].arr();
    const long long p = whole(num(ev, "ADEL", a, 1));
    if (p >= 1 && static_cast<std::size_t>(p) <= arr.size()) {
      arr.erase(arr.begin() + (p - 1));
      arr.emplace_back();
    }
    return a[0];
  });
  r.add("AINS", [](Evaluator& ev, Args a) {
    if (!arg(a, 0).isArray()) ev.argError("AINS", a);
    Array& arr = *a[0].arr();
    const long long p = whole(num(ev, "AINS", a, 1));
    if (p >= 1 && static_cast<std::size_t>(p) <= arr.size()) {
      arr.insert(arr.begin() + (p - 1), Value());
      arr.pop_back();
    }
    return a[0];
  });
  r.add("ASCAN", [](Evaluator& ev, Args a) {
    if (!arg(a, 0).isArray()) ev.argError("ASCAN", a);
    const ArrayPtr arr = a[0].arr();  // keeps it alive if a block shrinks it
    const Value target = arg(a, 1);
    std::size_t from, to;
    range(a, arr->size(), 2, from, to);
    for (std::size_t i = from; i < to && i < arr->size(); ++i) {
      const Value e = (*arr)[i];
      bool hit;
      if (target.isBlock()) {
        const Value r = ev.callBlock(target, &e, 1);
        hit = r.isLogical() && r.log();
      } else if (e.type() != target.type()) {
        hit = false;
      } else {
        hit = expr::applyBinary(ev, expr::Op::Eq, e, target).log();
      }
      if (hit) return integer(static_cast<long long>(i) + 1);
    }
    return integer(0);
  });
  r.add("AEVAL", [](Evaluator& ev, Args a) {
    if (!arg(a, 0).isArray() || !arg(a, 1).isBlock()) ev.argError("AEVAL", a);
    const ArrayPtr arr = a[0].arr();
    std::size_t from, to;
    range(a, arr->size(), 2, from, to);
    for (std::size_t i = from; i < to && i < arr->size(); ++i) {
      const Value args[] = {(*arr)[i], integer(static_cast<long long>(i) + 1)};
      ev.callBlock(a[1], args, 2);
    }
    return a[0];
  });
  r.add("ASORT", [](Evaluator& ev, Args a) {
    if (!arg(a, 0).isArray()) ev.argError("ASORT", a);
    Array copy = *a[0].arr();
    std::size_t from, to;
    range(a, copy.size(), 1, from, to);
    const Value block = arg(a, 3);
    // Sorted on a copy with a merge sort, so a block that is not a proper
    // ordering can give a strange order but never a broken array.
    if (block.isBlock()) {
      std::stable_sort(copy.begin() + static_cast<long>(from), copy.begin() + static_cast<long>(to),
                       [&](const Value& x, const Value& y) {
                         const Value args[] = {x, y};
                         const Value r = ev.callBlock(block, args, 2);
                         return r.isLogical() && r.log();
                       });
    } else {
      std::stable_sort(copy.begin() + static_cast<long>(from), copy.begin() + static_cast<long>(to), lessForSort);
    }
    *a[0].arr() = std::move(copy);
    return a[0];
  });
}

}  // namespace wb::builtin
