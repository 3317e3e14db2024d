/*
 * Finds a user by code in the Userlist table: opens it, seeks the code, copies the row's fields
 * into the result and closes the table again.
 */
#include "shell/user_table.h"

namespace wb {

UserLookup TableUserDirectory::find(std::string_view code) {
  const std::string folder = rt_.tableFolder();
  UserLookup result;
  if (!rt_.access().OPEN(folder, "Userlist", "code", false, "Userlist", "Userlist", "Userlist")) {
    result.status = LookupStatus::OpenFailed;
    return result;
  }
  dbf::Area& a = rt_.tables().current();
  // A field the table lacks reads as empty text.
  auto field = [&a](const char* name) {
    const int i = a.fieldIndex(name);
    return i < 0 ? std::string() : a.getChar(i);
  };
  result.needsUpgrade = a.fieldIndex("PASS_H") < 0;
  if (a.seekBytes(code)) {
    result.status = LookupStatus::Found;
    result.row = UserRow{field("CODE"), field("NAME"), field("PASS_W"), field("PASS_H"), field("TRUSTEE")};
  }
  rt_.tables().close();
  return result;
}

}  // namespace wb
