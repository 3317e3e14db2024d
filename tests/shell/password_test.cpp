#include "shell/password.h"

#include <gtest/gtest.h>

namespace wb {
namespace {

TEST(Password, NormalizesToSixUpperCaseCharacters) {
  EXPECT_EQ(normalizePassword("ab"), "AB    ");
  EXPECT_EQ(normalizePassword("abcdef"), "ABCDEF");
  EXPECT_EQ(normalizePassword(""), "      ");
  EXPECT_EQ(normalizePassword("ก1"), "ก1  ");  // Thai bytes untouched; already six bytes wide with padding
}

TEST(Password, HashIsSaltedOneWayAndFitsTheField) {
  auto a = makeStoredPassword("secret", HashCost::Minimal);
  auto b = makeStoredPassword("secret", HashCost::Minimal);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->passW, kPasswordMarker);
  EXPECT_EQ(a->passW.size(), 6u);
  EXPECT_NE(a->passH, b->passH);  // a fresh salt each time
  EXPECT_LE(a->passH.size(), static_cast<std::size_t>(kPassHashWidth));
  EXPECT_EQ(a->passH.rfind("$argon2id$", 0), 0u);
  EXPECT_EQ(a->passH.find("SECRET"), std::string::npos);
}

TEST(Password, MatchesOnlyTheRightPasswordOfARowWithTheMarker) {
  auto stored = makeStoredPassword("ab", HashCost::Minimal);
  ASSERT_TRUE(stored);
  // The field is padded with blanks the way a table stores it.
  std::string passH = stored->passH + std::string(kPassHashWidth - stored->passH.size(), ' ');
  struct Case {
    std::string passW, passH, typed;
    bool match;
  } cases[] = {
      {stored->passW, passH, "ab", true},         // typed in lower case
      {stored->passW, passH, "AB    ", true},     // as the dialog hands it over
      {stored->passW, passH, "AB", true},
      {stored->passW, passH, "ABC", false},
      {stored->passW, passH, "", false},
      {"      ", passH, "AB", false},             // blank PASS_W: no usable password
      {"      ", "", "", false},
      {"      ", "", "      ", false},
      {"QXZ!?R", passH, "AB", false},             // anything but the marker
      {stored->passW, "", "AB", false},           // marker without a hash
      {stored->passW, "$argon2id$garbage", "AB", false},
      {stored->passW, std::string(300, 'x'), "AB", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(passwordMatches(c.passW, c.passH, c.typed), c.match) << "'" << c.passW << "' typed '" << c.typed << "'";
}

TEST(Password, ABlankPasswordCanBeSetAndIsNotTheSameAsNone) {
  auto stored = makeStoredPassword("", HashCost::Minimal);
  ASSERT_TRUE(stored);
  EXPECT_TRUE(passwordMatches(stored->passW, stored->passH, "      "));
  EXPECT_FALSE(passwordMatches("      ", stored->passH, "      "));
}

}  // namespace
}  // namespace wb
