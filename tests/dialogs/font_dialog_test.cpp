/*
 * Tests FONTSEL, which opens a FontChooser at a slot's shown font and stores the choice in the
 * variables CFONTn, CHEIGHTn and CWIDTHn and in the font keys of the settings file. It also tests
 * fontNumberText and the Qt font chooser. The fixture loads settings from a fresh path in a temp
 * folder, after which that file already holds the default font keys that the tests compare
 * against. The stored height depends on the slot and on NFONTRATIO: slot 0 stores the positive
 * height without any ratio, slots 3 and 4 have minimums, and slots 1 to 3 are multiplied by the
 * ratio.
 */
#include <gtest/gtest.h>

#include <QFontDialog>
#include <QTimer>

#include "dialog_fixtures.h"
#include "shell/font_dialog.h"
#include "support/modal_watchdog.h"

namespace wb {
namespace {

using dialogtest::iniMap;

// Records the spec that each call opens at and returns answer, where an empty answer stands for a
// cancelled choice.
class FakeFontChooser : public FontChooser {
 public:
  std::optional<kit::FontSpec> choose(const kit::FontSpec& initial) override {
    opened.push_back(initial);
    return answer;
  }
  std::vector<kit::FontSpec> opened;
  std::optional<kit::FontSpec> answer;
};

class FontSelTest : public ::testing::Test {
 protected:
  FontSelTest() {
    iniPath = dir.path() + "/fonts.ini";
    loadSettings(iniPath, vars);
  }
  // FontSpec takes face, width, height in that order, so the chosen height goes last.
  void choose(int slot, int height, int width = 0, const std::string& face = "Tahoma") {
    chooser.answer = kit::FontSpec{face, width, height};
    FONTSEL(slot, vars, chooser);
  }
  dialogtest::TempDir dir;
  std::string iniPath;
  MapVars vars;
  FakeFontChooser chooser;
};

TEST_F(FontSelTest, ChosenHeightsFollowTheSlotAndTheRatio) {
  struct Case {
    int slot;
    double ratio;
    int chosen;
    const char* stored;
  } cases[] = {
      {0, 1, -13, "13"},    // the system font's height becomes positive
      {0, 2, -13, "13"},    // and takes no ratio
      {4, 1, -13, "-30"},   // raised to the ticket minimum
      {4, 1, 45, "-45"},    // a report or ticket height is a character height
      {1, 2, -20, "-40"},   // stored at twice the chosen height
      {2, 1.5, -13, "-19.5"},
      {3, 1, -12, "-16"},   // raised to the report minimum
  };
  // Traced: slot 1 at ratio 2 turns -20 into -40, and slot 2 at ratio 1.5 turns -13 into -19.5.
  // Slot 3 raises -12 to -16. Slot 4 flips 45 to -45 and raises -13 to -30.
  for (auto& c : cases) {
    // The ratio is set again before each case, so every case sees only its own ratio.
    vars.setNumber("NFONTRATIO", c.ratio, 1);
    choose(c.slot, c.chosen);
    const std::string n = std::to_string(c.slot);
    EXPECT_EQ(vars.text("CHEIGHT" + n), c.stored) << c.slot << " " << c.chosen;
    EXPECT_EQ(vars.text("CFONT" + n), "Tahoma");
    EXPECT_EQ(iniMap(iniPath)["font/height" + n], c.stored);
  }
}

TEST_F(FontSelTest, TheChooserOpensAtTheShownHeight) {
  vars.setNumber("NFONTRATIO", 2, 0);
  // With ratio 2 this stores -40, so reopening the slot at -20 shows the stored height divided by
  // the ratio.
  choose(1, -20);
  chooser.answer.reset();
  FONTSEL(1, vars, chooser);
  ASSERT_EQ(chooser.opened.size(), 2u);
  EXPECT_EQ(chooser.opened[1].height, -20);
  EXPECT_EQ(chooser.opened[1].face, "Tahoma");
  // The system font opens with its stored height itself.
  FONTSEL(0, vars, chooser);
  // Slot 0 has not been chosen in this test, so it opens at its default of -10 and "MS Sans
  // Serif", with no ratio applied.
  EXPECT_EQ(chooser.opened[2].height, -10);
  EXPECT_EQ(chooser.opened[2].face, "MS Sans Serif");
}

TEST_F(FontSelTest, WidthsAreStoredAsTheirAbsoluteValue) {
  // A width of 0 stays "0" and -12 becomes "12", in the variable and in the file alike.
  choose(5, -40, 0);
  EXPECT_EQ(vars.text("CWIDTH5"), "0");
  choose(5, -40, -12);
  EXPECT_EQ(vars.text("CWIDTH5"), "12");
  EXPECT_EQ(iniMap(iniPath)["font/width5"], "12");
}

TEST_F(FontSelTest, CancellingKeepsTheSlotButWritesAllFontKeys) {
  const auto before = iniMap(iniPath);
  EXPECT_EQ(before.at("font/height1"), "-10");
  // With no answer, slot 4 keeps its 30 and EucrosiaUPC, yet the file's font keys are rewritten:
  // heights 1 to 3 become -16, the report minimum, and height4 becomes 30.
  FONTSEL(4, vars, chooser);  // no answer: cancelled
  EXPECT_EQ(vars.text("CHEIGHT4"), "30");
  EXPECT_EQ(vars.text("CFONT4"), "EucrosiaUPC");
  auto after = iniMap(iniPath);
  for (const char* k : {"font/height1", "font/height2", "font/height3"}) EXPECT_EQ(after[k], "-16") << k;
  EXPECT_EQ(after["font/height4"], "30");
  // Keys that are not font keys stay as they were.
  for (auto& [key, value] : before)
    if (key.rfind("font/height", 0) != 0) {
      EXPECT_EQ(after[key], value) << key;
    }
}

TEST_F(FontSelTest, TheFontObjectsAreMadeBeforeTheChoice) {
  std::vector<std::string> order;
  struct Chooser : FontChooser {
    std::vector<std::string>* order;
    std::optional<kit::FontSpec> choose(const kit::FontSpec&) override {
      order->push_back("choose");
      return kit::FontSpec{"Arial", 0, -9};
    }
  } c;
  c.order = &order;
  // The fourth argument builds the font objects. It runs before choose, so it still sees CHEIGHT0
  // at -10. Slot 7 is rejected before either call.
  FONTSEL(0, vars, c, [&] { order.push_back("fonts from " + vars.text("CHEIGHT0").value_or("")); });
  EXPECT_EQ(order, (std::vector<std::string>{"fonts from -10", "choose"}));
  FONTSEL(7, vars, c, [&] { order.push_back("never"); });  // no such slot
  EXPECT_EQ(order.size(), 2u);
}

TEST(FontNumberText, WholeNumbersWithoutPointOthersWithTheirDecimals) {
  // Whole values print with no decimal point, and others print with their decimals, as -19.5
  // shows.
  EXPECT_EQ(fontNumberText(-40), "-40");
  EXPECT_EQ(fontNumberText(13), "13");
  EXPECT_EQ(fontNumberText(-19.5), "-19.5");
  EXPECT_EQ(fontNumberText(0), "0");
}

TEST(QtFontChooserTest, GivesBackTheChosenFaceAsACharacterHeight) {
  dialogtest::qtApp();
  QtFontChooser chooser;
  // Sets a pixel size of 21 and accepts. The result must be a negative character height, and the
  // width of 7 must come back from the initial spec.
  wbtest::driveModal<QFontDialog>("font dialog", [](QFontDialog& dlg) {
    QFont f = dlg.currentFont();
    f.setPixelSize(21);
    dlg.setCurrentFont(f);
    dlg.accept();
  });
  auto spec = chooser.choose(kit::FontSpec{"DejaVu Sans", 7, -13});
  ASSERT_TRUE(spec);
  EXPECT_FALSE(spec->face.empty());
  EXPECT_LT(spec->height, 0);
  EXPECT_EQ(spec->width, 7);

  // Rejecting the dialog gives back no spec.
  wbtest::driveModal<QFontDialog>("font dialog", [](QFontDialog& dlg) { dlg.reject(); });
  EXPECT_FALSE(chooser.choose(kit::FontSpec{"DejaVu Sans", 0, -13}));
}

}  // namespace
}  // namespace wb
