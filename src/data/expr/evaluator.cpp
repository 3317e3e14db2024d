// The evaluator's entry points and its own state: compiling and running an
// expression under the fault handler (retry, default, abort), the step,
// depth, stack and time limits, read-only template scopes, confined paths,
// macro text, and code blocks, whose parameter frames only this file sees.
// Every signal that unwinds the tree walk is caught here: none leaves an
// entry point. The operators are in operators.cpp, the other nodes in nodes.cpp.
#include "data/expr/evaluator.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <thread>

#include "data/expr/ast.h"
#include "data/expr/unwind.h"
#include "data/expr/format.h"
#include "data/dbf/paths.h"

namespace wb {

using expr::AbortSignal;
using expr::retrying;
using expr::RetrySignal;

// The parameters of one running code block, and the frame it was made in.
struct Evaluator::BlockFrame {
  // One value per declared parameter of the block, filled from the call's arguments; ParamRef
  // reads them by index.
  std::vector<Value> slots;
  // The frame that was current when the block literal was evaluated. ParamRef climbs this chain to
  // reach the parameters of enclosing blocks, and the shared pointer keeps the frame alive while
  // any inner block value holds it.
  std::shared_ptr<BlockFrame> parent;
};

// A zero or negative wait returns at once.
void Clock::sleep(double seconds) const {
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Only differences are used: guarded stores the start, and checkTime and remainingTime subtract
// it.
double Clock::monotonicSeconds() const {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// tm_year counts from 1900 and tm_mon from 0; the local calendar date then goes through
// dateFromYmd.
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
  // The fraction is the microseconds past the whole second, so 13:05:07.25 gives 46800 + 300 + 7 +
  // 0.25 = 47107.25.
  const double frac = static_cast<double>(duration_cast<microseconds>(now.time_since_epoch()).count() % 1000000) / 1e6;
  return tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec + frac;
}

// ---- Conversions ----

Value valueOfField(const FieldValue& f) {
  // The field type letter chooses the value type. 'D' text goes through stod, so a blank date
  // field becomes the empty date; letters not listed become character values.
  switch (f.type) {
    case 'N': return Value(Number{f.number, f.width, f.decimals});
    case 'D': return Value(wb::stod(f.text));
    case 'L': return Value::logical(f.logical);
    default: return Value(f.text);
  }
}

// Dates are stored as "YYYYMMDD". A value type with no field letter gives type 'U' with the
// FieldValue's defaults.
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

// Every BASE fault starts with severity 2 and with both Retry and Default allowed; callers clear
// canRetry where running again cannot help. An argument error always carries an argument list,
// which is empty when no arguments were given.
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

// Retry is honoured only while canRetry holds. A Retry answer to a fault that forbids it, and
// every other answer except Default for a zero divisor, unwinds with AbortSignal to the entry
// point.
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
  // %g writes the limit without trailing zeros: 30 gives "30" and 0.5 gives "0.5".
  std::snprintf(limit, sizeof limit, "%g", timeLimit_);
  FaultRecord f = baseFault(gencode::Arg, basecode::TooLong,
                            std::string("Evaluation takes too long: more than ") + limit + " seconds", "EVAL");
  f.canRetry = false;
  raise(std::move(f));
  throw AbortSignal{};
}

// Outside an evaluation (entries_ 0) this is the whole limit; inside one it is the limit less the
// elapsed monotonic time, never below 0.
double Evaluator::remainingTime() const {
  if (entries_ == 0) return timeLimit_;
  return std::max(0.0, timeLimit_ - (clock_->monotonicSeconds() - start_));
}

void Evaluator::checkTime() {
  if (entries_ > 0 && clock_->monotonicSeconds() - start_ > timeLimit_) tooMuchTime();
}

// Does nothing outside a ReadOnlyScope. Inside one it faults without retry, since the same call
// would be refused again.
void Evaluator::refuseInTemplate(std::string_view operation, std::span<const Value> args) {
  if (!readOnly()) return;
  FaultRecord f = baseFault(gencode::Arg, basecode::NotInTemplate,
                            "Not allowed in a template: " + std::string(operation), operation, args);
  f.canRetry = false;
  raise(std::move(f));
  throw AbortSignal{};
}

// Without a policy the path is only resolved. With one, the policy's host path is used, and a
// refusal faults with fileName set and no retry.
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
  // kMaxText is 1 MiB; a larger text raises a string overflow fault.
  if (size > kMaxText) {
    raise(baseFault(gencode::StrOverflow, basecode::StrOverflow, "String overflow", operation));
    throw AbortSignal{};
  }
}

// Every entry point runs through here. Only the outermost entry (entries_ 0) resets the step count
// and start time, so an entry reached again from inside a function shares the outer evaluation's
// steps and time. Frame, depth and stackBase are restored on every exit, including after a caught
// signal.
template <class F>
EvalResult Evaluator::guarded(F&& f) {
  // An entry point may be reached again from inside a function (a nested
  // evaluation); it keeps the outer walk's block frame and depth.
  auto savedFrame = frame;
  const int savedDepth = depth;
  const char* savedBase = stackBase;
  char base = 0;
  // The outermost entry marks its own stack address and nested entries keep the outer mark.
  // Restoring savedBase on exit keeps the pointer from outliving this frame.
  if (!stackBase) stackBase = &base;
  if (entries_ == 0) {
    steps = 0;
    start_ = clock_->monotonicSeconds();
  }
  ++entries_;
  EvalResult r;
  // Signals end here. An abort or a stray retry becomes a failed result; any other std::exception
  // is reported as an internal fault, and the handler's answer to it is ignored.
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
  // Parses again for as long as the handler answers Retry. The parser's message replaces the
  // description, and the text itself stands as the operation.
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
  // A text that does not compile gives the default result: not ok, with an empty value.
  if (!e) return {};
  return run(*e);
}

EvalResult Evaluator::call(const Value& block, std::span<const Value> args) {
  return guarded([&] { return callBlock(block, args.data(), args.size()); });
}

std::optional<Value> Evaluator::keyBlock(std::string_view keyText) {
  // A key "UPPER(NAME)" is compiled as "{||UPPER(NAME)}". A failed evaluation, or a result that is
  // not a block, gives nullopt.
  std::string text = "{||";
  text += keyText;
  text += "}";
  EvalResult r = eval(text);
  if (!r || !r.value.isBlock()) return std::nullopt;
  return r.value;
}

// The distance from stackBase is taken in either direction, so the check does not depend on which
// way the stack grows. Before any entry point has run it never reports exhaustion.
bool Evaluator::stackExhausted() const {
  char here = 0;
  if (!stackBase) return false;
  const auto used = stackBase > &here ? stackBase - &here : &here - stackBase;
  return static_cast<std::size_t>(used) > kStackBudget;
}

// The step is counted before the depth check, so deep recursion also spends the step budget. Down
// lowers depth again both on return and on unwinding.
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

// Macro text costs a step and one nesting level, checked before parsing, so macros that expand
// themselves stay bounded.
Value Evaluator::evalNested(std::string_view text) {
  countStep();
  if (depth >= kMaxDepth || stackExhausted()) raise(baseFault(gencode::Arg, basecode::TooDeep, "Evaluation nested too deeply", "&"));
  std::string error;
  auto p = expr::parseProgram(text, error);
  // A Retry answer unwinds as RetrySignal. Parsing happens before depth is raised, so a failure
  // leaves depth as it was.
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
  // Restore puts the caller's block frame back both on return and on unwinding.
  struct Restore {
    std::shared_ptr<BlockFrame>& f;
    std::shared_ptr<BlockFrame> saved;
    ~Restore() { f = std::move(saved); }
  } restore{frame, std::move(saved)};
  return p->root->eval(*this);
}

// ---- Code blocks ----

namespace expr {

namespace {
// A code block made from a BlockLit node. owner_ keeps the parsed program alive, since node_
// points into its tree. captured_ is the frame current when the literal was evaluated, so the body
// can still reach parameters of enclosing blocks after those have returned.
class TreeBlock : public CodeBlock {
 public:
  TreeBlock(std::shared_ptr<const Program> owner, const BlockLit* node, std::shared_ptr<Evaluator::BlockFrame> captured)
      : owner_(std::move(owner)), node_(node), captured_(std::move(captured)) {}

  Value call(Evaluator& ev, const Value* args, std::size_t count) const override {
    std::shared_ptr<Evaluator::BlockFrame> frame = captured_;
    // A block without parameters runs in the captured frame itself. Otherwise a new frame sized to
    // the declared parameters takes the arguments in order: extra arguments are dropped and
    // missing ones stay empty, so {|a,b| ...} called with one argument has b empty.
    if (node_->params > 0) {
      auto f = std::make_shared<Evaluator::BlockFrame>();
      f->slots.resize(static_cast<std::size_t>(node_->params));
      for (std::size_t i = 0; i < count && i < f->slots.size(); ++i) f->slots[i] = args[i];
      f->parent = captured_;
      frame = std::move(f);
    }
    // The swap makes the block's frame current; Restore swaps the caller's frame back on return
    // and on unwinding.
    std::swap(ev.frame, frame);
    struct Restore {
      Evaluator& ev;
      std::shared_ptr<Evaluator::BlockFrame>& old;
      ~Restore() { std::swap(ev.frame, old); }
    } restore{ev, frame};
    // The block's value is that of its last expression; an empty body gives an empty value.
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
  // The owner comes from the program's weak self pointer and is null when the node has no program.
  // The current frame is captured when the literal is evaluated, not when the block is called.
  return Value(BlockPtr(std::make_shared<TreeBlock>(program ? program->self.lock() : nullptr, this, ev.frame)));
}

// up counts the frames to climb. A chain shorter than up, or an index past the frame's slots,
// gives null, which eval turns into an empty value.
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

}  // namespace expr

}  // namespace wb
