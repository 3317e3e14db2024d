// The weight dialog's rules, driven without widgets.
#include "indicator/weight_dialog_controller.h"

#include <gtest/gtest.h>

#include "fakes.h"

namespace wb::indicator {
namespace {

using namespace testing;

// One well-formed frame with key 0 and status ' ', as the link test builds them.
std::string frame(long weight) { return *encodeFrame(weightField(weight), 0, ' '); }

// All fakes share one EventLog, so tests can check the order of events such as a close coming
// before a message. The receiver starts with gross 5000 and tare 1000.
class WeightDialogTest : public ::testing::Test {
 protected:
  // The member `line` is constructed over the fixture's own port and clock.
  WeightDialogTest() : line(port, clock) {
    receiver.gross = 5000;
    receiver.tare = 1000;
  }

  WeightDialogController& make(int which = 1) {
    // Destroying the old controller first lets it release its variables before the new one
    // declares the same names.
    controller.reset();  // the previous dialog has closed before the next opens
    controller = std::make_unique<WeightDialogController>(which, settings, labels, messages, port, clock,
                                                          receiver, vars, [this] { return randomValue; });
    controller->attach(view);
    return *controller;
  }

  // Indicator mode with the given frames arriving one per tick.
  WeightDialogController& indicator(std::vector<long> weights, int which = 1) {
    settings.CDEMO = "0";
    for (long w : weights) line.add(50, frame(w));
    auto& c = make(which);
    c.DISPLAYW();
    return c;
  }

  // Stands in for the view's timer: each call runs one polling step.
  void ticks(int n) {
    for (int i = 0; i < n; ++i) controller->tick();
  }

  WeightSettings settings;
  MemVars vars;
  FakeLabels labels;
  EventLog log;
  FakeMessages messages{log};
  FakeReceiver receiver{log};
  FakeView view{log};
  FakeSerialPort port;
  FakeClock clock;
  ScriptedLine line;
  int randomValue = 12340;
  std::unique_ptr<WeightDialogController> controller;
};

// Every setting other than exactly "0" means demo mode, including " 0" and "10". The port is never
// opened, nothing polls and the dialog does not close itself. The random 12340 shows as "12,340
// Kg.", stable and ready for OK. `port` is replaced each round so `opens` starts again at 0.
TEST_F(WeightDialogTest, DemoModeUnlessRoundBeginsWithZero) {
  for (const char* demo : {"1", "", "X", " 0", "10"}) {
    settings.CDEMO = demo;
    settings.CWREAD = "2";  // no effect in demo mode
    port = FakeSerialPort{};
    log.events.clear();
    auto& c = make();
    c.DISPLAYW();
    EXPECT_EQ(port.opens, 0) << demo;
    EXPECT_FALSE(view.polling) << demo;
    EXPECT_FALSE(log.has("close")) << demo;
    EXPECT_EQ(view.text, "12,340 Kg.") << demo;
    EXPECT_EQ(view.look, Look::Stable) << demo;
    EXPECT_TRUE(view.okEnabled) << demo;
    EXPECT_TRUE(c.canClose()) << demo;
  }
}

// Dialog 1 stores gross. Net becomes gross minus the existing tare: 12340 − 1000 = 11340. Focus
// then moves to the tare.
TEST_F(WeightDialogTest, DemoWeightIsAcceptedAsGross) {
  make(1).DISPLAYW();
  controller->ok();
  EXPECT_TRUE(log.has("close"));
  controller->finish();
  EXPECT_EQ(receiver.gross, 12340);
  EXPECT_EQ(receiver.net, 12340 - 1000);
  EXPECT_TRUE(receiver.LWEI);
  EXPECT_TRUE(log.has("focusTare"));
  EXPECT_TRUE(log.has("enableSave"));
  EXPECT_TRUE(log.has("enableCancel"));
}

// Before DISPLAYW the dialog shows "0 Kg." in the opening look, and it can be neither confirmed
// nor closed.
TEST_F(WeightDialogTest, OpeningLookUntilTheFirstFrame) {
  settings.CDEMO = "0";
  make();
  EXPECT_EQ(view.text, "0 Kg.");
  EXPECT_EQ(view.look, Look::Opening);
  EXPECT_FALSE(view.okEnabled);
  EXPECT_FALSE(controller->canClose());
}

// CCPORT "2" opens /dev/ttyS1 at 2400 baud, and NINTERV reaches the view as the polling interval.
// finish closes the port and stops polling.
TEST_F(WeightDialogTest, IndicatorModeOpensThePortAndPolls) {
  settings.CCPORT = "2";
  settings.CBAUD = "2400";
  settings.NINTERV = "250";
  indicator({});
  EXPECT_TRUE(controller->LOPEN());
  EXPECT_EQ(port.deviceName(), "/dev/ttyS1");
  EXPECT_EQ(port.line->baud, 2400);
  EXPECT_TRUE(view.polling);
  EXPECT_EQ(view.interval, 250);
  controller->finish();
  EXPECT_FALSE(port.isOpen());
  EXPECT_FALSE(view.polling);
}

// Polling is started again after each tick. OK is refused until the fifth equal frame makes the
// reading stable. Even then the dialog waits for OK, and the next, different frame makes it
// unstable again.
TEST_F(WeightDialogTest, LooksAndOkFollowTheState) {
  indicator({300, 300, 300, 300, 300, 310});
  ticks(1);
  EXPECT_EQ(view.look, Look::Unstable);
  EXPECT_EQ(view.text, "300 Kg.");
  EXPECT_FALSE(view.okEnabled);
  EXPECT_TRUE(view.polling);  // started again after the tick
  ticks(3);
  EXPECT_FALSE(view.okEnabled);
  EXPECT_FALSE(controller->canClose());
  controller->ok();  // refused while not stable
  EXPECT_FALSE(log.has("close"));
  ticks(1);  // fifth equal frame
  EXPECT_EQ(view.look, Look::Stable);
  EXPECT_TRUE(view.okEnabled);
  EXPECT_TRUE(controller->canClose());
  EXPECT_FALSE(log.has("close"));  // W.Read "1": waits for OK
  ticks(1);
  EXPECT_EQ(view.look, Look::Unstable);
  EXPECT_EQ(view.text, "310 Kg.");
  EXPECT_FALSE(view.okEnabled);
}

// With Zero "1", the four waiting ticks keep the opening look even though the weight text already
// follows the frames.
TEST_F(WeightDialogTest, ZeroOneKeepsTheOpeningLookUntilStable) {
  settings.CZEROW = "1";
  indicator({300, 300, 300, 300, 300});
  ticks(4);
  EXPECT_EQ(view.look, Look::Opening);
  EXPECT_EQ(view.text, "300 Kg.");
  ticks(1);
  EXPECT_EQ(view.look, Look::Stable);
  EXPECT_TRUE(view.okEnabled);
}

// Dialog 2 with W.Read "2" closes itself on the fifth equal frame. Tare becomes 800 and net 5000 −
// 800 = 4200, then focus moves to Save.
TEST_F(WeightDialogTest, AutomaticAcceptanceOfTheTare) {
  settings.CWREAD = "2";
  indicator({800, 800, 800, 800, 800}, 2);
  ticks(4);
  EXPECT_FALSE(log.has("close"));
  ticks(1);
  EXPECT_TRUE(log.has("close"));
  EXPECT_TRUE(controller->canClose());
  controller->finish();
  EXPECT_EQ(receiver.tare, 800);
  EXPECT_EQ(receiver.gross, 5000);
  EXPECT_EQ(receiver.net, 5000 - 800);
  EXPECT_TRUE(log.has("focusSave"));
  EXPECT_TRUE(receiver.LWEI);
}

// Six equal negative frames never become stable, so neither OK nor automatic acceptance takes
// them.
TEST_F(WeightDialogTest, NegativeStableReadingIsNeverAccepted) {
  settings.CWREAD = "2";
  indicator({-40, -40, -40, -40, -40, -40});
  ticks(6);
  EXPECT_FALSE(log.has("close"));
  EXPECT_FALSE(view.okEnabled);
  EXPECT_FALSE(controller->canClose());
}

// One frame, then silence: the second tick ends in kReadError. The dialog closes before the
// message appears, and polling is not started again. finish leaves the receiver's values and LWEI
// untouched, enables Cancel but not Save, and leaves the port closed.
TEST_F(WeightDialogTest, SilenceClosesThenShowsTheReadError) {
  indicator({300});
  ticks(2);
  EXPECT_EQ(controller->state().NZEROW, kReadError);
  int close = log.indexOf("close");
  int message = log.indexOf("info:");
  ASSERT_GE(close, 0);
  EXPECT_GT(message, close);
  EXPECT_EQ(log.events[static_cast<std::size_t>(message)], "info:Read Weight:WEIGHT SIGNAL READ ERROR !");
  EXPECT_FALSE(view.polling);  // not started again after the read error
  controller->finish();
  EXPECT_EQ(receiver.gross, 5000);
  EXPECT_EQ(receiver.tare, 1000);
  EXPECT_FALSE(receiver.LWEI);
  EXPECT_FALSE(log.has("enableSave"));
  EXPECT_TRUE(log.has("enableCancel"));
  EXPECT_FALSE(port.isOpen());
}

// Four bytes followed by a 4200 ms gap produce no message, and polling goes on. The next tick
// shows the following whole frame.
TEST_F(WeightDialogTest, HalfAFrameAtSilenceShowsNothing) {
  settings.CDEMO = "0";
  line.add(0, frame(5).substr(0, 4));
  line.add(4200, frame(61));
  make().DISPLAYW();
  ticks(1);
  EXPECT_TRUE(messages.texts.empty());
  EXPECT_TRUE(view.polling);
  ticks(1);
  EXPECT_EQ(view.text, "61 Kg.");
}

// An endless stream of bytes that never forms a frame reaches the tick bound within a single tick.
// It ends as a read error with exactly one message.
TEST_F(WeightDialogTest, GarbageStreamEndsAsAReadError) {
  settings.CDEMO = "0";
  settings.CBAUD = "9600";  // as if the indicator ran at another speed
  line.endless = "\x02\x93\xE1\x02\x7F";
  make().DISPLAYW();
  ticks(1);
  EXPECT_EQ(controller->state().NZEROW, kReadError);
  EXPECT_TRUE(log.has("close"));
  ASSERT_EQ(messages.texts.size(), 1u);
  EXPECT_EQ(messages.texts[0], kReadErrorText);
}

// Three ways opening can fail: the device, the line settings, or the baud text. Each leaves the
// port released and the dialog closable. The dialog closes before the message, and the message
// starts with kReadErrorText.
TEST_F(WeightDialogTest, PortThatCannotBeOpenedEndsTheDialogWithAMessage) {
  struct Case {
    bool failOpen, failSetLine;
    const char* baud;
  } cases[] = {{true, false, "1200"}, {false, true, "1200"}, {false, false, "fast"}};
  for (const auto& c : cases) {
    port = FakeSerialPort{};
    port.failOpen = c.failOpen;
    port.failSetLine = c.failSetLine;
    settings.CDEMO = "0";
    settings.CBAUD = c.baud;
    log.events.clear();
    messages.texts.clear();
    make().DISPLAYW();
    EXPECT_FALSE(controller->LOPEN());
    EXPECT_FALSE(port.isOpen()) << "a port that opened is released at once";
    EXPECT_FALSE(view.polling);
    EXPECT_TRUE(controller->canClose());
    ASSERT_GE(log.indexOf("close"), 0);
    EXPECT_GT(log.indexOf("info:"), log.indexOf("close"));
    ASSERT_EQ(messages.texts.size(), 1u);
    // rfind with position 0 only matches at the start of the string, so this is a prefix test.
    EXPECT_EQ(messages.texts[0].rfind(kReadErrorText, 0), 0u);
    controller->finish();
    EXPECT_FALSE(receiver.LWEI);
    EXPECT_TRUE(log.has("enableCancel"));
  }
}

// The picture's one decimal place gives 65535 as "65,535.0 Kg.".
TEST_F(WeightDialogTest, WeightTextUsesThePictureAndUnit) {
  settings.FMWEIGHT = "999,999.9";
  randomValue = 65535;
  make().DISPLAYW();
  EXPECT_EQ(view.text, "65,535.0 Kg.");
}

// The link state as public variables: what formulas see while the dialog runs.
struct LinkVars {
  bool lopen;
  double ncomm, nwei, noldwei, nchkw, nzerow, oldzerow;
};

// A missing number reads as -99, so an absent variable cannot pass for a real 0.
LinkVars readVars(const MemVars& v) {
  return {v.logical("LOPEN"), v.number("NCOMM", -99),   v.number("NWEI", -99),    v.number("NOLDWEI", -99),
          v.number("NCHKW", -99), v.number("NZEROW", -99), v.number("OLDZEROW", -99)};
}

// Every dialog variable must exist, and the five object variables must hold objects of the listed
// classes, before any link value is compared.
void expectVars(const MemVars& v, const LinkVars& want, const std::string& where) {
  for (const char* name : kDialogVariables) EXPECT_TRUE(v.exists(name)) << name << " " << where;
  const std::pair<const char*, const char*> objects[] = {
      {"OWDLG2", "TDIALOG"}, {"OWEI", "TSAY"}, {"OBTN", "TBUTTON"}, {"OFONT", "TFONT"}, {"OTIMER", "TTIMER"}};
  for (const auto& [name, cls] : objects) {
    ASSERT_TRUE(v.get(name).isObject()) << name << " " << where;
    EXPECT_EQ(v.get(name).object()->className(), cls) << name;
  }
  LinkVars got = readVars(v);
  EXPECT_EQ(got.lopen, want.lopen) << where;
  EXPECT_EQ(got.ncomm, want.ncomm) << where;
  EXPECT_EQ(got.nwei, want.nwei) << where;
  EXPECT_EQ(got.noldwei, want.noldwei) << where;
  EXPECT_EQ(got.nchkw, want.nchkw) << where;
  EXPECT_EQ(got.nzerow, want.nzerow) << where;
  EXPECT_EQ(got.oldzerow, want.oldzerow) << where;
}

void expectReleased(const MemVars& v) {
  for (const char* name : kDialogVariables) EXPECT_FALSE(v.exists(name)) << name;
}

// Traced values: after make, LOPEN is false with NZEROW waiting. DISPLAYW sets LOPEN true and
// NCOMM 1. The first frame sets NWEI and NOLDWEI to 300 with count 0. Four more equal frames raise
// the count to 4 and make it stable, with OLDZEROW following. A frame of 310 resets the count to
// 0.
TEST_F(WeightDialogTest, LinkStateIsPublicWhileTheDialogRuns) {
  settings.CZEROW = "1";
  settings.CDEMO = "0";
  for (long w : {300, 300, 300, 300, 300, 310}) line.add(50, frame(w));
  make();
  expectVars(vars, {false, 0, 0, 0, 0, kWaiting, 0}, "opened");
  controller->DISPLAYW();
  expectVars(vars, {true, 1, 0, 0, 0, kWaiting, 0}, "port open");
  ticks(1);
  expectVars(vars, {true, 1, 300, 300, 0, kWaiting, 0}, "first frame");
  ticks(4);
  expectVars(vars, {true, 1, 300, 300, 4, kStable, kStable}, "stable");
  ticks(1);
  expectVars(vars, {true, 1, 310, 310, 0, kUnstable, kUnstable}, "changed");
  // A formula sees the same reading the dialog shows.
  EXPECT_EQ(view.text, "310 Kg.");
  controller->finish();
  expectReleased(vars);
}

// On each way out, the variables exist until finish and are gone after it, and destroying the
// controller afterwards changes nothing.
TEST_F(WeightDialogTest, VariablesAreReleasedOnEveryWayOut) {
  struct Case {
    const char* name;
    std::function<void()> run;
  } cases[] = {
      {"demo", [&] { settings.CDEMO = "1"; make().DISPLAYW(); }},
      {"read error", [&] { settings.CDEMO = "0"; make().DISPLAYW(); ticks(1); }},
      {"port refused", [&] { settings.CDEMO = "0"; port.failOpen = true; make().DISPLAYW(); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the failure flag left by the "port refused" case.
    port.failOpen = false;
    c.run();
    for (const char* name : kDialogVariables) EXPECT_TRUE(vars.exists(name)) << name;
    controller->finish();
    expectReleased(vars);
    controller.reset();
    expectReleased(vars);
  }
  // A dialog that goes without finish() (an exception on the way) leaves nothing.
  make();
  controller.reset();
  expectReleased(vars);
}

TEST_F(WeightDialogTest, DemoWeightAndStateArePublic) {
  make().DISPLAYW();
  expectVars(vars, {false, 0, 12340, 0, 0, kStable, 0}, "demo");
}

// An outer public NWEI holding "outer" is hidden while the dialog runs and gets its value back
// after finish. NZEROW did not exist before the dialog, so none is left afterwards.
TEST_F(WeightDialogTest, VariablesOfTheSameNameGetTheirValuesBack) {
  vars.declarePublic("NWEI", Value("outer"));
  make().DISPLAYW();
  EXPECT_EQ(vars.number("NWEI"), 12340);
  controller->finish();
  EXPECT_EQ(vars.text("NWEI"), "outer");
  EXPECT_FALSE(vars.exists("NZEROW"));
}

}  // namespace
}  // namespace wb::indicator
