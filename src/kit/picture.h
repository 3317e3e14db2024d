#pragma once
// Entry pictures and the edit buffer behind every entry field.
//
// A picture is "@" functions followed, after a blank, by an optional
// template ("@!", "@!S30", "@9"), or a template alone ("99/99/9999",
// "99:99:99", "!!", "99999"). The edit buffer applies a picture to typed
// text and keeps the value as bytes. It knows nothing of widgets: the Qt
// entry forwards keys to it and shows its display text.
//
// Guarantees:
// - "!" upper-cases ASCII letters only; Thai and other bytes pass untouched.
// - A free-text entry never holds more than its width in bytes, and a typed
//   character that would not fit whole is refused, so a Thai character is
//   never split.
// - A template entry has exactly the template's length; literal positions
//   keep their literal; template positions take single-byte characters only.
// - A number entry holds only what its picture allows: digits, at most the
//   template's digits before and after the point (no point when the template
//   has no decimals), and a leading minus only when the picture shows a sign
//   ('#' in the template, or the functions "(" or "X"). Its text is always a
//   plain number (no thousands commas), so what it shows is what it stores.
#include <cstddef>
#include <string>
#include <string_view>

namespace wb::kit {

// The digits a number entry takes (-1: any number of them) and whether it
// takes a sign.
struct NumberLimits {
  int integers = -1;
  int decimals = -1;
  bool sign = true;
  // The narrower of two limits: what both allow.
  NumberLimits narrowedBy(const NumberLimits& other) const;
};

class Picture {
 public:
  Picture() = default;
  static Picture parse(std::string_view text);

  bool upper() const { return upper_; }            // "!" function
  bool digitsOnly() const { return digits_; }      // "9" function: a number
  int scrollWidth() const { return scroll_; }      // "S<n>" function, 0 if none
  const std::string& mask() const { return mask_; }  // template, may be empty
  bool hasMask() const { return !mask_.empty(); }
  bool hasFunction(char f) const;  // an "@" function letter, as written upper case
  // What a number entry with this picture takes.
  NumberLimits numberLimits() const;

  // True when template position i takes typed input (not a literal).
  bool editableAt(std::size_t i) const;
  // Whether template position i accepts byte c; on success c is replaced by
  // the byte to store (upper-cased where the picture asks for it).
  bool accept(std::size_t i, char& c) const;

 private:
  bool upper_ = false;
  bool digits_ = false;
  int scroll_ = 0;
  std::string functions_;
  std::string mask_;
};

// The entry picture of a date written in a date format's pattern: every
// day, month and year letter becomes "9" ("dd/mm/yyyy" gives "99/99/9999").
std::string datePicture(std::string_view pattern);

enum class ValueKind { Text, Number };


class EditBuffer {
 public:
  // width: the entry's length in bytes for free text (0: unlimited); the
  // value is padded with blanks to it, as a fixed-width field is. Template
  // entries take the template's length instead.
  explicit EditBuffer(Picture picture = {}, std::size_t width = 0, ValueKind kind = ValueKind::Text);

  void setValue(std::string_view value);
  std::string value() const;    // what the entry hands back to its variable
  std::string display() const;  // what the entry shows while edited
  const Picture& picture() const { return picture_; }
  std::size_t width() const { return width_; }
  bool masked() const { return picture_.hasMask() && kind_ == ValueKind::Text; }

  // ---- number entries ----
  // Narrows what the entry takes (to what the table field behind it holds).
  void limitNumber(const NumberLimits& limits) { limits_ = limits_.narrowedBy(limits); }
  const NumberLimits& numberLimits() const { return limits_; }
  // The number the text stands for (0 for an empty text).
  double number() const;
  // Shows a number for editing: plain digits with the picture's decimals, or
  // more when the number has them, so leaving the entry untouched keeps it.
  void setNumber(double value);

  std::size_t cursor() const { return cursor_; }  // byte offset in display()
  void setCursor(std::size_t bytePos);

  // Types UTF-8 text at the cursor; characters the picture or the length
  // refuses are dropped. Returns false when anything was refused.
  bool type(std::string_view utf8);
  void backspace();
  void deleteForward();
  void removeRange(std::size_t from, std::size_t to);  // byte offsets in display()
  void left();
  void right();
  void home();
  void end();
  void clear();

 private:
  bool typeMasked(char c);
  bool typeFree(std::string_view ch);
  std::size_t nextEditable(std::size_t from) const;  // first editable >= from, or size
  std::size_t prevEditable(std::size_t before) const;  // last editable < before, or npos
  bool numberAllows(std::string_view ch);

  Picture picture_;
  std::size_t width_ = 0;
  ValueKind kind_ = ValueKind::Text;
  std::string text_;  // free text content, or the template-length cells
  std::size_t cursor_ = 0;
  NumberLimits limits_;
  // A point was typed where the picture has no decimals: the digits that
  // follow it are refused too, until the cursor moves or text is removed, so
  // "1000.6" becomes 1000 and not 10006.
  bool pointRefused_ = false;
};

}  // namespace wb::kit
