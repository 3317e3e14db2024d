/*
 * Reads a DBF table's field descriptors from its header bytes and checks them, and scans key
 * expression text for names the table lacks. The wide-text reading is tried first and the plain
 * one second; either is accepted if its widths plus one byte equal the record length. The key scan
 * skips quoted text, dotted words, numbers, function calls and aliased fields, and compares the
 * remaining names to field names without regard to case.
 */
#include "data/dbf/field_layout.h"

#include <strings.h>

#include <cstring>

namespace wb::dbf {

namespace {

// One reading of the descriptors; `wideText`: a text field's decimals byte is
// the high byte of its width.
int readOnce(std::string_view hdr, bool wideText, std::vector<Field>& fields) {
  fields.clear();
  // Offset 1 leaves room for the deleted mark, so the returned value is the whole record length
  // the descriptors imply.
  int offset = 1;
  // Descriptors are 32 bytes each after a 32-byte lead. The loop stops at a 0x0D byte or when
  // fewer than 32 bytes remain.
  for (std::size_t at = 32; at + 32 <= hdr.size() && hdr[at] != 0x0D; at += 32) {
    const char* d = hdr.data() + at;
    Field f;
    f.name.assign(d, strnlen(d, 11));
    f.type = d[11];
    if (f.type >= 'a' && f.type <= 'z') f.type = static_cast<char>(f.type - 32);
    const int len = static_cast<unsigned char>(d[16]);
    const int dec = static_cast<unsigned char>(d[17]);
    if (f.type == 'C' && wideText) {
      // A width byte of 44 with a decimals byte of 1 gives 44 + 256 = 300.
      f.width = len + 256 * dec;
      f.decimals = 0;
    } else {
      f.width = len;
      f.decimals = dec;
    }
    f.offset = offset;
    offset += f.width;
    fields.push_back(f);
  }
  return offset;
}

bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }

}  // namespace

std::string readFieldLayout(std::string_view hdr, int recLen, std::vector<Field>& fields) {
  // If both readings fail, the plain one ran last, so `fields` and the reported sum come from it.
  if (readOnce(hdr, true, fields) != recLen && readOnce(hdr, false, fields) != recLen) {
    if (fields.empty()) return "no fields";
    int sum = 1;
    for (const Field& f : fields) sum += f.width;
    return "the field widths add up to " + std::to_string(sum) + " bytes, the record length is " +
           std::to_string(recLen);
  }
  if (fields.empty()) return "no fields";
  for (const Field& f : fields) {
    if (f.name.empty()) return "a field without a name";
    if (f.width <= 0) return "field " + f.name + " has width 0";
    // N width 5 with 5 decimals is refused, while 0 decimals always passes.
    if ((f.type == 'N' || f.type == 'F') && f.decimals > 0 && f.decimals >= f.width)
      return "field " + f.name + " has " + std::to_string(f.decimals) + " decimals in a width of " +
             std::to_string(f.width);
  }
  return "";
}

std::string unknownKeyField(std::string_view text, const std::vector<Field>& fields) {
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"' || c == '\'') {  // a text constant
      const auto end = text.find(c, i + 1);
      // An unclosed quote ends the scan as if the rest were constant text.
      if (end == std::string_view::npos) return "";
      i = end + 1;
      continue;
    }
    if (c == '.' && i + 1 < text.size() && isNameStart(text[i + 1])) {  // .T., .AND. and the like
      const auto end = text.find('.', i + 1);
      i = end == std::string_view::npos ? text.size() : end + 1;
      continue;
    }
    if (c >= '0' && c <= '9') {
      while (i < text.size() && (isNameChar(text[i]) || text[i] == '.')) ++i;
      continue;
    }
    if (!isNameStart(c)) {
      ++i;
      continue;
    }
    const std::size_t b = i;
    while (i < text.size() && isNameChar(text[i])) ++i;
    const std::string name(text.substr(b, i - b));
    std::size_t j = i;
    while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
    if (j < text.size() && text[j] == '(') continue;  // a function
    // After the arrow, the following blanks and name characters are skipped, so that name is not
    // checked.
    if (j + 1 < text.size() && text[j] == '-' && text[j + 1] == '>') {  // an alias: its field is another table's
      i = j + 2;
      while (i < text.size() && (text[i] == ' ' || isNameChar(text[i]))) ++i;
      continue;
    }
    bool known = false;
    for (const Field& f : fields)
      if (strcasecmp(f.name.c_str(), name.c_str()) == 0) known = true;
    if (!known) return name;
  }
  return "";
}

}  // namespace wb::dbf
