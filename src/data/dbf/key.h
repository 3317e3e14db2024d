#pragma once
// Index keys. The key of a row comes from a callback evaluated with the indexed
// area current, so the engine does not depend on the expression evaluator.
// Keys are stored as bytes whose order is the value order: text as it is,
// dates as "YYYYMMDD", numbers as zero-filled text with negatives mapped below
// every positive value (the classic NTX encoding).
#include <functional>
#include <string>

namespace wb::dbf {

struct KeyValue {
  enum class Kind { Character, Number, Date };
  Kind kind = Kind::Character;
  std::string text;    // character bytes, or a date as "YYYYMMDD" (blank: empty date)
  double number = 0;   // for Kind::Number
  int width = 10;      // number text width in the key
  int decimals = 0;    // number decimals in the key

  static KeyValue character(std::string bytes);
  static KeyValue numeric(double value, int width = 10, int decimals = 0);
  static KeyValue date(std::string yyyymmdd);
};

using KeyFn = std::function<KeyValue()>;
// Turns a stored key text into its callback; set on the workspace and used for
// every index opened or created without a callback of its own.
using KeyCompiler = std::function<KeyFn(const std::string& keyText)>;

// The bytes stored for a key value (its natural length: text length, number
// width, or 8 for a date).
std::string keyBytes(const KeyValue& value);

// Pads with blanks or cuts to `size` bytes.
std::string fitKey(std::string bytes, std::size_t size);

}  // namespace wb::dbf
