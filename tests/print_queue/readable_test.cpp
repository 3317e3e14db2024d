// The documents a new installation prints, read back from the PDFs they make:
// the ticket (TICKET.txt and PRINT.txt) and the daily report over more than
// twenty tickets with the long Thai and English names the set-up tool ships,
// in English and in Thai, through the preview onto the real queues and into a
// PDF file. No word may overlap another, run off the page, be struck through
// by a rule line, or be printed below 9 pt.
//
// The previews and the pages are kept in the build folder (print_review/)
// for a person to look at.
#include <QApplication>
#include <QPrinter>
#include <QRegularExpression>
#include <algorithm>
#include <filesystem>

#include "../setup/install_fixture.h"
#include "data/browse.h"
#include "kit/fakes.h"
#include "kit/printing.h"
#include "kit/translation.h"
#include "layout_check.h"
#include "queue_fixture.h"
#include "reports/report_command.h"
#include "reports/report_printer.h"
#include "ticket/ticket_output.h"

using namespace wb;
using namespace wb::reports;

namespace {

constexpr double kSmallestPoints = 9.0;

std::string reviewFolder() { return std::string(WB_TEST_BIN_DIR) + "/print_review"; }

struct ChooseDaily : ReportUi {
  long chooseReport(ReportChooser& chooser) override {
    for (const auto& r : chooser.rows())
      if (trimBlanks(r.code) == "DAILY") return r.recNo;
    return 0;
  }
  void showRanges(ReportCommand& command, int) override {
    command.runtime().vars().set("CDAYBEG", Value(wb::stod("20260301")));
    command.runtime().vars().set("CDAYEND", Value(wb::stod("20260301")));
    command.REPCREA();
  }
};

// The ticket printed alone: three lines with the longest names, a remark.
const wbtest::InstallationTest::Ticket kPrinted = {
    "0000000031", "20260301", "16:45:10", "70-1234 ชลบุรี", "10W", "C001", "S01", 120, 3.25, 80,
    {{"P01", 32500, 12500, "ความชื้น 14% / moisture 14%"}, {"P02", 28750, 11250, ""}, {"P04", 30100, 12050, "lot 7"}},
};

class Readable : public wbtest::InstallationTest {
 protected:
  Readable() {
    registerWeighingFunctions(rt);
    registerReportFunctions(rt);
  }
  ~Readable() override { kit::useQtTranslation(0); }

  // The demo installation in `language` with 24 tickets of one to three
  // lines on one day, every company, product and contractor among them.
  void prepare(int language) {
    install(true, language);
    kit::useQtTranslation(language);  // as the program's start-up does
    rt.vars().set("CPRINTER", Value("Y"));
    openWeighingTables();
    const char* companies[] = {"C001", "C002", "C003"};
    const char* products[] = {"P01", "P02", "P03", "P04"};
    const char* contractors[] = {"S01", "S02"};
    const char* types[] = {"6W", "10W", "TRL", "PU"};
    for (int n = 1; n <= 24; ++n) {
      Ticket t;
      char number[16], time[16];
      std::snprintf(number, sizeof number, "%010d", n);
      std::snprintf(time, sizeof time, "%02d:%02d:%02d", 6 + n / 3, (n * 7) % 60, (n * 13) % 60);
      t = {number, "20260301", time, n % 2 ? "70-" + std::to_string(1000 + n) + " ชลบุรี" : "AB-" + std::to_string(n),
           types[n % 4], companies[n % 3], contractors[n % 2], 0, 2.5, 0, {}};
      for (int l = 0; l < 1 + n % 3; ++l)
        t.lines.push_back({products[(n + l) % 4], 25000.0 + 1234 * l + n * 10, 11000.0 + 17 * n,
                           l == 1 ? "ความชื้นสูง / wet" : ""});
      saveTicket(t);
    }
    saveTicket(kPrinted);
  }

  // The open preview: kept as a picture, printed, closed.
  void printPreview(const std::string& shot) {
    const auto open = kit::openPreviews();
    ASSERT_EQ(open.size(), 1u) << "no preview opened";
    auto* preview = static_cast<kit::PreviewWindow*>(open[0]);
    recorded.clear();
    for (const auto& op : preview->pages().ops())
      if (op.kind == kit::RecordingCanvas::Kind::Text) recorded += QString::fromStdString(op.text) + " ";
    QApplication::processEvents();
    if (!shot.empty()) {
      QDir().mkpath(QString::fromStdString(reviewFolder()));
      preview->grab().save(QString::fromStdString(reviewFolder() + "/" + shot + ".png"));
    }
    preview->printAction()->trigger();
    preview->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Prints the ticket with template set `set` on the service's printer, through the preview.
  void printTicket(kit::PrintService& service, int set, const std::string& title, const std::string& shot) {
    ticket::TicketServices s(service, beeper);
    s.pause = [](double) {};
    ticket::registerTicketFunctions(rt, s);
    rt.vars().set("MMESS_PRNSEC", Value(title));
    showTicket(kPrinted);
    ticket::PROPRN(rt, s, set);
    printPreview(shot);
  }

  void printReport(kit::PrintService& service, const std::string& title, const std::string& shot) {
    rt.vars().set("MMENU_REPORT", Value(title));
    ChooseDaily ui;
    ReportCommand(rt, ui, service).REPORT();
    printPreview(shot);
    openWeighingTables();
  }

  // Reads the PDF back, keeps it for review and reports every problem.
  // The words of `expected` must be found in its text, Thai words by their
  // letters (text extraction drops the tone marks of some faces).
  //
  // A word whose text the PDF does not give back (the queue's PostScript
  // path turns some Thai glyphs into outline fonts without text, whose boxes
  // are the outline font's nominal box, not the glyphs') is left out of a
  // queue PDF's checks; the same words are checked in the PDF file, where
  // every word must read back as the text the job drew.
  void expectReadable(const std::string& pdf, const std::string& stem, const std::vector<std::string>& expected,
                      bool everyWordReadable) {
    SCOPED_TRACE(stem);
    ASSERT_TRUE(QFile::exists(QString::fromStdString(pdf))) << pdf;
    wbtest::keepForReview(pdf, reviewFolder(), stem);
    wbtest::PdfLayout layout = wbtest::readLayout(pdf, dir.file(stem));
    ASSERT_FALSE(layout.words.empty());
    const QString drawn = lettersOf(recorded);
    std::vector<std::string> unreadable;
    std::erase_if(layout.words, [&](const wbtest::LaidWord& w) {
      const QString text = QString::fromStdString(w.text).trimmed();
      const QString letters = lettersOf(text).trimmed();
      // A mark standing alone is part of a word split around it.
      if (!text.isEmpty() && (letters.isEmpty() || drawn.contains(letters))) return false;
      unreadable.push_back(w.text);
      return true;
    });
    if (everyWordReadable)
      EXPECT_TRUE(unreadable.empty()) << unreadable.size() << " words do not read back, the first: " << unreadable[0];
    std::printf("%s: %zu words checked, %zu without their text left out\n", stem.c_str(), layout.words.size(),
                unreadable.size());
    EXPECT_FALSE(layout.rules.empty()) << "the template's rule lines were not found in the PDF";
    // Words are looked for without blanks: extraction may split a Thai word around a mark.
    QString all;
    for (const auto& w : layout.words) all += QString::fromStdString(w.text);
    for (const std::string& e : expected)
      EXPECT_TRUE(lettersOf(all).contains(lettersOf(QString::fromStdString(e)).remove(' '))) << e;
    const std::vector<std::string> problems = wbtest::readabilityProblems(layout, kSmallestPoints);
    std::string listed;
    for (std::size_t i = 0; i < problems.size() && i < 30; ++i) listed += "\n  " + problems[i];
    EXPECT_TRUE(problems.empty()) << problems.size() << " problems:" << listed;
  }

  // Thai text without its vowel and tone marks above and below, SARA AM as SARA AA.
  // Text extraction gives some marks as the face's private glyph codes.
  static QString lettersOf(QString s) {
    s.replace(QChar(0x0E33), QChar(0x0E32));
    s.remove(QRegularExpression(QString::fromUtf8("[\u0E31\u0E34-\u0E3A\u0E47-\u0E4E\uE000-\uF8FF]")));
    return s;
  }

  QString recorded;  // the texts of the job last previewed
  kit::FakeBeeper beeper;
};

struct Language {
  int number;
  const char* name;
  std::vector<std::string> ticketWords, reportWords;
};

const Language kLanguages[] = {
    {1, "en", {"0000000031", "Siam", "Kaset", "Paddy", "Cassava", "Maize", "32,500"}, {"Daily", "Siam", "Rungruang", "Eastern", "Grand"}},
    {2, "th", {"0000000031", "สยามเกษตร", "ข้าวเปลือก", "มันสำปะหลัง", "ข้าวโพด", "32,500"}, {"รายงานการชั่งประจำวัน", "สยามเกษตร", "รุ่งเรืองค้าข้าว", "ยอดรวมทั้งหมด"}},
};

// The queue's PostScript path may turn Thai glyphs into outlines without
// their text; only Latin words are looked for there.
std::vector<std::string> latinOnly(const std::vector<std::string>& words) {
  std::vector<std::string> out;
  for (const std::string& w : words)
    if (std::all_of(w.begin(), w.end(), [](unsigned char c) { return c < 0x80; })) out.push_back(w);
  return out;
}

// The ticket and the report in a PDF file chosen in the printer dialog.
TEST_F(Readable, InAFile) {
  for (const Language& lang : kLanguages) {
    SCOPED_TRACE(lang.name);
    prepare(lang.number);
    for (int set : {1, 2}) {
      wbtest::PdfFileChoice file;
      file.path = dir.file(std::string("ticket") + std::to_string(set) + lang.name + ".pdf");
      kit::QtPrintService printing(file, beeper);
      const std::string stem = std::string(set == 1 ? "ticket-" : "print-") + lang.name + "-file";
      printTicket(printing, set, stem, stem + "-preview");
      expectReadable(file.path, stem, lang.ticketWords, true);
    }
    rt.tables().closeAll();
    wbtest::PdfFileChoice file;
    file.path = dir.file(std::string("daily") + lang.name + ".pdf");
    kit::QtPrintService printing(file, beeper);
    const std::string stem = std::string("daily-") + lang.name + "-file";
    printReport(printing, stem, stem + "-preview");
    expectReadable(file.path, stem, lang.reportWords, true);
    EXPECT_TRUE(faults.faults.empty());
    rt.tables().closeAll();
    std::filesystem::remove_all(dir.str());
    std::filesystem::create_directories(dir.str());
  }
}

// The same through the queues "Ticket", "Printer" and "Report".
TEST_F(Readable, OnTheQueues) {
  WB_REQUIRE_PRINT_QUEUES();
  for (const Language& lang : kLanguages) {
    SCOPED_TRACE(lang.name);
    prepare(lang.number);
    kit::QtPrinterDirectory printers;
    kit::QtPrintService printing(printers, beeper);
    for (int set : {1, 2}) {
      const std::string title = wbtest::uniqueTitle(set == 1 ? "readticket" : "readprint");
      printTicket(printing, set, title, "");
      const auto pdfs = wbtest::waitForQueuePdfs(set == 1 ? "Ticket" : "Printer", title);
      ASSERT_EQ(pdfs.size(), 1u) << "no PDF from the queue";
      expectReadable(pdfs[0], std::string(set == 1 ? "ticket-" : "print-") + lang.name + "-queue",
                     latinOnly(lang.ticketWords), false);
    }
    rt.tables().closeAll();
    const std::string title = wbtest::uniqueTitle("readdaily");
    printReport(printing, title, "");
    const auto pdfs = wbtest::waitForQueuePdfs("Report", title);
    ASSERT_EQ(pdfs.size(), 1u) << "no PDF from the queue Report";
    expectReadable(pdfs[0], std::string("daily-") + lang.name + "-queue", latinOnly(lang.reportWords), false);
    EXPECT_TRUE(faults.faults.empty());
    rt.tables().closeAll();
    std::filesystem::remove_all(dir.str());
    std::filesystem::create_directories(dir.str());
  }
}

}  // namespace
