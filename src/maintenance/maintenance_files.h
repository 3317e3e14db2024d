#pragma once
// What the maintenance steps share inside src/maintenance: the code-table
// files copied whole, the open time-out, a look at whether a file exists, and
// the check that a walk through a whole table reached its end.
#include <unistd.h>

#include <array>
#include <optional>
#include <string>

#include "data/dbf/paths.h"
#include "data/dbf/workspace.h"

namespace wb::maint::detail {

// Seconds an open of data maintenance is retried while another station holds the table.
constexpr double kMaintenanceWait = 5;

// The six code-table files that the table backup and restore copy whole.
struct CodeFile {
  const char* label;
  const char* english;
  const char* file;
  const char* base;
};
constexpr std::array<CodeFile, 6> kCodeFiles{{
    {"MSUB1_CARTYPE", "Cartype Code", "cartype.dbf", "cartype"},
    {"MSUB1_COMPANY", "Company Code", "company.dbf", "company"},
    {"MSUB1_PRODUCT", "Product Code", "product.dbf", "product"},
    {"MSUB1_SUBCON", "Transport Code", "subcon.dbf", "subcon"},
    {"MSUB1_USER", "User Code", "Userlist.dbf", "Userlist"},
    {"MSUB1_REPORT", "Report Code", "replist.dbf", "replist"},
}};

// Whether a stored path names an existing file (letter case ignored).
inline bool fileExists(const std::string& stored) { return ::access(resolvePath(stored).c_str(), F_OK) == 0; }

// A walk in record order (goTop, skip) ends at a record that cannot be read
// as it ends at the end of the table. A step that walks a whole table takes
// the count before it begins and notes the last record it met; a walk that
// stopped short of the count raises a read fault naming the table (seen by
// the step's fault watch and shown once) and gives false.
inline bool walkedToEnd(dbf::Workspace& ws, const dbf::Area& a, long lastMet, long records, const char* operation) {
  if (lastMet >= records) return true;
  ws.raise(FaultRecord{gencode::Read, 0, 2, "DBFNTX", 0,
                       "Read error: record " + std::to_string(lastMet + 1) + " of " + std::to_string(records) +
                           " could not be read",
                       a.path(), operation, std::nullopt, false, true});
  return false;
}

}  // namespace wb::maint::detail
