/*
 * Declares the five dialog classes and QtCodesUi, the CodesUi that runs them. Each dialog holds a
 * reference to its controller, which must outlive it. The picker dialog exposes its controls and
 * buttons by name; the other dialogs expose their entries by field, by index or by permission
 * position. QtCodesUi shows the editor, password, permission and legend dialogs only after
 * attach().
 */
#pragma once
// The Qt views of the picker, the editors, the password and permission
// editors and the permission legend. They show their controller's state and
// forward keys, clicks and focus changes; every rule is in the controllers.
#include <QLabel>
#include <QPushButton>
#include <map>
#include <vector>

#include "codes/codes.h"
#include "codes/credentials.h"
#include "codes/editors.h"
#include "codes/picker.h"
#include "kit/browse.h"
#include "kit/form_dialog.h"

namespace wb::codes {

class PickerDialog : public kit::FormDialog {
  Q_OBJECT
 public:
  PickerDialog(PickerController& picker, const QFont& font, QWidget* parent = nullptr);
  ~PickerDialog() override;

  kit::PictureEdit* codeEdit() const { return code_; }
  kit::PictureEdit* searchEdit() const { return search_; }
  kit::BrowseView* browseView() const { return view_; }
  QPushButton* button(const std::string& name) const;
  QLabel* recordCount() const { return count_; }

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  void pull();
  void push();
  PickerController::Focus focusedPart() const;

  // Not owned; runPicker's caller keeps the controller alive past the dialog.
  PickerController& picker_;
  kit::BrowseView* view_ = nullptr;
  kit::PictureEdit* code_ = nullptr;
  kit::PictureEdit* search_ = nullptr;
  QLabel* count_ = nullptr;
  // Keyed by the names given to addButton: search, ok, append, edit, delete, top, bottom.
  std::map<std::string, QPushButton*> buttons_;
  // Guards the one-time opening check in showEvent.
  bool openedOnce_ = false;
};

class EditorDialog : public kit::FormDialog {
  Q_OBJECT
 public:
  EditorDialog(EditorController& editor, Codes& codes, const QFont& font, QWidget* parent = nullptr);
  kit::PictureEdit* entry(const std::string& field) const;
  QPushButton* button(const std::string& name) const;

 private:
  void pull();
  EditorController& editor_;
  // A vector rather than a map, so pull() sets fields in the order they were added.
  std::vector<std::pair<std::string, kit::PictureEdit*>> entries_;
  std::map<std::string, QPushButton*> buttons_;
};

class PasswordDialog : public kit::FormDialog {
  Q_OBJECT
 public:
  PasswordDialog(PasswordController& editor, Codes& codes, const QFont& font, QWidget* parent = nullptr);
  // at() throws std::out_of_range for an index outside 0 to 2.
  kit::PictureEdit* entry(int i) const { return entries_.at(static_cast<std::size_t>(i)); }

 private:
  void pull();
  PasswordController& editor_;
  std::vector<kit::PictureEdit*> entries_;
};

class PermissionDialog : public kit::FormDialog {
  Q_OBJECT
 public:
  PermissionDialog(PermissionController& editor, Codes& codes, const QFont& font, QWidget* parent = nullptr);
  kit::PictureEdit* entry(int position) const;

 private:
  void pull();
  PermissionController& editor_;
  // Keyed by permission position, as check, save and setDigit use it.
  std::map<int, kit::PictureEdit*> entries_;
};

class LegendDialog : public kit::FormDialog {
  Q_OBJECT
 public:
  LegendDialog(Codes& codes, const QFont& font, QWidget* parent = nullptr);
};

// Shows each dialog modally over parent, in the system font.
class QtCodesUi final : public CodesUi {
 public:
  explicit QtCodesUi(QWidget* parent = nullptr) : parent_(parent) {}
  // Keeps only a pointer, so the Codes must stay alive while dialogs run.
  void attach(Codes& codes) { codes_ = &codes; }
  void runPicker(PickerController& picker) override;
  void runEditor(EditorController& editor) override;
  void runPassword(PasswordController& editor) override;
  void runPermission(PermissionController& editor) override;
  void showLegend() override;

 private:
  QFont font() const;
  // May be null, in which case the dialogs have no parent.
  QWidget* parent_;
  Codes* codes_ = nullptr;
};

}  // namespace wb::codes
