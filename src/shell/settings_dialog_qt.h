#pragma once
// The Qt face of the settings dialog: a tab folder of four pages (folders,
// ticket number, communication, miscellaneous) and a Save button. The
// controls edit the controller's SettingsEdit, which the dialog fills back
// when it closes, however it closes.
#include <QComboBox>
#include <QTabWidget>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kit/form_dialog.h"
#include "shell/settings_dialog.h"

namespace wb {

class SettingsDialog : public kit::FormDialog {
  Q_OBJECT
 public:
  explicit SettingsDialog(SettingsDialogController& controller, QWidget* parent = nullptr);
  ~SettingsDialog() override;

  // Runs the dialog and stores what the controls hold in the controller.
  void runAndCollect();
  void collect();

  QTabWidget* tabs() const { return tabs_; }
  kit::PictureEdit* folderEntry(int i) const { return folders_[i]; }  // 0..3: table, program, backup, work
  kit::PictureEdit* counterEntry() const { return counter_; }
  kit::PictureEdit* lineFeedEntry() const { return lineFeed_; }
  kit::PictureEdit* autoPrintEntry() const { return autoPrint_; }
  kit::PictureEdit* pageLengthEntry() const { return pageLength_; }
  QComboBox* portBox() const { return port_; }
  QComboBox* baudBox() const { return baud_; }
  QComboBox* languageBox() const { return language_; }
  QComboBox* previewBox() const { return preview_; }
  QComboBox* carryBox() const { return carry_; }
  QPushButton* saveButton() const { return save_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* page(const std::string& labelName, const char* english);
  kit::PictureEdit* entryOn(QWidget* page, const std::string& name, double row, double column, double width,
                            const std::string& picture, const std::string& value, std::size_t length,
                            std::function<bool(const std::string&)> check);
  QComboBox* choiceOn(QWidget* page, const std::string& name, double row, double column,
                      const std::vector<std::string>& choices, int selected, std::function<bool(QComboBox*)> check);
  void captionOn(QWidget* page, const std::string& text, double row, double column, double width = 50);
  void place(QWidget* page, QWidget* w, double row, double column, double width, double height);
  int pageOf(int controlId) const;
  std::string captionOf(int controlId) const;

  SettingsDialogController& c_;
  QTabWidget* tabs_ = nullptr;
  kit::PictureEdit* folders_[4] = {};
  kit::PictureEdit* counter_ = nullptr;
  kit::PictureEdit* lineFeed_ = nullptr;
  kit::PictureEdit* autoPrint_ = nullptr;
  kit::PictureEdit* pageLength_ = nullptr;
  QComboBox *port_ = nullptr, *baud_ = nullptr, *language_ = nullptr, *preview_ = nullptr, *carry_ = nullptr;
  QPushButton* save_ = nullptr;
  std::vector<std::pair<int, int>> controlPages_;                    // control id, tab index
  std::vector<std::pair<int, std::function<bool()>>> choiceChecks_;  // choice lists that must hold a choice
  std::map<int, std::string> captions_;                              // control id, its caption
  std::string lastCaption_;
};

class QtSettingsView final : public SettingsView {
 public:
  explicit QtSettingsView(QWidget* parent = nullptr) : parent_(parent) {}
  void show(SettingsDialogController& controller) override;

 private:
  QWidget* parent_;
};

}  // namespace wb
