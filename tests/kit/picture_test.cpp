/*
 * Tests the UTF-8 helpers and the picture-driven edit buffer. The helpers count and cut in bytes
 * but never split a multi-byte character. Picture::parse turns the text after "@" into function
 * flags and the text after a space, or a whole picture without "@", into a mask. EditBuffer
 * applies both to typing, cursor moves and deletions: a value is padded with spaces to its width
 * in bytes, takes the mask's shape when the width is 0, and in a number buffer follows the
 * template's digit counts, sign and point.
 */
#include <gtest/gtest.h>

#include "kit/picture.h"
#include "kit/utf8.h"

namespace wb::kit {
namespace {

const std::string kKo = "\xE0\xB8\x81";   // Thai letter ko kai, three bytes
const std::string kNine = "\xE0\xB9\x99";  // Thai digit nine

// Five bytes still hold only one three-byte character, and two bytes hold none.
TEST(Utf8, TruncateNeverSplitsACharacter) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string want;
  };
  const Case cases[] = {
      {"ABCDEF", 4, "ABCD"},
      {kKo + kKo, 3, kKo},
      {kKo + kKo, 5, kKo},
      {kKo + kKo, 2, ""},
      {"A" + kKo, 3, "A"},
      {"A" + kKo, 4, "A" + kKo},
      {"", 3, ""},
      {std::string("\xE0\xB8", 2) + "Z", 2, "\xE0\xB8"},  // a damaged sequence is cut byte by byte
  };
  for (const auto& c : cases) EXPECT_EQ(utf8Truncate(c.text, c.max), c.want) << c.text << " " << c.max;
}

TEST(Utf8, BoundariesAndCounts) {
  // One byte, then three, then one: five bytes, three characters.
  std::string s = "a" + kKo + "b";
  EXPECT_EQ(utf8CharCount(s), 3u);
  EXPECT_EQ(utf8NextBoundary(s, 1), 4u);
  EXPECT_EQ(utf8PrevBoundary(s, 4), 1u);
  // Character 2 ('b') starts at byte 4, just after the three-byte character.
  EXPECT_EQ(utf8OffsetOfChar(s, 2), 4u);
  // Only ASCII letters change; the Thai bytes pass through.
  EXPECT_EQ(asciiUpper("ab" + kKo + "z"), "AB" + kKo + "Z");
}

TEST(Picture, Parse) {
  Picture p = Picture::parse("@!S30");
  EXPECT_TRUE(p.upper());
  EXPECT_EQ(p.scrollWidth(), 30);
  EXPECT_FALSE(p.hasMask());
  EXPECT_TRUE(Picture::parse("@9").digitsOnly());
  EXPECT_EQ(Picture::parse("99/99/9999").mask(), "99/99/9999");
  // The text after the space is the mask, and "@!" is kept as a flag.
  EXPECT_EQ(Picture::parse("@! XX9").mask(), "XX9");
  EXPECT_FALSE(Picture::parse("").hasMask());
}

// Typing into a fresh buffer: picture, width, typed text -> value and whether all was taken.
TEST(EditBuffer, TypingThroughPictures) {
  struct Case {
    const char* name;
    std::string picture;
    std::size_t width;
    ValueKind kind;
    std::string typed;
    std::string value;
    bool allTaken;
  };
  // For example "thai never split" keeps A and one character (four bytes) because a second would
  // need seven, then pads two spaces; "999.99" allows three integer and two decimal digits, so
  // 12345.678 becomes 123.67.
  const Case cases[] = {
      {"upper ascii only", "@!", 10, ValueKind::Text, "ab" + kKo + "c", "AB" + kKo + "C    ", true},
      {"six byte code padded", "@!", 6, ValueKind::Text, "ab", "AB    ", true},
      {"code cut at six bytes", "@!", 6, ValueKind::Text, "abcdefgh", "ABCDEF", false},
      {"thai never split", "@!", 6, ValueKind::Text, "a" + kKo + kKo, "A" + kKo + "  ", false},
      {"thai fills exactly", "", 6, ValueKind::Text, kKo + kKo, kKo + kKo, true},
      {"scrolling entry", "@!S30", 200, ValueKind::Text, "c:\\data\\", "C:\\DATA\\" + std::string(192, ' '), true},
      {"no picture keeps case", "", 5, ValueKind::Text, "aBc", "aBc  ", true},
      {"date mask", "99/99/9999", 0, ValueKind::Text, "31122017", "31/12/2017", true},
      {"date mask refuses letters", "99/99/9999", 0, ValueKind::Text, "3a1", "31/  /    ", false},
      {"date mask full", "99/99/9999", 0, ValueKind::Text, "311220179", "31/12/2017", false},
      {"time mask", "99:99:99", 0, ValueKind::Text, "070500", "07:05:00", true},
      {"upper mask", "!!", 0, ValueKind::Text, "*y", "*Y", true},
      {"mask refuses thai", "!!!!!!", 0, ValueKind::Text, kKo + "a", "A     ", false},
      {"digit mask on text", "99999", 0, ValueKind::Text, "6x0", "60   ", false},
      {"number function", "@9", 0, ValueKind::Number, "-12.5", "-12.5", true},
      {"number refuses letters", "@9", 0, ValueKind::Number, "5a0", "50", false},
      {"number second point refused", "@9", 0, ValueKind::Number, "1.2.3", "1.23", false},
      {"digits-only text", "@9", 10, ValueKind::Text, "12a3", "123       ", false},
      {"numeric template limits digits", "999.99", 0, ValueKind::Number, "12345.678", "123.67", false},
      {"no sign without one in the picture", "999,999", 0, ValueKind::Number, "-12", "12", false},
      {"commas are the picture's, not typed", "999,999", 0, ValueKind::Number, "2,5", "25", false},
      {"no decimals: the point and its digits refused", "999,999", 0, ValueKind::Number, "10.56", "10", false},
      {"digits after a refused point until the cursor moves", "999,999", 0, ValueKind::Number, "1.", "1", false},
      {"a sign where the template has #", "#,###.##", 0, ValueKind::Number, "-1.5", "-1.5", true},
      {"a sign with the ( function", "@( 999.99", 0, ValueKind::Number, "-7", "-7", true},
  };
  for (const auto& c : cases) {
    EditBuffer b(Picture::parse(c.picture), c.width, c.kind);
    EXPECT_EQ(b.type(c.typed), c.allTaken) << c.name;
    EXPECT_EQ(b.value(), c.value) << c.name;
  }
}

TEST(EditBuffer, FreeTextEditing) {
  EditBuffer b(Picture::parse("@!"), 9);
  // The trailing padding is stored in the value but not shown or edited.
  b.setValue("A" + kKo + "B      ");  // trailing padding is not edited
  EXPECT_EQ(b.display(), "A" + kKo + "B");
  b.end();
  b.backspace();
  EXPECT_EQ(b.display(), "A" + kKo);
  b.backspace();  // removes the whole Thai character
  EXPECT_EQ(b.display(), "A");
  b.home();
  b.type("x");
  // Home then "x" puts an upper-cased X before A, and the value is padded to nine bytes.
  EXPECT_EQ(b.value(), "XA       ");
  b.setCursor(1);
  b.deleteForward();
  EXPECT_EQ(b.display(), "X");
  b.setValue("ABCDEFGHIJKL");  // a value longer than the width is cut
  EXPECT_EQ(b.value(), "ABCDEFGHI");
}

TEST(EditBuffer, SetCursorSnapsToCharacterStart) {
  EditBuffer b(Picture{}, 0);
  b.setValue(kKo + "A");
  // Byte 2 lies inside the three-byte character, so the cursor goes back to its start.
  b.setCursor(2);
  EXPECT_EQ(b.cursor(), 0u);
  b.removeRange(1, 2);  // a range inside a character removes the whole character
  EXPECT_EQ(b.display(), "A");
}

TEST(EditBuffer, MaskEditingSkipsLiterals) {
  EditBuffer b(Picture::parse("99/99/9999"), 0);
  b.setValue("01/02/2024");
  EXPECT_EQ(b.cursor(), 0u);
  b.right();
  b.right();
  EXPECT_EQ(b.cursor(), 3u);  // jumped over "/"
  // In a mask, backspace blanks the digit in place instead of shifting the rest left.
  b.backspace();
  EXPECT_EQ(b.value(), "0 /02/2024");
  EXPECT_EQ(b.cursor(), 1u);
  // Typing fills the blank and jumps over the "/" to position 3.
  b.type("5");
  EXPECT_EQ(b.value(), "05/02/2024");
  EXPECT_EQ(b.cursor(), 3u);
  b.removeRange(0, 10);
  // Removing everything blanks each digit position and keeps the literals.
  EXPECT_EQ(b.value(), "  /  /    ");
  b.setValue("garbage\xE0\xB8\x81");
  // Even unfit input yields a ten-byte value with the mask's "/" in place.
  EXPECT_EQ(b.value().size(), 10u);
  EXPECT_EQ(b.value()[2], '/');
}

TEST(EditBuffer, NumberEntryNarrowedToItsFieldShowsAPlainNumber) {
  EditBuffer b(Picture::parse("999,999,999.99"), 0, ValueKind::Number);
  // The limits are the narrower of picture and field: 6 integer digits, the picture's 2 decimals,
  // and no sign because the picture has none.
  b.limitNumber({6, 3, true});  // a field N 10,3
  EXPECT_EQ(b.numberLimits().integers, 6);
  EXPECT_EQ(b.numberLimits().decimals, 2);
  EXPECT_FALSE(b.numberLimits().sign);
  // The seventh digit is refused.
  EXPECT_FALSE(b.type("1234567"));
  EXPECT_EQ(b.display(), "123456");
  EXPECT_DOUBLE_EQ(b.number(), 123456);
  // The edit form: the picture's decimals, or the number's own when it has more.
  b.setNumber(1500);
  EXPECT_EQ(b.display(), "1500.00");
  b.setNumber(12.345);
  EXPECT_EQ(b.display(), "12.345");
  EXPECT_DOUBLE_EQ(b.number(), 12.345);
  // Negative zero is shown with no sign.
  b.setNumber(-0.0);
  EXPECT_EQ(b.display(), "0.00");
  // A refused point refuses the digits after it until the cursor moves.
  b.clear();
  EditBuffer w(Picture::parse("999,999,999"), 0, ValueKind::Number);
  EXPECT_FALSE(w.type("1000.6"));
  EXPECT_EQ(w.display(), "1000");
  // Moving the cursor ends the refusal; the 5 goes in before the last 0, giving 10050.
  w.left();
  EXPECT_TRUE(w.type("5"));
  EXPECT_EQ(w.display(), "10050");
}

}  // namespace
}  // namespace wb::kit
