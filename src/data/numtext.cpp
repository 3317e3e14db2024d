/*
 * Implements the number and text helpers declared in numtext.h as free functions that keep no
 * state between calls. The two that read settings (roundsHalvesUp and the MemVars overload of
 * DISC) take the variable store and pass plain values on to the workers. XROUND is the shared
 * rounding step that DISC's percentage steps and EQCHECK's comparison go through. TDELAY and
 * INDENT run on the injected Clock, and INDENT calls TDELAY between key attempts, moving the
 * detail area's record pointer while it seeks and putting it back afterwards.
 */
#include "data/numtext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "data/expr/datasource.h"
#include "data/expr/evaluator.h"
#include "data/expr/format.h"
#include "data/expr/memvars.h"
#include "data/services.h"

namespace wb {

namespace {
std::string trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(' ');
  return std::string(s.substr(first, last - first + 1));
}

// A missing variable or one that is not text yields the fallback; an empty text counts as false,
// and only an uppercase 'Y' as the first byte counts as true.
bool beginsWithY(const MemVars& vars, std::string_view name, bool fallback) {
  const Value* v = vars.find(name);
  if (!v || !v->isChar()) return fallback;
  return !v->str().empty() && v->str()[0] == 'Y';
}
}  // namespace

double XROUND(double value, int decimals, bool halvesUp) {
  if (!std::isfinite(value)) return value;
  decimals = std::clamp(decimals, -15, 15);
  const double p = std::pow(10.0, decimals);
  double v = std::fabs(value) * p;
  if (!std::isfinite(v) || v >= 4503599627370496.0) return value;  // nothing left to round
  const double whole = std::floor(v);
  const double frac = v - whole;
  // The 0.499999 threshold absorbs the binary error of values such as 1.005: scaled by 100 it is
  // just under 100.5, so the fraction passes the test, 101 results, and the division gives 1.01.
  v = halvesUp ? (frac >= 0.499999 ? whole + 1 : whole) : (frac > 0.5 ? whole + 1 : whole);
  v /= p;
  // Removes the noise of the division only.
  v = roundHalfAway(v, decimals);
  // The sign is restored last, so rounding is symmetric about zero: -1.005 gives -1.01.
  return value < 0 ? -v : v;
}

bool roundsHalvesUp(const MemVars& vars) { return beginsWithY(vars, "CDECCOR", true); }

std::string ZERO(double value, int width) {
  if (width <= 0) return {};
  // Width is capped at 4096, and the 400-byte buffer holds the "%.0f" text of any finite double
  // (at most 309 digits and a sign).
  width = std::min(width, 4096);
  if (!std::isfinite(value)) value = 0;
  char buf[400];
  double whole = std::trunc(value);
  if (whole == 0) whole = 0;  // no "-0"
  std::snprintf(buf, sizeof buf, "%.0f", whole);
  // Prefixing width zeros and keeping the last width bytes both fills and cuts: ZERO(7, 3) gives
  // "007" and ZERO(1234, 3) gives "234".
  std::string s = std::string(static_cast<std::size_t>(width), '0') + buf;
  return s.substr(s.size() - static_cast<std::size_t>(width));
}

std::string SPLIT(std::string_view text, double n, char separator) {
  // n must be a whole number from 1 to 1e9; NaN fails the first test.
  if (!(n >= 1) || n != std::floor(n) || n > 1e9) return {};
  const auto want = static_cast<std::size_t>(n);
  std::size_t start = 0, index = 1;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    // The text is read as if one separator were appended.
    if (i == text.size() || text[i] == separator) {
      // Empty items count, so SPLIT("a,,b", 2) gives "" and SPLIT("a,,b", 3) gives "b".
      if (index == want) return std::string(text.substr(start, i - start));
      ++index;
      start = i + 1;
    }
  }
  return {};
}

double splitNumber(std::string_view item, int* decimals) {
  std::string kept;
  // Characters are filtered out rather than the reading stopping at the first other one: "12 kg"
  // keeps "12", and "1a2" keeps "12" as well.
  for (char c : trimmed(item))
    if ((c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-') kept += c;
  const Number n = valOf(kept);
  if (decimals) *decimals = n.decimals;
  return n.value;
}

double STANG(double value) {
  if (!std::isfinite(value) || value < 0) return value;
  const double w = std::trunc(value);
  const double f = value - w;
  if (f == 0) return value;
  // A fraction that falls exactly on an eighth goes down: 2.125 gives 2, while 2.13 gives 2.25.
  if (f <= 0.125) return w;
  if (f <= 0.375) return w + 0.25;
  if (f <= 0.625) return w + 0.5;
  if (f <= 0.875) return w + 0.75;
  return w + 1;
}

// Steps apply in order to what remains: a number before '%' takes that percentage of the current
// rest, and a number before '+' or '-' or at the end is subtracted as an amount; other bytes are
// ignored. Price 200 with "10%+5": 20 off leaves 180, then 5 off leaves 175, so the result is 25.
double DISC(double price, std::string_view discount, bool fixPercent, int prcDecimals, bool halvesUp) {
  double rest = price;
  std::string number;
  auto value = [&] { return valOf(number).value; };
  for (char c : trimmed(discount)) {
    if ((c >= '0' && c <= '9') || c == '.') {
      number += c;
    } else if (c == '%') {
      double amount = rest * value() / 100;
      if (fixPercent) amount = XROUND(amount, prcDecimals, halvesUp);
      rest -= amount;
      number.clear();
    } else if (c == '+' || c == '-') {
      rest -= value();
      number.clear();
    }
  }
  rest -= value();
  return price - rest;
}

double DISC(const MemVars& vars, double price, std::string_view discount) {
  const Value* dec = vars.find("CPRCDEC");
  int prcDec = 2;
  // CPRCDEC may be numeric or text, and either form is clamped to -15..15; 2 is used when it is
  // missing, of another type, or a non-finite number.
  if (dec && dec->isNum() && std::isfinite(dec->n())) prcDec = static_cast<int>(std::clamp(dec->n(), -15.0, 15.0));
  else if (dec && dec->isChar()) prcDec = static_cast<int>(std::clamp(valOf(dec->str()).value, -15.0, 15.0));
  return DISC(price, discount, beginsWithY(vars, "CDISCFIX", false), prcDec, roundsHalvesUp(vars));
}

bool EQCHECK(std::string_view message, double a, double b, bool skip, MessageService* messages, bool halvesUp) {
  // Both sides are rounded to two decimals in the same mode, so 1.004 and 1.0 compare equal.
  if (skip || XROUND(a, 2, halvesUp) == XROUND(b, 2, halvesUp)) return true;
  if (messages) messages->info(std::string(message), "CALCULATION CHECK");
  return false;
}

int BIN2DEC(std::string_view bits) {
  std::string t = trimmed(bits);
  // Shorter text is zero-filled on the left, and longer text keeps only its last eight bytes; any
  // byte other than '1' counts as 0. "101" becomes "00000101", which gives 5.
  if (t.size() < 8) t.insert(0, 8 - t.size(), '0');
  t = t.substr(t.size() - 8);
  int v = 0;
  for (int k = 0; k < 8; ++k)
    if (t[static_cast<std::size_t>(7 - k)] == '1') v += 1 << k;
  return v;
}

std::string DEC2BIN(double value) {
  std::string out;
  // Greedy subtraction of 128 down to 1 always yields eight digits: 256 or more gives "11111111",
  // negatives and NaN give "00000000", and fractions are dropped.
  for (int w = 128; w >= 1; w /= 2) {
    if (value >= w) {
      out += '1';
      value -= w;
    } else {
      out += '0';
    }
  }
  return out;
}

void TDELAY(double seconds, const Clock& clock) {
  // The clock turns over at midnight, so no wait can exceed one day; a longer
  // request would never end.
  if (!(seconds > 0)) return;
  seconds = std::min(seconds, 86399.0);
  // Sleeps in short steps rather than spinning: the processor stays free, and
  // a wait that crosses midnight still ends when the clock turns over.
  constexpr double kStep = 0.05;
  const double start = clock.secondsSinceMidnight();
  for (;;) {
    const double passed = std::fabs(clock.secondsSinceMidnight() - start);
    if (passed >= seconds) return;
    clock.sleep(std::min(seconds - passed, kStep));
  }
}

std::string INDENT(DataSource* data, const Clock& clock) {
  auto makeKey = [&] {
    const double s = clock.secondsSinceMidnight();
    const double whole = std::floor(s);
    // Hundredths are truncated and clamped so that two digits always suffice: 3725.678 seconds
    // gives "03725" and "67".
    const int hundredths = std::clamp(static_cast<int>((s - whole) * 100), 0, 99);
    char tail[8];
    std::snprintf(tail, sizeof tail, "%02d", hundredths);
    // Eight date bytes, five seconds digits and two hundredths make the 15-byte key.
    return dtos(clock.today()) + ZERO(whole, 5) + tail;
  };
  const int detail = data ? data->areaOf("detail") : 0;
  // Without a data source or a detail area the key is returned unchecked, and no area is selected.
  if (detail <= 0) return makeKey();
  data->select(detail);
  // Each seek moves the record pointer, so the position is saved here and restored after the loop.
  const long rec = data->recNo(detail);
  std::string key = makeKey();
  FieldValue k;
  k.type = 'C';
  for (;;) {
    k.text = key;
    // Keys are made a hundredth of a second apart until one is not found in detail.
    if (!data->seek(detail, k, false)) break;
    TDELAY(0.01, clock);
    key = makeKey();
  }
  data->goTo(detail, rec);
  // When there is no wdata area, detail stays selected.
  if (const int wdata = data->areaOf("wdata"); wdata > 0) data->select(wdata);
  return key;
}

std::string U2A(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i + 3 <= text.size()) {
    const auto c0 = static_cast<unsigned char>(text[i]);
    const auto c1 = static_cast<unsigned char>(text[i + 1]);
    // In UTF-8, U+0E00..U+0E7F is E0 B8 80..BF and E0 B9 80..BF; adding 0x20 or 0x60 maps U+0E01
    // to 0xA1 and U+0E40 to 0xE0. Any other third byte, including E0 B9 A0..BF, is consumed and
    // dropped.
    if (c0 == 0xE0 && (c1 == 0xB8 || c1 == 0xB9)) {
      const auto b = static_cast<unsigned char>(text[i + 2]);
      if (c1 == 0xB8 && b >= 0x80 && b <= 0xBF) out += static_cast<char>(b + 0x20);
      else if (c1 == 0xB9 && b >= 0x80 && b <= 0x9F) out += static_cast<char>(b + 0x60);
      i += 3;
    } else {
      out += text[i];
      ++i;
    }
  }
  // The last one or two bytes cannot start a three-byte sequence and are copied unchanged.
  out.append(text.substr(i));
  return out;
}

}  // namespace wb
