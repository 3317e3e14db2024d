/*
 * Checks the printing kit piece by piece without a real printer: how a model name picks an
 * installed printer, when the user is beeped and asked, how a job without a printer behaves, where
 * aligned text starts, that a recording keeps and replays its pages, and that a PDF written from a
 * recording keeps its text. FakePrinters answers for the printer directory and counts each time
 * the user is asked, while FakeBeeper counts beeps. The PDF tests call testing::qtApp() first, and
 * one reads the written file back through the pdftotext command.
 */
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "kit/canvas.h"
#include "kit/fakes.h"
#include "kit/printing.h"
#include "qt_app.h"
#include "support/command_output.h"

namespace wb::kit {
namespace {

// Matching ignores case: a name equal to the model beats an earlier name that only contains it
// (the first case picks "TICKET" over "Ticket 2"). Otherwise the first name containing the model
// wins ("ticket-epson" before "Ticket 2"). An empty list, no containing name or an empty model
// gives no printer.
TEST(PrinterChoice, EqualNameWinsThenFirstContaining) {
  struct Case {
    std::vector<std::string> installed;
    std::string model;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {{"Ticket 2", "TICKET"}, "Ticket", "TICKET"},
      {{"Office", "ticket-epson", "Ticket 2"}, "Ticket", "ticket-epson"},
      {{"Report A4"}, "report", "Report A4"},
      {{"Office"}, "Ticket", std::nullopt},
      {{}, "Report", std::nullopt},
      {{"Office"}, "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(matchPrinter(c.installed, c.model), c.want) << c.model;
}

// installed() answers with names and askUser() with pick, counting each ask in asked so a test can
// tell whether choosePrinter turned to the user.
class FakePrinters : public PrinterDirectory {
 public:
  std::vector<std::string> installed() const override { return names; }
  std::optional<std::string> askUser() override {
    ++asked;
    return pick;
  }
  std::vector<std::string> names;
  std::optional<std::string> pick;
  int asked = 0;
};

// With {"Office"} nothing contains "Ticket", so choosePrinter beeps once and returns the user's
// pick. With {"My Ticket"} the match is returned and neither counter moves.
TEST(PrinterChoice, NoMatchBeepsAndAsksTheUser) {
  FakePrinters printers;
  FakeBeeper beeper;
  printers.names = {"Office"};
  printers.pick = "Office";
  EXPECT_EQ(choosePrinter(printers, beeper, "Ticket"), "Office");
  EXPECT_EQ(beeper.beeps, 1);
  EXPECT_EQ(printers.asked, 1);
  printers.names = {"My Ticket"};
  EXPECT_EQ(choosePrinter(printers, beeper, "Ticket"), "My Ticket");
  EXPECT_EQ(beeper.beeps, 1);  // a match asks nobody
  EXPECT_EQ(printers.asked, 1);
}

// A default FakePrinters has no names and no pick, so no printer is chosen. The job still exists
// and takes drawing calls and end(), and the failed choice costs exactly one beep.
TEST(PrintService, JobWithoutAChosenPrinterDrawsNothing) {
  testing::qtApp();
  FakePrinters printers;  // nothing installed, the user cancels
  FakeBeeper beeper;
  QtPrintService service(printers, beeper);
  auto job = service.begin("Printing Section", true, "Ticket");
  ASSERT_TRUE(job);
  EXPECT_FALSE(job->hasPrinter());
  job->beginPage();
  job->text(10, 10, "x", TextAlign::Left);
  job->end();  // no window, no crash
  EXPECT_EQ(beeper.beeps, 1);
}

// Left starts at the column, Right at the column minus the width, Center at the column minus half
// the width: column 100 with width 40 gives 100, 60 and 80. A start below zero is clamped to 0, as
// 30-40 and 10-20 show.
TEST(Canvas, AlignmentNeverStartsLeftOfZero) {
  struct Case {
    int column, width;
    TextAlign align;
    int want;
  };
  const Case cases[] = {
      {100, 40, TextAlign::Left, 100}, {100, 40, TextAlign::Right, 60}, {100, 40, TextAlign::Center, 80},
      {30, 40, TextAlign::Right, 0},   {10, 40, TextAlign::Center, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(alignedStart(c.column, c.width, c.align), c.want);
}

// newPage closes page 1 and opens page 2, which stays open. Replaying into an empty recording
// gives it both pages with the last one closed, and the font face and text alignment carry over.
TEST(Canvas, RecordingKeepsPagesAndReplaysThem) {
  RecordingCanvas rec(300, 300);
  rec.beginPage();
  rec.setFont({"Angsana New", 0, -40});
  rec.text(10, 20, "A", TextAlign::Right);
  rec.newPage();
  rec.setPen(3);
  rec.line(0, 0, 100, 100);
  EXPECT_EQ(rec.pageCount(), 2);
  EXPECT_TRUE(rec.pageOpen());
  RecordingCanvas copy;
  rec.replay(copy);
  EXPECT_EQ(copy.pageCount(), 2);
  EXPECT_FALSE(copy.pageOpen());  // replay closes the last page
  ASSERT_GE(copy.ops().size(), 3u);
  EXPECT_EQ(copy.ops()[1].font.face, "Angsana New");
  EXPECT_EQ(copy.ops()[2].align, TextAlign::Right);
}

// Extracts the PDF's text with pdftotext in layout mode, written to standard output with its error
// output discarded.
std::string runPdfToText(const std::string& pdf) {
  return wbtest::commandOutput("pdftotext -layout '" + pdf + "' - 2>/dev/null");
}

TEST(PdfCanvas, ThaiTextSurvivesIntoThePdf) {
  testing::qtApp();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string pdf = dir.filePath("ticket.pdf").toStdString();
  const std::string image = dir.filePath("logo.png").toStdString();
  QImage logo(20, 10, QImage::Format_RGB32);
  logo.fill(Qt::red);
  ASSERT_TRUE(logo.save(QString::fromStdString(image)));

  // Recorded at 300 dots per inch on a 2400 by 3300 page, the same argument order the preview test
  // fills from a printer's resolution and size.
  RecordingCanvas rec(300, 300, 2400, 3300);
  rec.beginPage();
  rec.setFont({"Angsana New", 0, -60});
  rec.text(100, 100, "\xE0\xB8\x97\xE0\xB8\x94\xE0\xB8\xAA\xE0\xB8\xAD\xE0\xB8\x9A", TextAlign::Left);  // ทดสอบ
  rec.setFont({"Tahoma", 0, -40});
  rec.text(300, 2000, "Gross 12,340 Kg.", TextAlign::Right);
  rec.setPen(2);
  rec.line(400, 100, 400, 2000);
  rec.image(500, 100, 0, 0, image);
  rec.image(600, 100, 0, 0, dir.filePath("missing.bmp").toStdString());  // draws nothing
  // A second beginPage starts page 2. endPage closes it before the recording is written.
  rec.beginPage();
  rec.setFont({"Cordia New", 0, -50});
  rec.text(100, 100, "\xE0\xB8\xA0\xE0\xB8\xB2\xE0\xB8\xA9\xE0\xB8\xB2", TextAlign::Center);  // ภาษา
  rec.endPage();
  ASSERT_TRUE(writePdf(rec, pdf, "Printing Section"));

  const std::string text = runPdfToText(pdf);
  EXPECT_NE(text.find("\xE0\xB8\x97\xE0\xB8\x94\xE0\xB8\xAA\xE0\xB8\xAD\xE0\xB8\x9A"), std::string::npos) << text;
  EXPECT_NE(text.find("Gross 12,340 Kg."), std::string::npos) << text;
  EXPECT_NE(text.find("\xE0\xB8\xA0\xE0\xB8\xB2\xE0\xB8\xA9\xE0\xB8\xB2"), std::string::npos) << text;
  // pdftotext separates pages with a form feed, so finding one shows more than one page reached
  // the file.
  EXPECT_NE(text.find('\f'), std::string::npos);  // two pages
}

// When the output file cannot be created, writePdf reports failure by returning false.
TEST(PdfCanvas, UnwritablePathFailsCleanly) {
  testing::qtApp();
  RecordingCanvas rec;
  rec.beginPage();
  rec.text(0, 0, "x", TextAlign::Left);
  EXPECT_FALSE(writePdf(rec, "/nonexistent-folder/x/out.pdf"));
}

}  // namespace
}  // namespace wb::kit
