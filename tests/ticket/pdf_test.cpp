// A printed ticket drawn into a real PDF through the kit's painter canvas,
// read back with pdftotext: Thai texts and the ticket's fields survive, and
// a second page carries the lines that did not fit.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "kit/qt_app.h"
#include "support/command_output.h"
#include "ticket/fixture.h"

using namespace wb;
using wbtest::tl;

namespace {

std::string pdfText(const std::string& pdf, int page) {
  return wbtest::commandOutput("pdftotext -layout -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" +
                               pdf + "' - 2>/dev/null");
}

// Text extraction splits and drops Thai marks above and below the line, so
// both sides are compared without them, without blanks, and with SARA AM as
// the SARA AA it leaves behind; fonts' private forms of the marks go too.
std::string comparable(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x9C) {
      i += 3;  // a font's private shifted form of a mark (U+F700 on)
    } else if (c == 0xE0 && i + 2 < s.size()) {
      unsigned char b = static_cast<unsigned char>(s[i + 1]), x = static_cast<unsigned char>(s[i + 2]);
      bool mark = (b == 0xB8 && (x == 0xB1 || (x >= 0xB4 && x <= 0xBA))) || (b == 0xB9 && x >= 0x87 && x <= 0x8E);
      if (!mark) {
        out += s.substr(i, 2);
        out += static_cast<char>(b == 0xB8 && x == 0xB3 ? 0xB2 : x);
      }
      i += 3;
    } else {
      if (c != ' ' && c != '\n') out += s[i];
      ++i;
    }
  }
  return out;
}

bool shows(const std::string& page, const std::string& text) {
  return comparable(page).find(comparable(text)) != std::string::npos;
}

class TicketPdf : public wbtest::TicketFixture {};

TEST_F(TicketPdf, ThaiTicketInAPdf) {
  kit::testing::qtApp();
  const std::string pdf = dir.file("ticket.pdf");
  printing.dpi = 300;
  printing.onEnd = [&](const kit::RecordingCanvas& c) { EXPECT_TRUE(kit::writePdf(c, pdf, "Printing Section")); };
  for (const char* v : {"CFONT4", "CFONT5", "CFONT6"}) rt.vars().set(v, Value("Norasi"));
  rt.vars().set("CHEIGHT4", Value("-40"));
  rt.vars().set("CWIDTH4", Value("0"));

  openTables();
  std::string key = addTicket("0000000123");
  for (int i = 1; i <= 3; ++i) addLine(key, i, 1000 * i, false, "สินค้า" + std::to_string(i));
  rt.tables().select(wdata().number());
  writeTemplate("TICKET.txt", {
                                  tl("H", "DTMAX", "2", "30"),  // two lines per page
                                  tl("H", "SAYR1", "50", "50", "'ใบชั่งน้ำหนัก '+wdata->ticket"),
                                  tl("H", "LINE3", "80", "50", wbtest::tail34("80", "700")),
                                  tl("N", "SAYR1", "100", "50", "'Page '+ltrim(str(npage))"),
                                  tl("D", "SAYR1", "150", "50", "trim(detail->remark3)"),
                                  tl("D", "SAYL1", "150", "700", "ltrim(str(detail->gross,10,0))"),
                                  tl("D", "SUM01", "", "", "detail->gross"),
                                  tl("F", "SAYR1", "400", "50", "'รวม '+ltrim(str(psum[1],10,0))"),
                              });
  ticket::PROPRN(rt, services, 1);
  ASSERT_TRUE(std::filesystem::exists(pdf));
  std::string page1 = pdfText(pdf, 1);
  std::string page2 = pdfText(pdf, 2);
  EXPECT_TRUE(shows(page1, "ใบชั่งน้ำหนัก 0000000123")) << page1;
  EXPECT_TRUE(shows(page1, "Page 1")) << page1;
  EXPECT_TRUE(shows(page1, "สินค้า1")) << page1;
  EXPECT_TRUE(shows(page1, "2000")) << page1;
  EXPECT_FALSE(shows(page1, "สินค้า3")) << page1;
  EXPECT_TRUE(shows(page2, "Page 2")) << page2;
  EXPECT_TRUE(shows(page2, "สินค้า3")) << page2;
  EXPECT_TRUE(shows(page2, "รวม 6000")) << page2;
  EXPECT_TRUE(faults.faults.empty());
}

// No installed printer matches and the user picks none: a beep, the printer
// dialog, nothing drawn, and the counter still raised.
TEST_F(TicketPdf, NoPrinterChosen) {
  kit::testing::qtApp();
  struct NoPrinters : kit::PrinterDirectory {
    std::vector<std::string> installed() const override { return {"Report", "Label"}; }
    std::optional<std::string> askUser() override {
      ++asked;
      return std::nullopt;
    }
    int asked = 0;
  } printers;
  kit::QtPrintService qtPrinting(printers, beeper);
  ticket::TicketServices qtServices(qtPrinting, beeper);
  openTables();
  addTicket("1");
  writeTemplate("TICKET.txt", {tl("H", "SAYR1", "10", "10", "'x'")});
  ticket::PROPRN(rt, qtServices, 1);
  EXPECT_EQ(beeper.beeps, 1);
  EXPECT_EQ(printers.asked, 1);
  EXPECT_EQ(wdata().getNum(wdata().fieldIndex("PRINT")), 1);
  EXPECT_TRUE(messages.shown.empty());
}

}  // namespace
