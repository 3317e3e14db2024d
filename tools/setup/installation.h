#pragma once
// Creating a new installation folder, or bringing an existing one up to
// date: the settings file with every key, the folders it names, every table
// the program opens (code tables, users, the ticket counter, ticket header
// and lines) with their indexes, the library pictures, a first administrator
// with full permissions, and the starting templates: ticket layouts
// TICKET.txt and PRINT.txt, the serial ticket Ticket.Bar and the daily
// report DAILY.txt with its RepList row.
//
// The installation is shared by the stations' users through one group:
// everything made here belongs to that group, folders with mode 2770 (new
// files in them take the group) and files with mode 0660; nobody else can
// read it.
#include <string>
#include <vector>

namespace wb::setup {

struct InstallOptions {
  std::string folder;         // created when missing
  std::string adminCode = "ADMIN";
  std::string adminName = "Administrator";
  std::string password;       // as typed; checked by checkPassword
  std::string company;        // Main/Name, the window title; empty: left as it is
  std::string group;          // owner group of what is made; empty: this user's group
  std::string resetCode;      // a user whose password becomes `password`
  bool demo = false;          // fill the code tables made now with a few rows to try
};

// Why the administrator's code or password cannot be used; "" when they can.
std::string checkAdmin(const std::string& code, const std::string& password);
// Why a password cannot be used; "" when it can.
std::string checkPassword(const std::string& password);

struct InstallReport {
  bool ok = false;
  std::vector<std::string> lines;  // what was made, kept or went wrong
};

// Whether the run needs a password: a user table is made now (no Userlist in
// the table folder yet), or a user's password is to be reset.
bool needsPassword(const InstallOptions& options);

// Never overwrites: a table, picture or template already in the folder is
// kept as it is; the administrator, the report row and the demo rows are
// written only into tables made now. A table made by an older program gets
// the fields it lacks, with every row and value kept (the table must not be
// open at any station meanwhile). With resetCode set, that user's password
// is set.
InstallReport createInstallation(const InstallOptions& options);

}  // namespace wb::setup
