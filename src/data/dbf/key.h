#pragma once
// Index keys. The key of a row comes from a callback evaluated with the indexed
// area current, so the engine does not depend on the expression evaluator.
// Keys are stored as bytes whose order is the value order: text as it is,
// dates as "YYYYMMDD", numbers as zero-filled text with negatives mapped below
// every positive value (the classic NTX encoding).
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// A key that is only fields of the indexed table laid end to end: each
// character field as it is stored, each date field as DTOS() gives it. A key
// compiler that recognises such a key gives it beside the key's function; an
// index build then takes the key bytes straight from the records it reads
// (a row whose stored date is not its own DTOS still goes through the
// function). The function stays the key's meaning: the fields must give
// exactly its bytes whenever the table has every field named, of its kind.
struct FieldKey {
  struct Term {
    std::string field;  // a field name of the table (any case)
    bool dtos = false;  // a date field through DTOS(), else a character field
  };
  std::vector<Term> terms;
};

// The key function of an index, called with the indexed area current. It
// may carry a FieldKey describing it; any other function converts to one
// without (and a key function assigned afresh drops the description).
class KeyFn : public std::function<KeyValue()> {
 public:
  using std::function<KeyValue()>::function;
  KeyFn() = default;
  KeyFn(std::function<KeyValue()> fn, std::shared_ptr<const FieldKey> fields)
      : std::function<KeyValue()>(std::move(fn)), fields_(std::move(fields)) {}
  const FieldKey* fields() const { return fields_.get(); }

 private:
  std::shared_ptr<const FieldKey> fields_;
};

// Turns a stored key text into its callback; set on the workspace and used for
// every index opened or created without a callback of its own.
using KeyCompiler = std::function<KeyFn(const std::string& keyText)>;

// The bytes stored for a key value (its natural length: text length, number
// width, or 8 for a date).
std::string keyBytes(const KeyValue& value);

// Pads with blanks or cuts to `size` bytes.
std::string fitKey(std::string bytes, std::size_t size);

// True when the first 8 bytes of a stored date field are its own DTOS():
// eight digits of a valid date (years 1 to 9999, the Gregorian calendar).
bool storedDateIsDtos(std::string_view stored);

}  // namespace wb::dbf
