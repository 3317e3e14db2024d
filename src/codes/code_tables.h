#pragma once
// The six code tables by number: 1 Cartype, 2 Company, 3 Product, 4 Subcon,
// 5 Userlist, 6 RepList. The number fixes the file name, the captions, the
// fields the editor owns and the permission position (2 + number). The
// structures are kept here as data, so the set-up tool and the tests create
// the same tables the screens expect.
#include <string>
#include <string_view>
#include <vector>

#include "data/dbf/workspace.h"

namespace wb::codes {

struct Label {
  const char* name;         // label variable, "" for a fixed text
  const char* englishText;  // the English default, or the fixed text
};

struct EditorRow {
  double row;       // in control units
  Label caption;    // caption.englishText "" for none
  const char* field;
};

struct CodeTableDef {
  int number;
  const char* table;      // file and alias, as the tables are supplied
  const char* openName;   // as the picker opens it (file names ignore case)
  Label caption;          // picker title, code column header, editor title
  Label nameLabel;        // editor caption of the name
  Label pickerNameHeader; // the picker's name column header
  std::vector<dbf::FieldDef> fields;
  std::vector<EditorRow> editorRows;  // after the code row, in focus order
  int dialogHeight;                   // editor, in dialog pixels
  double buttonRow;                   // editor, in control units
  bool codeIsFileName;                // codes name template files
  int permissionPosition() const { return 2 + number; }
  // Fields the editor writes: CODE and those of its rows.
  std::vector<std::string> ownedFields() const;
};

inline constexpr int kCodeTables = 6;

// nullptr for a number outside 1..6.
const CodeTableDef* codeTable(int number);
const std::vector<CodeTableDef>& codeTables();

// Creates the table file (not its index) in folder; false when the engine refuses.
bool createCodeTable(dbf::Workspace& ws, const std::string& folder, const CodeTableDef& def);

// Whether a code may become part of a file name: no "/", "\", "..", ":" nor
// control bytes.
bool codeIsSafeFileName(std::string_view code);

}  // namespace wb::codes
