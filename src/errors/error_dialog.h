#pragma once
// The error dialog: the error text, the call stack, a button that opens the
// log in the text editor, and the Retry / Quit / Default buttons the fault
// allows. Esc and the close box close it with no choice, which the handler
// treats as Quit. The layout is given in dialog units of two dialog pixels;
// dialog pixels become Qt pixels through one factor taken from the font.
#include <QDialog>
#include <QRect>
#include <memory>

#include "errors/error_handler.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace wb {

// Qt pixels per dialog pixel for a dialog in `font`.
double dialogPixelScale(const QFont& font);

class ErrorDialog : public QDialog {
  Q_OBJECT
 public:
  ErrorDialog(const ErrorDialogModel& model, TextEditorOpener& opener, QWidget* parent = nullptr);

  DialogChoice choice() const { return choice_; }

  // Qt rectangle of a control placed at row/column, width × height in units.
  QRect unitRect(int row, int column, int width, int height) const;
  double scale() const { return scale_; }

  QPushButton* retryButton() const { return retry_; }    // null when not shown
  QPushButton* quitButton() const { return quit_; }
  QPushButton* defaultButton() const { return default_; }  // null when not shown
  QPushButton* seeButton() const { return see_; }
  QListWidget* stackList() const { return list_; }
  QLabel* errorText() const { return text_; }

  // The window of our own that shows the log when no editor could be started.
  QDialog* logWindow() const { return log_; }

 private:
  void choose(DialogChoice c);
  void showLog(const std::string& path);

  double scale_ = 1.0;
  DialogChoice choice_ = DialogChoice::None;
  QLabel* text_ = nullptr;
  QListWidget* list_ = nullptr;
  QPushButton* retry_ = nullptr;
  QPushButton* quit_ = nullptr;
  QPushButton* default_ = nullptr;
  QPushButton* see_ = nullptr;
  QDialog* log_ = nullptr;
};

// Shows ErrorDialog modally. Without a QApplication (a fault before the GUI
// is up) the error text goes to standard error and the choice is None.
class QtErrorDialogService : public ErrorDialogService {
 public:
  explicit QtErrorDialogService(std::shared_ptr<TextEditorOpener> opener);
  DialogChoice show(const ErrorDialogModel& model) override;

 private:
  std::shared_ptr<TextEditorOpener> opener_;
};

}  // namespace wb
