/*
 * PictureEdit sends every edit through its EditBuffer and redraws the widget from the buffer's
 * display text, so the widget never holds text the buffer refused. FormDialog creates the
 * controls, registers each with its FormController under the id the controller returns, and keeps
 * the id-to-widget map in widgets_. Focus changes, Tab, Enter, Esc, the close box and button
 * clicks go to the controller. The controller answers through onFocusChanged, which moves the Qt
 * focus in showFocus, and onEnded, which closes the dialog. syncing_ marks focus moves the dialog
 * makes itself, so the event filter does not treat them as requests.
 */
#include "kit/form_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>

namespace wb::kit {

namespace {
// Uses the view's length, so the bytes need no terminating NUL and may come from a substring.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
}  // namespace

// The closing refresh shows the buffer's starting display text before any key arrives.
PictureEdit::PictureEdit(EditBuffer buffer, QWidget* parent) : QLineEdit(parent), buffer_(std::move(buffer)) {
  setContextMenuPolicy(Qt::NoContextMenu);  // no paste or undo that bypasses the picture
  setDragEnabled(false);
  setAcceptDrops(false);
  refresh();
}

void PictureEdit::setValue(std::string_view v) {
  buffer_.setValue(v);
  refresh();
}

void PictureEdit::setMasked(bool masked) { setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal); }

// The buffer's cursor is a byte offset into the UTF-8 display, and the widget counts UTF-16 units,
// so the byte prefix is converted. For example, with display "é1" and cursor 2, the prefix "é"
// gives widget position 1. setText is skipped when nothing changed because it clears any
// selection.
void PictureEdit::refresh() {
  const std::string d = buffer_.display();
  QString text = qs(d);
  if (QLineEdit::text() != text) QLineEdit::setText(text);
  setCursorPosition(static_cast<int>(qs(std::string_view(d).substr(0, buffer_.cursor())).size()));
}

// Widget positions are UTF-16 and buffer positions are UTF-8 bytes, so both ends are measured by
// converting the shown prefix. With "ab" and "b" selected, the range 1 to 2 is removed. A
// selection is deleted and the cursor is left where the buffer puts it, so input that follows
// replaces it.
void PictureEdit::syncCursorFromWidget() {
  const QString shown = QLineEdit::text();
  if (hasSelectedText()) {
    std::size_t from = static_cast<std::size_t>(shown.left(selectionStart()).toUtf8().size());
    std::size_t to = static_cast<std::size_t>(shown.left(selectionStart() + selectedText().size()).toUtf8().size());
    buffer_.removeRange(from, to);
    return;
  }
  buffer_.setCursor(static_cast<std::size_t>(shown.left(cursorPosition()).toUtf8().size()));
}

// Typed keys, pastes and input-method commits all arrive here. The widget is redrawn even on
// refusal so it shows the buffer's unchanged text again.
void PictureEdit::typeText(const QString& text) {
  syncCursorFromWidget();
  QByteArray utf8 = text.toUtf8();
  bool ok = buffer_.type(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
  refresh();
  if (!ok) emit refused();
}

void PictureEdit::keyPressEvent(QKeyEvent* e) {
  // A read-only entry keeps QLineEdit's own keys for moving, selecting and copying.
  if (isReadOnly()) {
    QLineEdit::keyPressEvent(e);
    return;
  }
  // A paste is typed through the buffer, so the picture and length rules apply to it as to
  // keystrokes.
  if (e->matches(QKeySequence::Paste)) {
    typeText(QApplication::clipboard()->text());
    return;
  }
  // Neither changes the text, so QLineEdit may handle them directly.
  if (e->matches(QKeySequence::Copy) || e->matches(QKeySequence::SelectAll)) {
    QLineEdit::keyPressEvent(e);
    return;
  }
  switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      e->ignore();  // the dialog decides
      return;
    case Qt::Key_Backspace:
      // With a selection, the sync has already deleted it, and that is the whole effect. Otherwise
      // the sync only places the cursor and one character goes.
      if (hasSelectedText()) syncCursorFromWidget(); else { syncCursorFromWidget(); buffer_.backspace(); }
      refresh();
      return;
    case Qt::Key_Delete:
      if (hasSelectedText()) syncCursorFromWidget(); else { syncCursorFromWidget(); buffer_.deleteForward(); }
      refresh();
      return;
    // The cursor is synced first, so a position set by a mouse click is where the move starts.
    case Qt::Key_Left: syncCursorFromWidget(); buffer_.left(); refresh(); return;
    case Qt::Key_Right: syncCursorFromWidget(); buffer_.right(); refresh(); return;
    case Qt::Key_Home: buffer_.home(); refresh(); return;
    case Qt::Key_End: buffer_.end(); refresh(); return;
    default: break;
  }
  const QString t = e->text();
  // Ctrl and Alt combinations are not typed. Ignored keys pass on to the dialog.
  if (!t.isEmpty() && t.at(0).isPrint() && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    typeText(t);
    return;
  }
  e->ignore();
}

void PictureEdit::focusInEvent(QFocusEvent* e) {
  QLineEdit::focusInEvent(e);
  // Select-all happens for every focus reason, but a mouse press that arrives after the focus
  // would collapse it, so that press is flagged to select again.
  if (!selectAllOnFocus_ || isReadOnly()) return;
  // A click places the cursor when its press arrives, after the focus: the
  // press that brought the focus selects instead.
  selectOnPress_ = e->reason() == Qt::MouseFocusReason;
  selectAll();
}

void PictureEdit::mousePressEvent(QMouseEvent* e) {
  QLineEdit::mousePressEvent(e);
  if (selectOnPress_) {
    selectOnPress_ = false;
    selectAll();
  }
}

// Only committed text is typed. Preedit text is never shown, so an uncommitted composition cannot
// bypass the buffer.
void PictureEdit::inputMethodEvent(QInputMethodEvent* e) {
  if (!e->commitString().isEmpty()) typeText(e->commitString());
  e->accept();
}

// The controller's end maps Accepted to QDialog::Accepted and any other result to Rejected.
FormDialog::FormDialog(const std::string& title, const PixelRect& extent, const DialogGeometry& geometry,
                       QWidget* parent)
    : QDialog(parent), geometry_(geometry) {
  setWindowTitle(qs(title));
  setModal(true);
  setFixedSize(DialogGeometry::toQSize(extent));
  form_.onFocusChanged = [this](int id) { showFocus(id); };
  form_.onEnded = [this](FormResult r) { QDialog::done(r == FormResult::Accepted ? QDialog::Accepted : QDialog::Rejected); };
}

// The filters and callbacks are removed first, so events from child widgets during destruction,
// and late controller callbacks, do not reach this half-destroyed dialog.
FormDialog::~FormDialog() {
  for (auto& [id, w] : widgets_) w->removeEventFilter(this);
  form_.onFocusChanged = nullptr;
  form_.onEnded = nullptr;
}

// widgets_ is ordered by id, and the controller hands out ids in registration order, so the whole
// tab chain is rebuilt in that order on each registration.
void FormDialog::registerWidget(int id, QWidget* w) {
  widgets_[id] = w;
  w->installEventFilter(this);
  // Focus order follows registration order.
  QWidget* prev = nullptr;
  for (auto& [otherId, other] : widgets_) {
    if (prev) QWidget::setTabOrder(prev, other);
    prev = other;
  }
}

PictureEdit* FormDialog::addEntry(const std::string& name, double row, double column, double width, double height,
                                  EditBuffer buffer, FormController::Check check) {
  auto* edit = new PictureEdit(std::move(buffer), this);
  edit->setGeometry(DialogGeometry::toQRect(geometry_.control(row, column, width, height)));
  registerWidget(form_.addEntry(name, std::move(check)), edit);
  // Input the buffer refuses is answered with a beep.
  connect(edit, &PictureEdit::refused, [] { QApplication::beep(); });
  return edit;
}

QPushButton* FormDialog::addButton(const std::string& name, const std::string& text, double row, double column,
                                   double width, double height, FormController::Action action, ButtonRole role) {
  auto* button = new QPushButton(qs(text), this);
  button->setGeometry(DialogGeometry::toQRect(geometry_.control(row, column, width, height)));
  // Without auto-default or default, QDialog does not press a button on Enter itself. Enter
  // reaches keyPressEvent and the controller instead.
  button->setAutoDefault(false);
  button->setDefault(false);
  // A mouse click must not move the focus: the click itself asks the
  // focused entry's check first (or skips it for a cancel button).
  button->setFocusPolicy(Qt::TabFocus);
  int id = form_.addButton(name, std::move(action), role);
  registerWidget(id, button);
  // The click only asks the controller, which runs the entry check, the action or nothing.
  connect(button, &QPushButton::clicked, this, [this, id] { form_.click(id); });
  return button;
}

QLabel* FormDialog::addText(const std::string& text, double row, double column, double width, double height) {
  auto* label = new QLabel(qs(text), this);
  PixelRect r = geometry_.control(row, column, width, height);
  QSize hint = label->sizeHint();
  // Labels are not registered with the controller and take no focus.
  label->setGeometry(r.x, r.y, width > 0 ? r.width : hint.width(), height > 0 ? r.height : hint.height());
  return label;
}

void FormDialog::addOther(const std::string& name, QWidget* widget, double row, double column, double width,
                          double height) {
  // Reparenting makes the dialog own the widget and delete it with itself.
  widget->setParent(this);
  widget->setGeometry(DialogGeometry::toQRect(geometry_.control(row, column, width, height)));
  registerWidget(form_.addOther(name), widget);
}

QWidget* FormDialog::widget(int id) const {
  auto it = widgets_.find(id);
  return it == widgets_.end() ? nullptr : it->second;
}

// Linear search; -1 for a widget that was never registered.
int FormDialog::idOf(const QWidget* w) const {
  for (auto& [id, widget] : widgets_)
    if (widget == w) return id;
  return -1;
}

// An unknown id, -1 included, or an already focused widget is left alone.
void FormDialog::showFocus(int id) {
  QWidget* w = widget(id);
  if (!w || w->hasFocus()) return;
  syncing_ = true;
  w->setFocus(Qt::OtherFocusReason);
  syncing_ = false;
}

// A FocusIn on a registered widget other than the controller's focused one is a request. For
// example, if entry 0's check fails when entry 2 is clicked, requestFocus(2) returns false and the
// focus is put back on entry 0. EnabledChange is copied into the controller so focus steps skip
// disabled controls. The event always continues to the widget.
bool FormDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn && !syncing_) {
    int id = idOf(static_cast<QWidget*>(watched));
    if (id >= 0 && id != form_.focused()) {
      // The entry being left decides; on failure the controller puts the
      // focus back through showFocus.
      if (!form_.requestFocus(id)) showFocus(form_.focused());
    }
  }
  for (auto& [id, w] : widgets_) {
    if (w == watched && event->type() == QEvent::EnabledChange) form_.setEnabled(id, w->isEnabled());
  }
  return QDialog::eventFilter(watched, event);
}

// Enter and Esc get here because PictureEdit ignores them.
void FormDialog::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      form_.enter();
      return;
    case Qt::Key_Escape:
      form_.escape();
      return;
    default:
      QDialog::keyPressEvent(e);
  }
}

// Returning true stops Qt from moving the focus itself. The controller moves it, after the entry
// check, through onFocusChanged.
bool FormDialog::focusNextPrevChild(bool next) {
  if (next) form_.focusNext(); else form_.focusPrevious();
  return true;
}

// The controller places the first focus, then the widget receives it.
void FormDialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  form_.start();
  showFocus(form_.focused());
}

// QDialog's own Esc and the close box come here, so ending still goes through the controller and
// its closing check. The dialog closes only when onEnded calls done.
void FormDialog::reject() { form_.escape(); }

// After exec returns, the result is read from the controller, not from exec's return code.
FormResult FormDialog::run() {
  form_.start();
  exec();
  return form_.result();
}

}  // namespace wb::kit
