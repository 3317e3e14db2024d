#include "data/expr/evaluator.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <thread>

#include "data/expr/ast.h"
#include "data/expr/format.h"
#include "data/dbf/paths.h"

namespace wb {

// ---- Signals that unwind the tree walk (never leave the entry points) ----
namespace {
struct RetrySignal {};
struct AbortSignal {};

template <class F>
Value retrying(F&& f) {
  for (;;) {
    try {
      return f();
    } catch (const RetrySignal&) {
    }
  }
}
}  // namespace

struct Evaluator::BlockFrame {
  std::vector<Value> slots;
  std::shared_ptr<BlockFrame> parent;
};

void Clock::sleep(double seconds) const {
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

double Clock::monotonicSeconds() const {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

Date SystemClock::today() const {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return dateFromYmd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

double SystemClock::secondsSinceMidnight() const {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  const double frac = static_cast<double>(duration_cast<microseconds>(now.time_since_epoch()).count() % 1000000) / 1e6;
  return tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec + frac;
}

// ---- Conversions ----

Value valueOfField(const FieldValue& f) {
  switch (f.type) {
    case 'N': return Value(Number{f.number, f.width, f.decimals});
    case 'D': return Value(wb::stod(f.text));
    case 'L': return Value::logical(f.logical);
    default: return Value(f.text);
  }
}

FieldValue fieldOfValue(const Value& v) {
  FieldValue f;
  switch (v.type()) {
    case ValueType::Numeric:
      f.type = 'N';
      f.number = v.n();
      f.width = v.num().width;
      f.decimals = v.num().decimals;
      break;
    case ValueType::Date:
      f.type = 'D';
      f.text = dtos(v.date());
      break;
    case ValueType::Logical:
      f.type = 'L';
      f.logical = v.log();
      break;
    case ValueType::Character:
      f.type = 'C';
      f.text = v.str();
      break;
    default:
      f.type = 'U';
      break;
  }
  return f;
}

// ---- Expression ----

std::optional<Expression> Expression::parse(std::string_view text, std::string* error) {
  std::string err;
  auto p = expr::parseProgram(text, err);
  if (!p) {
    if (error) *error = err;
    return std::nullopt;
  }
  return Expression(std::move(p));
}

const std::string& Expression::text() const { return program_->text; }

// ---- Evaluator ----

Evaluator::Evaluator(MemVars& vars, FunctionRegistry& functions, FaultHandler& faults, DataSource* data)
    : vars_(vars), functions_(functions), faults_(faults), data_(data), clock_(&systemClock_) {}

Evaluator::~Evaluator() = default;

FaultRecord Evaluator::baseFault(int genCode, int subCode, std::string_view description, std::string_view operation,
                                 std::span<const Value> args) {
  FaultRecord f;
  f.genCode = genCode;
  f.subsystem = "BASE";
  f.subCode = subCode;
  f.severity = 2;
  f.description = std::string(description);
  f.operation = std::string(operation);
  if (!args.empty() || genCode == gencode::Arg) {
    std::vector<FaultArg> list;
    for (const Value& v : args) list.push_back(faultArgOf(v, dateFormat_));
    f.args = std::move(list);
  }
  f.canRetry = true;
  f.canDefault = true;
  return f;
}

void Evaluator::raise(FaultRecord fault) {
  const FaultAnswer answer = faults_.handle(fault);
  if (answer == FaultAnswer::Retry && fault.canRetry) throw RetrySignal{};
  if (fault.genCode == gencode::ZeroDiv && answer == FaultAnswer::Default) return;
  throw AbortSignal{};
}

void Evaluator::argError(std::string_view operation, std::span<const Value> args, std::string_view description) {
  raise(baseFault(gencode::Arg, basecode::Arg, description, operation, args));
  throw AbortSignal{};  // not reached: only a zero divisor returns
}

void Evaluator::tooMuchWork() {
  FaultRecord f = baseFault(gencode::Arg, basecode::TooLong,
                            "Evaluation takes too long: more than " + std::to_string(stepLimit_) + " steps", "EVAL");
  f.canRetry = false;  // it would only run as long again
  raise(std::move(f));
  throw AbortSignal{};
}

void Evaluator::tooMuchTime() {
  char limit[32];
  std::snprintf(limit, sizeof limit, "%g", timeLimit_);
  FaultRecord f = baseFault(gencode::Arg, basecode::TooLong,
                            std::string("Evaluation takes too long: more than ") + limit + " seconds", "EVAL");
  f.canRetry = false;
  raise(std::move(f));
  throw AbortSignal{};
}

double Evaluator::remainingTime() const {
  if (entries_ == 0) return timeLimit_;
  return std::max(0.0, timeLimit_ - (clock_->monotonicSeconds() - start_));
}

void Evaluator::checkTime() {
  if (entries_ > 0 && clock_->monotonicSeconds() - start_ > timeLimit_) tooMuchTime();
}

void Evaluator::refuseInTemplate(std::string_view operation, std::span<const Value> args) {
  if (!readOnly()) return;
  FaultRecord f = baseFault(gencode::Arg, basecode::NotInTemplate,
                            "Not allowed in a template: " + std::string(operation), operation, args);
  f.canRetry = false;
  raise(std::move(f));
  throw AbortSignal{};
}

std::string Evaluator::confinedPath(std::string_view stored, std::string_view operation, std::span<const Value> args) {
  if (!pathPolicy_) return resolvePath(stored);
  if (std::optional<std::string> host = pathPolicy_(stored)) return *host;
  FaultRecord f = baseFault(gencode::Arg, basecode::PathRefused,
                            "Path outside the installation's folders: " + std::string(stored), operation, args);
  f.fileName = std::string(stored);
  f.canRetry = false;
  raise(std::move(f));
  throw AbortSignal{};
}

void Evaluator::checkSize(std::size_t size, std::string_view operation) {
  if (size > kMaxText) {
    raise(baseFault(gencode::StrOverflow, basecode::StrOverflow, "String overflow", operation));
    throw AbortSignal{};
  }
}

template <class F>
EvalResult Evaluator::guarded(F&& f) {
  // An entry point may be reached again from inside a function (a nested
  // evaluation); it keeps the outer walk's block frame and depth.
  auto savedFrame = frame;
  const int savedDepth = depth;
  const char* savedBase = stackBase;
  char base = 0;
  if (!stackBase) stackBase = &base;
  if (entries_ == 0) {
    steps = 0;
    start_ = clock_->monotonicSeconds();
  }
  ++entries_;
  EvalResult r;
  try {
    r.value = retrying(f);
    r.ok = true;
  } catch (const AbortSignal&) {
    r.ok = false;
  } catch (const RetrySignal&) {
    r.ok = false;  // a retry that no node took: treat as failure
  } catch (const std::exception& e) {
    // Last line of defence (out of memory, a slip in a function): the
    // evaluation fails with a fault instead of taking the program down.
    r.ok = false;
    FaultRecord f = baseFault(gencode::Arg, basecode::Internal, std::string("Internal error: ") + e.what(), "");
    f.canRetry = false;
    faults_.handle(f);
  }
  --entries_;
  frame = std::move(savedFrame);
  depth = savedDepth;
  stackBase = savedBase;
  return r;
}

std::optional<Expression> Evaluator::compile(std::string_view text) {
  for (;;) {
    std::string error;
    if (auto e = Expression::parse(text, &error)) return e;
    FaultRecord f = baseFault(gencode::Syntax, basecode::Syntax, "Syntax error", std::string(text));
    f.description = "Syntax error: " + error;
    const FaultAnswer answer = faults_.handle(f);
    if (answer != FaultAnswer::Retry) return std::nullopt;
  }
}

EvalResult Evaluator::run(const Expression& e) {
  return guarded([&] { return e.program_->root->eval(*this); });
}

EvalResult Evaluator::eval(std::string_view text) {
  auto e = compile(text);
  if (!e) return {};
  return run(*e);
}

EvalResult Evaluator::call(const Value& block, std::span<const Value> args) {
  return guarded([&] { return callBlock(block, args.data(), args.size()); });
}

std::optional<Value> Evaluator::keyBlock(std::string_view keyText) {
  std::string text = "{||";
  text += keyText;
  text += "}";
  EvalResult r = eval(text);
  if (!r || !r.value.isBlock()) return std::nullopt;
  return r.value;
}

bool Evaluator::stackExhausted() const {
  char here = 0;
  if (!stackBase) return false;
  const auto used = stackBase > &here ? stackBase - &here : &here - stackBase;
  return static_cast<std::size_t>(used) > kStackBudget;
}

Value Evaluator::callBlock(const Value& block, const Value* args, std::size_t count) {
  if (!block.isBlock()) argError("EVAL", std::span<const Value>(&block, 1));
  countStep();
  if (depth >= kMaxDepth || stackExhausted()) {
    raise(baseFault(gencode::Arg, basecode::TooDeep, "Evaluation nested too deeply", "EVAL"));
  }
  ++depth;
  struct Down {
    int& d;
    ~Down() { --d; }
  } down{depth};
  return block.block()->call(*this, args, count);
}

Value Evaluator::evalNested(std::string_view text) {
  countStep();
  if (depth >= kMaxDepth || stackExhausted()) raise(baseFault(gencode::Arg, basecode::TooDeep, "Evaluation nested too deeply", "&"));
  std::string error;
  auto p = expr::parseProgram(text, error);
  while (!p) {
    FaultRecord f = baseFault(gencode::Syntax, basecode::Syntax, "Syntax error", std::string(text));
    f.description = "Syntax error: " + error;
    raise(f);
  }
  ++depth;
  struct Down {
    int& d;
    ~Down() { --d; }
  } down{depth};
  // Macro text runs outside any block: its names are fields and variables.
  auto saved = std::move(frame);
  frame.reset();
  struct Restore {
    std::shared_ptr<BlockFrame>& f;
    std::shared_ptr<BlockFrame> saved;
    ~Restore() { f = std::move(saved); }
  } restore{frame, std::move(saved)};
  return p->root->eval(*this);
}

namespace expr {

const char* opText(Op op) {
  switch (op) {
    case Op::Add: return "+";
    case Op::Sub: return "-";
    case Op::Mul: return "*";
    case Op::Div: return "/";
    case Op::Mod: return "%";
    case Op::Pow: return "**";
    case Op::Eq: return "=";
    case Op::ExactEq: return "==";
    case Op::Ne: return "<>";
    case Op::Lt: return "<";
    case Op::Le: return "<=";
    case Op::Gt: return ">";
    case Op::Ge: return ">=";
    case Op::Contains: return "$";
    case Op::And: return ".AND.";
    case Op::Or: return ".OR.";
  }
  return "?";
}

int compareText(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  const int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
  if (c != 0) return c;
  if (a.size() < b.size()) return -1;
  return 0;  // a begins with b
}

namespace {

constexpr double kMinDay = 1721426;  // 0001-01-01
constexpr double kMaxDay = 5373484;  // 9999-12-31

[[noreturn]] void typeError(Evaluator& ev, Op op, const Value& a, const Value& b) {
  const Value args[] = {a, b};
  ev.argError(opText(op), args);
}

Value dateShift(Evaluator& ev, Op op, const Value& a, const Value& b, Date d, double days) {
  if (d.empty()) return Value(Date{});
  const double r = static_cast<double>(d.day) + days;
  if (!(r >= kMinDay && r <= kMaxDay)) typeError(ev, op, a, b);
  return Value(Date{static_cast<std::int32_t>(std::floor(r))});
}

// <0, 0, >0, or 2 when the two cannot be ordered.
int compareValues(Evaluator& ev, Op op, const Value& a, const Value& b) {
  if (a.type() != b.type()) typeError(ev, op, a, b);
  switch (a.type()) {
    case ValueType::Character: return compareText(a.str(), b.str());
    case ValueType::Numeric: return a.n() < b.n() ? -1 : a.n() > b.n() ? 1 : 0;
    case ValueType::Date: return a.date().day < b.date().day ? -1 : a.date().day > b.date().day ? 1 : 0;
    case ValueType::Logical: return static_cast<int>(a.log()) - static_cast<int>(b.log());
    default: typeError(ev, op, a, b);
  }
}

bool equalValues(Evaluator& ev, Op op, const Value& a, const Value& b, bool exact) {
  if (a.isNil() || b.isNil()) return a.isNil() && b.isNil();
  if (a.type() != b.type()) typeError(ev, op, a, b);
  switch (a.type()) {
    case ValueType::Character:
      return exact ? a.str() == b.str() : compareText(a.str(), b.str()) == 0;
    case ValueType::Array: if (exact) return a.arr() == b.arr(); break;
    case ValueType::Block: if (exact) return a.block() == b.block(); break;
    case ValueType::Object: if (exact) return a.object() == b.object(); break;
    default: return compareValues(ev, op, a, b) == 0;
  }
  typeError(ev, op, a, b);
}

Value numeric(double v, int decimals) { return Value(Number{v, 0, std::min(decimals, 15)}); }

}  // namespace

Value applyBinary(Evaluator& ev, Op op, Value a, Value b) {
  switch (op) {
    case Op::Add:
      if (a.isChar() && b.isChar()) {
        ev.checkSize(a.str().size() + b.str().size(), "+");
        a.str() += b.str();
        return a;
      }
      if (a.isNum() && b.isNum()) return numeric(a.n() + b.n(), std::max(a.num().decimals, b.num().decimals));
      if (a.isDate() && b.isNum()) return dateShift(ev, op, a, b, a.date(), b.n());
      if (a.isNum() && b.isDate()) return dateShift(ev, op, a, b, b.date(), a.n());
      typeError(ev, op, a, b);
    case Op::Sub:
      if (a.isChar() && b.isChar()) {
        // Trailing blanks of the left text move to the end.
        ev.checkSize(a.str().size() + b.str().size(), "-");
        std::string& s = a.str();
        const std::size_t end = s.find_last_not_of(' ');
        const std::size_t blanks = end == std::string::npos ? s.size() : s.size() - end - 1;
        s.resize(s.size() - blanks);
        s += b.str();
        s.append(blanks, ' ');
        return a;
      }
      if (a.isNum() && b.isNum()) return numeric(a.n() - b.n(), std::max(a.num().decimals, b.num().decimals));
      if (a.isDate() && b.isNum()) return dateShift(ev, op, a, b, a.date(), -b.n());
      if (a.isDate() && b.isDate()) {
        if (a.date().empty() || b.date().empty()) return numeric(0, 0);
        return numeric(static_cast<double>(a.date().day) - b.date().day, 0);
      }
      typeError(ev, op, a, b);
    case Op::Mul:
      if (a.isNum() && b.isNum()) return numeric(a.n() * b.n(), a.num().decimals + b.num().decimals);
      typeError(ev, op, a, b);
    case Op::Div:
    case Op::Mod:
      if (a.isNum() && b.isNum()) {
        if (b.n() == 0) {
          const Value args[] = {a, b};
          FaultRecord f = ev.baseFault(gencode::ZeroDiv, op == Op::Div ? basecode::ZeroDiv : basecode::ZeroMod,
                                       "Zero divisor", opText(op), args);
          ev.raise(std::move(f));  // returns when settled as 0
          return numeric(0, 0);
        }
        if (op == Op::Div) return numeric(a.n() / b.n(), ev.decimals());
        return numeric(std::fmod(a.n(), b.n()), std::max(a.num().decimals, b.num().decimals));
      }
      typeError(ev, op, a, b);
    case Op::Pow:
      if (a.isNum() && b.isNum()) return numeric(std::pow(a.n(), b.n()), ev.decimals());
      typeError(ev, op, a, b);
    case Op::Eq: return Value::logical(equalValues(ev, op, a, b, false));
    case Op::ExactEq: return Value::logical(equalValues(ev, op, a, b, true));
    case Op::Ne: return Value::logical(!equalValues(ev, op, a, b, false));
    case Op::Lt: return Value::logical(compareValues(ev, op, a, b) < 0);
    case Op::Le: return Value::logical(compareValues(ev, op, a, b) <= 0);
    case Op::Gt: return Value::logical(compareValues(ev, op, a, b) > 0);
    case Op::Ge: return Value::logical(compareValues(ev, op, a, b) >= 0);
    case Op::Contains:
      if (a.isChar() && b.isChar())
        return Value::logical(!a.str().empty() && b.str().find(a.str()) != std::string::npos);
      typeError(ev, op, a, b);
    case Op::And:
    case Op::Or:
      if (a.isLogical() && b.isLogical()) return Value::logical(op == Op::And ? a.log() && b.log() : a.log() || b.log());
      typeError(ev, op, a, b);
  }
  typeError(ev, op, a, b);
}

// ---- Nodes ----

Value ArrayLit::eval(Evaluator& ev) const {
  Array arr;
  arr.reserve(items.size());
  for (const auto& n : items) arr.push_back(n->eval(ev));
  return Value::array(std::move(arr));
}

Value ListExpr::eval(Evaluator& ev) const {
  Value last;
  for (const auto& n : items) last = n->eval(ev);
  return last;
}

namespace {
class TreeBlock : public CodeBlock {
 public:
  TreeBlock(std::shared_ptr<const Program> owner, const BlockLit* node, std::shared_ptr<Evaluator::BlockFrame> captured)
      : owner_(std::move(owner)), node_(node), captured_(std::move(captured)) {}

  Value call(Evaluator& ev, const Value* args, std::size_t count) const override {
    std::shared_ptr<Evaluator::BlockFrame> frame = captured_;
    if (node_->params > 0) {
      auto f = std::make_shared<Evaluator::BlockFrame>();
      f->slots.resize(static_cast<std::size_t>(node_->params));
      for (std::size_t i = 0; i < count && i < f->slots.size(); ++i) f->slots[i] = args[i];
      f->parent = captured_;
      frame = std::move(f);
    }
    std::swap(ev.frame, frame);
    struct Restore {
      Evaluator& ev;
      std::shared_ptr<Evaluator::BlockFrame>& old;
      ~Restore() { std::swap(ev.frame, old); }
    } restore{ev, frame};
    if (node_->body.size() == 1) return node_->body.front()->eval(ev);
    Value last;
    for (const auto& n : node_->body) last = n->eval(ev);
    return last;
  }

  std::string text() const override { return node_->text; }

 private:
  std::shared_ptr<const Program> owner_;
  const BlockLit* node_;
  std::shared_ptr<Evaluator::BlockFrame> captured_;
};

}  // namespace

Value BlockLit::eval(Evaluator& ev) const {
  return Value(BlockPtr(std::make_shared<TreeBlock>(program ? program->self.lock() : nullptr, this, ev.frame)));
}

Value* ParamRef::slot(Evaluator& ev) const {
  Evaluator::BlockFrame* f = ev.frame.get();
  for (int i = 0; i < up && f; ++i) f = f->parent.get();
  if (!f || static_cast<std::size_t>(index) >= f->slots.size()) return nullptr;
  return &f->slots[static_cast<std::size_t>(index)];
}

Value ParamRef::eval(Evaluator& ev) const {
  Value* v = slot(ev);
  return v ? *v : Value();
}

namespace {
// Position of `name` in `area`, through the cache.
int cachedField(DataSource& ds, FieldCache& cache, int area, std::string_view name) {
  const std::uint64_t stamp = ds.layoutStamp();
  if (cache.area != area || cache.stamp != stamp || cache.source != &ds) {
    cache.index = ds.fieldIndex(area, name);
    cache.area = area;
    cache.stamp = stamp;
    cache.source = &ds;
  }
  return cache.index;
}

Value readField(Evaluator& ev, int area, int index) {
  FieldValue f;
  if (!ev.data()->getField(area, index, f)) throw AbortSignal{};
  return valueOfField(f);
}

void writeField(Evaluator& ev, int area, int index, const Value& v) {
  if (ev.readOnly()) ev.refuseInTemplate("FIELD :=", std::span<const Value>(&v, 1));
  if (!ev.data()->putField(area, index, fieldOfValue(v))) throw AbortSignal{};
}

[[noreturn]] void noVariable(Evaluator& ev, const std::string& name) {
  ev.raise(ev.baseFault(gencode::NoVar, basecode::NoVar, "Variable does not exist", name));
  throw AbortSignal{};
}
}  // namespace

int Name::fieldIn(Evaluator& ev, int& area) const {
  DataSource* ds = ev.data();
  area = ds ? ds->currentArea() : 0;
  if (area <= 0) return -1;
  return cachedField(*ds, cache, area, name);
}

Value Name::eval(Evaluator& ev) const {
  return retrying([&]() -> Value {
    int area = 0;
    const int idx = fieldIn(ev, area);
    if (idx >= 0) return readField(ev, area, idx);
    if (const Value* v = ev.vars().findKey(name)) return *v;
    noVariable(ev, name);
  });
}

Value MemvarRef::eval(Evaluator& ev) const {
  return retrying([&]() -> Value {
    if (const Value* v = ev.vars().findKey(name)) return *v;
    noVariable(ev, name);
  });
}

void FieldRef::resolve(Evaluator& ev, int& area, int& index) const {
  DataSource* ds = ev.data();
  if (current) {
    area = ds ? ds->currentArea() : 0;
  } else if (aliasExpr) {
    const Value a = aliasExpr->eval(ev);
    if (a.isNum()) area = static_cast<int>(std::clamp(a.n(), -1.0, 1e6));
    else if (a.isChar() && ds) {
      std::string s = a.str();
      while (!s.empty() && s.back() == ' ') s.pop_back();
      area = ds->areaOf(s);
    } else {
      area = 0;
    }
  } else {
    area = ds ? ds->areaOf(alias) : 0;
  }
  if (area <= 0 || !ds) {
    ev.raise(ev.baseFault(gencode::NoTable, basecode::NoAlias, "Alias does not exist",
                          alias.empty() ? field : alias + "->" + field));
    throw AbortSignal{};
  }
  index = cachedField(*ds, cache, area, field);
  if (index < 0) {
    const std::string a = ds->aliasOf(area);
    noVariable(ev, (a.empty() ? std::string("FIELD") : a) + "->" + field);
  }
}

Value FieldRef::eval(Evaluator& ev) const {
  return retrying([&]() -> Value {
    int area = 0, index = -1;
    resolve(ev, area, index);
    return readField(ev, area, index);
  });
}

Value AliasExpr::eval(Evaluator& ev) const {
  const int area = retrying([&]() -> Value {
                     DataSource* ds = ev.data();
                     const int a = ds ? ds->areaOf(alias) : 0;
                     if (a <= 0) {
                       ev.raise(ev.baseFault(gencode::NoTable, basecode::NoAlias, "Alias does not exist", alias));
                       throw AbortSignal{};
                     }
                     return Value::integer(a);
                   }).n();
  DataSource& ds = *ev.data();
  const int previous = ds.currentArea();
  ds.select(static_cast<int>(area));
  struct Back {
    DataSource& ds;
    int area;
    ~Back() {
      if (area > 0) ds.select(area);
    }
  } back{ds, previous};
  return inner->eval(ev);
}

Value Macro::eval(Evaluator& ev) const {
  return retrying([&]() -> Value {
    const Value text = source->eval(ev);
    if (!text.isChar()) ev.argError("&", std::span<const Value>(&text, 1));
    return ev.evalNested(text.str());
  });
}

Value Call::eval(Evaluator& ev) const {
  return retrying([&]() -> Value {
    ev.countStep();
    if (!entry || entryFrom != &ev.functions()) {
      entry = ev.functions().find(name);
      entryFrom = &ev.functions();
    }
    if (!entry) {
      ev.raise(ev.baseFault(gencode::NoFunc, basecode::NoFunc, "Undefined function", name));
      throw AbortSignal{};
    }
    const std::size_t n = args.size();
    if (n <= 4) {
      Value buf[4];
      for (std::size_t i = 0; i < n; ++i)
        if (args[i]) buf[i] = args[i]->eval(ev);
      return entry->fn(ev, Args(buf, n));
    }
    std::vector<Value> buf(n);
    for (std::size_t i = 0; i < n; ++i)
      if (args[i]) buf[i] = args[i]->eval(ev);
    return entry->fn(ev, Args(buf.data(), n));
  });
}

Value Iif::eval(Evaluator& ev) const {
  return retrying([&]() -> Value {
    const Value c = cond->eval(ev);
    if (!c.isLogical()) ev.argError("IIF", std::span<const Value>(&c, 1));
    const NodePtr& pick = c.log() ? a : b;
    return pick ? pick->eval(ev) : Value();
  });
}

Value Unary::eval(Evaluator& ev) const {
  return retrying([&]() -> Value {
    Value v = x->eval(ev);
    if (op == '!') {
      if (!v.isLogical()) ev.argError(".NOT.", std::span<const Value>(&v, 1));
      return Value::logical(!v.log());
    }
    if (!v.isNum()) ev.argError(op == '-' ? "-" : "+", std::span<const Value>(&v, 1));
    if (op == '-') {
      Number n = v.num();
      n.value = -n.value;
      return Value(n);
    }
    return v;
  });
}

Value Binary::eval(Evaluator& ev) const {
  return retrying([&]() -> Value {
    if (op == Op::And || op == Op::Or) {
      // Short circuit: the right side runs only when it decides.
      const Value l = a->eval(ev);
      if (!l.isLogical()) typeError(ev, op, l, Value::logical(false));
      if (op == Op::And ? !l.log() : l.log()) return l;
      const Value r = b->eval(ev);
      if (!r.isLogical()) typeError(ev, op, l, r);
      return r;
    }
    Value l = a->eval(ev);
    Value r = b->eval(ev);
    return applyBinary(ev, op, std::move(l), std::move(r));
  });
}

namespace {
// 1-based array position, raising a bound error.
std::size_t arrayPos(Evaluator& ev, const Value& base, const Value& index) {
  if (!base.isArray() || !index.isNum()) {
    const Value args[] = {base, index};
    ev.argError("array access", args);
  }
  const double i = index.n();
  if (!(i >= 1 && i < static_cast<double>(base.arr()->size()) + 1)) {
    const Value args[] = {base, index};
    ev.raise(ev.baseFault(gencode::Bound, basecode::Bound, "Bound error", "array access", args));
    throw AbortSignal{};
  }
  return static_cast<std::size_t>(i) - 1;
}
}  // namespace

Value Index::eval(Evaluator& ev) const {
  return retrying([&]() -> Value {
    const Value b = base->eval(ev);
    const Value i = index->eval(ev);
    const std::size_t pos = arrayPos(ev, b, i);
    return (*b.arr())[pos];
  });
}

Value Assign::eval(Evaluator& ev) const {
  return retrying([&]() -> Value {
    Value v = value->eval(ev);
    if (compound) v = applyBinary(ev, op, target->eval(ev), std::move(v));
    if (auto* n = dynamic_cast<const Name*>(target.get())) {
      int area = 0;
      const int idx = n->fieldIn(ev, area);
      if (idx >= 0) writeField(ev, area, idx, v);
      else ev.vars().set(n->name, v);
    } else if (auto* m = dynamic_cast<const MemvarRef*>(target.get())) {
      ev.vars().set(m->name, v);
    } else if (auto* f = dynamic_cast<const FieldRef*>(target.get())) {
      int area = 0, idx = -1;
      f->resolve(ev, area, idx);
      writeField(ev, area, idx, v);
    } else if (auto* p = dynamic_cast<const ParamRef*>(target.get())) {
      if (Value* s = p->slot(ev)) *s = v;
    } else if (auto* ix = dynamic_cast<const Index*>(target.get())) {
      const Value b = ix->base->eval(ev);
      const Value i = ix->index->eval(ev);
      const std::size_t pos = arrayPos(ev, b, i);
      (*b.arr())[pos] = v;
    }
    return v;
  });
}

}  // namespace expr

}  // namespace wb
