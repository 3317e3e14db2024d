#pragma once
// A code-table editor's state and rules, without widgets: one edit value per
// field it owns, loaded at full field width from the current row (blank in
// add mode), the checks of its entries, and the write. Save runs every
// entry's check, so a row is never stored with a field whose check fails,
// then writes the row; a write that fails is told once and the dialog stays
// open with what was typed, so the operator can save again once the cause
// is cured (or cancel). Only the fields the editor owns are written, on
// the row as it stands under the lock, so a save keeps what another dialog
// or station stored in the other fields.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "codes/codes.h"

namespace wb::codes {

class EditorController {
 public:
  // Remembers the current row; in add mode moves past the last row.
  EditorController(Codes& codes, const CodeTableDef& def, BrowseTarget* browse, bool add);

  const CodeTableDef& table() const { return def_; }
  bool addMode() const { return add_; }
  std::string title() const;

  // Edit values by field name, padded to the field's width.
  std::string value(const std::string& field) const;
  void setValue(const std::string& field, const std::string& text);
  int width(const std::string& field) const;
  const std::string& oldCode() const { return oldCode_; }

  // The check of the entry of a field: the code (not empty, not held by
  // another row, usable as a file name where codes name files), the name
  // (not empty); the other entries have none.
  bool check(const std::string& field);

  // Save: runs every entry's check in focus order, then writes the row.
  // Returns the field whose check failed (the view puts the focus there),
  // the first field when the write failed (told once; the values stay), or
  // nothing when the dialog may close: the row is stored, or it was marked
  // deleted meanwhile and takes no edit (told).
  std::optional<std::string> save();
  void cancel() { saved_ = false; }
  bool saved() const { return saved_; }

  // The user editor's Password and Permission buttons: editing an existing
  // user by a user whose level for the user table is 6 or more.
  bool credentialButtons() const;
  void password();
  void permissions();

  // After the dialog has closed: places the browse on a stored new row, else
  // goes back to the remembered row; then redraws the browse.
  void finish();

 private:
  enum class Write { Stored, Refused, Failed };
  Write write();
  dbf::Area* area();

  Codes& codes_;
  const CodeTableDef& def_;
  BrowseTarget* browse_;
  bool add_;
  std::string alias_;
  long remembered_ = 0;
  long appended_ = 0;  // the row an attempt of this add appended
  std::string oldCode_;
  std::map<std::string, std::string> values_;
  std::map<std::string, int> widths_;
  bool saved_ = false;
};

}  // namespace wb::codes
