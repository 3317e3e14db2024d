#pragma once
// The field layout of a DBF table: the descriptors read from its header and
// the checks that tell a sound layout from damage.
//
// Guarantees:
// - A layout is accepted only when every field has a name and a width above
//   zero, a number's decimals leave room for its point, and the widths add up
//   to the record length (read with the wide-text rule, where a text field's
//   decimals byte is the high byte of its width, and else without it, for
//   tables of other programs). Anything else is damage, with the reason.
// - A key expression is checked against the layout: a name it uses as a
//   field (not a function, not in quotes) that the table lacks is reported,
//   so that a key never reads blanks from a field that is not there.
#include <string>
#include <string_view>
#include <vector>

namespace wb::dbf {

struct FieldDef {
  std::string name;  // up to 10 bytes
  char type = 'C';   // C, N, D, L (other types of foreign tables read as raw bytes)
  int width = 10;
  int decimals = 0;
};

struct Field : FieldDef {
  int offset = 0;  // byte offset in the record (after the deleted mark)
};

// Reads the descriptors of header bytes `hdr` (the whole header) into
// `fields`; "" when the layout is sound, else why it is damage.
std::string readFieldLayout(std::string_view hdr, int recLen, std::vector<Field>& fields);

// The first name that `keyText` uses as a field and `fields` lacks (compared
// without regard to case), or "" when every one is there.
std::string unknownKeyField(std::string_view keyText, const std::vector<Field>& fields);

}  // namespace wb::dbf
