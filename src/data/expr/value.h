#pragma once
// The one value type of expressions, variables and fields. Text is bytes
// (UTF-8 passes untouched); a number carries the display width and decimals
// that STR() and TRANSFORM() use when none are given.
#include <memory>
#include <string>
#include <utility>
#include <string_view>
#include <variant>
#include <vector>

#include "data/dbf/fault.h"
#include "data/expr/date.h"

namespace wb {

class Value;
class Evaluator;

using Array = std::vector<Value>;
using ArrayPtr = std::shared_ptr<Array>;

// A code block: something that can be called with arguments. Made by the
// evaluator from "{|params| ...}" text; the text is kept for the error log.
class CodeBlock {
 public:
  virtual ~CodeBlock() = default;
  virtual Value call(Evaluator& ev, const Value* args, std::size_t count) const = 0;
  virtual std::string text() const = 0;
};
using BlockPtr = std::shared_ptr<const CodeBlock>;

// An opaque handle to something of a later layer (a browse, a printer job).
class ObjectHandle {
 public:
  virtual ~ObjectHandle() = default;
  virtual std::string className() const = 0;
};
using ObjectPtr = std::shared_ptr<ObjectHandle>;

// An object that expressions only see by its class (a font, a pen, the main
// window, the printer): nothing more of it is reachable from a formula.
class NamedObject final : public ObjectHandle {
 public:
  explicit NamedObject(std::string cls) : cls_(std::move(cls)) {}
  std::string className() const override { return cls_; }

 private:
  std::string cls_;
};

struct Number {
  double value = 0;
  int width = 0;     // display width; 0 = the default (10 integer places)
  int decimals = 0;  // display decimals
};

enum class ValueType { Nil, Character, Numeric, Date, Logical, Array, Block, Object };

class Value {
 public:
  Value() = default;
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(Number n) : v_(n) {}
  Value(Date d) : v_(d) {}
  Value(ArrayPtr a) : v_(std::move(a)) {}
  Value(BlockPtr b) : v_(std::move(b)) {}
  Value(ObjectPtr o) : v_(std::move(o)) {}
  // Logical; spelled out so that numbers and pointers never turn into it.
  static Value logical(bool b) { Value v; v.v_ = Logical{b}; return v; }
  static Value number(double d, int decimals = 0, int width = 0) { return Value(Number{d, width, decimals}); }
  static Value integer(long long n) { return Value(Number{static_cast<double>(n), 0, 0}); }
  // Arrays are made here so that freeing deeply nested ones never recurses.
  static Value array(Array items = {}) { return Value(makeArray(std::move(items))); }
  static ArrayPtr makeArray(Array items);

  ValueType type() const { return static_cast<ValueType>(v_.index()); }
  // "C", "N", "D", "L", "A", "B", "O", "U"
  char typeLetter() const;
  bool isNil() const { return type() == ValueType::Nil; }
  bool isChar() const { return type() == ValueType::Character; }
  bool isNum() const { return type() == ValueType::Numeric; }
  bool isDate() const { return type() == ValueType::Date; }
  bool isLogical() const { return type() == ValueType::Logical; }
  bool isArray() const { return type() == ValueType::Array; }
  bool isBlock() const { return type() == ValueType::Block; }
  bool isObject() const { return type() == ValueType::Object; }

  // Accessors: call only for the matching type.
  const std::string& str() const { return std::get<std::string>(v_); }
  std::string& str() { return std::get<std::string>(v_); }
  const Number& num() const { return std::get<Number>(v_); }
  double n() const { return std::get<Number>(v_).value; }
  Date date() const { return std::get<Date>(v_); }
  bool log() const { return std::get<Logical>(v_).b; }
  const ArrayPtr& arr() const { return std::get<ArrayPtr>(v_); }
  const BlockPtr& block() const { return std::get<BlockPtr>(v_); }
  const ObjectPtr& object() const { return std::get<ObjectPtr>(v_); }

  // Lenient readers for helpers and C++ callers: the fallback when the type
  // differs.
  std::string textOr(std::string_view fallback = {}) const;
  double numberOr(double fallback = 0) const;
  bool logicalOr(bool fallback = false) const;

 private:
  struct Logical {
    bool b;
  };
  std::variant<std::monostate, std::string, Number, Date, Logical, ArrayPtr, BlockPtr, ObjectPtr> v_;
};

// EMPTY(): blank text, 0, empty date, .F., empty array, NIL.
bool isEmptyValue(const Value& v);

// The value text of the error log: text as is, number without blanks, date in
// the date format, ".T."/".F.", "{|| ... }", "{ ... }", class name, "" for NIL.
std::string valueText(const Value& v, const DateFormat& format = {});
// Type letter, value text and (arrays) element count, for fault arguments and
// the call-stack listing of the error log.
FaultArg faultArgOf(const Value& v, const DateFormat& format = {});

}  // namespace wb
