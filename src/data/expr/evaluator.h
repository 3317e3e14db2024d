#pragma once
// Parser and evaluator of dBase-style expression texts.
//
// A text is parsed once into an Expression (a tree) and evaluated as often as
// needed; an index key is compiled as the code block "{||" + key + "}" and
// called for every row. Names resolve to a field of the current work area
// first, then to a memory variable.
//
// Faults (syntax, unknown name or function, wrong type, zero divisor) go to
// the FaultHandler as a FaultRecord of subsystem "BASE". Retry evaluates the
// failing operation again; Default settles a zero divisor as 0 and otherwise
// ends the evaluation with a failed result (the site then uses its empty
// value). Nothing is thrown out of the public entry points.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "data/dbf/fault.h"
#include "data/expr/datasource.h"
#include "data/expr/memvars.h"
#include "data/expr/registry.h"
#include "data/expr/value.h"

namespace wb {

class MessageService;

// Time source of DATE(), TIME(), SECONDS(), TDELAY and INDENT.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Date today() const = 0;
  virtual double secondsSinceMidnight() const = 0;  // with fractions
  // Lets `seconds` pass without using the processor (TDELAY's waits).
  virtual void sleep(double seconds) const;
  // Seconds on a clock that only goes forward (the time limit of an
  // evaluation); a test clock gives its own time, sleeps included.
  virtual double monotonicSeconds() const;
};

class SystemClock : public Clock {
 public:
  Date today() const override;
  double secondsSinceMidnight() const override;
};

namespace expr {
struct Program;
}

// A parsed expression text; cheap to copy, safe to keep.
class Expression {
 public:
  // Parses without reporting: nullopt and a message on a syntax error.
  static std::optional<Expression> parse(std::string_view text, std::string* error = nullptr);
  const std::string& text() const;

 private:
  friend class Evaluator;
  explicit Expression(std::shared_ptr<const expr::Program> p) : program_(std::move(p)) {}
  std::shared_ptr<const expr::Program> program_;
};

struct EvalResult {
  bool ok = false;
  Value value;
  explicit operator bool() const { return ok; }
};

// Fault sub-codes of subsystem "BASE" (shown as "BASE/<code>").
namespace basecode {
inline constexpr int Arg = 1099;
inline constexpr int Syntax = 1449;
inline constexpr int NoVar = 1003;
inline constexpr int NoFunc = 1001;
inline constexpr int NoAlias = 1002;
inline constexpr int ZeroDiv = 1340;
inline constexpr int ZeroMod = 1341;
inline constexpr int Bound = 1132;
inline constexpr int StrOverflow = 1234;
inline constexpr int TooDeep = 1100;
inline constexpr int Internal = 1101;
inline constexpr int TooLong = 1102;
inline constexpr int PathRefused = 1103;
inline constexpr int NotInTemplate = 1104;
}  // namespace basecode

// Where a formula or template may reach files: turns a stored path into the
// host path when it lies inside the installation's folders, or gives nothing
// (the caller refuses it with a fault naming the path).
using PathPolicy = std::function<std::optional<std::string>(std::string_view stored)>;

class Evaluator {
 public:
  Evaluator(MemVars& vars, FunctionRegistry& functions, FaultHandler& faults, DataSource* data = nullptr);
  ~Evaluator();

  void setDataSource(DataSource* data) { data_ = data; }
  void setClock(const Clock* clock) { clock_ = clock ? clock : &systemClock_; }
  void setMessages(MessageService* messages) { messages_ = messages; }
  void setDateFormat(DateFormat format) { dateFormat_ = std::move(format); }
  // SET DECIMALS: the display decimals of quotients.
  void setDecimals(int decimals) { decimals_ = decimals; }

  MemVars& vars() { return vars_; }
  FunctionRegistry& functions() { return functions_; }
  FaultHandler& faults() { return faults_; }
  DataSource* data() { return data_; }
  const Clock& clock() const { return *clock_; }
  MessageService* messages() { return messages_; }
  const DateFormat& dateFormat() const { return dateFormat_; }
  int decimals() const { return decimals_; }

  // Parses; a syntax error goes to the fault handler (Retry parses again).
  std::optional<Expression> compile(std::string_view text);
  EvalResult run(const Expression& e);
  // compile + run.
  EvalResult eval(std::string_view text);
  // Calls a code block value with arguments.
  EvalResult call(const Value& block, std::span<const Value> args = {});
  // The code block of an index key: "{||" + key + "}".
  std::optional<Value> keyBlock(std::string_view keyText);

  // ---- For function implementations (inside an evaluation only) ----
  // Calls a block from inside a function (faults unwind to the outer entry).
  Value callBlock(const Value& block, const Value* args, std::size_t count);
  // Evaluates a text from inside a function (macro, TYPE()).
  Value evalNested(std::string_view text);
  // Reports a fault: returns only when a zero divisor was given its default
  // (the caller uses 0); otherwise unwinds for Retry or Default.
  void raise(FaultRecord fault);
  // Argument error of a function or operator, with its arguments.
  [[noreturn]] void argError(std::string_view operation, std::span<const Value> args,
                             std::string_view description = "Argument error");
  // Refuses to build a text or array longer than the evaluator allows.
  void checkSize(std::size_t size, std::string_view operation);
  // Counts one step of work (a function call, a code block call, a macro);
  // past the step limit of one evaluation it faults, so that no formula,
  // template line or index key runs away (nested AEVAL over large arrays).
  void countStep() {
    if (++steps > stepLimit_) tooMuchWork();
    if ((steps & 255) == 0) checkTime();
  }
  // Tests lower the limit to reach it quickly.
  void setStepLimit(std::uint64_t limit) { stepLimit_ = limit; }
  std::uint64_t stepLimit() const { return stepLimit_; }
  // Wall time one outermost evaluation may take, sleeps included (read on
  // the clock's monotonicSeconds); past it the evaluation ends with the same
  // fault as the step bound. Tests lower it.
  void setTimeLimit(double seconds) { timeLimit_ = seconds; }
  double timeLimit() const { return timeLimit_; }
  // Seconds left of the current evaluation's time (the limit outside one).
  double remainingTime() const;
  // A helper evaluator (TYPE()'s quiet one) that runs inside `outer`'s
  // evaluation: its steps and time count against the outer evaluation's.
  void continueBudgetOf(const Evaluator& outer) {
    steps = outer.steps;
    stepLimit_ = outer.stepLimit_;
    timeLimit_ = outer.timeLimit_;
    start_ = outer.start_;
    entries_ = outer.entries_;
  }
  // Faults when the current evaluation has run past its time.
  void checkTime();

  // A function that runs a screen or waits for a person calls its work
  // through this: evaluations inside get budgets of their own, and the time
  // a person spends there is not counted against the formula that called it.
  template <class F>
  auto withOwnBudget(F&& f) {
    struct Restore {
      Evaluator& ev;
      int entries;
      std::uint64_t steps;
      double start;
      double t0;
      ~Restore() {
        ev.entries_ = entries;
        ev.steps = steps;
        ev.start_ = start + (ev.clock_->monotonicSeconds() - t0);
      }
    } restore{*this, entries_, steps, start_, clock_->monotonicSeconds()};
    entries_ = 0;
    return f();
  }

  // Templates run read-only: they read the tables through their aliases but
  // write no field and call no function that writes tables, opens a screen or
  // changes the installation. Functions check readOnly() themselves; field
  // assignment is refused by the evaluator.
  bool readOnly() const { return readOnly_ > 0; }
  class ReadOnlyScope {
   public:
    explicit ReadOnlyScope(Evaluator& ev) : ev_(ev) { ++ev_.readOnly_; }
    ~ReadOnlyScope() { --ev_.readOnly_; }
    ReadOnlyScope(const ReadOnlyScope&) = delete;
    ReadOnlyScope& operator=(const ReadOnlyScope&) = delete;

   private:
    Evaluator& ev_;
  };
  // Faults (and unwinds) when `operation` is called from a template.
  void refuseInTemplate(std::string_view operation, std::span<const Value> args);

  // File paths that expressions hand to file functions. Without a policy
  // (the evaluator on its own, in its tests) a path is only resolved.
  void setPathPolicy(PathPolicy policy) { pathPolicy_ = std::move(policy); }
  const PathPolicy& pathPolicy() const { return pathPolicy_; }
  // The host path of `stored`, or a fault naming the path (unwinds).
  std::string confinedPath(std::string_view stored, std::string_view operation, std::span<const Value> args);
  FaultRecord baseFault(int genCode, int subCode, std::string_view description, std::string_view operation,
                        std::span<const Value> args = {});

  // Internal state of the tree walk.
  struct BlockFrame;
  std::shared_ptr<BlockFrame> frame;
  int depth = 0;
  std::uint64_t steps = 0;          // of the outermost evaluation
  const char* stackBase = nullptr;  // where the outermost evaluation began
  bool stackExhausted() const;

  static constexpr std::size_t kMaxText = 1 << 20;     // bytes in one text value
  static constexpr std::size_t kMaxArray = 1 << 16;    // elements in one array
  static constexpr int kMaxDepth = 200;                // nested block calls and macros
  static constexpr std::size_t kStackBudget = 1 << 20;  // stack bytes an evaluation may use
  // Steps one evaluation may take: far beyond any real formula, template line
  // or key (about half a second of work in a release build), far below a
  // station frozen for hours.
  static constexpr std::uint64_t kMaxSteps = 10'000'000;
  static constexpr double kMaxSeconds = 30;

 private:
  template <class F>
  EvalResult guarded(F&& f);
  [[noreturn]] void tooMuchWork();
  [[noreturn]] void tooMuchTime();
  int entries_ = 0;    // entry points running; 0: the next one is outermost
  double start_ = 0;   // monotonic seconds at the outermost evaluation's start
  int readOnly_ = 0;
  PathPolicy pathPolicy_;
  double timeLimit_ = kMaxSeconds;

  MemVars& vars_;
  FunctionRegistry& functions_;
  FaultHandler& faults_;
  DataSource* data_;
  SystemClock systemClock_;
  const Clock* clock_;
  MessageService* messages_ = nullptr;
  DateFormat dateFormat_;
  int decimals_ = 2;
  std::uint64_t stepLimit_ = kMaxSteps;
};

// Conversions between field values and expression values.
Value valueOfField(const FieldValue& f);
FieldValue fieldOfValue(const Value& v);

}  // namespace wb
