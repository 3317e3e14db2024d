/*
 * Registers the helper functions that formulas and templates call. Each lambda reads its arguments
 * through arg, num, text and date, which read a missing argument as NIL and pass a type mismatch
 * to ev.argError with the function name and the whole argument list. Results are built as Values
 * whose decimals set the display of the number.
 */
#include "data/functions.h"

#include <algorithm>
#include <cmath>

#include "data/baht.h"
#include "data/dates.h"
#include "data/expr/evaluator.h"
#include "data/numtext.h"

namespace wb {

namespace {

const Value kNil;
// A missing argument reads as one shared NIL, so a short argument list can be checked like a long
// one.
const Value& arg(Args a, std::size_t i) { return i < a.size() ? a[i] : kNil; }

double num(Evaluator& ev, const char* fn, Args a, std::size_t i) {
  if (!arg(a, i).isNum()) ev.argError(fn, a);
  return a[i].n();
}

const std::string& text(Evaluator& ev, const char* fn, Args a, std::size_t i) {
  if (!arg(a, i).isChar()) ev.argError(fn, a);
  return a[i].str();
}

Date date(Evaluator& ev, const char* fn, Args a, std::size_t i) {
  if (!arg(a, i).isDate()) ev.argError(fn, a);
  return a[i].date();
}

int decimalsArg(Evaluator& ev, const char* fn, Args a, std::size_t i) {
  if (arg(a, i).isNil()) return 0;
  const double d = num(ev, fn, a, i);
  // d == d fails only for NaN, which gives 0.
  if (!(d == d)) return 0;
  return static_cast<int>(std::clamp(std::trunc(d), -15.0, 15.0));
}

}  // namespace

void registerHelperFunctions(FunctionRegistry& r) {
  r.add("XROUND", [](Evaluator& ev, Args a) {
    const double v = num(ev, "XROUND", a, 0);
    const int d = decimalsArg(ev, "XROUND", a, 1);
    // The displayed decimals are the requested ones but never negative, so XROUND(x, -2) shows 0
    // decimals.
    return Value::number(XROUND(v, d, roundsHalvesUp(ev.vars())), std::max(d, 0));
  });
  r.add("ZERO", [](Evaluator& ev, Args a) {
    const double v = num(ev, "ZERO", a, 0);
    const double w = num(ev, "ZERO", a, 1);
    // A NaN width is read as 0, and any width is kept within 0..4096.
    return Value(ZERO(v, static_cast<int>(std::clamp(w == w ? w : 0, 0.0, 4096.0))));
  });
  r.add("SPLIT", [](Evaluator& ev, Args a) {
    const std::string& s = text(ev, "SPLIT", a, 0);
    const double n = num(ev, "SPLIT", a, 1);
    char sep = ',';
    // The separator is the first byte of the third argument when that is non-empty text, and ','
    // otherwise.
    if (arg(a, 2).isChar() && !a[2].str().empty()) sep = a[2].str()[0];
    const std::string mode = arg(a, 3).isChar() ? a[3].str() : std::string("N");
    const std::string item = SPLIT(s, n, sep);
    // Only a mode starting with N or n, which is the default, returns a number carrying the
    // decimals splitNumber found. Any other mode, "" included, returns the item as text.
    if (!mode.empty() && (mode[0] == 'N' || mode[0] == 'n')) {
      int decimals = 0;
      const double v = splitNumber(item, &decimals);
      return Value::number(v, decimals);
    }
    return Value(item);
  });
  r.add("STANG", [](Evaluator& ev, Args a) { return Value::number(STANG(num(ev, "STANG", a, 0)), 2); });
  r.add("DISC", [](Evaluator& ev, Args a) {
    const double price = num(ev, "DISC", a, 0);
    const std::string discount = arg(a, 1).isChar() ? a[1].str() : std::string();
    // The discount may be text or NIL, and NIL counts as "". Any other type is an argument error.
    if (!arg(a, 1).isChar() && !arg(a, 1).isNil()) ev.argError("DISC", a);
    // Decimals are at least 2, or the price's own decimals when it has more.
    return Value::number(DISC(ev.vars(), price, discount), std::max(2, arg(a, 0).num().decimals));
  });
  r.add("EQCHECK", [](Evaluator& ev, Args a) {
    const std::string message = valueText(arg(a, 0), ev.dateFormat());
    const double x = num(ev, "EQCHECK", a, 1);
    const double y = num(ev, "EQCHECK", a, 2);
    // A skip flag that is not logical counts as .F.
    const bool skip = arg(a, 3).logicalOr(false);
    return Value::logical(EQCHECK(message, x, y, skip, ev.messages(), roundsHalvesUp(ev.vars())));
  });
  r.add("BIN2DEC", [](Evaluator& ev, Args a) { return Value::integer(BIN2DEC(text(ev, "BIN2DEC", a, 0))); });
  r.add("DEC2BIN", [](Evaluator& ev, Args a) { return Value(DEC2BIN(num(ev, "DEC2BIN", a, 0))); });
  r.add("TDELAY", [](Evaluator& ev, Args a) {
    // The wait ends with the evaluation's time: a template cannot sleep the
    // station away.
    const double wanted = num(ev, "TDELAY", a, 0);
    // The wait is capped at the evaluation's remaining time plus 1 ms. checkTime then runs the
    // evaluation's own time check once the wait is over.
    TDELAY(std::min(wanted, ev.remainingTime() + 0.001), ev.clock());
    ev.checkTime();
    return Value();
  });
  r.add("INDENT", [](Evaluator& ev, Args) { return Value(INDENT(ev.data(), ev.clock())); });
  r.add("U2A", [](Evaluator& ev, Args a) { return Value(U2A(text(ev, "U2A", a, 0))); });
  r.add("MONTHNAME", [](Evaluator& ev, Args a) {
    return Value(MONTHNAME(date(ev, "MONTHNAME", a, 0), monthList(ev.vars())));
  });
  r.add("BBYEAR", [](Evaluator& ev, Args a) { return Value(BBYEAR(date(ev, "BBYEAR", a, 0), monthList(ev.vars()))); });
  r.add("BCYEAR", [](Evaluator& ev, Args a) { return Value(BCYEAR(date(ev, "BCYEAR", a, 0), monthList(ev.vars()))); });
  r.add("BDYEAR", [](Evaluator& ev, Args a) { return Value(BDYEAR(date(ev, "BDYEAR", a, 0))); });
  r.add("FIRSTDAY", [](Evaluator& ev, Args a) { return Value(FIRSTDAY(date(ev, "FIRSTDAY", a, 0))); });
  r.add("LASTDAY", [](Evaluator& ev, Args a) { return Value(LASTDAY(date(ev, "LASTDAY", a, 0))); });
  r.add("BAHT", [](Evaluator& ev, Args a) {
    const double amount = num(ev, "BAHT", a, 0);
    // An amount too large to write in words is refused as an error of the
    // template or formula, not printed as "(บาทสตางค์)".
    if (!bahtAmountFits(amount)) ev.argError("BAHT", a, "Amount too large to write in words");
    return Value(BAHT(amount));
  });
}

}  // namespace wb
