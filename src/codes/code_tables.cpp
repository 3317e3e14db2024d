/*
 * Builds the six code-table definitions once, on first use, and hands them out by number. Each
 * definition's field list goes to the workspace when the table is created. Its editor rows decide
 * which fields the editor owns. codeIsSafeFileName guards codes that become file names.
 */
#include "codes/code_tables.h"

#include "shell/password.h"
#include "shell/permission.h"

namespace wb::codes {

namespace {

// Shared by Cartype, Product, Subcon and RepList; Company and Userlist spell out their own fields.
std::vector<dbf::FieldDef> plainFields() {
  return {{"CODE", 'C', 40, 0}, {"NAME", 'C', 120, 0}, {"REMARKS", 'C', 200, 0}};
}

std::vector<EditorRow> plainRows(Label name) {
  return {{25, name, "NAME"}, {40, {"MDIAL_REMARK", "Remark"}, "REMARKS"}};
}

// Push order must follow the numbers, because codeTable finds table n at index n - 1.
std::vector<CodeTableDef> makeTables() {
  std::vector<CodeTableDef> t;
  t.push_back({1, "Cartype", "cartype", {"MSUB1_CARTYPE", "Cartype Code"}, {"MPROC_CARTYPE", "Cartype"},
               {"MPROC_CARTYPE", "Cartype"}, plainFields(), plainRows({"MPROC_CARTYPE", "Cartype"}), 170, 60, true});
  // A label with an empty name is fixed text, and one with empty text shows no caption, as on the
  // ADDR2 and PLACE2 rows.
  t.push_back({2, "Company", "company", {"MSUB1_COMPANY", "Company Code"}, {"MPROC_COMPANY", "Company"},
               {"MPROC_COMPANY", "Company"},
               {{"CODE", 'C', 40, 0},
                {"NAME", 'C', 120, 0},
                {"ADDR1", 'C', 120, 0},
                {"ADDR2", 'C', 120, 0},
                {"PLACE1", 'C', 120, 0},
                {"PLACE2", 'C', 120, 0},
                {"REMARKS", 'C', 200, 0}},
               {{25, {"MPROC_COMPANY", "Company"}, "NAME"},
                {40, {"", "Address"}, "ADDR1"},
                {55, {"", ""}, "ADDR2"},
                {70, {"", "Delivery"}, "PLACE1"},
                {85, {"", ""}, "PLACE2"},
                {100, {"MDIAL_REMARK", "Remark"}, "REMARKS"}},
               290, 120, false});
  t.push_back({3, "Product", "Product", {"MSUB1_PRODUCT", "Product Code"}, {"MPROC_PRODUCT", "Product"},
               {"MPROC_PRODUCT", "Product"}, plainFields(), plainRows({"MPROC_PRODUCT", "Product"}), 170, 60, false});
  t.push_back({4, "Subcon", "Subcon", {"MSUB1_SUBCON", "Transport Code"}, {"MPROC_SUBCON", "Transport"},
               {"MPROC_SUBCON", "Transport"}, plainFields(), plainRows({"MPROC_SUBCON", "Transport"}), 170, 60, false});
  // Only the NAME row is listed, so ownedFields gives CODE and NAME, and the editor never writes
  // PASS_W, TRUSTEE or PASS_H.
  t.push_back({5, "Userlist", "Userlist", {"MSUB1_USER", "User Code"}, {"MPROC_USER", "Username"},
               {"MPROC_USER", "Username"},
               {{"CODE", 'C', 10, 0},
                {"NAME", 'C', 60, 0},
                {"PASS_W", 'C', kPasswordLength, 0},
                {"TRUSTEE", 'C', kPermissionPositions, 0},
                {"PASS_H", 'C', kPassHashWidth, 0}},
               {{25, {"MPROC_USER", "Username"}, "NAME"}}, 140, 45, false});
  t.push_back({6, "RepList", "RepList", {"MSUB1_REPORT", "Report Code"}, {"MPROC_REPORT", "Report"},
               {"MDIAL_FILE", "Filename"}, plainFields(), plainRows({"MPROC_REPORT", "Report"}), 170, 60, true});
  return t;
}

}  // namespace

// For example, Company yields CODE, NAME, ADDR1, ADDR2, PLACE1, PLACE2, REMARKS.
std::vector<std::string> CodeTableDef::ownedFields() const {
  std::vector<std::string> f{"CODE"};
  for (const EditorRow& r : editorRows) f.emplace_back(r.field);
  return f;
}

const std::vector<CodeTableDef>& codeTables() {
  // The static is built once, so pointers from codeTable stay valid until the program ends.
  static const std::vector<CodeTableDef> tables = makeTables();
  return tables;
}

// For example, 6 gives index 5 (RepList), while 0 or 7 gives nullptr.
const CodeTableDef* codeTable(int number) {
  if (number < 1 || number > kCodeTables) return nullptr;
  return &codeTables()[static_cast<std::size_t>(number - 1)];
}

bool createCodeTable(dbf::Workspace& ws, const std::string& folder, const CodeTableDef& def) {
  // The folder is joined without a separator, so it must already end with one.
  return ws.createTable(folder + def.table, def.fields);
}

bool codeIsSafeFileName(std::string_view code) {
  // Any "..", even inside "A..B", is refused.
  if (code.find("..") != std::string_view::npos) return false;
  for (unsigned char c : code) {
    // Bytes from 0x80 up pass, and an empty code returns true.
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}

}  // namespace wb::codes
