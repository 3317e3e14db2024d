/*
 * Puts the settings dialog, font selection and the date and clock dialogs behind the program's
 * entries and expression functions. QtSettingsDialogs owns one Qt view of each kind and hands out
 * a SettingsDialogServices of references to them, its clock and a font-rebuilding callback.
 * registerSettingsEntries copies that bundle into every entry it adds, so the dialogs and the
 * runtime must stay alive as long as the entries can run.
 */
#include "shell/settings_entries.h"

#include <QApplication>
#include <cmath>

#include "data/runtime.h"
#include "shell/date_dialog_qt.h"
#include "shell/memvars_sink.h"
#include "shell/settings.h"
#include "shell/settings_dialog_qt.h"
#include "shell/startup.h"

namespace wb {

struct QtSettingsDialogs::Parts {
  explicit Parts(QWidget* parent) : settings(parent), fonts(parent), picker(parent), dateTime(parent) {}
  QtSettingsView settings;
  QtFontChooser fonts;
  QtDatePicker picker;
  QtDateTimeView dateTime;
};

QtSettingsDialogs::QtSettingsDialogs(kit::Clock& clock, QWidget* parent)
    : parts_(std::make_unique<Parts>(parent)), clock_(clock) {}
// Defined here, where Parts is complete: a std::unique_ptr to a type that is only declared in the
// header cannot be destroyed there.
QtSettingsDialogs::~QtSettingsDialogs() = default;

SettingsDialogServices QtSettingsDialogs::services() {
  return SettingsDialogServices{parts_->settings, parts_->fonts, parts_->picker, parts_->dateTime, clock_,
                                [](VarSink& vars) { makeFontObjects(vars); }};
}

void registerSettingsEntries(EntryRegistry& entries, Runtime& rt, const SettingsDialogServices& s) {
  Runtime* r = &rt;
  // Copying keeps s out of the lambdas, so s may be a temporary. The copy holds the same
  // references, and makeFonts is copied with it.
  SettingsDialogServices svc = s;  // holds references to the caller's services
  auto dtset = [r, svc] { DTSET(svc.clock, svc.datePicker, r->messages(), r->labels()); };
  auto dtset2 = [r, svc] { DTSET2(svc.clock, r->labels(), svc.dateTimeView); };

  entries.add("VARSET", [r, svc](const EntryArgs&) {
    MemVarsSink vars(r->vars());
    VARSET(*r, vars, svc.settingsView);
  });
  entries.add("FONTSEL", [r, svc](const EntryArgs& args) {
    if (args.empty()) return;
    const double* slot = std::get_if<double>(&args[0]);
    // A non-finite slot is dropped before the cast to int, which is undefined for NaN or infinity.
    // A finite slot is truncated, so 3.7 opens slot 3.
    if (!slot || !std::isfinite(*slot)) return;
    MemVarsSink vars(r->vars());
    if (!FONTSEL(static_cast<int>(*slot), vars, svc.fonts, [&vars, &svc] {
          if (svc.makeFonts) svc.makeFonts(vars);
        }))
      r->messages().info(settingsNotWrittenText(r->vars().text("VARFILE"), r->labels()), r->labels().label("MSUB1_FONT0", "System Font"));
    // The font just chosen reaches the open windows and every dialog from now
    // on, not only those that make the system font anew.
    if (svc.makeFonts) svc.makeFonts(vars);
  });
  entries.add("DTSET", [dtset](const EntryArgs&) { dtset(); });
  entries.add("DTSET2", [dtset2](const EntryArgs&) { dtset2(); });

  rt.functions().add("DTSET", [dtset](Evaluator&, Args) {
    dtset();
    return Value();
  });
  rt.functions().add("DTSET2", [dtset2](Evaluator&, Args) {
    dtset2();
    return Value();
  });
}

}  // namespace wb
