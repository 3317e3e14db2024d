// The indicator link: opening, the polling tick over a scripted line and
// clock, and the stability rule.
#include "indicator/indicator_link.h"

#include <gtest/gtest.h>

#include "fakes.h"

namespace wb::indicator {
namespace {

using testing::FakeClock;
using testing::ScriptedLine;

// Builds one well-formed frame for a weight with the status byte ' '. It dereferences the optional
// from encodeFrame, so it relies on every weight used in these tests encoding successfully.
std::string frame(long weight, int key = 0) { return *encodeFrame(weightField(weight), key, ' '); }

// The expected outcome of one RCOMM call: what it returns, and the NWEI value left in the link
// state after it.
struct Tick {
  TickResult result;
  double weight;  // NWEI after the tick
};

// One scripted run. Each chunk of `script` reaches the fake port `afterMs` of fake time after the
// one before it, and `ticks` lists the outcome expected from each successive RCOMM.
struct TickCase {
  const char* name;
  std::vector<testing::Chunk> script;
  std::string endless;  // arrives again on every read once the script is done
  std::vector<Tick> ticks;
};

// Overwrites the twelfth byte (index 11) with 'X'. The frame keeps its length, but the link must
// reject it.
std::string badEnd(long weight) {
  std::string f = frame(weight);
  f[11] = 'X';
  return f;
}

// Makes gtest name a failing case by its `name` alone instead of dumping the whole struct.
void PrintTo(const TickCase& c, std::ostream* os) { *os << c.name; }

class TickTable : public ::testing::TestWithParam<TickCase> {};

// A single ScriptedLine feeds the fake port against the fake clock. Every tick must return the
// expected result and leave the expected NWEI. Every tick must also end within kTickLimit of fake
// time, with 20 ms of slack.
TEST_P(TickTable, ReadsTheFirstGoodFrameOfEachTick) {
  const TickCase& c = GetParam();
  FakeSerialPort port;
  FakeClock clock;
  ScriptedLine line(port, clock);
  for (const auto& chunk : c.script) line.add(chunk.afterMs, chunk.bytes);
  line.endless = c.endless;
  IndicatorLink link(port, clock, LinkSettings{});
  // RCOMM is only meaningful on an open link, so a failed COPEN stops the case at once.
  ASSERT_TRUE(link.COPEN());
  for (std::size_t i = 0; i < c.ticks.size(); ++i) {
    const auto begun = clock.now();
    EXPECT_EQ(link.RCOMM(), c.ticks[i].result) << "tick " << i;
    EXPECT_DOUBLE_EQ(link.state().NWEI, c.ticks[i].weight) << "tick " << i;
    // Every tick ends; none outlives the bound.
    EXPECT_LE(clock.now() - begun, kTickLimit + std::chrono::milliseconds(20)) << "tick " << i;
  }
}

// Six bytes: CR, LF, 0xFF, DEL and the digits "12", none of them 0x02. The literal is split
// because a hex escape is greedy: "\x7F12" would be read as a single escape.
const std::string kJunk = std::string("\x0D\x0A\xFF\x7F" "12", 6);

// Traced cases. FrameSplitAcrossReads delivers "x" and bytes 0–4, then bytes 5–8 after 300 ms,
// then the rest, and still yields 789. In TwoFramesInOneRead, 222 arrives in the same read as 111
// and is dropped, while 333 comes 100 ms later on the next tick. HalfAFrameAtSilence sends six
// bytes and then waits 4100 ms: the tick reports LostFrame and NWEI stays 0, so the later bytes
// never complete the old frame. EveryByteRestartsTheSilence spaces bytes 3000 ms apart, and no
// single gap counts as silence.
INSTANTIATE_TEST_SUITE_P(
    Link, TickTable,
    ::testing::Values(
        TickCase{"JunkBeforeStx", {{0, kJunk + frame(123)}}, "", {{TickResult::Frame, 123}}},
        TickCase{"BadTwelveByteFrameDroppedThenStxStartsAnew",
                 {{0, badEnd(999) + "zz" + frame(456)}}, "", {{TickResult::Frame, 456}}},
        // The twelfth byte of a bad frame is itself an STX: it is thrown
        // away with the frame, not taken as a new start.
        TickCase{"StxAsTwelfthByteIsDroppedWithTheFrame",
                 {{0, frame(999).substr(0, 11) + "\x02" + frame(456).substr(1) + frame(457)}}, "",
                 {{TickResult::Frame, 457}}},
        TickCase{"FrameSplitAcrossReads",
                 {{0, "x" + frame(789).substr(0, 5)}, {300, frame(789).substr(5, 4)}, {0, frame(789).substr(9)}},
                 "", {{TickResult::Frame, 789}}},
        TickCase{"TwoFramesInOneReadSecondDropped",
                 {{0, frame(111) + frame(222)}, {100, frame(333)}}, "",
                 {{TickResult::Frame, 111}, {TickResult::Frame, 333}}},
        TickCase{"BytesAfterTheTicksLastReadWaitForTheNextTick",
                 {{0, frame(111)}, {0, frame(222)}}, "",
                 {{TickResult::Frame, 111}, {TickResult::Frame, 222}}},
        TickCase{"HalfAFrameAtSilenceIsLostNotCompletedNextTick",
                 {{0, frame(5).substr(0, 6)}, {4100, frame(5).substr(6) + frame(77)}}, "",
                 {{TickResult::LostFrame, 0}, {TickResult::Frame, 77}}},
        TickCase{"SilenceIsAReadError", {}, "", {{TickResult::Silence, 0}}},
        TickCase{"SilenceAfterAGoodFrame", {{0, frame(50)}}, "",
                 {{TickResult::Frame, 50}, {TickResult::Silence, 50}}},
        TickCase{"EveryByteRestartsTheSilence",
                 {{3000, "j"}, {3000, "\x7F"}, {3000, frame(42)}}, "", {{TickResult::Frame, 42}}},
        TickCase{"MoreThanOneReadOfBytesWaiting",
                 {{0, std::string(1500, 'j') + frame(64)}}, "", {{TickResult::Frame, 64}}},
        TickCase{"GarbageStreamReachesTheBound", {}, kJunk, {{TickResult::Garbage, 0}}},
        TickCase{"BadFramesForeverReachTheBound", {}, badEnd(12), {{TickResult::Garbage, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

// CCPORT "3" names /dev/ttyS2. A baud text with no other fields is completed as no parity, 8 data
// bits and 1 stop bit.
TEST(Link, OpensTheNamedPortWithItsSpeed) {
  FakeSerialPort port;
  FakeClock clock;
  LinkSettings s;
  s.CCPORT = "3";
  s.CBAUD = "9600";
  IndicatorLink link(port, clock, s);
  ASSERT_TRUE(link.COPEN());
  EXPECT_EQ(port.deviceName(), "/dev/ttyS2");
  EXPECT_EQ(port.line, (LineSettings{9600, 'N', 8, 1}));
}

// Every case must make COPEN fail and leave the port closed. That includes a setLine failure after
// a successful open, so a port that did open has to be released again.
TEST(Link, FailedOpenLeavesThePortClosed) {
  struct Case {
    const char* port;
    const char* baud;
    bool failOpen, failSetLine;
  } cases[] = {
      {"1", "1200", true, false},   // no such device or busy
      {"1", "1200", false, true},   // opened, settings refused
      {"1", "12x0", false, false},  // settings text rejected
      {"1", "", false, false},
      {"", "1200", false, false},   // no port named
  };
  // A fresh port and clock for each case, so one case's failure flags never reach the next.
  for (const auto& c : cases) {
    FakeSerialPort port;
    port.failOpen = c.failOpen;
    port.failSetLine = c.failSetLine;
    FakeClock clock;
    LinkSettings s;
    s.CCPORT = c.port;
    s.CBAUD = c.baud;
    IndicatorLink link(port, clock, s);
    EXPECT_FALSE(link.COPEN()) << c.port << " " << c.baud;
    EXPECT_FALSE(port.isOpen()) << c.port << " " << c.baud;
  }
}

// --- stability -------------------------------------------------------------

struct StabilityCase {
  // The case name, which also becomes the gtest parameter name.
  const char* name;
  // Text exactly as the setting holds it; several cases use blanks, decimals or letters here.
  const char* stable;  // Comm/Stable
  const char* zero;    // Comm/Zero
  std::vector<double> readings;
  // Expected NZEROW after each reading.
  std::vector<int> states;    // NZEROW after each reading
  // Expected repeat count NCHKW after each reading.
  std::vector<double> counts;  // NCHKW after each reading
};

void PrintTo(const StabilityCase& c, std::ostream* os) { *os << c.name; }

class StabilityTable : public ::testing::TestWithParam<StabilityCase> {};

// Drives applyReading directly, with no port or tick involved. After every reading NOLDWEI must
// equal that reading, so the next reading is compared against it.
TEST_P(StabilityTable, FollowsTheReadings) {
  const auto& c = GetParam();
  FakeSerialPort port;
  FakeClock clock;
  LinkSettings s;
  s.CSTABLE = c.stable;
  s.CZEROW = c.zero;
  IndicatorLink link(port, clock, s);
  // The three vectors run in step, so a table row of mismatched length fails here instead of
  // reading out of range.
  ASSERT_EQ(c.readings.size(), c.states.size());
  ASSERT_EQ(c.readings.size(), c.counts.size());
  for (std::size_t i = 0; i < c.readings.size(); ++i) {
    link.applyReading(c.readings[i]);
    EXPECT_EQ(link.state().NZEROW, c.states[i]) << "reading " << i;
    EXPECT_DOUBLE_EQ(link.state().NCHKW, c.counts[i]) << "reading " << i;
    EXPECT_DOUBLE_EQ(link.state().NOLDWEI, c.readings[i]) << "reading " << i;
  }
}

// With Stable "4", equal readings count 0, 1, 2, 3, 4. The state turns 2 at the fifth reading and
// the count stays at 4 afterwards. A first reading of 0 already counts 1, because it matches the
// starting NOLDWEI of 0. Stable " 2.5" becomes stable once the count reaches 3. Text that is not a
// number acts as a count of zero, so every non-negative reading is stable at once. Negative
// readings never become stable. With Zero "1" the state stays 0 until it is stable; Zero "01" is
// treated like "0".
INSTANTIATE_TEST_SUITE_P(
    Link, StabilityTable,
    ::testing::Values(
        StabilityCase{"FiveEqualFramesAreStable", "4", "0", {100, 100, 100, 100, 100, 100},
                      {1, 1, 1, 1, 2, 2}, {0, 1, 2, 3, 4, 4}},
        StabilityCase{"FirstZeroCountsAsARepeat", "4", "0", {0, 0, 0, 0}, {1, 1, 1, 2}, {1, 2, 3, 4}},
        StabilityCase{"ChangeAfterStableStartsAgain", "4", "0", {7, 7, 7, 7, 7, 8, 8},
                      {1, 1, 1, 1, 2, 1, 1}, {0, 1, 2, 3, 4, 0, 1}},
        StabilityCase{"CountZeroIsStableAtOnce", "0", "0", {5, 0, 0}, {2, 2, 2}, {0, 0, 0}},
        StabilityCase{"NonNumberCountsAsZero", "abc", "0", {5, 6}, {2, 2}, {0, 0}},
        StabilityCase{"NonNumberCountsAsZeroWhileWaiting", "abc", "1", {-1, 5}, {0, 2}, {0, 0}},
        StabilityCase{"CountWithBlanksAndDecimals", " 2.5", "0", {9, 9, 9, 9}, {1, 1, 1, 2}, {0, 1, 2, 3}},
        StabilityCase{"NegativeNeverStable", "4", "0", {-5, -5, -5, -5, -5, -5}, {1, 1, 1, 1, 1, 1},
                      {0, 1, 2, 3, 4, 4}},
        StabilityCase{"NegativeNeverStableAtCountZero", "0", "0", {-5, -5}, {1, 1}, {0, 0}},
        StabilityCase{"ZeroOneWaitsThenStraightToStable", "4", "1", {100, 100, 100, 100, 100, 50},
                      {0, 0, 0, 0, 2, 1}, {0, 1, 2, 3, 4, 0}},
        StabilityCase{"ZeroOneNegativeStaysWaiting", "4", "1", {-5, -5, -5, -5, -5, -5},
                      {0, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 4}},
        StabilityCase{"ZeroOneFirstZeros", "4", "1", {0, 0, 0, 0}, {0, 0, 0, 2}, {1, 2, 3, 4}},
        StabilityCase{"ZeroOneCountZero", "0", "1", {3}, {2}, {0}},
        StabilityCase{"ZeroTakesOnlyALeadingOne", "4", "01", {1, 1}, {1, 1}, {0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wb::indicator
