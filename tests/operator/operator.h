#pragma once
// An operator at the screen of the running program, in the same process.
//
// The program runs on the GUI thread as it does for a person: its dialogs are
// modal and each one runs an event loop of its own until it closes. The
// operator's script runs on a second thread and does what a person does:
// looks at the window in front, types into the entry that has the focus,
// presses keys and clicks buttons. Everything it touches is touched on the
// GUI thread (look() waits for the answer; an action is posted, because it may
// open a modal dialog that only returns when the dialog closes).
//
// Every wait has a time limit. A script that loses its way fails the test and
// ends the program by leaving every event loop, so a broken screen never
// hangs the test run.
#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QMetaObject>
#include <QPointer>
#include <QRegularExpression>
#include <QKeySequence>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace optest {

// Thrown inside the script when what the operator waits for does not come.
struct LostTheWay : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline std::string str(const QString& s) { return s.toStdString(); }
inline std::string trimmed(std::string s) {
  s.erase(0, s.find_first_not_of(' '));
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}
inline QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Runs f on the GUI thread and hands back its result.
template <class F>
auto onGui(F&& f) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  if (QThread::currentThread() == qApp->thread()) return f();
  if constexpr (std::is_void_v<R>) {
    QMetaObject::invokeMethod(qApp, std::forward<F>(f), Qt::BlockingQueuedConnection);
  } else {
    R result{};
    QMetaObject::invokeMethod(qApp, [&] { result = f(); }, Qt::BlockingQueuedConnection);
    return result;
  }
}

// What a message box showed.
struct Message {
  std::string title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  std::vector<std::string> buttons;  // in the box's order
  std::string defaultButton;
  int width = 0;                     // of the box, in pixels
  int titleWidth = 0;                // of its title in the box's font, in pixels
};

class Operator {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kWait = std::chrono::seconds(20);

  // ---- looking ----

  // Runs f on the GUI thread (the operator looks at the screen).
  template <class F>
  auto look(F&& f) {
    return onGui(std::forward<F>(f));
  }

  // With WB_OPERATOR_TRACE set, every step goes to standard error.
  static void trace(const std::string& step) {
    static const bool on = std::getenv("WB_OPERATOR_TRACE") != nullptr;
    static const auto start = Clock::now();
    if (on)
      std::fprintf(stderr, "[operator %6.2f] %s\n",
                   std::chrono::duration<double>(Clock::now() - start).count(), step.c_str());
  }

  // Waits until pred holds on the GUI thread; throws when it does not in time.
  void waitUntil(const std::function<bool()>& pred, const std::string& what,
                 Clock::duration limit = kWait) {
    trace("wait for " + what);
    const auto end = Clock::now() + limit;
    while (!onGui(pred)) {
      if (Clock::now() > end) throw LostTheWay("waited in vain for " + what + "; in front: " + describeFront());
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
  }

  // What the operator sees in front, for a failure message.
  std::string describeFront() {
    return onGui([] {
      QWidget* w = front();
      if (!w) return std::string("nothing");
      std::string d = "\"" + str(w->windowTitle()) + "\"";
      if (auto* box = qobject_cast<QMessageBox*>(w)) d += " saying \"" + str(box->text()) + "\"";
      return d;
    });
  }

  // The window in front: the active modal dialog, else the active window.
  static QWidget* front() {
    if (QWidget* m = QApplication::activeModalWidget()) return m;
    return QApplication::activeWindow();
  }

  // Waits for a window in front whose title matches the pattern.
  QPointer<QWidget> window(const std::string& titlePattern, Clock::duration limit = kWait) {
    const QRegularExpression re(qs(titlePattern));
    QPointer<QWidget> found;
    waitUntil(
        [&] {
          QWidget* w = front();
          if (w && w->isVisible() && re.match(w->windowTitle()).hasMatch()) found = w;
          return !found.isNull();
        },
        "a window titled " + titlePattern, limit);
    settle();
    return found;
  }

  // Waits for a widget of type T in front (a dialog of the program's own).
  template <class T>
  QPointer<T> dialog(Clock::duration limit = kWait) {
    QPointer<T> found;
    waitUntil(
        [&] {
          found = dynamic_cast<T*>(front());
          return !found.isNull() && found->isVisible();
        },
        std::string("a window of type ") + typeid(T).name(), limit);
    settle();
    return found;
  }

  // Waits until the window is gone from the screen.
  void gone(const QPointer<QWidget>& w, Clock::duration limit = kWait) {
    waitUntil([&] { return w.isNull() || !w->isVisible(); }, "a window to close", limit);
    settle();
  }

  // Waits for a message box in front and reads it.
  Message message(Clock::duration limit = kWait) {
    QPointer<QMessageBox> box = dialog<QMessageBox>(limit);
    return look([&] {
      Message m;
      if (!box) return m;
      m.title = str(box->windowTitle());
      m.text = str(box->text());
      m.icon = box->icon();
      for (QAbstractButton* b : box->buttons()) m.buttons.push_back(str(QString(b->text()).remove('&')));
      if (QPushButton* d = box->defaultButton()) m.defaultButton = str(QString(d->text()).remove('&'));
      m.width = box->width();
      m.titleWidth = box->fontMetrics().horizontalAdvance(box->windowTitle());
      return m;
    });
  }

  // Presses the message box's button with this text, or its first button.
  void answer(const std::string& buttonText = "") {
    QPointer<QMessageBox> box = dialog<QMessageBox>();
    act([box, buttonText] {
      if (!box) return;
      for (QAbstractButton* b : box->buttons())
        if (buttonText.empty() || str(QString(b->text()).remove('&')) == buttonText) {
          QTest::mouseClick(b, Qt::LeftButton);
          return;
        }
    });
    gone(QPointer<QWidget>(box.data()));
  }

  // A message box in front: reads it and presses its (first or named) button.
  Message acknowledge(const std::string& buttonText = "") {
    Message m = message();
    answer(buttonText);
    return m;
  }

  // True while no message box or other dialog than `expected` is in front.
  bool inFront(const QPointer<QWidget>& expected) {
    return look([&] { return !expected.isNull() && front() == expected.data(); });
  }

  // ---- acting ----

  // Runs f on the GUI thread without waiting for it to return (it may open
  // a modal dialog), then lets the screen settle.
  void act(std::function<void()> f) {
    QMetaObject::invokeMethod(qApp, std::move(f), Qt::QueuedConnection);
    settle();
  }

  // Lets everything posted so far run, and what it posted in turn. Like a
  // window manager, gives the activation back to the window in front when
  // the active one has closed (the offscreen platform leaves none active).
  // Only pure looks wait on the GUI thread: anything that may run the
  // program's code is posted, since it may open a modal dialog.
  void settle() {
    for (int i = 0; i < 4; ++i) {
      QMetaObject::invokeMethod(qApp, &Operator::giveActivationBack, Qt::QueuedConnection);
      onGui([] {});
      if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  // Keys and text go to the widget that has the focus, as on a keyboard.
  void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    trace("key " + str(QKeySequence(k | mods).toString()));
    act([k, mods] {
      if (QWidget* w = focusTarget()) QTest::keyClick(w, k, mods);
    });
  }
  // One key press per character; a character beyond ASCII comes with its
  // text only, as a Thai keyboard layout delivers it.
  void type(const std::string& text) {
    trace("type " + text);
    act([text] {
      QWidget* w = focusTarget();
      for (const QChar c : qs(text)) {
        if (!w) return;
        if (c.unicode() < 0x80)
          QTest::keyClick(w, c.toLatin1());
        else
          QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
        w = focusTarget();
      }
    });
  }
  // Types the text and leaves the entry with Tab.
  void enter(const std::string& text) {
    type(text);
    key(Qt::Key_Tab);
  }

  void click(const QPointer<QWidget>& w, Qt::MouseButton button = Qt::LeftButton, QPoint at = {}) {
    if (!look([&] { return !w.isNull() && w->isVisible(); })) throw LostTheWay("clicked a widget that is not shown");
    trace("click " + look([&] { return str(w->objectName()) + " " + w->metaObject()->className(); }));
    act([w, button, at] {
      if (w) QTest::mouseClick(w, button, Qt::NoModifier, at.isNull() ? w->rect().center() : at);
    });
  }
  void doubleClick(const QPointer<QWidget>& w, QPoint at) {
    act([w, at] {
      if (w) QTest::mouseDClick(w, Qt::LeftButton, Qt::NoModifier, at);
    });
  }

  // The button with this text (mnemonic marks ignored) in a window.
  QPointer<QAbstractButton> button(const QPointer<QWidget>& in, const std::string& text) {
    return look([&]() -> QPointer<QAbstractButton> {
      if (!in) return nullptr;
      for (QAbstractButton* b : in->findChildren<QAbstractButton*>())
        if (QString(b->text()).remove('&') == qs(text)) return b;
      return nullptr;
    });
  }
  void press(const QPointer<QWidget>& in, const std::string& text) {
    QPointer<QAbstractButton> b = button(in, text);
    if (!b) throw LostTheWay("no button " + text);
    click(QPointer<QWidget>(b.data()));
  }

  // The text of the entry that has the focus.
  std::string focusedText() {
    return look([] {
      auto* e = qobject_cast<QLineEdit*>(QApplication::focusWidget());
      return e ? str(e->text()) : std::string("<no entry has the focus>");
    });
  }
  QPointer<QWidget> focused() {
    return look([] { return QPointer<QWidget>(QApplication::focusWidget()); });
  }

 private:
  static void giveActivationBack() {
    if (QApplication::activeWindow()) return;
    QWidget* next = QApplication::activeModalWidget();
    if (!next)
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->inherits("QMainWindow")) next = w;
    if (next) next->activateWindow();
  }
  static QWidget* focusTarget() {
    if (QWidget* w = QApplication::focusWidget()) return w;
    return front();
  }
};

// Runs the program on this (the GUI) thread and the operator's script on a
// thread of its own; returns when both have ended. When the script throws,
// fails or outlives its time, the test fails and the program is made to leave
// every event loop, so it ends as it would after the last window closed.
inline void runWithOperator(const std::function<void()>& program, const std::function<void(Operator&)>& script,
                            std::chrono::seconds limit = std::chrono::seconds(120)) {
  std::atomic<bool> scriptDone{false};
  std::atomic<bool> programDone{false};
  std::atomic<bool> abandon{false};
  std::string failure;
  std::thread operatorThread([&] {
    Operator op;
    try {
      script(op);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    if (!failure.empty() || ::testing::Test::HasFatalFailure()) abandon = true;
    // The program should end by itself now; if it does not, end it.
    const auto end = Operator::Clock::now() + std::chrono::seconds(abandon ? 0 : 15);
    while (!programDone && Operator::Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!programDone) {
      if (failure.empty()) failure = "the program did not end after the script";
      abandon = true;
    }
    while (!programDone) {
      QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    scriptDone = true;
  });
  // A watchdog: a script stuck inside a wait is ended by its own time limit;
  // this one covers a program that stops answering the operator at all.
  const auto deadline = Operator::Clock::now() + limit;
  QTimer watchdog;
  QObject::connect(&watchdog, &QTimer::timeout, [&] {
    if (Operator::Clock::now() > deadline && !abandon) {
      abandon = true;
      QCoreApplication::exit(1);
    }
    if (abandon) QCoreApplication::exit(1);
  });
  watchdog.start(200);
  program();
  programDone = true;
  watchdog.stop();
  while (!scriptDone) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  operatorThread.join();
  if (Operator::Clock::now() > deadline) ADD_FAILURE() << "the scenario took longer than " << limit.count() << " s";
  if (!failure.empty()) ADD_FAILURE() << "the operator lost the way: " << failure;
}

}  // namespace optest
