#pragma once
// Qt binding of FormController: a modal dialog whose entries, buttons and
// other controls are registered with the controller in focus order. The
// dialog only shows the controller's decisions and forwards focus changes,
// clicks and keys; the rules live in kit/form.h.
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <map>
#include <string>

#include "kit/form.h"
#include "kit/geometry.h"
#include "kit/picture.h"

class QLabel;

namespace wb::kit {

// A line entry whose editing goes through an EditBuffer, so pictures and
// byte-length limits hold whatever is typed, pasted or committed by an
// input method. A number entry (setSelectAllOnFocus) selects its whole text
// whenever it gains the focus, by Tab, by a click or from the program, so
// what the operator types replaces the number instead of adding to it.
class PictureEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit PictureEdit(EditBuffer buffer, QWidget* parent = nullptr);
  EditBuffer& buffer() { return buffer_; }
  std::string value() const { return buffer_.value(); }
  void setValue(std::string_view v);
  void setMasked(bool masked);  // shows every character as a mask character
  void refresh();               // shows the buffer again
  void setSelectAllOnFocus(bool on) { selectAllOnFocus_ = on; }

 signals:
  void refused();  // typed input the picture or length did not take

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void inputMethodEvent(QInputMethodEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  void syncCursorFromWidget();
  void typeText(const QString& text);
  EditBuffer buffer_;
  bool selectAllOnFocus_ = false;
  bool selectOnPress_ = false;  // the click that brought the focus selects all
};

class FormDialog : public QDialog {
  Q_OBJECT
 public:
  FormDialog(const std::string& title, const PixelRect& extent, const DialogGeometry& geometry,
             QWidget* parent = nullptr);
  ~FormDialog() override;

  FormController& form() { return form_; }
  const DialogGeometry& geometry() const { return geometry_; }

  // Builders: place a control at (row, column), width by height in control units.
  PictureEdit* addEntry(const std::string& name, double row, double column, double width, double height,
                        EditBuffer buffer, FormController::Check check = {});
  QPushButton* addButton(const std::string& name, const std::string& text, double row, double column, double width,
                         double height, FormController::Action action, ButtonRole role = ButtonRole::Normal);
  // Width or height 0 takes the text's own size.
  QLabel* addText(const std::string& text, double row, double column, double width = 0, double height = 0);
  // Any other focusable widget (browse, list); the dialog takes ownership.
  void addOther(const std::string& name, QWidget* widget, double row, double column, double width, double height);

  QWidget* widget(int id) const;
  int idOf(const QWidget* w) const;

  // Opens modally and returns how the dialog ended.
  FormResult run();
  // Ends the dialog from a button's action; honours the closing check.
  bool end(FormResult result) { return form_.requestEnd(result); }

 public slots:
  void reject() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* e) override;
  void showEvent(QShowEvent* e) override;
  bool focusNextPrevChild(bool next) override;

 private:
  void registerWidget(int id, QWidget* w);
  void showFocus(int id);

  DialogGeometry geometry_;
  FormController form_;
  std::map<int, QWidget*> widgets_;
  bool syncing_ = false;
};

}  // namespace wb::kit
