#pragma once
// The main window: title, colours, menu bar, the six tool-bar buttons, the
// main picture with its version stamp, and the message bar. Every entry and
// button goes through an EntryRunner; closing the window in any way asks the
// exit confirmation first.
#include <QLabel>
#include <QMainWindow>
#include <QPixmap>
#include <functional>
#include <string>
#include <vector>

#include "data/services.h"
#include "shell/key_indicators.h"
#include "shell/menu.h"
#include "shell/var_sink.h"

class QToolButton;

namespace wb {

// The main picture: drawn at its own size, never stretched, then the
// version stamp (SAYTEXT) on top.
class MainPicture : public QWidget {
 public:
  MainPicture(const std::string& hostPath, std::string ctrack, QWidget* parent = nullptr);
  bool hasImage() const { return !pixmap_.isNull(); }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QPixmap pixmap_;
  std::string ctrack_;
};

// Draws the version stamp on a picture being painted.
void SAYTEXT(QPainter& painter, std::string_view ctrack);

struct MainWindowDeps {
  const VarSink& vars;
  const LabelSource& labels;
  const PermissionCheck& permissions;
  const EntryRegistry& registry;
  MessageService& messages;
  std::function<bool()> finish;        // the exit confirmation
  std::function<void()> printerSetup;  // unset: the system printer dialog
  std::function<void()> notePad;       // unset: a text editor of the machine
  QSize screenSize;                    // empty: the primary screen's size
};

class MainWindow : public QMainWindow, private ShellActions {
 public:
  explicit MainWindow(MainWindowDeps deps);

  const std::vector<QToolButton*>& toolButtons() const { return toolButtons_; }
  MainPicture* picture() const { return picture_; }
  QLabel* messageBar() const { return message_; }
  const std::vector<MenuNode>& menuTree() const { return menu_; }
  std::string restingText() const { return resting_; }
  // The message bar's Num, Caps and Ins indicators, in that order.
  const std::vector<QLabel*>& keyIndicators() const { return indicators_; }
  KeyIndicators& keyStates() { return keys_; }
  void showKeyStates();

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool event(QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  void printerSetup() override;
  void notePad() override;
  void closeMainWindow() override { close(); }
  void addMenu(class QMenu* into, const MenuNode& node);
  QString label(const std::string& name, const std::string& english) const;

  MainWindowDeps deps_;
  EntryRunner runner_;
  std::vector<MenuNode> menu_;
  std::vector<QToolButton*> toolButtons_;
  void placeClientArea();
  QWidget* client_ = nullptr;  // the client area below the menu bar, holding the picture
  MainPicture* picture_ = nullptr;
  QLabel* message_ = nullptr;
  std::string resting_;
  KeyIndicators keys_;
  std::vector<QLabel*> indicators_;
};

// A text editor of this machine to start for NotePad: the first of the usual
// desktop editors that `findExecutable` finds; nothing when none is there.
std::optional<std::string> findNotePad(const std::function<std::string(const std::string&)>& findExecutable);

}  // namespace wb
