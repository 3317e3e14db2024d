#pragma once
// The user table Userlist of the table folder, read through the runtime's
// table access for the login.
#include "data/runtime.h"
#include "shell/login.h"

namespace wb {

class TableUserDirectory : public UserDirectory {
 public:
  explicit TableUserDirectory(Runtime& rt) : rt_(rt) {}

  // Opens Userlist shared from CDRV1 through OPEN (which builds a missing
  // index and shows its own message when the open fails), seeks the code,
  // reads the row and closes the table again.
  UserLookup find(std::string_view code) override;

 private:
  Runtime& rt_;
};

}  // namespace wb
