/*
 * Reads each position's level from the CTRUSTEE text: position n uses the nth character if it is a
 * digit, and 0 otherwise. With "16", position 2 is level 6 and position 3 is level 0. AUTHCHK
 * tells the user when a level is too low.
 */
#include "shell/permission.h"

namespace wb {

int permissionLevel(std::string_view trustee, int position) {
  if (position < 1 || static_cast<std::size_t>(position) > trustee.size()) return 0;
  const char c = trustee[static_cast<std::size_t>(position - 1)];
  return (c >= '0' && c <= '9') ? c - '0' : 0;
}

int PermissionCheck::level(int position) const {
  return permissionLevel(vars_.text("CTRUSTEE").value_or(""), position);
}

bool PermissionCheck::AUTHCHK(int position, int minimum) const {
  if (minimum <= level(position)) return true;
  messages_.info(labels_.label("MDIAL_NOAUTH", "You Have Not Permission In This Section!"), "PERMISSION");
  return false;
}

}  // namespace wb
