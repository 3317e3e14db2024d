// The number and date functions of expressions: STR, VAL, rounding and
// arithmetic, MIN and MAX, and dates and times from the evaluator's clock.
// Numbers keep their count of decimals; dates stay in the calendar's range.
#include "data/expr/builtin_args.h"

namespace wb::builtin {

// Registers the number and date built-ins as lambdas over the evaluator and its arguments.
// Arguments pass through num, text and date, which raise the argument fault naming the function
// for a wrong type, and each result is built as a Value. Number results take their decimal count
// from an argument, from ROUND's places or from the evaluator's decimals setting. DATE, TIME and
// SECONDS read the evaluator's clock.
void addNumberAndDateFunctions(FunctionRegistry& r) {
  // ---- Numbers and their texts ----
  r.add("STR", [](Evaluator& ev, Args a) {
    const double v = num(ev, "STR", a, 0);
    const Number& n = a[0].num();
    // Width is clamped to 0..4096 and decimals to 0..15, and -1 means not given, so strOf falls
    // back to the number's own display. A width given without decimals asks for 0 decimals, so
    // STR(42, 5) is "   42".
    const int width = given(a, 1) ? static_cast<int>(std::clamp(whole(num(ev, "STR", a, 1)), 0LL, 4096LL)) : -1;
    const int dec = given(a, 2) ? static_cast<int>(std::clamp(whole(num(ev, "STR", a, 2)), 0LL, 15LL)) : -1;
    (void)v;
    return Value(strOf(n, width, width >= 0 && dec < 0 ? 0 : dec));
  });
  r.add("STRZERO", [](Evaluator& ev, Args a) {
    num(ev, "STRZERO", a, 0);
    const int width = given(a, 1) ? static_cast<int>(std::clamp(whole(num(ev, "STRZERO", a, 1)), 0LL, 4096LL)) : -1;
    const int dec = given(a, 2) ? static_cast<int>(std::clamp(whole(num(ev, "STRZERO", a, 2)), 0LL, 15LL)) : -1;
    // The STR text is built first and its leading blanks become zeros. STRZERO(-5, 4) starts as "
    // -5", the sign is blanked to "   5", the loop makes "0005", and the sign then replaces the
    // first zero, giving "-005".
    std::string s = strOf(a[0].num(), width, width >= 0 && dec < 0 ? 0 : dec);
    const auto minus = s.find('-');
    const bool neg = minus != std::string::npos;
    if (neg) s[minus] = ' ';  // the sign goes in front of the zeros
    for (char& c : s) {
      if (c != ' ') break;
      c = '0';
    }
    if (neg) s[0] = '-';
    return Value(std::move(s));
  });
  r.add("VAL", [](Evaluator& ev, Args a) { return Value(valOf(text(ev, "VAL", a, 0))); });
  r.add("TRANSFORM", [](Evaluator& ev, Args a) {
    const std::string pic = given(a, 1) ? text(ev, "TRANSFORM", a, 1) : std::string();
    const Value& v = arg(a, 0);
    if (v.isArray() || v.isBlock() || v.isObject()) ev.argError("TRANSFORM", a);
    return Value(transform(v, pic, ev.dateFormat()));
  });
  r.add("ABS", [](Evaluator& ev, Args a) {
    num(ev, "ABS", a, 0);
    Number n = a[0].num();
    n.value = std::fabs(n.value);
    return Value(n);
  });
  r.add("INT", [](Evaluator& ev, Args a) { return Value::number(std::trunc(num(ev, "INT", a, 0))); });
  r.add("WORD", [](Evaluator& ev, Args a) { return Value::number(std::trunc(num(ev, "WORD", a, 0))); });
  r.add("ROUND", [](Evaluator& ev, Args a) {
    const double v = num(ev, "ROUND", a, 0);
    // Places are clamped to -15..15. Negative places round to tens, hundreds and so on, and the
    // result keeps max(d, 0) decimals, so ROUND(1234.5, -2) is 1200 with no decimals.
    const int d = static_cast<int>(std::clamp(whole(num(ev, "ROUND", a, 1)), -15LL, 15LL));
    return Value::number(roundHalfAway(v, d), std::max(d, 0));
  });
  r.add("MOD", [](Evaluator& ev, Args a) {
    num(ev, "MOD", a, 0);
    num(ev, "MOD", a, 1);
    const double x = a[0].n(), y = a[1].n();
    // A zero divisor goes to the ordinary modulo operator, so MOD(x, 0) acts as x % 0 does in
    // expressions.
    if (y == 0) return expr::applyBinary(ev, expr::Op::Mod, a[0], a[1]);
    // For MOD(-7, 3), fmod gives -1, whose sign differs from 3, so 3 is added and the result is 2.
    // MOD(7, -3) likewise gives -2.
    double m = std::fmod(x, y);
    if (m != 0 && ((m < 0) != (y < 0))) m += y;  // dBase MOD takes the divisor's sign
    return Value::number(m, std::max(a[0].num().decimals, a[1].num().decimals));
  });
  r.add("SQRT", [](Evaluator& ev, Args a) {
    const double v = num(ev, "SQRT", a, 0);
    // Zero and negative inputs give 0 rather than a fault, unlike LOG.
    return Value::number(v <= 0 ? 0 : std::sqrt(v), ev.decimals());
  });
  r.add("EXP", [](Evaluator& ev, Args a) { return Value::number(std::exp(num(ev, "EXP", a, 0)), ev.decimals()); });
  r.add("LOG", [](Evaluator& ev, Args a) {
    const double v = num(ev, "LOG", a, 0);
    if (v <= 0) ev.argError("LOG", a);
    return Value::number(std::log(v), ev.decimals());
  });
  auto minMax = [](bool wantMax) {
    return [wantMax](Evaluator& ev, Args a) -> Value {
      const char* fn = wantMax ? "MAX" : "MIN";
      const Value& x = arg(a, 0);
      const Value& y = arg(a, 1);
      // Numbers compare by value and dates by day number. MAX returns y only when x < y, while MIN
      // returns y whenever x is not smaller, so a tie returns x from MAX and y from MIN. Mixed or
      // other types raise the argument fault.
      if (x.isNum() && y.isNum()) return (x.n() < y.n()) == wantMax ? y : x;
      if (x.isDate() && y.isDate()) return (x.date().day < y.date().day) == wantMax ? y : x;
      ev.argError(fn, a);
    };
  };
  r.add("MAX", minMax(true));
  r.add("MIN", minMax(false));

  // ---- Dates and time ----
  r.add("DATE", [](Evaluator& ev, Args) { return Value(ev.clock().today()); });
  r.add("TIME", [](Evaluator& ev, Args) {
    long long s = whole(ev.clock().secondsSinceMidnight());
    // The clock's seconds are clamped to one day so the text always has the form HH:MM:SS; 3725
    // seconds gives "01:02:05".
    s = std::clamp(s, 0LL, 86399LL);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
    return Value(std::string(buf));
  });
  r.add("SECONDS", [](Evaluator& ev, Args) { return Value::number(roundHalfAway(ev.clock().secondsSinceMidnight(), 2), 2); });
  r.add("CTOD", [](Evaluator& ev, Args a) { return Value(ctod(text(ev, "CTOD", a, 0), ev.dateFormat())); });
  r.add("DTOC", [](Evaluator& ev, Args a) { return Value(dtoc(date(ev, "DTOC", a, 0), ev.dateFormat())); });
  r.add("DTOS", [](Evaluator& ev, Args a) { return Value(dtos(date(ev, "DTOS", a, 0))); });
  r.add("STOD", [](Evaluator& ev, Args a) { return Value(wb::stod(text(ev, "STOD", a, 0))); });
  auto part = [](const char* fn, int which) {
    return [fn, which](Evaluator& ev, Args a) {
      int y, m, d;
      ymdOf(date(ev, fn, a, 0), y, m, d);
      return integer(which == 0 ? y : which == 1 ? m : d);
    };
  };
  r.add("YEAR", part("YEAR", 0));
  r.add("MONTH", part("MONTH", 1));
  r.add("DAY", part("DAY", 2));
  r.add("DOW", [](Evaluator& ev, Args a) { return integer(dow(date(ev, "DOW", a, 0))); });
  r.add("CDOW", [](Evaluator& ev, Args a) {
    const int d = dow(date(ev, "CDOW", a, 0));
    // dow numbers the days from 1 while kDays is indexed from 0. A day number of 0 gives an empty
    // text instead of a name.
    return Value(d == 0 ? std::string() : std::string(kDays[d - 1]));
  });
  r.add("CMONTH", [](Evaluator& ev, Args a) {
    int y, m, d;
    ymdOf(date(ev, "CMONTH", a, 0), y, m, d);
    return Value(m == 0 ? std::string() : std::string(kMonths[m - 1]));
  });
}

}  // namespace wb::builtin
