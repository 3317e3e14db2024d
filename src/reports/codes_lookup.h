#pragma once
// The range dialogs' code entries checked through the code-table picker in
// look-up mode: the picker writes the chosen code into the entry's variable.
#include <string>

#include "codes/codes.h"
#include "data/runtime.h"
#include "reports/report_dialogs.h"

namespace wb::reports {

class CodesLookup final : public CodeLookup {
 public:
  CodesLookup(Runtime& rt, codes::Codes& codes) : rt_(rt), codes_(codes) {}

  bool lookup(int table, std::string& value, const std::string& variable, const std::string& returnAlias) override {
    codes::PopcodeRequest r;
    r.mode = codes::kLookup;
    r.table = table;
    r.value = value;
    r.variable = variable;
    r.returnAlias = returnAlias;
    std::optional<bool> taken = codes_.POPCODE(r);
    if (!variable.empty()) value = rt_.vars().text(variable, value);
    return taken.value_or(true);
  }

 private:
  Runtime& rt_;
  codes::Codes& codes_;
};

}  // namespace wb::reports
