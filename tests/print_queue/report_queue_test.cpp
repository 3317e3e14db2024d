// The demo installation's daily report, a landscape report, printed the way
// the program prints reports: through the preview, whose Print sends it to
// the queue named "Report" or to the PDF file picked in the printer dialog.
// Every page lies across from page 1, and no row runs below the page.
#include <QPrinter>
#include <fstream>

#include "../setup/install_fixture.h"
#include "data/browse.h"
#include "kit/fakes.h"
#include "kit/printing.h"
#include "queue_fixture.h"
#include "reports/report_command.h"
#include "reports/report_printer.h"

using namespace wb;
using namespace wb::reports;

namespace {

struct ChooseDaily : ReportUi {
  long chooseReport(ReportChooser& chooser) override {
    for (const auto& r : chooser.rows())
      if (trimBlanks(r.code) == "DAILY") return r.recNo;
    return 0;
  }
  void showRanges(ReportCommand& command, int) override {
    command.runtime().vars().set("CDAYBEG", Value(wb::stod("20260301")));
    command.runtime().vars().set("CDAYEND", Value(wb::stod("20260331")));
    command.REPCREA();
  }
};

class ReportQueue : public wbtest::InstallationTest {
 protected:
  ReportQueue() {
    registerWeighingFunctions(rt);
    registerReportFunctions(rt);
  }
  // Tickets of `lines` weighing lines over three days.
  void prepare(int lines) {
    install(true, 1);
    title = wbtest::uniqueTitle("report");
    rt.vars().set("MMENU_REPORT", Value(title));
    openWeighingTables();
    int n = 0;
    for (int day = 1; day <= 3; ++day) {
      Ticket t{"", "2026030" + std::to_string(day), "08:00:00", "AB-1", "6W", "C001", "S01", 0, 1, 0, {}};
      for (int i = 0; i < lines / 3; ++i) t.lines.push_back({"P01", 10000.0 + i, 4000, ""});
      char number[16];
      std::snprintf(number, sizeof number, "%010d", ++n);
      t.number = number;
      saveTicket(t);
    }
    rt.tables().closeAll();
  }
  // Runs the report; its preview prints once on the job's printer and closes.
  void runAndPrint(kit::PrintService& printing) {
    ChooseDaily ui;
    ReportCommand(rt, ui, printing).REPORT();
    const auto previews = kit::openPreviews();
    ASSERT_EQ(previews.size(), 1u);
    auto* preview = static_cast<kit::PreviewWindow*>(previews[0]);
    preview->printAction()->trigger();
    preview->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  std::string title;
  kit::FakeBeeper beeper;
};

// Every page lies across: its paper does (a PDF file), or the queue turned
// the page onto upright paper, as printers take landscape jobs, and its
// lines run down the sheet (a ticket number is taller than wide).
void expectAcrossAndInside(const std::string& pdf, QMarginsF margins) {
  const auto pages = wbtest::pdfPages(pdf);
  ASSERT_GE(pages.size(), 2u);
  const auto words = wbtest::pdfWords(pdf);
  ASSERT_FALSE(words.empty());
  for (std::size_t page = 1; page <= pages.size(); ++page) {
    const auto& p = pages[page - 1];
    if (p.landscape()) continue;
    int turned = 0, upright = 0;
    for (const auto& w : words)
      if (w.page == int(page) && w.text.size() == 10 && w.text.find_first_not_of("0123456789") == std::string::npos)
        (w.height() > w.xMax - w.xMin ? turned : upright)++;
    EXPECT_GT(turned, 0) << "page " << page;
    EXPECT_EQ(upright, 0) << "page " << page;
    margins = QMarginsF();  // the sheet turned: test against its edges
  }
  for (const auto& w : words) {
    const auto& p = pages[static_cast<std::size_t>(w.page - 1)];
    EXPECT_LE(w.yMax, p.height - margins.bottom() + 0.5) << w.text << " on page " << w.page;
    EXPECT_LE(w.xMax, p.width - margins.right() + 0.5) << w.text << " on page " << w.page;
    EXPECT_GE(w.xMin, -0.5) << w.text << " on page " << w.page;
    EXPECT_GE(w.yMin, -0.5) << w.text << " on page " << w.page;
  }
  // The right-hand column (net weight at 9.8 inches) is on every page.
  for (std::size_t page = 1; page <= pages.size(); ++page) {
    bool net = false;
    for (const auto& w : words)
      if (w.page == int(page) && (w.text == "Net" || w.text == "Weight")) net = true;
    EXPECT_TRUE(net) << "page " << page;
  }
}

TEST_F(ReportQueue, LandscapeFromPageOneOnTheQueue) {
  WB_REQUIRE_PRINT_QUEUES();
  prepare(90);
  kit::QtPrinterDirectory printers;
  kit::QtPrintService printing(printers, beeper);
  runAndPrint(printing);
  const auto pdfs = wbtest::waitForQueuePdfs("Report", title);
  ASSERT_EQ(pdfs.size(), 1u) << "no PDF from the queue Report";
  QPrinter queue(QPrinter::HighResolution);
  queue.setPrinterName("Report");
  queue.setPageOrientation(QPageLayout::Landscape);
  expectAcrossAndInside(pdfs[0], queue.pageLayout().margins(QPageLayout::Point));
  EXPECT_TRUE(faults.faults.empty());
}

TEST_F(ReportQueue, LandscapeFromPageOneInAFile) {
  prepare(90);
  wbtest::PdfFileChoice choice;
  choice.path = dir.file("report.pdf");
  kit::QtPrintService printing(choice, beeper);
  runAndPrint(printing);
  QPrinter file(QPrinter::HighResolution);
  file.setOutputFormat(QPrinter::PdfFormat);
  file.setPageOrientation(QPageLayout::Landscape);
  expectAcrossAndInside(choice.path, file.pageLayout().margins(QPageLayout::Point));
}

// With the page length and feed of the settings (60 and 5 lines), the last
// row begun near the bottom with its closing totals, and a day's total
// before a new day, stay on the page: measured on the recorded job, for
// every count of rows that puts the end near a page's foot.
TEST_F(ReportQueue, NoRowRunsBelowThePage) {
  int deepest = 0, height = 0, longest = 0;  // in dots, over every count; pages of the longest job
  for (int lines = 30; lines <= 72; lines += 3) {
    SCOPED_TRACE(lines);
    prepare(lines);
    wbtest::KeptPrints printing;
    ChooseDaily ui;
    ReportCommand(rt, ui, printing).REPORT();
    ASSERT_EQ(printing.jobs.size(), 1u);
    const auto& job = printing.jobs[0];
    // KeptPrints lies across after the report turns it: 6600 by 4800 dots.
    height = job.pageHeight();
    EXPECT_LT(job.pageWidth(), 7000);
    const double space = std::floor(height / 65.0);
    const auto placed = printing.placed();
    ASSERT_FALSE(placed.empty()) << "the report drew no text";
    for (const auto& p : placed) {
      EXPECT_LE(p.row + space, height) << p.text << " page " << p.page;
      deepest = std::max(deepest, static_cast<int>(p.row + space));
      longest = std::max(longest, p.page);
    }
    rt.tables().closeAll();
    // A fresh installation for the next count.
    std::filesystem::remove_all(dir.str());
    std::filesystem::create_directories(dir.str());
  }
  // The sweep is worth something only if its rows reached the foot of a page
  // and went on to another page.
  EXPECT_GE(deepest, height - 3 * static_cast<int>(std::floor(height / 65.0))) << "no text came near the bottom";
  EXPECT_GE(longest, 2) << "no count of rows filled a page";
}

}  // namespace
