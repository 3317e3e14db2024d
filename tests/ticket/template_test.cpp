// Template lines: the fixed columns, numbers, dots and lines per page, and
// the drawing of every line kind on a recording canvas through a real print.
#include "ticket/template.h"

#include <gtest/gtest.h>

#include "ticket/fixture.h"

using namespace wb;
using namespace wb::ticket;
using Kind = kit::RecordingCanvas::Kind;

namespace {

// Lower-case section and command letters come back upper-cased, numbers read as signed decimals,
// and the expression loses its trailing blanks.
TEST(TemplateLine, ReadsItsColumns) {
  TemplateLine t = parseTemplateLine(wbtest::tl("d", "sayr1", "12.5", "-3", "wdata->ticket   "));
  EXPECT_EQ(t.section, 'D');
  EXPECT_EQ(t.command, "SAYR1");
  EXPECT_DOUBLE_EQ(t.numbers[0], 12.5);
  EXPECT_DOUBLE_EQ(t.numbers[1], -3);
  EXPECT_EQ(t.expression, "wdata->ticket");

  // tail34 carries numbers 3 and 4 and the picture name in the expression column; the picture name
  // comes back trimmed on both sides.
  TemplateLine img = parseTemplateLine(wbtest::tl("H", "IMAGE", "1", "2", wbtest::tail34("30", "40", " logo.bmp ")));
  EXPECT_DOUBLE_EQ(img.numbers[2], 30);
  EXPECT_DOUBLE_EQ(img.numbers[3], 40);
  EXPECT_EQ(img.picture, "logo.bmp");

  // A WMFIM line written by hand still has its file name read with the surrounding blanks removed
  // and the backslash kept.
  TemplateLine wmf = parseTemplateLine("H WMFIM  pics\\form.emf  ");
  EXPECT_EQ(wmf.file, "pics\\form.emf");

  // Short and empty lines read as blanks.
  TemplateLine shortLine = parseTemplateLine("H SA");
  // The command column keeps its five characters, so a cut-off command comes back padded with
  // blanks rather than shortened.
  EXPECT_EQ(shortLine.command, "SA   ");
  EXPECT_EQ(shortLine.expression, "");
  EXPECT_EQ(parseTemplateLine("").section, ' ');
}

TEST(TemplateLine, NumbersDotsAndLinesPerPage) {
  const struct {
    const char* field;
    double want;
  } numbers[] = {{"", 0},   {"     ", 0}, {"  12", 12},   {"1.25", 1.25}, {"-7", -7},
                 {"+3", 3}, {"12ab", 12}, {"1.2.3", 1.2}, {"ab", 0},      {" - 5", 0}};
  // templateNumber skips leading blanks, then reads an optional sign, digits and one decimal
  // point, and stops at the first character that does not fit: "12ab" gives 12 and "1.2.3" gives
  // 1.2. A blank between sign and digits, as in " - 5", or no digits at all gives 0.
  for (const auto& c : numbers) EXPECT_DOUBLE_EQ(templateNumber(c.field), c.want) << c.field;

  EXPECT_EQ(toDots(7, 96), 6);    // 6.72 cut
  EXPECT_EQ(toDots(-7, 96), -6);  // toward zero
  EXPECT_EQ(toDots(10, 600), 60);
  EXPECT_EQ(linesPerPage(toDots(10, 600), 600), 10);
  EXPECT_EQ(linesPerPage(toDots(7, 96), 96), 6);  // 6.25 rounds to 6
  EXPECT_EQ(linesPerPage(3, 200), 2);             // 1.5 rounds away from zero
  // A zero dpi gives 0 lines instead of dividing by zero.
  EXPECT_EQ(linesPerPage(10, 0), 0);
}

class TemplateDrawing : public wbtest::TicketFixture {
 protected:
  // Prints a one-line ticket with the template as TICKET.txt; returns the recording.
  kit::RecordingCanvas print(const std::vector<std::string>& lines, int lineCount = 1) {
    openTables();
    std::string key = addTicket("0000000001");
    // Detail line i gets 100 × i as its third argument; the sums test reads these back as
    // detail->gross, 100 and 200 for two lines.
    for (int i = 1; i <= lineCount; ++i) addLine(key, i, 100 * i);
    rt.tables().select(wdata().number());
    writeTemplate("TICKET.txt", lines);
    ticket::PROPRN(rt, services, 1);
    // When no print ended, an empty recording is returned, so later assertions fail on their
    // counts instead of reading a job that is not there.
    EXPECT_EQ(printing.ended.size(), 1u);
    return printing.ended.empty() ? kit::RecordingCanvas() : printing.ended.back();
  }
  // Keeps one kind of operation in recorded order, so the indexes used in the tests count within
  // that kind.
  std::vector<kit::RecordingCanvas::Op> opsOf(const kit::RecordingCanvas& c, Kind k) {
    std::vector<kit::RecordingCanvas::Op> out;
    for (const auto& op : c.ops())
      if (op.kind == k) out.push_back(op);
    return out;
  }
};

TEST_F(TemplateDrawing, EveryLineKind) {
  // The file only has to exist: the test expects an Image operation naming it and no fault,
  // although its bytes are no picture.
  writeFile("logo.png", "not really a picture, but a file");
  using wbtest::tail34;
  using wbtest::tl;
  // Only FONT1, sayl2 and SAYC3 produce text. The missing files, the missing font, the unknown
  // command, the unknown section and the all-blank text draw no text and raise no fault.
  auto c = print({
      tl("H", "PSIZE", "400", "600"),
      tl("H", "FONT1", "10", "20", "\"left\""),
      tl("h", "sayl2", "10", "5", "\"right  \""),
      tl("H", "SAYC3", "20", "100", "\"centre\""),
      tl("H", "LINE2", "30", "0", tail34("30", "200")),
      tl("H", "IMAGE", "40", "50", tail34("10", "0", folder + "logo.png")),
      tl("H", "IMAGE", "40", "50", tail34("10", "20", folder + "missing.png")),
      tl("H", "WMFIM", "", "", "") + "",
      "H RAWIM " + folder + "missing.prn",  // a missing file sends nothing
      tl("H", "SAYR4", "10", "20", "\"no such font\""),
      tl("H", "XXXXX", "10", "20", "\"unknown\""),
      tl("X", "SAYR1", "10", "20", "\"not a section\""),
      tl("H", "SAYR1", "10", "20", "\"   \""),
  });
  // PSIZE: width = number 1, length = number 2, in dots.
  auto sizes = opsOf(c, Kind::PaperSize);
  ASSERT_EQ(sizes.size(), 1u);
  // The fixture prints at 600 dpi, so 400 and 600 become 400 × 600 / 100 = 2400 and 3600 dots.
  EXPECT_EQ(sizes[0].a, 2400);
  EXPECT_EQ(sizes[0].b, 3600);

  auto t = texts(c);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].text, "left");
  EXPECT_EQ(t[0].align, kit::TextAlign::Left);
  // Number 1 is the row and number 2 the column: 10 and 20 give 60 and 120 dots.
  EXPECT_EQ(t[0].row, 60);
  EXPECT_EQ(t[0].column, 120);
  EXPECT_EQ(t[1].text, "right");  // trailing blanks removed
  EXPECT_EQ(t[1].align, kit::TextAlign::Right);
  EXPECT_EQ(t[2].align, kit::TextAlign::Center);

  auto fonts = opsOf(c, Kind::Font);
  ASSERT_EQ(fonts.size(), 3u);
  EXPECT_EQ(fonts[0].font.face, "Tahoma");
  EXPECT_EQ(fonts[0].font.width, 8);
  EXPECT_EQ(fonts[0].font.height, 30);
  EXPECT_EQ(fonts[1].font.height, 50);
  EXPECT_EQ(fonts[2].font.width, 24);

  auto pens = opsOf(c, Kind::Pen);
  ASSERT_EQ(pens.size(), 1u);
  EXPECT_EQ(pens[0].a, 3);
  auto lines = opsOf(c, Kind::Line);
  ASSERT_EQ(lines.size(), 1u);
  // Of the numbers 30, 0, 30 and 200, a holds the start row, c the end row and d the end column,
  // with 200 giving 1200 dots.
  EXPECT_EQ(lines[0].a, 180);
  EXPECT_EQ(lines[0].c, 180);
  EXPECT_EQ(lines[0].d, 1200);

  auto images = opsOf(c, Kind::Image);
  ASSERT_EQ(images.size(), 1u);  // the missing picture draws nothing
  // Number 3, which is 10, gives 60 dots.
  EXPECT_EQ(images[0].c, 60);
  EXPECT_EQ(images[0].d, 0);  // own size
  EXPECT_NE(images[0].text.find("logo.png"), std::string::npos);
  EXPECT_TRUE(faults.faults.empty());
}

TEST_F(TemplateDrawing, SumsAndTheirAccumulators) {
  using wbtest::tl;
  // With two detail lines, each D line is applied twice, while the H and N lines are applied once.
  auto c = print(
      {
          tl("H", "SUM01", "", "", "1.5"),
          tl("D", "SUM01", "", "", "detail->gross"),
          tl("D", "SUM 5", "", "", "2"),
          tl("D", "SUM00", "", "", "1000"),
          tl("D", "SUM41", "", "", "1000"),
          tl("N", "SUM40", "", "", "7"),
          tl("F", "SAYR1", "10", "10",
             "ltrim(str(psum[1],10,1))+'/'+ltrim(str(psum[5]))+'/'+ltrim(str(psum[40]))+'/'+ltrim(str(psum[2]))"),
      },
      2);
  // psum[1] = 1.5 + 100 + 200 = 301.5. The blank-digit "SUM 5" reaches psum[5] with 2 + 2 = 4,
  // psum[40] holds the single N line's 7, and nothing is added to psum[2]. The 1000 from SUM00 and
  // SUM41 shows in none of them.
  EXPECT_EQ(textsOnly(c), (std::vector<std::string>{"1:301.5/4/7/0"}));
}

TEST_F(TemplateDrawing, DetailRowsMoveByTheirSlot) {
  using wbtest::tail34;
  using wbtest::tl;
  auto c = print(
      {
          tl("H", "DTMAX", "100", "8.34"),  // 10 lines per page, 50-dot slots at 600 dpi
          tl("D", "SAYR1", "100", "0", "'L'+ltrim(str(ni))"),
          tl("D", "LINE1", "200", "0", tail34("200", "100")),
      },
      3);
  auto t = texts(c);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].row, 600);
  EXPECT_EQ(t[2].row, 700);  // slot 3: two slots of 50 dots lower
  // Only the start row of a LINE moves with the slot: for the second detail line the start becomes
  // 1200 + 50, while the end row stays at 1200.
  auto lines = opsOf(c, Kind::Line);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].a, 1250);  // moved start row
  EXPECT_EQ(lines[1].c, 1200);  // unmoved end row
}

TEST_F(TemplateDrawing, ItemLinesTakeSlotsOnlyWhenNotBlank) {
  using wbtest::tl;
  auto c = print(
      {
          tl("d", "sayr1", "100", "0", "'D'+ltrim(str(ni))"),
          tl("I", "SAYR2", "100", "0", "'   '"),
          tl("I", "SAYR2", "100", "0", "'I'+ltrim(str(ni))"),
          tl("I", "SUM01", "100", "0", "5"),
      },
      2);
  auto t = texts(c);
  // The all-blank item line prints nothing, so four texts remain: D1, I1, D2 and the second item.
  ASSERT_EQ(t.size(), 4u);
  // Slot height at 600 dpi is 120 dots; the item takes the slot under its line.
  EXPECT_EQ(t[0].text, "D1");
  // The rows run 600, 720, 840 and 960. Each non-blank item takes the slot under its detail line
  // and pushes the next detail line down by one slot.
  EXPECT_EQ(t[0].row, 600);
  EXPECT_EQ(t[1].text, "I1");
  EXPECT_EQ(t[1].row, 720);
  EXPECT_EQ(t[2].text, "D2");
  EXPECT_EQ(t[2].row, 840);
  EXPECT_EQ(t[3].row, 960);
}

TEST_F(TemplateDrawing, DtmaxActsInTheHeaderOnly) {
  using wbtest::tl;
  auto c = print(
      {
          tl("N", "DTMAX", "1", "50"),
          tl("D", "DTMAX", "1", "50"),
          tl("D", "SAYR1", "100", "0", "'L'+ltrim(str(clineno))+'/'+ltrim(str(clinemax))+'/'+ltrim(str(clinefeed))"),
      },
      1);
  EXPECT_EQ(textsOnly(c), (std::vector<std::string>{"1:L1/8/120"}));
}

TEST_F(TemplateDrawing, BadExpressionsAreReportedAndPrintingGoesOn) {
  using wbtest::tl;
  auto c = print({
      tl("H", "SAYR1", "10", "10", "123"),        // a number where a text is needed
      tl("H", "SUM01", "10", "10", "'text'"),     // a text where a number is needed
      tl("H", "SAYR1", "10", "10", "'unclosed"),  // syntax error
      tl("H", "SAYR1", "10", "10", "nosuchvar"),  // unknown name
      tl("H", "SAYR1", "10", "10", ""),           // nothing to print
      tl("F", "SAYR1", "10", "10", "'still here'"),
  });
  EXPECT_EQ(textsOnly(c), (std::vector<std::string>{"1:still here"}));
  // There are four faults rather than five, because an empty expression prints nothing without
  // raising a fault.
  ASSERT_EQ(faults.faults.size(), 4u);
  EXPECT_NE(faults.faults[0].description.find("must give a text"), std::string::npos);
  EXPECT_NE(faults.faults[1].description.find("must give a number"), std::string::npos);
  // The run still completes despite the faults, and WData's PRINT field holds 1 afterwards.
  EXPECT_EQ(wdata().getNum(wdata().fieldIndex("PRINT")), 1);
}

TEST_F(TemplateDrawing, TemplateFieldsThroughAliasesAndThaiBytes) {
  using wbtest::tl;
  auto c = print({
      tl("H", "SAYR1", "10", "10", "wdata->ticket+' '+left(detail->indent,8)"),
      tl("H", "SAYR1", "10", "10", "'น้ำหนัก '+code"),  // unaliased: the template line itself
      std::string(500, 'H'),                          // longer than a line: cut, never printed
  });
  auto t = texts(c);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].text, "0000000001 20240115");
  // An unaliased code is the template line being printed, so its text starts with that line's
  // section and command columns. The Thai bytes pass through unchanged.
  EXPECT_TRUE(t[1].text.starts_with("น้ำหนัก H SAYR1"));
}

TEST_F(TemplateDrawing, TemplatesCannotPrintInsideAPrint) {
  using wbtest::tl;
  // Each expression calls a printing function from inside the print, and left(...,0) drops
  // whatever that call returns, so only the letter prints.
  auto c = print({
      tl("H", "SAYR1", "10", "10", "'a'+left(valtype(PROPRN(2)),0)"),
      tl("H", "SAYR1", "10", "10", "'b'+left(valtype(PRINTXT('H')),0)"),
  });
  EXPECT_EQ(textsOnly(c), (std::vector<std::string>{"1:a", "1:b"}));
  // Only the outer print began; the nested PROPRN and PRINTXT calls started no other print.
  EXPECT_EQ(printing.begun.size(), 1u);
}

}  // namespace
