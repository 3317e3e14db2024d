#include "data/baht.h"

#include <cmath>
#include <string_view>

#include "data/expr/format.h"
#include "data/numtext.h"

namespace wb {

namespace {

const std::string_view kDigitWords = "หนึ่ง,สอง,สาม,สี่,ห้า,หก,เจ็ด,แปด,เก้า";

std::string word(char digit) { return SPLIT(kDigitWords, digit - '0', ','); }

// Tens place: 2 is "ยี่สิบ", 1 is "สิบ", other digits their word + "สิบ".
std::string tens(char d) {
  if (d == '2') return "ยี่สิบ";
  if (d == '1') return "สิบ";
  if (d > '0' && d <= '9') return word(d) + "สิบ";
  return {};
}

// Units place: 1 after a non-zero tens digit is "เอ็ด".
std::string units(char d, char tensDigit) {
  if (d == '1') return tensDigit > '0' && tensDigit <= '9' ? "เอ็ด" : "หนึ่ง";
  if (d > '1' && d <= '9') return word(d);
  return {};
}

// Up to six digits: แสน, หมื่น, พัน, ร้อย, tens, units.
std::string readSix(std::string_view digits) {
  static const char* const names[] = {"แสน", "หมื่น", "พัน", "ร้อย"};
  std::string padded(6 - digits.size(), ' ');
  padded += digits;
  std::string out;
  for (int k = 0; k < 4; ++k) {
    const char d = padded[static_cast<std::size_t>(k)];
    if (d > '0' && d <= '9') out += word(d) + names[k];
  }
  out += tens(padded[4]);
  out += units(padded[5], padded[4]);
  return out;
}

// Any number of digits: the part above a million is read the same way and
// followed by "ล้าน".
std::string readInteger(std::string_view digits) {
  if (digits.size() <= 6) return readSix(digits);
  const std::string_view high = digits.substr(0, digits.size() - 6);
  return readInteger(high) + "ล้าน" + readSix(digits.substr(digits.size() - 6));
}

}  // namespace

bool bahtAmountFits(double amount) {
  constexpr double kMaxSatang = 9007199254740992.0;  // 2^53
  return std::isfinite(amount) && std::fabs(amount) * 100 < kMaxSatang;
}

std::string BAHT(double amount) {
  if (!bahtAmountFits(amount)) return {};
  const std::string text = fixedText(std::fabs(amount), 2);
  const std::size_t point = text.find('.');
  const std::string intPart = text.substr(0, point);
  const std::string satang = text.substr(point + 1);
  const bool whole = intPart != "0";  // the rounded amount is at least 1
  const bool hasSatang = satang != "00";
  if (!whole && !hasSatang) return {};
  std::string out = "(";
  if (whole) out += readInteger(intPart) + "บาท";
  out += tens(satang[0]);
  out += units(satang[1], satang[0]);
  out += hasSatang ? "สตางค์)" : "ถ้วน)";
  return out;
}

}  // namespace wb
