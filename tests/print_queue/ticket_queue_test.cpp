// A saved ticket of the demo installation printed the way the program prints
// it: through the printing component onto the real queue named "Ticket" and
// into a PDF file chosen in the printer dialog; checked on the PDFs with
// pdfinfo, pdftotext -bbox and pdftoppm.
#include <QDateTime>
#include <QFile>
#include <QPrinter>
#include <cmath>
#include <fstream>

#include "../setup/install_fixture.h"
#include "kit/fakes.h"
#include "kit/printing.h"
#include "queue_fixture.h"
#include "ticket/ticket_output.h"

using namespace wb;

namespace {

const wbtest::InstallationTest::Ticket kTicket = {
    "0000000007", "20260301", "09:15:00", "AB-1234", "6W", "C001", "S01", 100, 2.5, 50,
    {{"P01", 15000, 6000, "wet load"}, {"P03", 10000, 4000, ""}},
};

constexpr double kDotPt = 72.0 / kit::kDrawingDpi;  // one drawing dot in points

class TicketQueue : public wbtest::InstallationTest {
 protected:
  TicketQueue() {
    services.pause = [](double) {};
    ticket::registerTicketFunctions(rt, services);
    ticket::registerTicketFunctions(rt, fileServices);
    registerWeighingFunctions(rt);
    toFile.path = dir.file("ticket.pdf");
  }
  // The demo installation in English, printing straight to the printer
  // under a title of its own, a saved ticket on the screen.
  void prepare() {
    install(true, 1);
    rt.vars().set("CPRINTER", Value("N"));
    title = wbtest::uniqueTitle("ticket");
    rt.vars().set("MMESS_PRNSEC", Value(title));
    openWeighingTables();
    saveTicket(kTicket);
    showTicket(kTicket);
  }
  void writeTemplate(const std::string& name, const std::vector<std::string>& lines) {
    std::ofstream out(folder + name, std::ios::binary);
    for (const auto& l : lines) out << l << "\r\n";
  }
  // The printable origin of a printer's page, in points from the corner.
  static QPointF origin(const QPrinter& p) { return p.pageLayout().paintRect(QPageLayout::Point).topLeft(); }
  static QPointF queueOrigin(const std::string& queue) {
    QPrinter p(QPrinter::HighResolution);
    p.setPrinterName(QString::fromStdString(queue));
    return origin(p);
  }

  kit::FakeBeeper beeper;
  kit::QtPrinterDirectory printers;
  kit::QtPrintService printing{printers, beeper};
  ticket::TicketServices services{printing, beeper};
  wbtest::PdfFileChoice toFile;
  kit::QtPrintService filePrinting{toFile, beeper};
  ticket::TicketServices fileServices{filePrinting, beeper};
  std::string title;
};

// Texts the template places, by their first word: row and column in
// hundredths of an inch (TICKET.txt of the set-up tool).
struct Placed {
  const char* word;
  int row, column;
};
const Placed kPlaced[] = {{"Date", 114, 360}, {"Ticket", 110, 20}, {"Item", 243, 20}, {"Product", 243, 90}};

TEST_F(TicketQueue, DemoTicketIsReadableAndWhereTheTemplatePutsIt) {
  WB_REQUIRE_PRINT_QUEUES();
  prepare();
  ticket::PROPRN(rt, services, 1);      // straight to the queue "Ticket"
  ticket::PROPRN(rt, fileServices, 1);  // into the PDF file picked in the dialog
  const auto queued = wbtest::waitForQueuePdfs("Ticket", title);
  ASSERT_EQ(queued.size(), 1u) << "no PDF came from the queue Ticket";
  ASSERT_TRUE(QFile::exists(QString::fromStdString(toFile.path)));

  struct Path {
    const char* name;
    std::string pdf;
    QPointF origin;
  };
  QPrinter pdfPrinter(QPrinter::HighResolution);
  pdfPrinter.setOutputFormat(QPrinter::PdfFormat);
  const Path paths[] = {{"file", toFile.path, origin(pdfPrinter)}, {"queue", queued[0], queueOrigin("Ticket")}};
  std::vector<wbtest::PdfWord> fileWords;
  for (const Path& p : paths) {
    SCOPED_TRACE(p.name);
    const auto pages = wbtest::pdfPages(p.pdf);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_FALSE(pages[0].landscape());
    const auto words = wbtest::pdfWords(p.pdf);
    for (const char* w : {"0000000007", "AB-1234", "Paddy", "15,000", "37,200.00"})
      EXPECT_NE(wbtest::findWord(words, w), nullptr) << w;
    for (const Placed& at : kPlaced) {
      const wbtest::PdfWord* w = wbtest::findWord(words, at.word);
      ASSERT_NE(w, nullptr) << at.word;
      // Columns to within a dot of the template on every path.
      const double x = p.origin.x() + (at.column * kit::kDrawingDpi / 100) * kDotPt;
      EXPECT_NEAR(w->xMin, x, kDotPt) << at.word;
      if (std::string(p.name) == "file") {
        // Qt's PDF gives each word its font's full cell: the top is the row.
        const double y = p.origin.y() + (at.row * kit::kDrawingDpi / 100) * kDotPt;
        EXPECT_NEAR(w->yMin, y, kDotPt) << at.word;
        EXPECT_GE(w->height(), 8.0) << at.word;  // ticket font 1, a 40-dot cell: 16 pt
      } else {
        // The queue's fonts are cut to the glyphs used, so a word's box is
        // its glyphs' extent; it lies inside the cell the file path shows.
        const wbtest::PdfWord* f = wbtest::findWord(fileWords, at.word);
        ASSERT_NE(f, nullptr);
        EXPECT_GE(w->yMin, f->yMin - kDotPt) << at.word;
        EXPECT_LE(w->yMax, f->yMax + kDotPt) << at.word;
        EXPECT_GE(w->height(), 5.0) << at.word;  // capitals and figures of a 12-pt cell
        // The type itself is the size the file path prints.
        const double size = wbtest::fontSizeOf(p.pdf, at.word);
        EXPECT_GT(size, 0) << at.word;
        EXPECT_NEAR(size, wbtest::fontSizeOf(toFile.path, at.word), 1.0) << at.word;
      }
    }
    if (std::string(p.name) == "file") {
      fileWords = words;
      // Every body text is at least 8 pt high; the heading larger.
      for (const auto& w : words) EXPECT_GE(w.height(), 8.0) << w.text;
      const wbtest::PdfWord* heading = wbtest::findWord(words, "DORVEX");
      ASSERT_NE(heading, nullptr);
      EXPECT_GT(heading->height(), 20.0);  // ticket font 3, a 70-dot cell: 28 pt
    }
  }
  EXPECT_EQ(toFile.asked, 1);
  EXPECT_TRUE(faults.faults.empty());
}

// A ticket that asks for 4 by 6 inch paper in its header gets it from page 1,
// on the queue and in the file; a second page keeps it.
TEST_F(TicketQueue, PaperSizeAppliesToThePageInProgress) {
  WB_REQUIRE_PRINT_QUEUES();
  prepare();
  writeTemplate("TICKET.txt", {
                                  "H DTMAX     1    20",
                                  "H PSIZE   400   600",
                                  "H SAYR1    50    50 'Ticket '+wdata->ticket",
                                  "D SAYR1   100    50 trim(detail->product)",
                              });
  ticket::PROPRN(rt, services, 1);
  ticket::PROPRN(rt, fileServices, 1);
  const auto queued = wbtest::waitForQueuePdfs("Ticket", title);
  ASSERT_EQ(queued.size(), 1u);
  for (const std::string& pdf : {queued[0], toFile.path}) {
    SCOPED_TRACE(pdf);
    const auto pages = wbtest::pdfPages(pdf);
    ASSERT_EQ(pages.size(), 2u);  // one line per page
    for (const auto& p : pages) {
      EXPECT_NEAR(p.width, 288, 1);
      EXPECT_NEAR(p.height, 432, 1);
    }
  }
}

// Windows and enhanced metafiles of the table folder drawn from the page's
// corner, one picture unit per dot, and seen on the rendered page.
std::string wmf(int right, int bottom) {
  std::string out;
  auto u16 = [&](int v) { out += char(v & 0xff), out += char((v >> 8) & 0xff); };
  auto u32 = [&](long v) { u16(int(v & 0xffff)), u16(int((v >> 16) & 0xffff)); };
  // Placeable header: key, handle, box, units per inch, reserved, checksum.
  const int words[] = {0xCDD7, 0x9AC6, 0, 0, 0, right, bottom, 1440, 0, 0};
  int sum = 0;
  for (int w : words) u16(w), sum ^= w;
  u16(sum);
  std::string records;
  auto rec = [&](int func, std::vector<int> params) {
    std::string r;
    auto r16 = [&](int v) { r += char(v & 0xff), r += char((v >> 8) & 0xff); };
    const long size = 3 + long(params.size());
    r16(int(size & 0xffff)), r16(int(size >> 16)), r16(func);
    for (int p : params) r16(p);
    records += r;
  };
  rec(0x020B, {0, 0});                    // window origin
  rec(0x020C, {bottom, right});           // window extent
  rec(0x02FC, {0, 0, 0, 0});              // solid black brush
  rec(0x012D, {0});                       // select it
  rec(0x041B, {bottom, right, 0, 0});     // rectangle
  rec(0x0000, {});                        // end
  u16(1), u16(9), u16(0x0300), u32(9 + long(records.size()) / 2), u16(1), u32(7), u16(0);
  return out + records;
}
std::string emf(int top, int right, int bottom) {
  std::string out;
  auto u32 = [&](long v) {
    for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xff);
  };
  const long size = 88 + 24 + 12 + 24 + 20;
  // Header: bounds from the corner to the rectangle's far corner.
  u32(1), u32(88), u32(0), u32(0), u32(right), u32(bottom);
  u32(0), u32(0), u32(right * 26), u32(bottom * 26);
  u32(0x464D4520), u32(0x10000), u32(size), u32(5), u32(2), u32(0), u32(0), u32(0), u32(1024), u32(768), u32(271), u32(203);
  u32(39), u32(24), u32(1), u32(0), u32(0), u32(0);                 // solid black brush
  u32(37), u32(12), u32(1);                                          // select it
  u32(43), u32(24), u32(0), u32(top), u32(right), u32(bottom);     // rectangle
  u32(14), u32(20), u32(0), u32(16), u32(20);                        // end
  return out;
}

TEST_F(TicketQueue, MetafilesAreDrawnOnThePage) {
  prepare();
  std::ofstream(folder + "logo.wmf", std::ios::binary) << wmf(360, 90);       // 2 by 0.5 inch
  std::ofstream(folder + "stamp.EMF", std::ios::binary) << emf(180, 180, 360);  // 1 inch square, 1 inch down
  writeTemplate("TICKET.txt", {
                                  "H WMFIM " + folder + "logo.wmf",
                                  "H WMFIM " + folder + "stamp.EMF",
                                  "H WMFIM " + folder + "missing.wmf",
                              });
  ticket::PROPRN(rt, fileServices, 1);
  const QImage page = wbtest::renderPage(toFile.path, dir.file("page"), 72);
  ASSERT_FALSE(page.isNull());
  QPrinter pdfPrinter(QPrinter::HighResolution);
  pdfPrinter.setOutputFormat(QPrinter::PdfFormat);
  const QPoint o = origin(pdfPrinter).toPoint();
  // In points: the WMF covers 144 by 36 from the origin, the EMF 72 by 72 from 72 down.
  EXPECT_GT(wbtest::darkShare(page, QRect(o + QPoint(4, 4), QSize(136, 28))), 0.95);
  EXPECT_GT(wbtest::darkShare(page, QRect(o + QPoint(4, 76), QSize(64, 64))), 0.95);
  EXPECT_LT(wbtest::darkShare(page, QRect(o + QPoint(4, 48), QSize(136, 20))), 0.05);   // between them
  EXPECT_LT(wbtest::darkShare(page, QRect(o + QPoint(80, 76), QSize(60, 64))), 0.05);  // right of the EMF
  EXPECT_TRUE(faults.faults.empty());
}

// RAWIM hands its file to a real queue as a job of its own; a PDF file
// gets nothing of it.
TEST_F(TicketQueue, RawFilesGoToTheQueueOnly) {
  WB_REQUIRE_PRINT_QUEUES();
  prepare();
  std::ofstream(folder + "raw.ps", std::ios::binary)
      << "%!PS\n/Helvetica findfont 20 scalefont setfont 72 700 moveto (RAWDATA) show showpage\n";
  writeTemplate("TICKET.txt", {"H SAYR1    50    50 'Drawn'", "H RAWIM " + folder + "raw.ps"});
  const QDateTime started = QDateTime::currentDateTime().addSecs(-1);
  ticket::PROPRN(rt, services, 1);
  ticket::PROPRN(rt, fileServices, 1);
  const auto queued = wbtest::waitForQueuePdfs("Ticket", title);
  ASSERT_EQ(queued.size(), 1u);
  std::string drawn;
  for (const auto& w : wbtest::pdfWords(queued[0])) drawn += w.text + " ";
  EXPECT_EQ(drawn, "Drawn ");
  // cups-pdf names a raw job's PDF after the data, not the job: the raw
  // job is the newest PDF of the queue that holds the raw file's text.
  EXPECT_TRUE(wbtest::queueMadePdfWith("Ticket", "RAWDATA", started));
  std::string file;
  for (const auto& w : wbtest::pdfWords(toFile.path)) file += w.text + " ";
  EXPECT_EQ(file, "Drawn ");
}

}  // namespace
