#pragma once
// The maintenance dialogs on screen: the index dialog with its seven table
// groups and status line, the weighing backup dialog (dates and set name),
// the delete dialog (dates) and the restore dialog (set name).
#include <QCheckBox>
#include <QLabel>
#include <array>

#include "data/expr/date.h"
#include "data/services.h"
#include "kit/form_dialog.h"
#include "maintenance/maintenance.h"

namespace wb::maint {

// The index dialog. The check boxes show and set LTRUS1..LTRUS7; OK runs
// the rebuild with the dialog on screen, then closes it.
class IndexDialog : public kit::FormDialog {
 public:
  IndexDialog(Runtime& rt, IndexDialogHooks& hooks, std::function<void()> ok, QWidget* parent = nullptr);
  QCheckBox* box(int n) const { return boxes_.at(static_cast<std::size_t>(n - 1)); }
  QLabel* status() const { return status_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }

 private:
  std::array<QCheckBox*, 7> boxes_{};
  QLabel* status_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

// The date-range and set-name dialog. Which entries it has follows the use:
// backup (dates and set name), delete (dates), restore (set name).
class RangeDialog : public kit::FormDialog {
 public:
  enum class Use { Backup, Delete, Restore };
  RangeDialog(Use use, RangeForm& form, const LabelSource& labels, const DateFormat& dates, QWidget* parent = nullptr);

  kit::PictureEdit* beginEntry() const { return begin_; }
  kit::PictureEdit* endEntry() const { return end_; }
  kit::PictureEdit* nameEntry() const { return name_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }

 private:
  bool dateEntryOk(kit::PictureEdit* e) const;
  bool acceptEntries();

  RangeForm& form_;
  DateFormat dates_;
  kit::PictureEdit* begin_ = nullptr;
  kit::PictureEdit* end_ = nullptr;
  kit::PictureEdit* name_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

// The entry picture of a date in the given format ("dd/mm/yyyy" gives "99/99/9999").
std::string datePicture(const DateFormat& format);

class QtMaintenanceDialogs : public MaintenanceDialogs {
 public:
  explicit QtMaintenanceDialogs(Runtime& rt, QWidget* parent = nullptr) : rt_(rt), parent_(parent) {}
  void indexDialog(IndexDialogHooks& hooks, const std::function<void()>& ok) override;
  bool backupDialog(RangeForm& form) override;
  bool deleteDialog(RangeForm& form) override;
  bool restoreDialog(RangeForm& form) override;

 private:
  bool runRange(RangeDialog::Use use, RangeForm& form);
  Runtime& rt_;
  QWidget* parent_;
};

}  // namespace wb::maint
