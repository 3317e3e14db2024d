// Frame codec, number reading, the weight picture and the simulator's steps.
#include "indicator/frame.h"

#include <gtest/gtest.h>

#include "fakes.h"
#include "indicator/weight_format.h"
#include "sim.h"

namespace wb::indicator {
namespace {

using testing::kScrambled;

// Blanks are skipped, one minus is allowed and reading stops at the first non-digit. A second
// point also stops it, and a leading '+' or '?' gives 0.
TEST(ReadNumber, ReadsLikeTheIndicatorText) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"  12340", 12340}, {"-000120", -120}, {"   -120", -120}, {"  12.5 ", 12.5}, {"1.2.3", 1.2},
      {"12 34", 12},      {"", 0},           {"   ", 0},        {"-", 0},         {"abc", 0},
      {"+12", 0},         {" 0012a9", 12},   {"-.5", -0.5},     {"?1234", 0},     {"  -0", 0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(readNumber(c.text), c.value) << '"' << c.text << '"';
}

// Covers both layouts, every key 0 to 9, and signed weights at the seven-character limit. Each
// frame must keep STX first and CR LF at index 10.
TEST(FrameCodec, RoundTripsWeightsWithEveryKeyAndLayout) {
  for (const FrameLayout* layout : {&kIndicatorLayout, &kScrambled}) {
    for (int key = 0; key <= 9; ++key) {
      for (long w : {0L, 7L, 12340L, 999999L, -120L, -999999L}) {
        auto frame = encodeFrame(weightField(w), key, '\x7F', *layout);
        ASSERT_TRUE(frame) << w << " key " << key;
        ASSERT_EQ(frame->size(), kFrameBytes);
        EXPECT_EQ((*frame)[0], STX);
        EXPECT_EQ(frame->substr(10), "\r\n");
        EXPECT_EQ(decodeWeight(*frame, *layout), w) << "key " << key;
      }
    }
  }
}

TEST(FrameCodec, DefaultLayoutIsPlainTextWithKeyZero) {
  // The default frame is STX, the key digit, seven weight characters, the given status byte, then
  // CR LF: 12 bytes.
  EXPECT_EQ(*encodeFrame("  12340", 0, 'S'), std::string("\x02" "0  12340S\r\n"));
  // With key 3 each weight byte is shifted up by 3.
  EXPECT_EQ(*encodeFrame("  12340", 3, 'S'), std::string("\x02" "3##45673S\r\n"));
  // No key is passed: decodeWeight reads it from byte 1 of the frame.
  EXPECT_DOUBLE_EQ(decodeWeight(std::string("\x02" "3##45673S\r\n")), 12340);
}

TEST(FrameCodec, ScrambledBytesCoverControlAndHighCodes) {
  // Searching from index 1 keeps the leading STX from satisfying the 0x02 check.
  auto frame = encodeFrame("  12340", 0, '\n', kScrambled);
  ASSERT_TRUE(frame);
  for (unsigned char b : {0x0D, 0x11, 0x13, 0x7F, 0x80, 0xF1, 0x02})
    EXPECT_NE(frame->find(static_cast<char>(b), 1), std::string::npos) << int(b);
  EXPECT_DOUBLE_EQ(decodeWeight(*frame, kScrambled), 12340);
}

TEST(FrameCodec, GarbledWeightBytesNeverReadAsAnotherNumberThanTheirPrefix) {
  std::string frame = *encodeFrame("  12340", 0, ' ');
  // Index 6 is the fifth weight character, the '3'. Reading stops there, so "12" is all that is
  // read.
  frame[6] = '\xC8';  // third digit is no digit any more
  EXPECT_DOUBLE_EQ(decodeWeight(frame), 12);
  frame = *encodeFrame("  12340", 5, ' ');
  // The frame was shifted by 5 but is now decoded by 9, pulling every digit below '0', so nothing
  // numeric is read.
  frame[1] = '9';  // a wrong key shifts every character below the digits
  EXPECT_DOUBLE_EQ(decodeWeight(frame), 0);
  // A byte that would shift below code 0 reads as a non-digit.
  frame = *encodeFrame("  12340", 9, ' ');
  frame[2] = '\x01';
  EXPECT_EQ(weightText(frame)[0], '?');
  EXPECT_DOUBLE_EQ(decodeWeight(frame), 0);
}

// The overflow layout adds 250 to the last weight byte, and '9' (57) plus 250 is past 255, so the
// frame is refused.
TEST(FrameCodec, RefusesWhatItCannotSend) {
  EXPECT_FALSE(encodeFrame("12345678", 0, ' '));  // eight characters
  EXPECT_FALSE(encodeFrame("1", 10, ' '));
  EXPECT_FALSE(encodeFrame("1", -1, ' '));
  constexpr FrameLayout overflow{1, {2, 3, 4, 5, 6, 7, 8}, {0, 0, 0, 0, 0, 0, 250}};
  EXPECT_FALSE(encodeFrame("      9", 0, ' ', overflow));
}

// Commas appear only between digits; a value too wide fills the whole width with '*'. A rounded
// zero shows no minus sign, and an empty picture right-aligns in 10 characters.
TEST(WeightPicture, FormatsLikeTheDisplayPicture) {
  struct Case {
    double value;
    const char* picture;
    const char* text;
  } cases[] = {
      {12340, "999,999,999", "     12,340"},   {0, "999,999,999", "          0"},
      {-120, "999,999,999", "       -120"},    {-1200, "999,999,999", "     -1,200"},
      {999999999, "999,999,999", "999,999,999"}, {-99999999, "999,999,999", "-99,999,999"},
      {1234567890, "999,999,999", "***********"}, {-999999999, "999,999,999", "***********"},
      {12.345, "999.99", " 12.35"},              {0.5, "999.99", "  0.50"},
      {-0.4, "999", "  0"},                      {1234.5, "9,999", "1,235"},
      {65535, "@Z 999,999", " 65,535"},          {12340, "", "     12340"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(formatPicture(c.value, c.picture), c.text) << c.value << " " << c.picture;
}

TEST(SimulatorSteps, ParsesEveryKindAndRejectsBadOnes) {
  std::string error;
  // Drift from 1000 by -5 for three frames gives 1000, 995, 990, so the third decodes to 990.
  auto s = sim::parseStep("drift:1000:-5:3", error);
  ASSERT_TRUE(s);
  auto frames = sim::framesFor(*s, {});
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_DOUBLE_EQ(decodeWeight(frames[2]), 990);
  s = sim::parseStep("negative:120:2", error);
  ASSERT_TRUE(s);
  EXPECT_DOUBLE_EQ(decodeWeight(sim::framesFor(*s, {})[0]), -120);
  s = sim::parseStep("silent:4500", error);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->silentMs, 4500);
  EXPECT_TRUE(sim::framesFor(*s, {}).empty());
  for (const char* bad : {"steady", "steady:x", "steady:1:2:3", "drift:1", "silent", "silent:-1",
                          "garbled:1:2", "wobble:1", "steady:1:-3", ""}) {
    // The error is cleared first so that each bad step must set its own message.
    error.clear();
    EXPECT_FALSE(sim::parseStep(bad, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

TEST(SimulatorSteps, GarbledFramesNeverHoldAGoodFrame) {
  std::string error;
  // The link would take any STX-led 12 bytes ending in CR LF as a frame, so garbled output must
  // never contain one across frame boundaries.
  auto s = sim::parseStep("garbled:200", error);
  ASSERT_TRUE(s);
  std::string stream;
  for (const auto& f : sim::framesFor(*s, {})) stream += f;
  // Scan the way the link does: any 12 bytes from an STX that end in CR LF.
  for (std::size_t i = 0; i + kFrameBytes <= stream.size(); ++i)
    if (stream[i] == STX) {
      EXPECT_FALSE(stream[i + 10] == CR && stream[i + 11] == LF) << i;
    }
}

}  // namespace
}  // namespace wb::indicator
