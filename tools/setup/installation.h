#pragma once
// Creating a new installation folder: the settings file with every key, the
// folders it names, every table the program opens (code tables, users, the
// ticket counter, ticket header and lines) with their indexes, the library
// pictures, a first administrator with full permissions, and the starting
// templates: ticket layouts TICKET.txt and PRINT.txt, the serial ticket
// Ticket.Bar and the daily report DAILY.txt with its RepList row.
#include <string>
#include <vector>

namespace wb::setup {

struct InstallOptions {
  std::string folder;         // created when missing
  std::string adminCode = "ADMIN";
  std::string adminName = "Administrator";
  std::string password;       // as typed; checked by checkAdmin
  bool demo = false;          // fill the code tables made now with a few rows to try
};

// Why the administrator's code or password cannot be used; "" when they can.
std::string checkAdmin(const std::string& code, const std::string& password);

struct InstallReport {
  bool ok = false;
  std::vector<std::string> lines;  // what was made, kept or went wrong
};

// Never overwrites: a table, picture or template already in the folder is
// kept as it is; the administrator, the report row and the demo rows are
// written only into tables made now.
InstallReport createInstallation(const InstallOptions& options);

}  // namespace wb::setup
