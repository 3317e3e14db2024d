// The operators of expressions: their texts for faults, the comparison of
// texts, and the unary and binary nodes with applyBinary, which works out
// one binary operator on two values of any type. A pair of types an
// operator does not take raises the argument fault naming the operator;
// dates stay within 0001-01-01 to 9999-12-31; numbers keep the larger
// count of decimals of their operands, at most 15.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "data/expr/ast.h"
#include "data/expr/evaluator.h"
#include "data/expr/format.h"
#include "data/expr/unwind.h"

namespace wb {

namespace expr {

// Texts that name the operator in faults; an Op outside the switch yields "?".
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

// Compares bytes over the shorter length. When one text begins with the other, only a shorter left
// side orders first: "AB" against "ABC" gives -1, but "ABC" against "AB" gives 0. So a left text
// equals any right text it begins with, and an empty right text matches everything.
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

// typeError is declared not to return, so argError has to throw; callers end their branches with
// it.
[[noreturn]] void typeError(Evaluator& ev, Op op, const Value& a, const Value& b) {
  const Value args[] = {a, b};
  ev.argError(opText(op), args);
}

// An empty date passes through unchanged. The sum is range-checked before flooring, and the
// negated test also rejects NaN. Fractional days round down, so adding 1.5 moves one day ahead.
Value dateShift(Evaluator& ev, Op op, const Value& a, const Value& b, Date d, double days) {
  if (d.empty()) return Value(Date{});
  const double r = static_cast<double>(d.day) + days;
  if (!(r >= kMinDay && r <= kMaxDay)) typeError(ev, op, a, b);
  return Value(Date{static_cast<std::int32_t>(std::floor(r))});
}

// <0, 0, >0, or 2 when the two cannot be ordered.
int compareValues(Evaluator& ev, Op op, const Value& a, const Value& b) {
  // Both sides must have the same type; for logicals, .F. orders before .T.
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
  // NIL equals only NIL. This is checked before the type test, so NIL = 5 is .F. rather than a
  // fault.
  if (a.isNil() || b.isNil()) return a.isNil() && b.isNil();
  if (a.type() != b.type()) typeError(ev, op, a, b);
  switch (a.type()) {
    case ValueType::Character:
      // Exact equality needs identical texts. The inexact form uses compareText's prefix rule, so
      // "ABC" = "AB" is .T. while "AB" = "ABC" is .F.
      return exact ? a.str() == b.str() : compareText(a.str(), b.str()) == 0;
    // Arrays, blocks and objects compare by identity and only with ==; with = or <> they raise the
    // argument fault.
    case ValueType::Array: if (exact) return a.arr() == b.arr(); break;
    case ValueType::Block: if (exact) return a.block() == b.block(); break;
    case ValueType::Object: if (exact) return a.object() == b.object(); break;
    default: return compareValues(ev, op, a, b) == 0;
  }
  typeError(ev, op, a, b);
}

// Decimals are capped at 15, and the middle field of Number is set to 0.
Value numeric(double v, int decimals) { return Value(Number{v, 0, std::min(decimals, 15)}); }

}  // namespace

Value applyBinary(Evaluator& ev, Op op, Value a, Value b) {
  switch (op) {
    case Op::Add:
      if (a.isChar() && b.isChar()) {
        // checkSize is given the combined length before the texts are joined.
        ev.checkSize(a.str().size() + b.str().size(), "+");
        a.str() += b.str();
        return a;
      }
      // Sums keep the larger decimal count, so 1.5 + 2.25 has 2 decimals.
      if (a.isNum() && b.isNum()) return numeric(a.n() + b.n(), std::max(a.num().decimals, b.num().decimals));
      if (a.isDate() && b.isNum()) return dateShift(ev, op, a, b, a.date(), b.n());
      if (a.isNum() && b.isDate()) return dateShift(ev, op, a, b, b.date(), a.n());
      typeError(ev, op, a, b);
    case Op::Sub:
      if (a.isChar() && b.isChar()) {
        // Trailing blanks of the left text move to the end.
        ev.checkSize(a.str().size() + b.str().size(), "-");
        // "AB  " - "CD" gives "ABCD  ". A left text made only of blanks moves all of them, so "  "
        // - "X" gives "X  ".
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
        // An empty date on either side makes the difference 0.
        if (a.date().empty() || b.date().empty()) return numeric(0, 0);
        return numeric(static_cast<double>(a.date().day) - b.date().day, 0);
      }
      typeError(ev, op, a, b);
    case Op::Mul:
      // Products add the counts: 1.5 * 2.25 gets 3 decimals, which numeric caps at 15.
      if (a.isNum() && b.isNum()) return numeric(a.n() * b.n(), a.num().decimals + b.num().decimals);
      typeError(ev, op, a, b);
    case Op::Div:
    case Op::Mod:
      if (a.isNum() && b.isNum()) {
        // A zero divisor raises the zero-divide fault, whose base code tells / apart from %.
        if (b.n() == 0) {
          const Value args[] = {a, b};
          FaultRecord f = ev.baseFault(gencode::ZeroDiv, op == Op::Div ? basecode::ZeroDiv : basecode::ZeroMod,
                                       "Zero divisor", opText(op), args);
          ev.raise(std::move(f));  // returns when settled as 0
          return numeric(0, 0);
        }
        // Division takes its decimals from the evaluator's setting, not from the operands. fmod
        // keeps the dividend's sign, so -7 % 3 is -1.
        if (op == Op::Div) return numeric(a.n() / b.n(), ev.decimals());
        return numeric(std::fmod(a.n(), b.n()), std::max(a.num().decimals, b.num().decimals));
      }
      typeError(ev, op, a, b);
    case Op::Pow:
      if (a.isNum() && b.isNum()) return numeric(std::pow(a.n(), b.n()), ev.decimals());
      typeError(ev, op, a, b);
    case Op::Eq: return Value::logical(equalValues(ev, op, a, b, false));
    case Op::ExactEq: return Value::logical(equalValues(ev, op, a, b, true));
    // Ne is the negation of inexact equality, so "AB" <> "A" is .F.
    case Op::Ne: return Value::logical(!equalValues(ev, op, a, b, false));
    case Op::Lt: return Value::logical(compareValues(ev, op, a, b) < 0);
    case Op::Le: return Value::logical(compareValues(ev, op, a, b) <= 0);
    case Op::Gt: return Value::logical(compareValues(ev, op, a, b) > 0);
    case Op::Ge: return Value::logical(compareValues(ev, op, a, b) >= 0);
    case Op::Contains:
      // An empty left text is never contained, and "B" $ "ABC" is .T.
      if (a.isChar() && b.isChar())
        return Value::logical(!a.str().empty() && b.str().find(a.str()) != std::string::npos);
      typeError(ev, op, a, b);
    case Op::And:
    case Op::Or:
      // Here both sides arrive already evaluated; Binary::eval handles .AND. and .OR. itself and
      // does not call this.
      if (a.isLogical() && b.isLogical()) return Value::logical(op == Op::And ? a.log() && b.log() : a.log() || b.log());
      typeError(ev, op, a, b);
  }
  typeError(ev, op, a, b);
}

Value Unary::eval(Evaluator& ev) const {
  return retrying([&]() -> Value {
    Value v = x->eval(ev);
    // op is a character here: '!' is .NOT., '-' negates the value and keeps its decimals, and '+'
    // returns the number unchanged.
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
      // A non-logical left side faults, with .F. passed as the second argument.
      if (!l.isLogical()) typeError(ev, op, l, Value::logical(false));
      // The left value is returned unchanged when it decides the result: .F. for .AND., .T. for
      // .OR.
      if (op == Op::And ? !l.log() : l.log()) return l;
      const Value r = b->eval(ev);
      if (!r.isLogical()) typeError(ev, op, l, r);
      return r;
    }
    // Left is evaluated before right.
    Value l = a->eval(ev);
    Value r = b->eval(ev);
    return applyBinary(ev, op, std::move(l), std::move(r));
  });
}

}  // namespace expr

}  // namespace wb
