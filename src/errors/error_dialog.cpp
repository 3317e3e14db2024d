/*
 * Builds the modal error dialog from an ErrorDialogModel and reports which button closed it. Every
 * control is placed by unitRect, which turns layout units into Qt pixels through one scale factor
 * taken from the dialog's font. Each choice button records its DialogChoice and accepts the
 * dialog, while Esc leaves the choice at None. The "See" button hands the log path to the
 * TextEditorOpener and falls back to a read-only log window of its own. QtErrorDialogService runs
 * the dialog with exec, or prints the text to standard error when no QApplication or opener
 * exists.
 */
#include "errors/error_dialog.h"

#include <QFile>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace wb {

namespace {

constexpr const char* kTitle = "QORM Windows Application";
// Client area in units; the list and the button row sit lower in the tall
// form, which is the one used here.
constexpr int kClientWidth = 225;
constexpr int kClientHeight = 175;
constexpr int kListHeight = 123;
constexpr int kButtonRow = 158;
constexpr int kButtonWidth = 30;
constexpr int kButtonHeight = 11;

QString fromBytes(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The error line arrives with its CR LF; stripping it keeps the label from ending in an empty
// line.
QString withoutLineEnd(const std::string& s) {
  std::string t = s;
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
  return fromBytes(t);
}

}  // namespace

double dialogPixelScale(const QFont& font) {
  // 13 pixels is the line height of the classic 8-point dialog font the
  // layout was made for.
  return std::max(1.0, QFontMetricsF(font).height() / 13.0);
}

QRect ErrorDialog::unitRect(int row, int column, int width, int height) const {
  // One unit is two dialog pixels, rounded once per value: the 225-unit client width at scale 1.5
  // gives 675 Qt pixels.
  auto px = [this](int units) { return static_cast<int>(std::lround(units * 2 * scale_)); };
  return QRect(px(column), px(row), px(width), px(height));
}

ErrorDialog::ErrorDialog(const ErrorDialogModel& model, TextEditorOpener& opener, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QString::fromLatin1(kTitle));
  setModal(true);
  scale_ = dialogPixelScale(font());
  QRect client = unitRect(0, 0, kClientWidth, kClientHeight);
  setFixedSize(client.size());

  text_ = new QLabel(this);
  text_->setObjectName("errorText");
  text_->setTextFormat(Qt::PlainText);  // an "&" is shown as it stands
  text_->setText(withoutLineEnd(model.errorLine));
  text_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  text_->setWordWrap(true);
  // The text spans columns 52 to 168 and rows 3 to 25, so it is 116 by 22 units.
  text_->setGeometry(unitRect(3, 52, 168 - 52, 25 - 3));

  list_ = new QListWidget(this);
  list_->setObjectName("stackList");
  for (const std::string& line : model.stackLines) list_->addItem(fromBytes(line));
  if (list_->count() > 0) list_->setCurrentRow(0);
  list_->setGeometry(unitRect(33, 3, 220, kListHeight));

  auto* label = new QLabel(QStringLiteral("&Stack List"), this);
  label->setObjectName("stackLabel");
  label->setBuddy(list_);
  label->setGeometry(unitRect(24, 6, 40, 8));

  QString name = fromBytes(model.logName);
  // A single "&" in the file name would otherwise become a mnemonic and vanish from the caption.
  name.replace(QLatin1Char('&'), QStringLiteral("&&"));
  see_ = new QPushButton(QStringLiteral("See ") + name + QStringLiteral(" file"), this);
  see_->setObjectName("seeButton");
  see_->setAutoDefault(false);
  see_->setGeometry(unitRect(21, 175, 46, 10));
  // The path is copied into the slot, so a click does not depend on the model outliving the
  // constructor; the opener, held by reference, must outlive the dialog.
  std::string path = model.logPath;
  connect(see_, &QPushButton::clicked, this, [this, &opener, path] {
    // Without an editor that a person can see, the log opens in a window of our own.
    if (!opener.open(path)) showLog(path);
  });

  auto button = [this](const char* caption, const char* objectName, int column, DialogChoice c) {
    auto* b = new QPushButton(QString::fromLatin1(caption), this);
    b->setObjectName(QString::fromLatin1(objectName));
    b->setAutoDefault(false);
    b->setGeometry(unitRect(kButtonRow, column, kButtonWidth, kButtonHeight));
    connect(b, &QPushButton::clicked, this, [this, c] { choose(c); });
    return b;
  };
  int quitColumn = 97;
  bool quitIsDefault = false;
  // With both choices, Retry sits at 22, Quit at 97 and Default at 172, and Quit takes Enter; with
  // one, that button goes to about 150 and Quit moves to 41 with no default; with neither, Quit
  // stands alone at 97 as the default.
  if (model.canRetry && model.canDefault) {
    retry_ = button("&Retry", "retryButton", 22, DialogChoice::Retry);
    default_ = button("&Default", "defaultButton", 172, DialogChoice::Default);
    quitIsDefault = true;
  } else if (model.canRetry) {
    retry_ = button("&Retry", "retryButton", 153, DialogChoice::Retry);
    quitColumn = 41;
  } else if (model.canDefault) {
    default_ = button("&Default", "defaultButton", 150, DialogChoice::Default);
    quitColumn = 41;
  } else {
    quitIsDefault = true;
  }
  quit_ = button("&Quit", "quitButton", quitColumn, DialogChoice::Quit);
  if (quitIsDefault) {
    quit_->setDefault(true);
    quit_->setAutoDefault(true);
  }
  list_->setFocus();

  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
}

void ErrorDialog::showLog(const std::string& path) {
  QByteArray bytes;
  QFile file(fromBytes(path));
  if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
  // Only a trailing 0x1A is dropped, and CR LF pairs become single line ends for the text view.
  if (!bytes.isEmpty() && bytes.back() == '\x1a') bytes.chop(1);  // the end-of-file mark
  bytes.replace("\r\n", "\n");
  // The window is built on the first fallback and reused afterwards, but the file is read again on
  // every click.
  if (!log_) {
    log_ = new QDialog(this);
    log_->setObjectName("logWindow");
    log_->setWindowTitle(fromBytes(path));
    auto* text = new QPlainTextEdit(log_);
    text->setObjectName("logText");
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* layout = new QVBoxLayout(log_);
    layout->addWidget(text);
    log_->resize(720, 520);
  }
  auto* text = log_->findChild<QPlainTextEdit*>("logText");
  // An unreadable or empty log shows its path in parentheses instead of a blank window.
  text->setPlainText(bytes.isEmpty() ? QStringLiteral("(") + fromBytes(path) + QStringLiteral(")")
                                     : QString::fromUtf8(bytes));
  log_->show();
  log_->raise();
}

void ErrorDialog::choose(DialogChoice c) {
  // The choice is stored before accept so that exec returns with it; Esc and the close box reject
  // without calling this and leave None.
  choice_ = c;
  accept();
}

QtErrorDialogService::QtErrorDialogService(std::shared_ptr<TextEditorOpener> opener)
    : opener_(std::move(opener)) {}

DialogChoice QtErrorDialogService::show(const ErrorDialogModel& model) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || !opener_) {
    // The error line is printed as it stands because it carries its own line end, while each stack
    // line gets one added.
    std::fprintf(stderr, "%s", model.errorLine.c_str());
    for (const std::string& line : model.stackLines) std::fprintf(stderr, "%s\n", line.c_str());
    return DialogChoice::None;
  }
  ErrorDialog dialog(model, *opener_, QApplication::activeWindow());
  dialog.exec();
  return dialog.choice();
}

}  // namespace wb
