#pragma once
// Puts the settings dialog, font selection and the date and clock setting
// into the program: the menu entries "VARSET" and "FONTSEL" (slot), the
// entries "DTSET" and "DTSET2", and the expression functions DTSET() and
// DTSET2(), which no screen calls but formulas may.
#include <functional>
#include <memory>

#include "kit/services.h"
#include "shell/date_dialog.h"
#include "shell/entry_registry.h"
#include "shell/font_dialog.h"
#include "shell/settings_dialog.h"

class QWidget;

namespace wb {

class Runtime;

struct SettingsDialogServices {
  SettingsView& settingsView;
  FontChooser& fonts;
  DatePicker& datePicker;
  DateTimeView& dateTimeView;
  kit::Clock& clock;
  // Makes the font objects OFONT0 to OFONT6 and the system font anew from
  // the settings (font selection does this before it asks for a font).
  std::function<void(VarSink&)> makeFonts;
};

// The Qt dialogs and choosers behind SettingsDialogServices.
class QtSettingsDialogs {
 public:
  explicit QtSettingsDialogs(kit::Clock& clock, QWidget* parent = nullptr);
  ~QtSettingsDialogs();
  SettingsDialogServices services();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
  kit::Clock& clock_;
};

// The services must outlive the registry and the runtime's functions.
void registerSettingsEntries(EntryRegistry& entries, Runtime& rt, const SettingsDialogServices& services);

}  // namespace wb
