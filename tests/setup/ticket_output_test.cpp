// The starting ticket templates of a new installation at work: a saved
// ticket printed with TICKET.txt and PRINT.txt, and a ticket line sent to
// the serial device with Ticket.Bar.
#include <algorithm>
#include <cstdio>

#include "install_fixture.h"
#include "kit/fakes.h"
#include "kit/serial_port.h"
#include "support/command_output.h"
#include "ticket/ticket_output.h"

using namespace wb;

namespace {

const wbtest::InstallationTest::Ticket kTicket = {
    "0000000007", "20260301", "09:15:00", "AB-1234", "6W", "C001", "S01", 100, 2.5, 50,
    {{"P01", 15000, 6000, "wet load"}, {"P03", 10000, 4000, ""}},
};

class StartingTicket : public wbtest::InstallationTest {
 protected:
  StartingTicket() {
    services.pause = [](double) {};
    ticket::registerTicketFunctions(rt, services);
    registerWeighingFunctions(rt);
  }
  void saveAndShow() {
    openWeighingTables();
    saveTicket(kTicket);
    showTicket(kTicket);
  }

  wbtest::KeptPrints printing;
  kit::FakeBeeper beeper;
  ticket::TicketServices services{printing, beeper};
};

// Both sets print every part of the ticket, with captions in the chosen
// language and figures in the settings' pictures. Net 15,000; quantity
// 14,900 after the weight adjustment; amount 37,250.00; total 37,200.00.
class StartingTicketPrint : public StartingTicket, public ::testing::WithParamInterface<int> {};

TEST_P(StartingTicketPrint, PrintsEveryPartOfASavedTicket) {
  const int set = GetParam();
  const int language = set == 1 ? 2 : 1;  // set 1 in Thai, set 2 in English
  install(true, language);
  saveAndShow();
  ticket::PROPRN(rt, services, set);

  ASSERT_EQ(printing.jobs.size(), 1u);
  EXPECT_EQ(printing.models[0], set == 1 ? "Ticket" : "Printer");
  const auto texts = printing.texts();
  const std::vector<std::string> expected = {
      "DORVEX CO.,LTD.",                                        // company heading of the settings
      "0000000007", "01/03/2026", "09:15:00", "AB-1234",        // number, date, time, identification
      language == 2 ? "รถบรรทุก 6 ล้อ" : "6-wheel truck",     // vehicle type name
      "Siam Kaset", "Charoen Transport",                        // company and transport names
      "P01", "Paddy rice", "Sugar cane", "wet load",            // lines and a line remark
      "15,000", "6,000", "9,000", "10,000", "4,000",            // line weights
      "25,000", "14,900", "2.50", "37,250.00", "50.00", "37,200.00",
      language == 2 ? "น้ำหนักสุทธิ" : "Net Weight",
      language == 2 ? "เงินคงเหลือ" : "Total Amount",
  };
  for (const std::string& e : expected) EXPECT_TRUE(wbtest::anyContains(texts, e)) << e;
  for (const std::string& t : texts) EXPECT_EQ(t.substr(0, 2), "1:") << t;  // two lines fit one page
  EXPECT_TRUE(faults.faults.empty()) << faults.faults.front().description;
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_EQ(wdata().getNum(wdata().fieldIndex("PRINT")), 1);
}

INSTANTIATE_TEST_SUITE_P(Sets, StartingTicketPrint, ::testing::Values(1, 2));

// More lines than a page holds, each with a remark that takes a slot of its
// own: the rest goes to further pages, and nothing runs into the footer or
// off the sheet (half an A4 sheet for TICKET.txt, a whole one for PRINT.txt).
TEST_F(StartingTicket, ALongTicketGoesOnToFurtherPages) {
  install(true, 1);
  Ticket t = kTicket;
  t.lines.clear();
  for (int i = 1; i <= 21; ++i) t.lines.push_back({"P02", 1000.0 * i, 100, "remark " + std::to_string(i)});
  openWeighingTables();
  saveTicket(t);
  showTicket(t);
  const struct {
    int set;
    int sheetHundredths;
    int pages;  // a line and its remark take two slots
  } cases[] = {{1, 585, 7}, {2, 1169, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    const std::size_t job = printing.jobs.size();
    ticket::PROPRN(rt, services, c.set);
    const auto placed = printing.placed(job);
    ASSERT_FALSE(placed.empty());
    const int sheet = 600 * c.sheetHundredths / 100;
    int footerTop = 0, lowestLine = 0, lastPage = 0;
    for (const auto& p : placed) {
      EXPECT_LT(p.row, sheet) << p.text;
      lastPage = std::max(lastPage, p.page);
      if (p.text.rfind("remark ", 0) == 0) lowestLine = std::max(lowestLine, p.row);
      if (p.text == "Gross") footerTop = std::max(footerTop, p.row);  // column head, and the footer's first caption
    }
    EXPECT_EQ(lastPage, c.pages);
    EXPECT_LT(lowestLine, footerTop);
    const std::string last = std::to_string(c.pages) + ":";
    EXPECT_TRUE(wbtest::anyContains(printing.texts(job), last + "remark 21"));
    EXPECT_TRUE(wbtest::anyContains(printing.texts(job), last + "231,000"));  // the ticket's gross in the footer
  }
  EXPECT_TRUE(faults.faults.empty()) << faults.faults.front().description;
}

std::string pdfText(const std::string& pdf) {
  return wbtest::commandOutput("pdftotext -layout '" + pdf + "' - 2>/dev/null");
}

// The Thai ticket drawn into a real PDF with the installation's fonts.
TEST_F(StartingTicket, PrintsIntoAPdf) {
  install(true, 2);
  const std::string pdf = dir.file("ticket.pdf");
  saveAndShow();
  ticket::PROPRN(rt, services, 1);
  ASSERT_EQ(printing.jobs.size(), 1u);
  ASSERT_TRUE(kit::writePdf(printing.jobs[0], pdf, "ticket"));
  const std::string text = pdfText(pdf);
  for (const char* e : {"0000000007", "15,000", "Paddy rice", "37,200.00"})
    EXPECT_NE(text.find(e), std::string::npos) << e << "\n" << text;
}

// A port that hands what it was sent to the test when the output drops it.
struct KeptPort : FakeSerialPort {
  explicit KeptPort(std::string& into, std::string& device) : into_(into), device_(device) {}
  ~KeptPort() override { into_ = written; device_ = openedWith; }
  std::string& into_;
  std::string& device_;
};

TEST_F(StartingTicket, SendsTheClickedLineToTheSerialDevice) {
  install(true);
  std::string sent, device;
  services.makePort = [&]() -> std::unique_ptr<SerialPort> { return std::make_unique<KeptPort>(sent, device); };
  saveAndShow();
  // The second line is the clicked one.
  rt.tables().select(detail().number());
  detail().skip(1);
  rt.tables().select(wdata().number());
  ticket::BARPRN(rt, services);
  EXPECT_EQ(sent,
            "0000000007\r\n"
            "01/03/2026 09:15:00\r\n"
            "AB-1234\r\n"
            "P03 6,000\r\n");
  EXPECT_TRUE(faults.faults.empty()) << faults.faults.front().description;
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_EQ(device, "COM1");
}

}  // namespace
