#pragma once
// Creating a new installation folder: the settings file with every key, the
// folders it names, every table the program opens (code tables, users, the
// ticket counter, ticket header and lines) with their indexes, the library
// pictures and a first administrator with full permissions.
#include <string>
#include <vector>

namespace wb::setup {

struct InstallOptions {
  std::string folder;         // created when missing
  std::string adminCode = "ADMIN";
  std::string adminName = "Administrator";
  std::string password;       // as typed; checked by checkAdmin
};

// Why the administrator's code or password cannot be used; "" when they can.
std::string checkAdmin(const std::string& code, const std::string& password);

struct InstallReport {
  bool ok = false;
  std::vector<std::string> lines;  // what was made, kept or went wrong
};

// Never overwrites: a table or picture already in the folder is kept as it
// is, and the administrator is written only into a user table made now.
InstallReport createInstallation(const InstallOptions& options);

}  // namespace wb::setup
