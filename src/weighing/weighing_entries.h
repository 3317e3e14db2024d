#pragma once
// Putting the weighing screen together for the program: the code-table
// picker, the weight dialog and the Qt dialogs behind the screen's
// interfaces, and the "TRPROC" entry of the menu and the tool bar.
#include <memory>

#include "codes/codes.h"
#include "kit/serial_port.h"
#include "kit/services.h"
#include "shell/entry_registry.h"
#include "weighing/weighing_screen.h"

namespace wb::weighing {

// The picker of the code tables in look-up mode.
class CodesPicker final : public CodePicker {
 public:
  explicit CodesPicker(codes::Codes& codes) : codes_(codes) {}
  bool pick(int table, const std::string& value, const std::string& variable,
            const std::function<void()>& redraw) override;

 private:
  codes::Codes& codes_;
};

// The weight dialog over the indicator port, with the Comm settings and the
// weight picture as they stand when the dialog opens.
class DialogWeightReader final : public WeightReader {
 public:
  DialogWeightReader(Runtime& rt, SerialPort& port) : rt_(rt), port_(port) {}
  void READW(int n, indicator::WeightReceiver& receiver) override;

 private:
  Runtime& rt_;
  SerialPort& port_;
};

struct WeighingEntryServices {
  codes::Codes& codes;
  kit::Clock& clock;
  SerialPort& indicatorPort;
  TicketOutput* output = nullptr;  // the ticket subsystem's print and serial output
};

// Registers "TRPROC" (arguments: caller, level) and the screen's expression
// functions. The services must outlive the registry's use.
void registerWeighingEntries(EntryRegistry& registry, Runtime& rt, WeighingEntryServices services);

}  // namespace wb::weighing
