/*
 * Builds the maintenance dialogs from the runtime's labels and memory variables and runs each one
 * modally for the maintenance service. The index dialog binds seven check boxes to LTRUS1..LTRUS7
 * and shows a status line that the rebuild updates through the hooks. It runs the OK callback
 * before it closes. The range dialog lays out its date and set-name entries by use, and copies
 * them into the caller's RangeForm only after every entry passes its check. QtMaintenanceDialogs
 * creates each dialog on the stack for a single run.
 */
#include "maintenance/maintenance_dialogs.h"

#include <QApplication>

#include "data/runtime.h"

namespace wb::maint {

namespace {
// Converts by byte count, so the whole string is taken even past a null byte.
QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
const kit::DialogGeometry kGeometry;

struct BoxCaption {
  const char* label;
  const char* english;
};
// Order matters: entry i drives variable LTRUS(i+1), so the first caption belongs to LTRUS1.
constexpr std::array<BoxCaption, 7> kBoxes{{
    {"MSUB1_WEIGHT", "Weighing Data"},
    {"MSUB1_CARTYPE", "Cartype Code"},
    {"MSUB1_COMPANY", "Company Code"},
    {"MSUB1_PRODUCT", "Product Code"},
    {"MSUB1_SUBCON", "Transport Code"},
    {"MSUB1_USER", "User Code"},
    {"MSUB1_REPORT", "Report Code"},
}};
}  // namespace

std::string datePicture(const DateFormat& format) { return kit::datePicture(format.pattern); }

// ---------------------------------------------------------------- index

IndexDialog::IndexDialog(Runtime& rt, IndexDialogHooks& hooks, std::function<void()> ok, QWidget* parent)
    : kit::FormDialog(rt.labels().label("MSUB1_INDEX", "Maintenance"), kGeometry.size(240, 320), kGeometry, parent) {
  const LabelSource& labels = rt.labels();
  MemVars& vars = rt.vars();
  for (int i = 0; i < 7; ++i) {
    const std::string var = "LTRUS" + std::to_string(i + 1);
    auto* box = new QCheckBox(qs(labels.label(kBoxes[static_cast<std::size_t>(i)].label,
                                              kBoxes[static_cast<std::size_t>(i)].english)));
    // A variable not yet set shows as checked.
    box->setChecked(vars.logical(var, true));
    // Each toggle is written to the variable at once, so Cancel does not undo it; vars is captured
    // by reference and must outlive the dialog.
    QObject::connect(box, &QCheckBox::toggled, box, [&vars, var](bool on) { vars.setLogical(var, on); });
    // Rows step by 15: box 1 at 5 and box 7 at 95, which leaves 115 free for the status line and
    // 140 for the buttons.
    addOther(var, box, 5 + 15 * i, 20, 100, 12);
    boxes_[static_cast<std::size_t>(i)] = box;
  }
  // Starts with CSAY, or with the dialog title when CSAY is unset.
  status_ = addText(vars.text("CSAY", labels.label("MSUB1_INDEX", "Maintenance")), 115, 20, 80, 12);
  status_->setAlignment(Qt::AlignCenter);
  status_->setAutoFillBackground(true);
  status_->setStyleSheet("QLabel { color: rgb(255,255,255); background-color: rgb(0,0,255); }");
  // The hook captures this; indexDialog clears it after the run so that no later call reaches a
  // destroyed dialog.
  hooks.onStatus = [this](const std::string& text) {
    status_->setText(qs(text));
    // Paints at once rather than waiting for the event loop, which the OK callback holds while it
    // runs.
    status_->repaint();
  };
  // An empty callback is skipped; either way the dialog ends Accepted once it returns.
  ok_ = addButton("ok", labels.label("MBUTT_OK", "OK"), 140, 20, 30, 12, [this, ok = std::move(ok)] {
    if (ok) ok();
    end(kit::FormResult::Accepted);
  });
  cancel_ = addButton("cancel", labels.label("MBUTT_CANCEL", "Cancel"), 140, 70, 30, 12,
                      [this] { end(kit::FormResult::Cancelled); }, kit::ButtonRole::Cancel);
}

// ---------------------------------------------------------------- range

RangeDialog::RangeDialog(Use use, RangeForm& form, const LabelSource& labels, const DateFormat& dates, QWidget* parent)
    : kit::FormDialog(use == Use::Backup   ? labels.label("MSUB2_PROCBACK", "Weight BackUp")
                      : use == Use::Delete ? labels.label("MSUB2_PROCDEL", "Delete Weight Data")
                                           : labels.label("MSUB1_RESTORE", "Restore Section"),
                      use == Use::Backup ? kGeometry.size(240, 170)
                      : use == Use::Delete ? kGeometry.size(240, 140)
                                           : kGeometry.size(240, 110),
                      kGeometry, parent),
      form_(form),
      dates_(dates) {
  // One picture serves both date entries.
  const kit::Picture datePic = kit::Picture::parse(datePicture(dates));
  // Restore has no dates, so its file name sits on row 10; otherwise it goes below the dates at
  // 40.
  double row = 10;
  if (use != Use::Restore) {
    addText(labels.label("MDIAL_BEG", "Begin"), 10, 10, 60, 13);
    begin_ = addEntry("begin", 10, 50, 60, 13, kit::EditBuffer(datePic), [this] { return dateEntryOk(begin_); });
    begin_->setValue(dtoc(form.begin, dates_));
    addText(labels.label("MDIAL_END", "End"), 25, 10, 60, 13);
    end_ = addEntry("end", 25, 50, 60, 13, kit::EditBuffer(datePic), [this] { return dateEntryOk(end_); });
    end_->setValue(dtoc(form.end, dates_));
    row = 40;
  }
  if (use != Use::Delete) {
    addText(labels.label("MDIAL_FILE", "Filename"), row, 10, 60, 13);
    // Set names are limited to 8 characters.
    name_ = addEntry("name", row, 50, 60, 13, kit::EditBuffer(kit::Picture::parse("@!"), 8),
                     [this] { return RangeForm::setNameOk(name_->value()); });
    name_->setValue(form.setName);
  }
  // Button rows follow the dialog heights: 60 in 170 for backup, 45 in 140 for delete, 30 in 110
  // for restore.
  const double buttons = use == Use::Backup ? 60 : use == Use::Delete ? 45 : 30;
  ok_ = addButton("ok", labels.label("MBUTT_OK", "OK"), buttons, 20, 35, 14, [this] {
    if (acceptEntries()) end(kit::FormResult::Accepted);
  });
  cancel_ = addButton("cancel", labels.label("MBUTT_CANCEL", "Cancel"), buttons, 70, 35, 14,
                      [this] { end(kit::FormResult::Cancelled); }, kit::ButtonRole::Cancel);
}

// Parses the entry text in the dialog's date format, then applies the form's date rule.
bool RangeDialog::dateEntryOk(kit::PictureEdit* e) const { return RangeForm::dateOk(ctod(e->value(), dates_)); }

// Every entry is checked on OK, also those the user never entered, so an
// empty set name can never name backup files.
bool RangeDialog::acceptEntries() {
  // Entries that this use lacks are null and skipped; the first failing entry takes the focus and
  // OK is refused.
  for (kit::PictureEdit* e : {begin_, end_, name_}) {
    if (!e) continue;
    const bool ok = e == name_ ? RangeForm::setNameOk(e->value()) : dateEntryOk(e);
    if (!ok) {
      form().requestFocus(idOf(e));
      e->setFocus();
      return false;
    }
  }
  // The form is written only after every entry passed, so a refused OK leaves it unchanged.
  if (begin_) form_.begin = ctod(begin_->value(), dates_);
  if (end_) form_.end = ctod(end_->value(), dates_);
  if (name_) form_.setName = name_->value();
  return true;
}

// ---------------------------------------------------------------- service

void QtMaintenanceDialogs::indexDialog(IndexDialogHooks& hooks, const std::function<void()>& ok) {
  IndexDialog dlg(rt_, hooks, ok, parent_);
  dlg.run();
  // The dialog is gone after run, so the hook that points at it is cleared.
  hooks.onStatus = nullptr;
}

bool QtMaintenanceDialogs::runRange(RangeDialog::Use use, RangeForm& form) {
  // Dates use the evaluator's current date format.
  RangeDialog dlg(use, form, rt_.labels(), rt_.eval().dateFormat(), parent_);
  return dlg.run() == kit::FormResult::Accepted;
}

bool QtMaintenanceDialogs::backupDialog(RangeForm& form) { return runRange(RangeDialog::Use::Backup, form); }
bool QtMaintenanceDialogs::deleteDialog(RangeForm& form) { return runRange(RangeDialog::Use::Delete, form); }
bool QtMaintenanceDialogs::restoreDialog(RangeForm& form) { return runRange(RangeDialog::Use::Restore, form); }

}  // namespace wb::maint
