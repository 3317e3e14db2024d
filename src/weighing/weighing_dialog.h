#pragma once
// The weighing screen and the ticket search dialog on screen. Both only show
// what their controllers hold and forward the operator's actions to them.
#include <QDialog>
#include <map>
#include <string>

#include "weighing/weighing_screen.h"

class QLabel;
class QLineEdit;
class QToolButton;

namespace wb::kit {
class BrowseView;
class PictureEdit;
}

namespace wb::weighing {

class WeighingDialog : public QDialog, public ScreenView {
 public:
  explicit WeighingDialog(WeighingScreen& screen, QWidget* parent = nullptr);

  // ScreenView
  void refresh(std::string_view variable) override;
  void refreshAll() override;
  void refreshLines() override;
  void focusField(std::string_view variable) override;
  bool focusSave() override;
  void processEvents() override;

  QLineEdit* field(const std::string& variable) const;
  QToolButton* button(int n) const;
  kit::BrowseView* lineList() const { return lines_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void done(int result) override;

 private:
  struct FieldInfo {
    std::string variable;
    bool number = false;
    bool date = false;
  };
  // Stores the edit's text into its variable and runs the field's check.
  bool leave(QLineEdit* edit);
  void showField(QLineEdit* edit, const FieldInfo& info);

  WeighingScreen& screen_;
  std::map<QLineEdit*, FieldInfo> fields_;
  std::map<std::string, QLineEdit*> byName_;
  QToolButton* buttons_[kButtons + 1] = {};
  kit::BrowseView* lines_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* record_ = nullptr;
  QLineEdit* editing_ = nullptr;  // the entry whose check runs when it is left
  QLineEdit* returning_ = nullptr;  // an entry whose check failed, until the focus is back in it
  bool checking_ = false;
  bool closing_ = false;
};

class TicketSearchDialog : public QDialog {
 public:
  explicit TicketSearchDialog(TicketSearch& search, QWidget* parent = nullptr);
  kit::BrowseView* list() const { return list_; }
  QLineEdit* text() const;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* e) override;

 private:
  void runSearch();
  void leaveText();
  std::string paddedSearchText() const;  // the text field as the 100-byte search text
  TicketSearch& search_;
  kit::BrowseView* list_ = nullptr;
  kit::PictureEdit* text_ = nullptr;  // 100 bytes, a Thai character taking three
};

// The dialogs as the screen's UI.
class QtScreenUi : public ScreenUi {
 public:
  void runScreen(WeighingScreen& screen) override;
  void runSearch(TicketSearch& search) override;
};

}  // namespace wb::weighing
