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
}  // namespace basecode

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
  }
  // Tests lower the limit to reach it quickly.
  void setStepLimit(std::uint64_t limit) { stepLimit_ = limit; }
  std::uint64_t stepLimit() const { return stepLimit_; }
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

 private:
  template <class F>
  EvalResult guarded(F&& f);
  [[noreturn]] void tooMuchWork();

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
