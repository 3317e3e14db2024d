/*
 * Builds the modal weight dialog from Qt widgets and forwards its OK button, polling timer and
 * close requests to a WeightDialogController, which decides what the dialog shows. The controller
 * calls back through the WeightView methods to set the text and its colours, enable OK, close the
 * dialog and start or stop the timer. READW ties these together for one reading: it makes the
 * controller and the dialog, attaches them, starts the controller once the event loop runs, and
 * calls finish after the dialog has closed.
 */
#include "indicator/weight_dialog.h"

#include <QApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "kit/font.h"
#include "shell/memvars_sink.h"
#include "shell/startup.h"

namespace wb::indicator {

namespace {

// Qt pixels per dialog pixel; controls are placed in units of two dialog
// pixels. (The kit's shared dialog geometry will take this over.)
constexpr int kQtPixelsPerDialogPixel = 1;
constexpr int px(int dialogPixels) { return dialogPixels * kQtPixelsPerDialogPixel; }
// One unit is two dialog pixels, so unit(8) is 16 Qt pixels at the current scale of 1.
constexpr int unit(int units) { return px(2 * units); }
// Takes the row before the column. For example, unitRect(8, 8, 182, 48) gives QRect(16, 16, 364,
// 96).
QRect unitRect(int row, int column, int width, int height) {
  return QRect(unit(column), unit(row), unit(width), unit(height));
}

// Passes the size explicitly, so the whole byte string is converted even if it holds a zero byte.
QString qs(const std::string& bytes) { return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())); }

// Without auto-fill, the Window colour set here would not be painted behind the widget.
void setColours(QWidget* w, QColor text, QColor ground) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Window, ground);
  w->setPalette(p);
  w->setAutoFillBackground(true);
}

}  // namespace

WeightDialog::WeightDialog(WeightDialogController& controller, QWidget* parent)
    : QDialog(parent), controller_(controller) {
  setModal(true);
  setWindowTitle(qs(controller.title()));
  setFixedSize(px(395), px(160));
  setColours(this, QColor(255, 255, 255), QColor(0, 0, 100));
  // OFONT0, made from the system font settings as they stand now.
  setFont(systemFont(MemVarsSink(controller.vars())));

  // A black sunken panel behind the weight label; the label sits 4 units (8 pixels) inside it on
  // every side.
  auto* frame = new QFrame(this);
  frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  frame->setGeometry(unitRect(8, 8, 182, 48));
  setColours(frame, QColor(0, 0, 0), QColor(0, 0, 0));

  weight_ = new QLabel(this);
  weight_->setObjectName("weightText");
  weight_->setGeometry(unitRect(12, 12, 174, 40));
  weight_->setAlignment(Qt::AlignCenter);
  figure_ = kit::makeQFont(kWeightFont);
  weight_->setFont(figure_);

  ok_ = new QPushButton(qs(controller.okCaption()), this);
  ok_->setObjectName("okButton");
  ok_->setGeometry(unitRect(60, 72, 50, 15));
  // Stays disabled until the controller says otherwise; attach pushes the controller's current
  // state.
  ok_->setEnabled(false);
  connect(ok_, &QPushButton::clicked, this, [this] { controller_.ok(); });

  // Repeats, but the controller stops and restarts it around each tick.
  timer_.setSingleShot(false);
  connect(&timer_, &QTimer::timeout, this, [this] { controller_.tick(); });

  // Centres the dialog on the parent's screen, or on the primary screen when there is no parent.
  if (QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

void WeightDialog::showWeight(const std::string& text, Look look) {
  const QString t = qs(text);
  // Long readings shrink to stay whole inside the frame.
  QFont font = figure_;
  // Steps down 2 pixels at a time until the text fits the label width less 8 pixels, but never
  // below 12 pixels. A font already at 12 pixels or smaller is used as it is.
  while (font.pixelSize() > 12 && QFontMetrics(font).horizontalAdvance(t) > weight_->width() - px(8))
    font.setPixelSize(font.pixelSize() - 2);
  weight_->setFont(font);
  weight_->setText(t);
  switch (look) {
    case Look::Opening: setColours(weight_, QColor(0, 255, 0), QColor(0, 0, 0)); break;
    case Look::Unstable: setColours(weight_, QColor(0, 0, 0), QColor(0, 255, 0)); break;
    case Look::Stable: setColours(weight_, QColor(255, 0, 0), QColor(0, 255, 0)); break;
  }
}

void WeightDialog::setOkEnabled(bool enabled) { ok_->setEnabled(enabled); }
// Goes through done(), so the controller's close rule applies here as well.
void WeightDialog::closeDialog() { done(QDialog::Accepted); }
void WeightDialog::startPolling(int milliseconds) { timer_.start(milliseconds); }
void WeightDialog::stopPolling() { timer_.stop(); }

// A refused close leaves the dialog open with its timer still running. The timer stops before
// closing so that no tick reaches the controller afterwards.
void WeightDialog::done(int result) {
  if (!controller_.canClose()) return;
  timer_.stop();
  QDialog::done(result);
}

// The zero-delay timer runs DISPLAYW inside exec's event loop, after the dialog is showing. finish
// runs only once exec has returned.
void READW(int n, const WeightDialogServices& s) {
  WeightDialogController controller(n, s.settings, s.labels, s.messages, s.port, s.clock, s.receiver,
                                    s.vars, s.random, s.layout);
  WeightDialog dialog(controller, QApplication::activeWindow());
  controller.attach(dialog);
  QTimer::singleShot(0, &dialog, [&controller] { controller.DISPLAYW(); });
  dialog.exec();
  controller.finish();
  // Let the weighing screen repaint its refreshed fields.
  QCoreApplication::processEvents();
}

}  // namespace wb::indicator
