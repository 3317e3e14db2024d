/*
 * Implements the Value helpers that need more than the header: making arrays with a non-recursive
 * deleter, type letters, the lenient readers, EMPTY() semantics and the value text of fault
 * arguments.
 */
#include "data/expr/value.h"

#include <cmath>

#include "data/expr/format.h"

namespace wb {

namespace {
// Frees arrays one after another: an array freed while another is being
// freed is queued, so a chain of arrays nested thousands deep costs no stack.
struct ArrayDeleter {
  void operator()(Array* a) const {
    // Deleting an array drops its elements, which can free inner arrays and call this deleter
    // again on the same thread. Those nested calls find draining set and only queue their array,
    // so the stack never holds more than one delete at a time.
    thread_local bool draining = false;
    thread_local std::vector<Array*> queue;
    if (draining) {
      queue.push_back(a);
      return;
    }
    draining = true;
    delete a;
    while (!queue.empty()) {
      Array* next = queue.back();
      queue.pop_back();
      delete next;
    }
    // Reset only after the queue is empty, so arrays freed by queued deletes are also drained in
    // this loop.
    draining = false;
  }
};
}  // namespace

ArrayPtr Value::makeArray(Array items) { return ArrayPtr(new Array(std::move(items)), ArrayDeleter{}); }

char Value::typeLetter() const {
  switch (type()) {
    case ValueType::Character: return 'C';
    case ValueType::Numeric: return 'N';
    case ValueType::Date: return 'D';
    case ValueType::Logical: return 'L';
    case ValueType::Array: return 'A';
    case ValueType::Block: return 'B';
    case ValueType::Object: return 'O';
    case ValueType::Nil: break;
  }
  // NIL falls out of the switch and is reported as 'U'.
  return 'U';
}

std::string Value::textOr(std::string_view fallback) const {
  return isChar() ? str() : std::string(fallback);
}

double Value::numberOr(double fallback) const { return isNum() ? n() : fallback; }

bool Value::logicalOr(bool fallback) const { return isLogical() ? log() : fallback; }

bool isEmptyValue(const Value& v) {
  switch (v.type()) {
    case ValueType::Character:
      // Text counts as empty when it holds only spaces, tabs, CR and LF, and "" counts too.
      return v.str().find_first_not_of(" \t\r\n") == std::string::npos;
    case ValueType::Numeric: return v.n() == 0;
    case ValueType::Date: return v.date().empty();
    case ValueType::Logical: return !v.log();
    case ValueType::Array: return v.arr()->empty();
    case ValueType::Nil: return true;
    default: return false;
  }
}

std::string valueText(const Value& v, const DateFormat& format) {
  switch (v.type()) {
    case ValueType::Character: return v.str();
    case ValueType::Numeric: {
      std::string s = strOf(v.num());
      // When strOf's text contains '*', the fixed text with the number's own decimals is used
      // instead.
      if (s.find('*') != std::string::npos) s = fixedText(v.n(), v.num().decimals);
      const auto first = s.find_first_not_of(' ');
      // Leading blanks are dropped, and an all-blank text gives "".
      return first == std::string::npos ? std::string() : s.substr(first);
    }
    case ValueType::Date: return dtoc(v.date(), format);
    case ValueType::Logical: return v.log() ? ".T." : ".F.";
    case ValueType::Block: return "{|| ... }";
    case ValueType::Array: return "{ ... }";
    // A null object handle gives "".
    case ValueType::Object: return v.object() ? v.object()->className() : std::string();
    case ValueType::Nil: break;
  }
  return {};
}

FaultArg faultArgOf(const Value& v, const DateFormat& format) {
  FaultArg a;
  a.type = v.typeLetter();
  a.text = valueText(v, format);
  // The element count is filled in only for arrays and is 0 otherwise.
  a.length = v.isArray() ? v.arr()->size() : 0;
  return a;
}

}  // namespace wb
