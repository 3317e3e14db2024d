// Ticket printing on real tables: paging of the ticket's lines, the template
// choice, refusals with their messages, the print counter, the job's printer
// model and preview, and the state the tables are left in.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "data/dbf/workspace.h"
#include "ticket/fixture.h"
#include "support/bounded_wait.h"
#include "support/dialog_watch.h"
#include "support/table_holder.h"

using namespace wb;
using wbtest::tl;

namespace {

const std::vector<std::string> kPagingTemplate = {
    tl("H", "SAYR1", "10", "20", "'HEAD'"),
    tl("N", "SAYR1", "30", "20", "'PAGE'+ltrim(str(npage))"),
    tl("D", "SAYR1", "100", "20", "'L'+ltrim(str(ni))+'@'+ltrim(str(clineno))+' '+right(detail->indent,4)"),
    tl("D", "SUM01", "", "", "detail->gross"),
    tl("F", "SAYR3", "500", "20", "'F'+ltrim(str(npage))+'/'+ltrim(str(ni))+'/'+ltrim(str(psum[1],10,0))"),
};

class TicketPrinting : public wbtest::TicketFixture {
 protected:
  // Lines given as 'u' (unmarked) or 'm' (marked), gross 10 each.
  void printLines(const std::string& pattern, const std::vector<std::string>& lines = kPagingTemplate) {
    openTables();
    std::string other = addTicket("0000000009");  // a neighbour ticket whose lines must never print
    addLine(other, 1, 999);
    std::string key = addTicket("0000000010");
    long n = 0;
    for (char c : pattern) addLine(key, ++n, 10, c == 'm');
    addTicket("0000000011");
    addLine(ticketKeyOf(wdata()), 1, 999);
    rt.tables().select(wdata().number());
    wdata().seekBytes(key);
    writeTemplate("TICKET.txt", lines);
    ticket::PROPRN(rt, services, 1);
    ASSERT_EQ(printing.ended.size(), 1u);
  }
  std::vector<std::string> drawn() { return textsOnly(printing.ended.back()); }
};

TEST_F(TicketPrinting, PagesOfTheTicketsLines) {
  const struct {
    const char* pattern;
    std::vector<std::string> want;
  } cases[] = {
      {"", {"1:HEAD", "1:PAGE1", "1:F1/0/0"}},
      {"uuuuuuuu",
       {"1:HEAD", "1:PAGE1", "1:L1@1 0001", "1:L2@2 0002", "1:L3@3 0003", "1:L4@4 0004", "1:L5@5 0005", "1:L6@6 0006",
        "1:L7@7 0007", "1:L8@8 0008", "1:F1/8/80"}},
      {"uuuuuuuuu",
       {"1:HEAD", "1:PAGE1", "1:L1@1 0001", "1:L2@2 0002", "1:L3@3 0003", "1:L4@4 0004", "1:L5@5 0005", "1:L6@6 0006",
        "1:L7@7 0007", "1:L8@8 0008", "2:PAGE2", "2:L9@1 0009", "2:F2/9/90"}},
      // The eighth line followed only by marked lines: a page with the page head and footer only.
      {"uuuuuuuumm",
       {"1:HEAD", "1:PAGE1", "1:L1@1 0001", "1:L2@2 0002", "1:L3@3 0003", "1:L4@4 0004", "1:L5@5 0005", "1:L6@6 0006",
        "1:L7@7 0007", "1:L8@8 0008", "2:PAGE2", "2:F2/8/80"}},
      // Marked lines take no slot and no number.
      {"umumu", {"1:HEAD", "1:PAGE1", "1:L1@1 0001", "1:L2@2 0003", "1:L3@3 0005", "1:F1/3/30"}},
      {"mm", {"1:HEAD", "1:PAGE1", "1:F1/0/0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    wbtest::TempDir fresh;
    folder = fresh.str() + "/";
    rt.vars().set("CDRV1", Value(folder));
    rt.tables().closeAll();
    printing.ended.clear();
    printLines(c.pattern);
    EXPECT_EQ(drawn(), c.want);
    int pages = static_cast<int>(c.want.back()[0] - '0');
    EXPECT_EQ(printing.ended.back().pageCount(), pages);
    EXPECT_FALSE(printing.ended.back().pageOpen());
    rt.tables().closeAll();
  }
}

TEST_F(TicketPrinting, HeaderLinesPerPageAndItsFloor) {
  std::vector<std::string> lines = kPagingTemplate;
  lines.insert(lines.begin(), tl("H", "DTMAX", "0.34", "10"));  // 2 dots at 600 dpi: 0 lines per page
  printLines("uuu", lines);
  // At least one line goes on every page.
  EXPECT_EQ(drawn(), (std::vector<std::string>{"1:HEAD", "1:PAGE1", "1:L1@1 0001", "2:PAGE2", "2:L2@1 0002", "3:PAGE3",
                                               "3:L3@1 0003", "3:F3/3/30"}));
}

TEST_F(TicketPrinting, TablesAndVariablesAfterwards) {
  openTables();
  std::string key = addTicket("0000000001");
  addLine(key, 1, 10);
  long second = addLine(key, 2, 20);
  addLine(key, 3, 30);
  detail().goTo(second);
  rt.tables().select(wdata().number());
  writeTemplate("TICKET.txt", {tl("D", "SAYR1", "10", "10", "'x'")});
  ticket::PROPRN(rt, services, 1);
  EXPECT_EQ(rt.tables().selected(), wdata().number());
  EXPECT_EQ(detail().recNo(), second);
  for (const char* v : {"PSUM", "NPAGE", "NI", "NV", "CLINENO", "CLINEMAX", "CLINEFEED", "NVGRAPH", "NHGRAPH", "OPRN",
                        "OFONT4", "OFONT6", "OPEN1", "OPEN3"})
    EXPECT_FALSE(rt.vars().exists(v)) << v;
  EXPECT_EQ(rt.tables().area("DocPrn"), nullptr);
  EXPECT_TRUE(std::filesystem::exists(work + "P_ADMIN.dbf"));
  ASSERT_EQ(beeper.tones.size(), 3u);
  EXPECT_EQ(beeper.tones[0].hz, 200);
  EXPECT_EQ(beeper.tones[2].hz, 400);
  EXPECT_DOUBLE_EQ(beeper.tones[1].ticks, 3);
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_TRUE(faults.faults.empty());
}

TEST_F(TicketPrinting, CounterStopsAt99) {
  const struct { double before, after; } cases[] = {{0, 1}, {1, 2}, {98, 99}, {99, 99}};
  openTables();
  writeTemplate("TICKET.txt", {tl("H", "SAYR1", "10", "10", "'x'")});
  int n = 0;
  for (const auto& c : cases) {
    addTicket(std::to_string(++n), "", c.before);
    ticket::PROPRN(rt, services, 1);
    EXPECT_EQ(wdata().getNum(wdata().fieldIndex("PRINT")), c.after) << c.before;
  }
  EXPECT_EQ(printing.ended.size(), 4u);  // a counter at 99 still prints
}

// Another station holds the ticket's lock and changes the counter: the print
// waits for the lock and raises the value that station committed. The other
// station lets go only once the print has been refused the lock, so the
// print is seen waiting whatever the speed of the machine.
TEST_F(TicketPrinting, CounterWaitsForAnotherStationsLock) {
  openTables();
  addTicket("1", "", 4);
  writeTemplate("TICKET.txt", {tl("H", "SAYR1", "10", "10", "'x'")});
  const long rec = wdata().recNo();
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    ::close(go[1]);
    int status = 1;
    {
      dbf::Workspace station;
      if (station.open(folder + "WData", "", false)) {
        dbf::Area& a = station.current();
        a.goTo(rec);
        if (a.lockRecord()) {
          (void)!::write(ready[1], "L", 1);
          pollfd p{go[0], POLLIN, 0};
          char c = 0;
          status = 2;  // never told to go on
          if (::poll(&p, 1, 60000) == 1 && ::read(go[0], &c, 1) == 1) {
            a.putNum(a.fieldIndex("PRINT"), 50);
            a.commit();
            a.unlock();
            status = 0;
          }
        }
      }
    }
    ::_exit(status);
  }
  ::close(ready[1]);
  ::close(go[0]);
  char c = 0;
  ASSERT_TRUE(wbtest::readByteWithin(ready[0], c, "the other station to lock the ticket"));
  ::close(ready[0]);
  int refused = 0;
  rt.access().setPause([&] {
    if (refused++ == 0) (void)!::write(go[1], "G", 1);  // refused once: now let go
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  ticket::PROPRN(rt, services, 1);
  if (refused == 0) (void)!::write(go[1], "G", 1);  // it did not wait; end the other station anyway
  ::close(go[1]);
  EXPECT_GE(refused, 1) << "the print never waited for the lock the other station held";
  const int status = wbtest::waitForChild(child, "the other station to end");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(wdata().getNum(wdata().fieldIndex("PRINT")), 51);
}

TEST_F(TicketPrinting, PrinterModelPreviewAndTitle) {
  const struct {
    const char* setting;
    bool preview;
  } cases[] = {{"N", false}, {"n", false}, {"No", false}, {"Y", true}, {"", true}, {"yes", true}, {" N", true}};
  openTables();
  addTicket("1");
  writeTemplate("TICKET.txt", {tl("H", "SAYR1", "10", "10", "'x'")});
  writeTemplate("PRINT.txt", {tl("H", "SAYR1", "10", "10", "'y'")});
  for (const auto& c : cases) {
    rt.vars().set("CPRINTER", Value(c.setting));
    ticket::PROPRN(rt, services, 1);
    EXPECT_EQ(printing.begun.back().preview, c.preview) << c.setting;
  }
  EXPECT_EQ(printing.begun.back().model, "Ticket");
  EXPECT_EQ(printing.begun.back().title, "Printing Section");
  ticket::PROPRN(rt, services, 2);
  EXPECT_EQ(printing.begun.back().model, "Printer");
  EXPECT_EQ(textsOnly(printing.ended.back()), std::vector<std::string>{"1:y"});
}

TEST_F(TicketPrinting, TemplateByVehicleTypeAndSet) {
  const struct {
    const char* cartype;
    std::vector<std::string> files;
    int set;
    const char* want;
  } cases[] = {
      {"TR", {"TR1.txt", "TICKET.txt"}, 1, "TR1.txt"},
      {"TR", {"TR1.txt", "TICKET.txt", "PRINT.txt"}, 2, "PRINT.txt"},
      {"TR", {"TR2.txt", "PRINT.txt"}, 2, "TR2.txt"},
      {"  TR  ", {"TR1.txt"}, 1, "TR1.txt"},
      {"", {"1.txt", "TICKET.txt"}, 1, "1.txt"},
      {"", {"2.txt"}, 2, "2.txt"},
      {"XX", {"TR1.txt"}, 1, "TICKET.txt"},  // chosen even though missing
      {"../TR", {"TR1.txt"}, 1, "TICKET.txt"},
      {"tr", {"TR1.txt"}, 1, "TR1.txt"},  // file names ignore case
  };
  openTables();
  int n = 0;
  for (const auto& c : cases) {
    wbtest::TempDir fresh;
    std::string f = fresh.str() + "/";
    rt.vars().set("CDRV1", Value(f));
    for (const auto& name : c.files) std::ofstream(f + name) << "H\r\n";
    addTicket(std::to_string(++n), c.cartype);
    std::string got = ticket::ticketTemplatePath(rt, c.set);
    EXPECT_EQ(std::filesystem::path(got).filename().string(), c.want) << c.cartype << " " << c.set;
  }
}

TEST_F(TicketPrinting, RefusalsPrintNothing) {
  openTables();
  // A deleted ticket.
  addTicket("1", "", 5, true);
  writeTemplate("TICKET.txt", {tl("H", "SAYR1", "10", "10", "'x'")});
  ticket::PROPRN(rt, services, 1);
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0], "Printing Section|Mark Deleted Data!");
  EXPECT_EQ(wdata().getNum(wdata().fieldIndex("PRINT")), 5);

  // A missing template: its path is named.
  addTicket("2");
  ticket::PROPRN(rt, services, 2);
  ASSERT_EQ(messages.shown.size(), 2u);
  EXPECT_EQ(messages.shown[1], "Printing Section|" + folder + "PRINT.txt : File Not Found");

  EXPECT_TRUE(printing.begun.empty());
  EXPECT_TRUE(beeper.tones.empty());
  EXPECT_FALSE(rt.vars().exists("PSUM"));
  EXPECT_EQ(rt.tables().selected(), wdata().number());
  EXPECT_EQ(wdata().getNum(wdata().fieldIndex("PRINT")), 0);
}

TEST_F(TicketPrinting, WorkTableHeldByAnotherStation) {
  openTables();
  addTicket("1");
  writeTemplate("TICKET.txt", {tl("H", "SAYR1", "10", "10", "'x'")});
  // Another station of the same user holds the work table.
  ticket::PROPRN(rt, services, 1);
  dbf::Workspace other;
  ASSERT_TRUE(other.open(work + "P_ADMIN", "", true));
  double now = 0;
  rt.access().setClock([&] { return now += 1; });
  ticket::PROPRN(rt, services, 1);
  ASSERT_FALSE(messages.shown.empty());
  EXPECT_EQ(messages.shown.back(), "Printing Section|P_ADMIN : Printer Not Ready!");
  EXPECT_FALSE(faults.faults.empty());  // the refused creation went to the fault handler
  EXPECT_EQ(printing.begun.size(), 1u);
  EXPECT_EQ(wdata().getNum(wdata().fieldIndex("PRINT")), 1);
  EXPECT_EQ(rt.tables().selected(), wdata().number());
}

// The same user at another station is printing: making the work table anew
// is refused as silently as a refused open; the open's retry follows and no
// error dialog comes first.
TEST_F(TicketPrinting, TheSameUserPrintingAtAnotherStationGetsTheRetryAndNoErrorDialog) {
  openTables();
  addTicket("1");
  writeTemplate("TICKET.txt", {tl("H", "SAYR1", "10", "10", "'x'")});
  ticket::PROPRN(rt, services, 1);
  wbtest::TableHolder other(work + "P_ADMIN");
  ASSERT_TRUE(other.holding());
  wbtest::DialogWatch watch(rt, &faults);
  messages.shown.clear();
  wbtest::runWithin([&] { ticket::PROPRN(rt, services, 1); },
                    "the print to give up on P_ADMIN, which the other station holds");
  EXPECT_TRUE(watch.faults.faults.empty()) << watch.faults.faults.front().description;
  EXPECT_GE(watch.tries, 20);  // retried for the 10 seconds of the open
  EXPECT_EQ(messages.shown, std::vector<std::string>{"Printing Section|P_ADMIN : Printer Not Ready!"});
  EXPECT_EQ(printing.begun.size(), 1u);
  // Freed, the next print makes the table anew and prints.
  ASSERT_TRUE(other.release());
  ticket::PROPRN(rt, services, 1);
  EXPECT_TRUE(watch.faults.faults.empty());
  EXPECT_EQ(printing.begun.size(), 2u);
}

TEST_F(TicketPrinting, UserCodeThatIsNoFileName) {
  openTables();
  addTicket("1");
  writeTemplate("TICKET.txt", {tl("H", "SAYR1", "10", "10", "'x'")});
  rt.vars().set("CUSER", Value("../../x"));
  ticket::PROPRN(rt, services, 1);
  EXPECT_EQ(messages.shown.back(), "Printing Section|P_../../x : Printer Not Ready!");
  EXPECT_TRUE(printing.begun.empty());
}

}  // namespace

namespace {

// Template expressions can reach every table. Moving the lines, the header or
// the work table, or closing the work table, neither hangs the print nor
// raises the counter of another ticket.
TEST_F(TicketPrinting, TemplatesThatMoveOrCloseTables) {
  const std::string moveDetail = "left(valtype(DBSELECTAREA('detail'))+valtype(DBSKIP(-5)),0)";
  const std::string moveHeader = "left(valtype(DBSELECTAREA('wdata'))+valtype(DBGOBOTTOM()),0)";
  std::vector<std::string> lines = {
      tl("H", "SAYR1", "10", "10", "'H'+" + moveHeader),
      tl("N", "SAYR1", "10", "10", "'P'+ltrim(str(npage))+" + moveDetail),
      tl("D", "SAYR1", "10", "10", "'L'+ltrim(str(ni))+" + moveDetail),
      tl("I", "SAYR1", "10", "10", "'I'+" + moveDetail),
      tl("F", "SAYR1", "10", "10", "'F'+wdata->ticket"),
  };
  printLines("uuuuuuuuu", lines);
  auto got = drawn();
  // Every item line takes a slot too: four lines a page, three pages.
  ASSERT_EQ(got.size(), 1u + 3 + 9 * 2 + 1);
  EXPECT_EQ(got[2], "1:L1");
  EXPECT_EQ(got[got.size() - 3], "3:L9");
  EXPECT_EQ(got.back(), "3:F0000000010");
  wdata().seekBytes(ticketKeyOf(wdata()));
  EXPECT_EQ(wdata().getChar(wdata().fieldIndex("TICKET")), "0000000010");
  EXPECT_EQ(wdata().getNum(wdata().fieldIndex("PRINT")), 1);

  // Opening another table in the work table's area ends the template there.
  printing.ended.clear();
  writeTemplate("TICKET.txt",
                {
                    tl("H", "SAYR1", "10", "10", "'a'"),
                    tl("H", "SAYR1", "10", "10", "'b'+left(valtype(NET_USE('" + folder + "WData',.F.,1)),0)"),
                    tl("H", "SAYR1", "10", "10", "'c'"),
                    tl("F", "SAYR1", "10", "10", "'f'"),
                });
  ticket::PROPRN(rt, services, 1);
  ASSERT_EQ(printing.ended.size(), 1u);
  EXPECT_EQ(drawn(), (std::vector<std::string>{"1:a", "1:b"}));
  EXPECT_EQ(wdata().getNum(wdata().fieldIndex("PRINT")), 2);
  EXPECT_EQ(rt.tables().selected(), wdata().number());
}

}  // namespace
