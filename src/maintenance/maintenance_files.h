#pragma once
// What the maintenance steps share inside src/maintenance: the code-table
// files copied whole, the open time-out, and a look at whether a file exists.
#include <unistd.h>

#include <array>
#include <string>

#include "data/dbf/paths.h"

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

}  // namespace wb::maint::detail
