#include "weighing/weighing_dialog.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>

#include "data/expr/format.h"
#include "kit/browse.h"
#include "kit/font.h"
#include "kit/form_dialog.h"
#include "kit/geometry.h"

namespace wb::weighing {

namespace {

QString q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string b(const QString& s) { return s.toUtf8().toStdString(); }

QString colourSheet(const QColor& text, const QColor& ground) {
  return QString("color: %1; background-color: %2;").arg(text.name(), ground.name());
}

struct ButtonSpec {
  int number;
  const char* bitmap;
  int row, column;
  const char* label;
  const char* english;
};

const ButtonSpec kButtonSpecs[] = {
    {kGross, "Gross.bmp", 195, 460, "MBUTT_GROSS", "Gross"},  {kTare, "Tare.bmp", 215, 460, "MBUTT_TARE", "Tare"},
    {kAppendLine, "Append.bmp", 240, 460, "MBUTT_ADD", "Append"},
    {kEraseLine, "Erase.bmp", 260, 460, "MBUTT_DEL", "Delete"},
    {kBack, "Prev.bmp", 316, 5, "MBUTT_BACK", "Back"},        {kNext, "Next.bmp", 316, 47, "MBUTT_NEXT", "Next"},
    {kTop, "Top.bmp", 316, 89, "MBUTT_TOP", "Top"},           {kBottom, "Bottom.bmp", 316, 131, "MBUTT_BOTTOM", "Bottom"},
    {kAdd, "Add.bmp", 316, 173, "MBUTT_ADD", "Append"},       {kEdit, "Edit.bmp", 316, 215, "MBUTT_EDIT", "Edit"},
    {kDelete, "Delete.bmp", 316, 257, "MBUTT_DEL", "Delete"}, {kSearch, "Search.bmp", 316, 299, "MBUTT_SEARCH", "Search"},
    {kSave, "Save.bmp", 316, 341, "MBUTT_SAVE", "Save"},      {kCancel, "Cancel.bmp", 316, 383, "MBUTT_CANCEL", "Cancel"},
    {kPrint, "Print.bmp", 316, 425, "MBUTT_PRINT", "Print"},  {kExit, "Quit.bmp", 316, 467, "MBUTT_EXIT", "Exit"},
};

// A tool button that also reports the right mouse button.
class ImageButton : public QToolButton {
 public:
  using QToolButton::QToolButton;
  std::function<void()> onRight;

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::RightButton) {
      if (onRight && isEnabled()) onRight();
      return;
    }
    QToolButton::mousePressEvent(e);
  }
};

}  // namespace

// ---------------------------------------------------------------- weighing screen

WeighingDialog::WeighingDialog(WeighingScreen& screen, QWidget* parent) : QDialog(parent), screen_(screen) {
  const kit::DialogGeometry g;
  setWindowTitle(q(screen.title()));
  // OFONT0, made again from the font settings as they stand now.
  if (!screen.textOf("CFONT0").empty()) {
    kit::FontSpec font;
    font.face = screen.textOf("CFONT0");
    font.width = std::atoi(screen.textOf("CWIDTH0").c_str());
    font.height = std::atoi(screen.textOf("CHEIGHT0").c_str());
    setFont(kit::makeQFont(font));
  }
  setFixedSize(kit::DialogGeometry::toQSize(g.size(1020, 680)));
  setStyleSheet("QDialog { color: black; background-color: rgb(191,191,191); }");

  for (const TicketField& f : ticketFields()) {
    if (f.caption.place.width == 0) continue;
    auto* l = new QLabel(q(screen.label(f.caption.label, f.caption.english)), this);
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet(colourSheet(Qt::white, QColor::fromRgb(static_cast<QRgb>(f.caption.ground))));
    const FieldPlace& at = f.caption.place;
    l->setGeometry(kit::DialogGeometry::toQRect(g.control(at.row, at.column, at.width, 13)));
  }

  for (const TicketField& f : ticketFields()) {
    const bool number = f.type == 'N';
    QLineEdit* e = nullptr;
    if (f.entry == FieldEntry::Number) {
      // A typed number takes what its picture shows and its table field
      // holds, and nothing else; it selects its text when it gains the focus.
      kit::EditBuffer buffer(kit::Picture::parse(screen.numberPicture(f.name)), 0, kit::ValueKind::Number);
      buffer.limitNumber(screen.storedNumberLimits(f.name));
      auto* pe = new kit::PictureEdit(std::move(buffer), this);
      pe->setSelectAllOnFocus(true);
      connect(pe, &kit::PictureEdit::refused, [] { QApplication::beep(); });
      e = pe;
    } else if (number || f.type == 'D' || f.entry == FieldEntry::Shown) {
      e = new QLineEdit(this);
    } else {
      // A text entry takes at most its field's width in bytes and never a
      // part of a character; codes and the identification in upper case.
      const int width = screen.entryWidth(f.name);
      auto* pe = new kit::PictureEdit(
          kit::EditBuffer(kit::Picture::parse(f.upper ? "@!" : ""), static_cast<std::size_t>(std::max(0, width))), this);
      connect(pe, &kit::PictureEdit::refused, [] { QApplication::beep(); });
      e = pe;
    }
    e->setObjectName(f.name);
    e->setGeometry(kit::DialogGeometry::toQRect(g.control(f.place.row, f.place.column, f.place.width, 13)));
    FieldInfo info;
    info.variable = f.name;
    info.number = number;
    info.date = f.type == 'D';
    if (number) e->setAlignment(Qt::AlignCenter);
    e->installEventFilter(this);
    fields_[e] = info;
    byName_[f.name] = e;
  }

  for (const ButtonSpec& s : kButtonSpecs) {
    auto* btn = new ImageButton(this);
    btn->setObjectName(QString("OBTN_%1").arg(s.number, 2, 10, QChar('0')));
    btn->setGeometry(kit::DialogGeometry::toQRect(g.control(s.row, s.column, 41, 17)));
    const QIcon icon(q(screen.bitmapPath(s.bitmap)));
    if (!icon.isNull() && !icon.availableSizes().isEmpty()) {
      btn->setIcon(icon);
      btn->setIconSize(btn->size() - QSize(4, 4));
      btn->setToolButtonStyle(Qt::ToolButtonIconOnly);
    } else {
      btn->setToolButtonStyle(Qt::ToolButtonTextOnly);
    }
    btn->setToolTip(q(screen.label(s.label, s.english)));
    btn->setText(q(screen.label(s.label, s.english)));
    btn->setCursor(Qt::PointingHandCursor);
    const int n = s.number;
    connect(btn, &QToolButton::clicked, this, [this, n] {
      // A button acts only after the field being left has passed its check.
      if (n != kCancel && n != kExit && editing_ && !leave(editing_)) return;
      if (n == kExit) {
        reject();
        return;
      }
      screen_.pressButton(n);
    });
    if (n == kPrint) btn->onRight = [this] { screen_.pressButton(kPrint, true); };
    buttons_[n] = btn;
  }

  lines_ = new kit::BrowseView(&screen.lines(), this);
  lines_->setGeometry(kit::DialogGeometry::toQRect(g.control(180, 55, 400, 130)));
  kit::BrowseColors colors;
  colors.ground = QColor(80, 80, 80);
  colors.currentGround = QColor(0, 80, 0);
  colors.text = [](bool deleted) { return deleted ? QColor(255, 0, 0) : QColor(255, 255, 255); };
  screen.lines().setColors(colors);
  lines_->horizontalHeader()->setStyleSheet("QHeaderView::section { color: white; background-color: rgb(0,0,80); }");
  const int widths[] = {100, 180, 200, 100, 100, 100};
  for (int i = 0; i < 6; ++i) lines_->setColumnWidth(i, widths[i]);
  connect(&screen.lines(), &kit::BrowseModel::currentRecordChanged, this, [this] { screen_.lineRowChanged(); });
  // A double click on a line sends the serial ticket; Enter does not.
  connect(lines_, &kit::BrowseView::rowDoubleClicked, this, [this] { screen_.lineActivated(); });
  lines_->viewport()->installEventFilter(this);

  status_ = new QLabel(this);
  status_->setGeometry(kit::DialogGeometry::toQRect(g.control(284, 456, 54, 12)));
  status_->setStyleSheet(colourSheet(QColor(200, 0, 0), QColor(191, 191, 191)));
  record_ = new QLabel(this);
  record_->setGeometry(kit::DialogGeometry::toQRect(g.control(295, 456, 54, 12)));
  record_->setStyleSheet(colourSheet(QColor(0, 0, 200), QColor(191, 191, 191)));

  screen.attach(this);
  refreshAll();
}

QLineEdit* WeighingDialog::field(const std::string& variable) const {
  auto it = byName_.find(variable);
  return it == byName_.end() ? nullptr : it->second;
}

QToolButton* WeighingDialog::button(int n) const { return n >= 1 && n <= kButtons ? buttons_[n] : nullptr; }

void WeighingDialog::showField(QLineEdit* edit, const FieldInfo& info) {
  std::string text;
  if (info.number) {
    auto* pe = qobject_cast<kit::PictureEdit*>(edit);
    if (pe && edit->hasFocus() && screen_.fieldEnabled(info.variable)) {
      // Being typed into: the plain number, as the entry takes it.
      const QSignalBlocker block(edit);
      pe->buffer().setNumber(screen_.numberOf(info.variable));
      pe->refresh();
      return;
    }
    text = screen_.numberText(info.variable);
  } else if (info.date) {
    text = screen_.dateText();
  } else {
    // Stored texts are blank-filled to their field width; the edit shows
    // them without the trailing blanks so typing goes where the text ends.
    text = screen_.textOf(info.variable);
    text.erase(text.find_last_not_of(' ') + 1);
  }
  const QSignalBlocker block(edit);
  auto* pe = qobject_cast<kit::PictureEdit*>(edit);
  if (pe && !info.number)
    pe->setValue(text);
  else
    edit->setText(q(text));  // a number shows its picture until it is typed into
}

void WeighingDialog::refresh(std::string_view variable) {
  if (QLineEdit* e = field(std::string(variable))) showField(e, fields_[e]);
}

void WeighingDialog::refreshAll() {
  for (auto& [edit, info] : fields_) {
    const bool on = screen_.fieldEnabled(info.variable);
    // An entry the screen has closed (Cancel, the display step) is no longer
    // being entered: it shows the stored value again, whatever was typed.
    if (!on && edit == editing_) editing_ = nullptr;
    if (!on && edit == returning_) returning_ = nullptr;
    if (edit != editing_) showField(edit, info);
    edit->setReadOnly(!on);
    edit->setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus);
    // Disabled fields keep their colours instead of being greyed.
    edit->setStyleSheet(screen_.fieldHighlighted(info.variable) ? colourSheet(Qt::black, QColor(200, 255, 200))
                                                                : colourSheet(Qt::black, Qt::white));
  }
  for (int n = 1; n <= kButtons; ++n)
    if (buttons_[n]) buttons_[n]->setEnabled(screen_.buttonEnabled(n));
  lines_->setEnabled(screen_.lineListEnabled());
  status_->setText(q(screen_.statusText()));
  record_->setText(q(screen_.recordText()));
}

void WeighingDialog::refreshLines() { lines_->viewport()->update(); }

void WeighingDialog::focusField(std::string_view variable) {
  if (variable == "OBTN_09") {
    if (buttons_[kSave]) buttons_[kSave]->setFocus();
    return;
  }
  if (QLineEdit* e = field(std::string(variable))) {
    e->setFocus();
    editing_ = e;
  }
}

bool WeighingDialog::focusSave() {
  if (editing_ && !leave(editing_)) return false;
  if (buttons_[kSave]) buttons_[kSave]->setFocus();
  return true;
}

void WeighingDialog::processEvents() { QCoreApplication::processEvents(); }

bool WeighingDialog::leave(QLineEdit* edit) {
  auto it = fields_.find(edit);
  if (it == fields_.end() || edit->isReadOnly()) {
    editing_ = nullptr;
    return true;
  }
  const FieldInfo& info = it->second;
  if (auto* pe = qobject_cast<kit::PictureEdit*>(edit); pe && info.number) {
    screen_.setNumber(info.variable, pe->buffer().number());
  } else if (info.number) {
    std::string t = b(edit->text());
    t.erase(std::remove(t.begin(), t.end(), ','), t.end());
    screen_.setNumber(info.variable, valOf(t).value);
  } else if (auto* pe = qobject_cast<kit::PictureEdit*>(edit)) {
    // The entry's whole value, blank-filled to its width: a code check
    // takes only an exact code without the picker.
    screen_.setText(info.variable, pe->value());
  } else {
    screen_.setText(info.variable, b(edit->text()));
  }
  checking_ = true;
  const bool ok = screen_.leaveField(info.variable);
  checking_ = false;
  showField(edit, info);
  if (ok) {
    editing_ = nullptr;
  } else {
    // The focus goes back to the entry that failed; the entry it had moved
    // to meanwhile was never really entered, so leaving it checks nothing.
    editing_ = edit;
    returning_ = edit;
    QTimer::singleShot(0, edit, [edit] { edit->setFocus(); });
  }
  return ok;
}

void WeighingDialog::done(int result) {
  // Esc and the close box end the screen in any state without saving, and
  // without the checks of the field being left.
  closing_ = true;
  editing_ = nullptr;
  QDialog::done(result);
}

bool WeighingDialog::eventFilter(QObject* watched, QEvent* event) {
  if (closing_) return QDialog::eventFilter(watched, event);
  if (watched == lines_->viewport() && event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
    // A right click on a line of the enabled list sends that line: the list
    // moves there first. Elsewhere, or on the disabled list, it sends nothing.
    const QModelIndex at = lines_->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
    if (at.isValid() && lines_->isEnabled() && screen_.lines().setCurrentRow(at.row())) screen_.lineActivated();
    return true;
  }
  auto* edit = qobject_cast<QLineEdit*>(watched);
  if (edit && fields_.count(edit)) {
    if (event->type() == QEvent::FocusIn) {
      if (returning_ && edit != returning_) return QDialog::eventFilter(watched, event);
      returning_ = nullptr;
      editing_ = edit->isReadOnly() ? nullptr : edit;
      // A number entry being entered shows the plain number it holds; the
      // entry then selects it, so typing replaces it.
      if (editing_ && fields_[edit].number) showField(edit, fields_[edit]);
    } else if (event->type() == QEvent::FocusOut && editing_ == edit && !checking_) {
      leave(edit);
    } else if (event->type() == QEvent::KeyPress) {
      auto* k = static_cast<QKeyEvent*>(event);
      if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
        focusNextChild();
        return true;
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------- ticket search

TicketSearchDialog::TicketSearchDialog(TicketSearch& search, QWidget* parent) : QDialog(parent), search_(search) {
  const kit::DialogGeometry g;
  setWindowTitle(q(search.title()));
  setFixedSize(kit::DialogGeometry::toQSize(g.size(602, 356)));
  list_ = new kit::BrowseView(&search.model(), this);
  list_->setGeometry(kit::DialogGeometry::toQRect(g.control(2, 2, 297, 150)));
  kit::BrowseColors colors;
  colors.ground = Qt::white;
  colors.currentGround = QColor(0, 255, 0);
  colors.text = [](bool deleted) { return kit::fromWindowsColor(SELCOLOR(deleted)); };
  search.model().setColors(colors);
  list_->horizontalHeader()->setStyleSheet("QHeaderView::section { color: white; background-color: rgb(255,0,0); }");
  for (int i = 0; i < 5; ++i) list_->setColumnWidth(i, 110);
  connect(list_, &kit::BrowseView::activatedRow, this, &QDialog::accept);
  list_->viewport()->installEventFilter(this);

  auto addButton = [&](const char* label, const char* english, int column, std::function<void()> fn) {
    auto* btn = new QPushButton(q(search.label(label, english)), this);
    btn->setAutoDefault(false);
    // A click leaves the focus where it is: clicking Search after typing
    // runs the search once, not once for leaving the text and once more.
    btn->setFocusPolicy(Qt::TabFocus);
    btn->setGeometry(kit::DialogGeometry::toQRect(g.control(158, column, 30, 14)));
    connect(btn, &QPushButton::clicked, this, std::move(fn));
  };
  addButton("MBUTT_SELECT", "Select", 15, [this] { accept(); });
  addButton("MBUTT_TOP", "Top", 50, [this] { search_.top(); });
  addButton("MBUTT_BOTTOM", "Bottom", 85, [this] { search_.bottom(); });
  addButton("MBUTT_SEARCH", "Search", 120, [this] { runSearch(); });
  text_ = new kit::PictureEdit(kit::EditBuffer(kit::Picture{}, search.searchText.size()), this);
  connect(text_, &kit::PictureEdit::refused, [] { QApplication::beep(); });
  text_->setGeometry(kit::DialogGeometry::toQRect(g.control(158, 165, 120, 14)));
  text_->installEventFilter(this);
}

QLineEdit* TicketSearchDialog::text() const { return text_; }

std::string TicketSearchDialog::paddedSearchText() const { return text_->value(); }

void TicketSearchDialog::leaveText() {
  search_.searchText = paddedSearchText();
  search_.leaveSearchText();
}

void TicketSearchDialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // The list has its height now: the shown ticket is its lowest row, the
  // tickets before it above.
  search_.showCurrentLast();
}

bool TicketSearchDialog::eventFilter(QObject* watched, QEvent* event) {
  // Leaving the text field searches (when the text changed).
  if (watched == text_ && event->type() == QEvent::FocusOut &&
      static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason && isVisible())
    leaveText();
  // A right click on a row closes the dialog, as a double click does.
  if (watched == list_->viewport() && event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
    const QModelIndex at = list_->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
    if (at.isValid()) search_.model().setCurrentRow(at.row());
    accept();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TicketSearchDialog::runSearch() {
  search_.searchText = paddedSearchText();
  search_.search();
}

void TicketSearchDialog::keyPressEvent(QKeyEvent* e) {
  // While the dialog is open, Enter closes it.
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    leaveText();  // a text typed and not yet searched is searched first
    accept();
    return;
  }
  QDialog::keyPressEvent(e);
}

// ---------------------------------------------------------------- UI

void QtScreenUi::runScreen(WeighingScreen& screen) {
  WeighingDialog dialog(screen, QApplication::activeWindow());
  dialog.exec();
  screen.attach(nullptr);
}

void QtScreenUi::runSearch(TicketSearch& search) {
  TicketSearchDialog dialog(search, QApplication::activeWindow());
  dialog.exec();
}

}  // namespace wb::weighing
