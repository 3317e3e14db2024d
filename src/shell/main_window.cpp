/*
 * Builds the main window from injected dependencies and wires every menu entry and tool-bar button
 * to an EntryRunner, which calls back into this class through ShellActions for the builtin
 * actions. The main picture lives in a client-area layer that sits under the tool bar and is
 * re-placed below the menu bar on show and resize. The message bar shows status tips, or the
 * resting text when a tip is empty. The Num, Caps and Ins indicators are updated on key presses
 * seen by an application-wide event filter and by a one-second timer. Closing goes through the
 * optional finish confirmation first.
 */
#include "shell/main_window.h"

#include "kit/printing.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QToolBar>
#include <QToolButton>
#include <QKeyEvent>
#include <QTimer>

#include "data/dbf/paths.h"
#include "shell/login.h"

namespace wb {

namespace {
// Passes the view's length explicitly, so a view that is not null-terminated still converts whole;
// the bytes are read as UTF-8.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Applied to the menu bar and again to each submenu in addMenu, since submenus are separate pop-up
// widgets.
const char* kMenuStyle =
    "QMenuBar { background: rgb(180,200,255); color: black; border: none; }"
    "QMenuBar::item { padding: 6px 10px; background: transparent; }"
    "QMenuBar::item:selected { background: rgb(0,255,255); color: black; }"
    "QMenu { background: rgb(180,200,255); color: black; border: none; }"
    "QMenu::item { padding: 6px 24px 6px 16px; }"
    "QMenu::item:selected { background: rgb(0,255,255); color: black; }"
    "QMenu::separator { height: 1px; background: black; margin: 3px 6px; }";
}  // namespace

// Draws nothing when versionStamp gives no value. save and restore keep the pen and background
// mode from leaking into later painting. The text's top edge sits at y 380: with an ascent of 12
// the baseline is at 392.
void SAYTEXT(QPainter& painter, std::string_view ctrack) {
  std::optional<std::string> stamp = versionStamp(ctrack);
  if (!stamp) return;
  painter.save();
  painter.setPen(QColor(200, 0, 200));
  painter.setBackgroundMode(Qt::TransparentMode);
  const QFontMetrics fm(painter.font());
  painter.drawText(QPoint(440, 380 + fm.ascent()), qs(*stamp));
  painter.restore();
}

// A path that fails to load leaves pixmap_ null, and paintEvent then draws only the stamp. The
// widget is 600 by 400 whatever the image size, and the image is never scaled to fit it.
MainPicture::MainPicture(const std::string& hostPath, std::string ctrack, QWidget* parent)
    : QWidget(parent), pixmap_(qs(hostPath)), ctrack_(std::move(ctrack)) {
  resize(600, 400);
}

void MainPicture::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!pixmap_.isNull()) painter.drawPixmap(0, 0, pixmap_);
  SAYTEXT(painter, ctrack_);
}

// Tries the names in list order and returns the first non-empty path, so earlier names win when
// several editors are installed. The lookup is passed in, so a caller can supply its own search.
std::optional<std::string> findNotePad(const std::function<std::string(const std::string&)>& findExecutable) {
  static const char* const kEditors[] = {"notepad", "gnome-text-editor", "gedit", "kate", "kwrite", "mousepad",
                                         "pluma", "xed", "featherpad", "leafpad", "geany", "xedit"};
  for (const char* name : kEditors) {
    std::string path = findExecutable(name);
    if (!path.empty()) return path;
  }
  return std::nullopt;
}

// runner_ takes *this as its ShellActions. Members are initialised in declaration order and deps_
// is declared before runner_, so the references runner_ takes from deps_ are already in place.
MainWindow::MainWindow(MainWindowDeps deps)
    : deps_(std::move(deps)), runner_(deps_.permissions, deps_.registry, *this, deps_.messages) {
  // An empty string when CDRV1 is unset. Bitmap names are appended without a separator, so any
  // separator has to be part of this value.
  const std::string tableFolder = deps_.vars.text("CDRV1").value_or("");
  setWindowTitle(label("MMENU_TITLE", "KOVRA SOFTWARE") + " : " + qs(deps_.vars.text("CHLINE").value_or("")));

  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(191, 191, 191));
  pal.setColor(QPalette::WindowText, Qt::black);
  setPalette(pal);
  setAutoFillBackground(true);

  // Menu bar.
  menu_ = BUILDMENU();
  QMenuBar* bar = menuBar();
  bar->setStyleSheet(kMenuStyle);
  // Keeps the bar inside the window, so the style sheet applies and placeClientArea can read the
  // bar's geometry.
  bar->setNativeMenuBar(false);
  for (const MenuNode& node : menu_) addMenu(nullptr, node);

  // Tool bar.
  auto* tools = new QToolBar(this);
  tools->setMovable(false);
  tools->setFloatable(false);
  tools->setCursor(Qt::PointingHandCursor);
  tools->setIconSize(QSize(100, 62));
  tools->setToolButtonStyle(Qt::ToolButtonIconOnly);
  addToolBar(Qt::TopToolBarArea, tools);
  // Puts a separator between buttons, never before the first one.
  bool first = true;
  for (const ToolButtonDef& def : toolBarButtons()) {
    if (!first) tools->addSeparator();
    first = false;
    auto* button = new QToolButton(tools);
    button->setFixedSize(106, 68);
    button->setAutoRaise(false);
    QPixmap pix(qs(resolvePath(tableFolder + def.bitmap)));
    if (!pix.isNull()) button->setIcon(QIcon(pix));
    const QString text = label(def.label, def.english);
    button->setToolTip(text);
    button->setStatusTip(text);
    // Points into the static vector returned by toolBarButtons, so the pointer stays valid for the
    // program's lifetime.
    const ToolButtonDef* d = &def;
    connect(button, &QToolButton::clicked, this, [this, d] { runner_.run(*d, deps_.labels); });
    tools->addWidget(button);
    toolButtons_.push_back(button);
  }

  // Main picture, placed for the screen's size.
  QSize screen = deps_.screenSize;
  // A screen size given in deps wins; an empty one falls back to the primary screen's size, if
  // there is one.
  if (screen.isEmpty() && QGuiApplication::primaryScreen()) screen = QGuiApplication::primaryScreen()->size();
  setCentralWidget(new QWidget(this));
  // The picture's place counts from the top of the client area, right below
  // the menu bar, as on the system the positions come from: the tool bar
  // lies in the same area. The area is a layer beneath the tool bar and
  // lets every click through.
  client_ = new QWidget(this);
  // Clicks pass through this layer to the tool bar drawn over it.
  client_->setAttribute(Qt::WA_TransparentForMouseEvents);
  picture_ = new MainPicture(resolvePath(tableFolder + "LIBRARY\\MAIN.BMP"), deps_.vars.text("CTRACK").value_or(""),
                             client_);
  const Point at = mainPicturePosition(screen.width(), screen.height());
  picture_->move(at.x, at.y);
  // Called again in resizeEvent and showEvent, because the menu bar's final geometry is only known
  // once the window is laid out.
  placeClientArea();

  // Message bar: centred texts, resting text while nothing is pointed at.
  resting_ = deps_.labels.label("MMENU_TITLE", "KOVRA SOFTWARE");
  message_ = new QLabel(qs(resting_));
  message_->setAlignment(Qt::AlignCenter);
  message_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  // A stretch of 1 gives the message label all the spare width; the permanent indicators stay at
  // the right.
  statusBar()->addWidget(message_, 1);
  // Keyboard indicators: each shows its name while its state is on.
  for (const char* key : {"Num", "Caps", "Ins"}) {
    auto* indicator = new QLabel;
    indicator->setObjectName(QString::fromLatin1(key));
    indicator->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Sized to the width of "Caps" plus 8 pixels, so an indicator keeps its width whether it is
    // empty or showing its name.
    indicator->setMinimumWidth(indicator->fontMetrics().horizontalAdvance(QStringLiteral("Caps")) + 8);
    indicator->setAlignment(Qt::AlignCenter);
    statusBar()->addPermanentWidget(indicator);
    indicators_.push_back(indicator);
  }
  showKeyStates();
  // Every event of every object in the application now passes through eventFilter.
  qApp->installEventFilter(this);  // key presses in every window of the program
  auto* lights = new QTimer(this);
  // Re-reads the key states once a second, in addition to the immediate update that eventFilter
  // makes on a key press.
  connect(lights, &QTimer::timeout, this, [this] {
    keys_.refresh();
    showKeyStates();
  });
  lights->start(1000);
}

void MainWindow::showKeyStates() {
  const std::string texts[] = {keys_.numText(), keys_.capsText(), keys_.insText()};
  // texts is in Num, Caps, Ins order, matching the order the indicators were created; the bound of
  // 3 keeps i inside texts.
  for (std::size_t i = 0; i < indicators_.size() && i < 3; ++i) indicators_[i]->setText(qs(texts[i]));
}

bool MainWindow::eventFilter(QObject* watched, QEvent* e) {
  // A key press goes up from the focused widget to its parents while none
  // takes it: it counts once, at the widget it was sent to first.
  QWidget* first = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
  // Auto-repeats are skipped, so holding a key down counts as one press. The filter never consumes
  // the event.
  if (e->type() == QEvent::KeyPress && watched && watched == first) {
    auto* k = static_cast<QKeyEvent*>(e);
    if (!k->isAutoRepeat() &&
        (k->key() == Qt::Key_Insert || k->key() == Qt::Key_NumLock || k->key() == Qt::Key_CapsLock)) {
      keys_.keyPressed(k->key());
      showKeyStates();
    }
  }
  return QMainWindow::eventFilter(watched, e);
}

QString MainWindow::label(const std::string& name, const std::string& english) const {
  return qs(deps_.labels.label(name, english));
}

// Recurses through submenus. A separator with no menu to go into, that is at the top level, is
// dropped.
void MainWindow::addMenu(QMenu* into, const MenuNode& node) {
  switch (node.kind) {
    case MenuNode::Kind::Separator:
      if (into) into->addSeparator();
      return;
    case MenuNode::Kind::Submenu: {
      QMenu* sub = into ? into->addMenu(label(node.label, node.english))
                        : menuBar()->addMenu(label(node.label, node.english));
      sub->setStyleSheet(kMenuStyle);
      sub->menuAction()->setStatusTip(label(node.label, node.english));
      // The object name is the label variable, so it stays the same whatever language the shown
      // text is in.
      sub->setObjectName(qs(node.label));
      for (const MenuNode& child : node.children) addMenu(sub, child);
      return;
    }
    case MenuNode::Kind::Entry: {
      const QString text = label(node.label, node.english);
      QAction* action = into ? into->addAction(text) : menuBar()->addAction(text);
      action->setObjectName(qs(node.label));
      action->setStatusTip(text);
      // Points into menu_. menu_ must not be reassigned or grown after construction, or these
      // captured pointers would dangle.
      const MenuNode* n = &node;
      connect(action, &QAction::triggered, this, [this, n] { runner_.run(*n, deps_.labels); });
      return;
    }
  }
}

void MainWindow::placeClientArea() {
  // With a visible bar whose bottom is at y 23, the area starts at y 24. When the bar is hidden it
  // starts at 0. std::max keeps the height from going negative.
  const int top = menuBar()->isVisible() ? menuBar()->geometry().bottom() + 1 : 0;
  client_->setGeometry(0, top, width(), std::max(0, height() - top));
  // Keeps the layer beneath the central widget and the tool bar.
  client_->lower();
}

void MainWindow::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  placeClientArea();
}

void MainWindow::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  placeClientArea();
}

bool MainWindow::event(QEvent* e) {
  if (e->type() == QEvent::StatusTip) {
    const QString tip = static_cast<QStatusTipEvent*>(e)->tip();
    // Returning true stops QMainWindow from showing the tip itself on the status bar, on top of
    // the label.
    message_->setText(tip.isEmpty() ? qs(resting_) : tip);
    return true;
  }
  return QMainWindow::event(e);
}

void MainWindow::closeEvent(QCloseEvent* e) {
  // An unset finish closes the window at once. A refusal ignores the event, so the window stays
  // open. The Exit action reaches this point through close().
  if (deps_.finish && !deps_.finish()) {
    e->ignore();
    return;
  }
  // Previews left open end with the program.
  kit::closePreviews();
  e->accept();
}

void MainWindow::printerSetup() {
  // An injected printer setup replaces the modal system print dialog.
  if (deps_.printerSetup) {
    deps_.printerSetup();
    return;
  }
  QPrinter printer;
  QPrintDialog dialog(&printer, this);
  dialog.exec();
}

void MainWindow::notePad() {
  if (deps_.notePad) {
    deps_.notePad();
    return;
  }
  std::optional<std::string> editor =
      findNotePad([](const std::string& name) { return QStandardPaths::findExecutable(qs(name)).toStdString(); });
  // Shows the message both when no editor is found and when the editor fails to start.
  if (!editor || !QProcess::startDetached(qs(*editor), {})) {
    deps_.messages.info(deps_.labels.label("MMESS_NOEDITOR", "No text editor was found on this machine."),
                        deps_.labels.label("MSUB1_NOTE", "NotePad"));
  }
}

}  // namespace wb
