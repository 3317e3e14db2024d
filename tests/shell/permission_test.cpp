/*
 * Checks how a permission string is read one digit per position and how the permission check,
 * reading that string from the variables on every call, passes at or above a level and otherwise
 * shows one refusal message whose text comes from the label set.
 */
#include "shell/permission.h"

#include <gtest/gtest.h>

#include "kit/fakes.h"
#include "shell/labels.h"

namespace wb {
namespace {

// Positions count from 1; a digit gives its value, while a blank, a letter, a position below 1 or
// one past the end gives 0, so "123456" at 7 and "5" at 0 both give 0.
TEST(PermissionLevel, ReadsDigitsAndCountsEverythingElseAsZero) {
  struct Case {
    std::string trustee;
    int position;
    int level;
  } cases[] = {
      {"123456", 1, 1}, {"123456", 6, 6}, {"123456", 7, 0},  // beyond the end
      {"1 3", 2, 0},                                          // blank
      {"1A3", 2, 0},                                          // letter
      {"000000009", 9, 9}, {"", 1, 0}, {"5", 0, 0}, {"5", -1, 0}, {std::string(42, '6'), 42, 6},
      {std::string(42, '6'), 43, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(permissionLevel(c.trustee, c.position), c.level) << c.trustee << " @" << c.position;
}

// The check, the labels and the test all share one map of variables, so a test sets CTRUSTEE or a
// label there and the check sees it.
class AuthchkTest : public ::testing::Test {
 protected:
  // The string goes into CTRUSTEE before each call because the check reads it from the variables,
  // not from an argument.
  bool check(const std::string& trustee, int position, int level) {
    vars.setText("CTRUSTEE", trustee);
    return permissions.AUTHCHK(position, level);
  }
  MapVars vars;
  kit::FakeMessageService messages;
  VarLabelSource labels{vars};
  PermissionCheck permissions{vars, messages, labels};
};

// A digit at or above the level passes: "000000000000500" at position 13 gives 5, below 6, and is
// refused; a string shorter than the position counts as 0.
TEST_F(AuthchkTest, PassesAtOrAboveTheLevelAndRefusesWithTheMessageBelowIt) {
  struct Case {
    std::string trustee;
    int position, level;
    bool pass;
  } cases[] = {
      {std::string(42, ' '), 1, 1, false},                          // new user: blank string
      {"111111" + std::string(36, '0'), 1, 1, true},                // weighing
      {"111111" + std::string(36, '0'), 6, 1, true},                // transport codes
      {"111111" + std::string(36, '0'), 7, 1, false},               // user codes
      {"111111" + std::string(36, '0'), 13, 6, false},              // settings dialog
      {"1111111111111", 14, 6, false},                              // shorter than 14
      {"000000009", 9, 6, true},                                    // 9 passes every check
      {"000000000000500", 13, 6, false},                            // 5 is not enough for 6
      {"000000000000600", 13, 6, true},
  };
  for (const Case& c : cases) {
    // Cleared per case so each refusal must add exactly one message of its own.
    messages.shown.clear();
    EXPECT_EQ(check(c.trustee, c.position, c.level), c.pass) << c.trustee << " @" << c.position;
    if (c.pass) {
      EXPECT_TRUE(messages.shown.empty());
    } else {
      ASSERT_EQ(messages.shown.size(), 1u);
      EXPECT_EQ(messages.shown[0].title, "PERMISSION");
      EXPECT_EQ(messages.shown[0].text, "You Have Not Permission In This Section!");
    }
  }
}

TEST_F(AuthchkTest, MessageTextComesFromTheLabelSet) {
  vars.setText("MDIAL_NOAUTH", "คุณไม่มีอำนาจ");
  EXPECT_FALSE(check("", 1, 1));
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, "คุณไม่มีอำนาจ");
  EXPECT_EQ(messages.shown[0].title, "PERMISSION");  // a fixed text, never translated
}

// CTRUSTEE is changed directly, without the helper, to show that nothing is kept from the earlier
// call.
TEST_F(AuthchkTest, ReadsTheCurrentStringOnEveryCall) {
  EXPECT_FALSE(check("0", 1, 1));
  vars.setText("CTRUSTEE", "3");  // the permission editor replaced it
  EXPECT_TRUE(permissions.AUTHCHK(1, 1));
  EXPECT_EQ(permissions.level(1), 3);
}

}  // namespace
}  // namespace wb
