#pragma once
// The Qt views of the login dialog, the notes viewer and the exit dialog.
// Their rules live in shell/login.h and in the kit's form controller.
#include <QLabel>
#include <functional>
#include <string>

#include "data/services.h"
#include "kit/form_dialog.h"
#include "shell/login.h"

namespace wb {

// A picture from a stored path, drawn at its own size from the top-left
// corner; a missing file leaves it empty. A click runs onClick when set.
class PictureLabel : public QLabel {
 public:
  PictureLabel(const std::string& hostPath, QWidget* parent = nullptr);
  std::function<void()> onClick;

 protected:
  void mousePressEvent(QMouseEvent* e) override;
};

// Everything the shell's dialogs read: labels and the table folder.
struct DialogContext {
  const LabelSource& labels;
  std::string tableFolder;  // CDRV1 as stored
  QWidget* parent = nullptr;
};

class LoginDialog : public kit::FormDialog {
 public:
  LoginDialog(LoginController& controller, const DialogContext& ctx);
  kit::PictureEdit* codeEdit() const { return code_; }
  kit::PictureEdit* passwordEdit() const { return password_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }
  PictureLabel* picture() const { return picture_; }

 private:
  LoginController& controller_;
  DialogContext ctx_;
  kit::PictureEdit* code_ = nullptr;
  kit::PictureEdit* password_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  PictureLabel* picture_ = nullptr;
};

// WELMESS: shows the notes file in an editable box whose edits are dropped;
// nothing when there is no notes file. Always false.
bool WELMESS(const DialogContext& ctx);

class NotesDialog : public kit::FormDialog {
 public:
  NotesDialog(const std::string& text, const DialogContext& ctx);
};

class FinishDialog : public kit::FormDialog {
 public:
  explicit FinishDialog(const DialogContext& ctx);
  bool confirmed() const { return confirmed_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }

 private:
  bool confirmed_ = false;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

// FINISH: runs the exit dialog; true only when OK was chosen.
bool FINISH(const DialogContext& ctx);

// Host path of a picture below the table folder ("library\goodbye.bmp").
std::string libraryPicturePath(const std::string& tableFolder, const std::string& file);

}  // namespace wb
