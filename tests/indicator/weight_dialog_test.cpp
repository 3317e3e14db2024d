// The weight dialog end to end: the simulator's frame writer on the master
// side of a pseudo-terminal, the real port code on the slave side, and the
// Qt dialog offscreen.
#include <unistd.h>

#include <QApplication>

#include "support/qt_app.h"
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "fakes.h"
#include "kit/font.h"
#include "shell/memvars_sink.h"
#include "shell/startup.h"
#include "indicator/weight_dialog.h"
#include "sim.h"

namespace wb::indicator {
namespace {

using namespace testing;

// All Qt tests share one QApplication.
QApplication& app() { return wbtest::qtApp(); }

// Returns the first visible top-level WeightDialog, or nullptr while none is open.
WeightDialog* openDialog() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = dynamic_cast<WeightDialog*>(w); d && d->isVisible()) return d;
  return nullptr;
}

// A writer thread encodes frames onto the master fd in the scrambled layout, with 0x11 (XON) as
// the status byte. The dialog reads the slave through the real POSIX port, polling every 20 ms.
class DialogOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    master = sim::openPseudoTerminal(slavePath, slave);
    ASSERT_GE(master, 0);
    settings.CDEMO = "0";
    settings.CCPORT = slavePath;
    settings.CBAUD = "9600";
    settings.NINTERV = "20";
    options.layout = kScrambled;
    options.status = '\x11';
    receiver.gross = 20000;
    receiver.tare = 500;
  }
  // Joins the writer before the fds close, so it never writes to a closed descriptor.
  void TearDown() override {
    stopWriter();
    ::close(master);
    ::close(slave);
  }

  // Every step is parsed before the thread starts, so an unparsable step fails the test without
  // leaving a thread running.
  void startWriter(std::vector<std::string> steps, int intervalMs = 30) {
    std::vector<sim::Step> parsed;
    for (const auto& s : steps) {
      std::string error;
      auto step = sim::parseStep(s, error);
      ASSERT_TRUE(step) << error;
      parsed.push_back(*step);
    }
    // The thread takes its own copy of `parsed`. It counts each frame it writes, stops when `stop`
    // is set, and marks `writerDone` once writeSteps returns.
    writer = std::thread([this, parsed, intervalMs] {
      sim::writeSteps(parsed, options, intervalMs, [this](std::string_view bytes) {
        ++framesWritten;
        return sim::writeAll(master, bytes);
      }, &stop);
      writerDone = true;
    });
  }
  void stopWriter() {
    stop = true;
    if (writer.joinable()) writer.join();
  }

  // READW returns only when the dialog ends, so every check during the run is made from timers.
  // After 30 s the watchdog stops the writer, and the silence that follows ends the dialog.
  void read(int which) {
    port = makePosixSerialPort();
    // Whatever happens, the dialog ends: without frames the read error
    // closes it.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [this] { stop = true; });
    watchdog.start(30000);
    READW(which, WeightDialogServices{settings, labels, messages, *port, receiver, vars, steadyClock(), {}, kScrambled});
  }

  int master = -1;
  int slave = -1;
  std::string slavePath;
  sim::FrameOptions options;
  std::thread writer;
  std::atomic<bool> stop{false};
  std::atomic<bool> writerDone{false};
  std::atomic<int> framesWritten{0};
  WeightSettings settings;
  MemVars vars;
  FakeLabels labels;
  EventLog log;
  FakeMessages messages{log};
  FakeReceiver receiver{log};
  std::unique_ptr<SerialPort> port;
};

TEST_F(DialogOnPty, ScrambledFramesDecodeAndFiveEqualFramesEnableOk) {
  // The frames carry CR, XON, XOFF, DEL, STX and bytes above 0x7F in their
  // weight bytes, and XON as the status byte.
  auto sample = encodeFrame(weightField(12340), 0, options.status, kScrambled);
  ASSERT_TRUE(sample);
  // The search starts at index 1, skipping the frame's first byte, so each listed byte value must
  // occur later in the frame.
  for (unsigned char b : {0x0D, 0x11, 0x13, 0x7F, 0x80, 0x02})
    ASSERT_NE(sample->find(static_cast<char>(b), 1), std::string::npos) << int(b);

  // Three drifting frames come first, then steady 12340. The timer clicks OK the first time it
  // turns enabled, recording the frame count and the text shown at that moment.
  startWriter({"drift:12000:10:3", "steady:12340:100000"});
  int framesAtOk = -1;
  QString shown;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    WeightDialog* d = openDialog();
    if (!d) return;
    auto* ok = d->findChild<QPushButton*>("okButton");
    if (ok && ok->isEnabled() && framesAtOk < 0) {
      framesAtOk = framesWritten;
      shown = d->findChild<QLabel*>("weightText")->text();
      ok->click();
    }
  });
  poll.start(5);
  read(1);
  EXPECT_EQ(shown, "12,340 Kg.");
  // The frame counter may run ahead of what the dialog has read, so only a lower bound is checked.
  EXPECT_GE(framesAtOk, 3 + 5);  // three drifting frames, then five equal ones
  EXPECT_EQ(receiver.gross, 12340);
  EXPECT_EQ(receiver.net, 12340 - 500);
  EXPECT_TRUE(receiver.LWEI);
  EXPECT_TRUE(messages.texts.empty());
  EXPECT_FALSE(port->isOpen());
}

// Dialog 2 closes itself. Tare becomes 8770 and net 20000 − 8770 = 11230.
TEST_F(DialogOnPty, WReadTwoClosesByItself) {
  settings.CWREAD = "2";
  startWriter({"steady:8770:100000"});
  read(2);
  EXPECT_EQ(receiver.tare, 8770);
  EXPECT_EQ(receiver.net, 20000 - 8770);
  EXPECT_TRUE(log.has("focusSave"));
  EXPECT_TRUE(messages.texts.empty());
}

// A Stable count of 100 is never reached. After the writer's five frames the line falls silent,
// the dialog ends in the read error, and the port it released can be opened again.
TEST_F(DialogOnPty, SilenceEndsInTheReadErrorAndThePortOpensAgain) {
  settings.CSTABLE = "100";  // never stable
  startWriter({"steady:300:5"});
  read(1);
  EXPECT_TRUE(writerDone);  // the dialog outlived the frames
  ASSERT_EQ(messages.texts.size(), 1u);
  EXPECT_EQ(messages.texts[0], kReadErrorText);
  EXPECT_FALSE(receiver.LWEI);
  EXPECT_EQ(receiver.gross, 20000);
  auto again = makePosixSerialPort();
  EXPECT_TRUE(again->open(slavePath));
}

}  // namespace
}  // namespace wb::indicator

namespace wb::indicator {
namespace {

using namespace testing;

// The close rule on the Qt dialog itself: Esc, the close box and closing
// from code are all refused until the reading is stable.
class DialogCloseRule : public ::testing::Test {
 protected:
  // `line` feeds the fake port on the fake clock, and app() makes sure a QApplication exists.
  DialogCloseRule() : line(port, clock) { app(); }

  // The key event goes straight to the widget, with no window focus required.
  void pressEscape(QWidget* w) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
  }

  WeightSettings settings;
  MemVars vars;
  FakeLabels labels;
  EventLog log;
  FakeMessages messages{log};
  FakeReceiver receiver{log};
  FakeSerialPort port;
  FakeClock clock;
  ScriptedLine line;
};

// After one frame of 250 the reading is unstable. close(), Esc and reject() are each refused, and
// the dialog stays visible with OK disabled.
TEST_F(DialogCloseRule, UnstableReadingHoldsTheDialog) {
  settings.CDEMO = "0";
  line.add(0, *encodeFrame(weightField(250), 0, ' '));
  WeightDialogController c(1, settings, labels, messages, port, clock, receiver, vars);
  WeightDialog d(c);
  c.attach(d);
  d.show();
  c.DISPLAYW();
  c.tick();
  ASSERT_EQ(c.state().NZEROW, kUnstable);
  EXPECT_FALSE(d.close());
  pressEscape(&d);
  d.reject();
  EXPECT_TRUE(d.isVisible());
  EXPECT_FALSE(d.findChild<QPushButton*>("okButton")->isEnabled());
  EXPECT_EQ(d.findChild<QLabel*>("weightText")->text(), "250 Kg.");
  EXPECT_EQ(d.windowTitle(), "Read Weight");
}

// In demo mode the reading is stable from the start, so Esc accepts it like OK: dialog 2 stores
// 4321 as the tare.
TEST_F(DialogCloseRule, EscapeInDemoModeAcceptsTheWeight) {
  WeightDialogController c(2, settings, labels, messages, port, clock, receiver, vars, [] { return 4321; });
  WeightDialog d(c);
  c.attach(d);
  d.show();
  c.DISPLAYW();
  EXPECT_TRUE(d.findChild<QPushButton*>("okButton")->isEnabled());
  pressEscape(&d);
  EXPECT_FALSE(d.isVisible());
  c.finish();
  EXPECT_EQ(receiver.tare, 4321);
  EXPECT_TRUE(receiver.LWEI);
}

// For each system font held in CFONT0, CWIDTH0 and CHEIGHT0, the dialog and its button use
// systemFont. The weight figure uses kWeightFont in bold, which differs from the system font.
TEST_F(DialogCloseRule, TextsUseTheSystemFontAndTheFigureItsOwn) {
  struct Case {
    const char* face;
    const char* width;
    const char* height;
  } cases[] = {{"MS Sans Serif", "0", "-10"}, {"Courier New", "0", "-17"}, {"Tahoma", "7", "24"}};
  for (const auto& f : cases) {
    SCOPED_TRACE(f.face);
    vars.declarePublic("CFONT0", Value(f.face));
    vars.declarePublic("CWIDTH0", Value(f.width));
    vars.declarePublic("CHEIGHT0", Value(f.height));
    WeightDialogController c(1, settings, labels, messages, port, clock, receiver, vars, [] { return 65535; });
    WeightDialog d(c);
    c.attach(d);
    const QFont system = systemFont(MemVarsSink(vars));
    EXPECT_EQ(d.font(), system);
    EXPECT_EQ(d.findChild<QPushButton*>("okButton")->font(), system);
    const QFont figure = d.findChild<QLabel*>("weightText")->font();
    EXPECT_EQ(figure, kit::makeQFont(kWeightFont));
    EXPECT_EQ(figure.weight(), QFont::Bold);
    EXPECT_NE(figure, system);
  }
}

// Text too long for the label lowers only the pixel size and keeps the family and weight. Short
// text brings back the full font.
TEST_F(DialogCloseRule, ALongReadingShrinksTheFigureButKeepsItsFace) {
  settings.FMWEIGHT = "999,999,999,999.999";
  WeightDialogController c(1, settings, labels, messages, port, clock, receiver, vars, [] { return 65535; });
  WeightDialog d(c);
  c.attach(d);
  d.showWeight("888,888,888,888.888 Kg.", Look::Stable);
  auto* label = d.findChild<QLabel*>("weightText");
  const QFont full = kit::makeQFont(kWeightFont);
  EXPECT_LT(label->font().pixelSize(), full.pixelSize());
  EXPECT_EQ(label->font().families(), full.families());
  EXPECT_EQ(label->font().weight(), full.weight());
  d.showWeight("5 Kg.", Look::Stable);
  EXPECT_EQ(label->font(), full);
}

}  // namespace
}  // namespace wb::indicator
