// The weighing screen on its real widgets when a write below it fails: a
// full disk while a ticket or a line is saved, and a ticket that another
// station deleted after this screen showed it. The operator sees exactly one
// message (each fault the engine reports would open the error dialog; each
// message box counts too), what was typed stays on the screen, the tables
// hold no half of the save, and Save after the cause is cured stores it once.
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <fstream>

#include "dialog_fixture.h"
#include "support/counting_prints.h"
#include "support/disk_limit.h"
#include "support/recorders.h"
#include "ticket/screen_output.h"
#include "weighing/weighing_dialog.h"

namespace wbtest {
namespace {

// A serial port that keeps what is written to it.
struct KeptPort : SerialPort {
  std::string* sent;
  explicit KeptPort(std::string* s) : sent(s) {}
  bool opened = false;
  bool open(std::string_view) override { return opened = true; }
  bool setLine(const LineSettings&) override { return opened; }
  std::string read(std::size_t) override { return {}; }
  bool write(std::string_view bytes) override {
    sent->append(bytes);
    return true;
  }
  void close() override { opened = false; }
  bool isOpen() const override { return opened; }
  std::string deviceName() const override { return opened ? "kept" : ""; }
};

class SaveFailureTest : public DialogScreenTest {
 protected:
  SaveFailureTest() { rt.installFaultHandler(&faults); }
  ~SaveFailureTest() override {
    dialog.reset();
    rt.installFaultHandler(nullptr);
  }

  std::string shownText(const char* variable) { return dialog->field(variable)->text().trimmed().toStdString(); }

  // What the operator has been shown: message boxes and error dialogs.
  std::vector<std::string> seen() {
    std::vector<std::string> out = shown();
    for (const FaultRecord& f : faults.faults) out.push_back("error dialog: " + f.description + " " + f.fileName);
    return out;
  }

  // Every Detail row in record order: its key, or "<blank>" for a row whose
  // ticket key is blank (a line that belongs to no ticket).
  std::vector<std::string> detailRows() {
    std::vector<std::string> out;
    dbf::Workspace ws;
    ws.select(1);
    EXPECT_TRUE(ws.open(folder + "Detail"));
    dbf::Area& d = ws.current();
    for (long r = 1; r <= d.recCount(); ++r) {
      d.goTo(r);
      const std::string indent = field(d, "INDENT");
      out.push_back(indent.find_first_not_of(' ') >= kTicketKeyWidth ? "<blank>" : trimBlanks(indent));
    }
    return out;
  }
  long rowsOf(const char* table) {
    dbf::Workspace ws;
    ws.select(1);
    EXPECT_TRUE(ws.open(folder + table));
    return ws.current().recCount();
  }

  DialogFaults faults;
};

TEST_F(SaveFailureTest, ANewTicketWhoseHeaderCannotBeStoredStaysOnTheScreenAndLeavesNoLine) {
  WeighingScreen& s = open();
  for (int i = 0; i < 10; ++i) addTicket("OLD-" + std::to_string(i), 10000 + i, 3000);
  const std::vector<std::string> before = detailRows();
  show();
  click(kAdd);
  const std::string number = var("CTICKET");
  typeInto("CIDCODE", "NEW-1");
  typeInto("CCARTYPE", "PU");
  typeInto("CCOMPANY", "SIAM");
  typeInto("CSUBCON", "FAST");
  typeInto("CPRODUCT", "ROCK");
  weights.weights = {23000, 8000};
  click(kGross);
  click(kTare);
  {
    // WData cannot grow: the disk is full for the header. A line fits.
    DiskLimit full(DiskLimit::sizeOf(wdata().path()));
    click(kSave);
  }
  EXPECT_EQ(seen().size(), 1u) << ::testing::PrintToString(seen());
  // The entry is as typed and can be saved again.
  EXPECT_EQ(s.step(), 1);
  EXPECT_EQ(shownText("CIDCODE"), "NEW-1");
  EXPECT_EQ(shownText("CTICKET"), number);
  EXPECT_EQ(shownText("CDGROSS"), "23,000");
  EXPECT_TRUE(dialog->button(kSave)->isEnabled());
  // No line belongs to no ticket, and the ticket is not there.
  for (const std::string& row : detailRows()) EXPECT_NE(row, "<blank>");
  EXPECT_EQ(rowsOf("WData"), 10);

  // The disk has room again: Save stores the ticket once, with its one line.
  click(kSave);
  EXPECT_EQ(seen().size(), 1u) << ::testing::PrintToString(seen());
  EXPECT_EQ(s.step(), 0);
  EXPECT_EQ(rowsOf("WData"), 11);
  EXPECT_EQ(trimmedVar("CIDCODE"), "NEW-1");
  EXPECT_EQ(linesOfShownTicket(), std::vector<std::string>{"0001"});
  EXPECT_EQ(detailRows().size(), before.size() + 1);
  EXPECT_EQ(num("CGROSS"), 23000);
  EXPECT_EQ(numField(wdata(), "GROSS"), 23000);
  EXPECT_EQ(numField(wdata(), "TARE"), 8000);

  // The next new ticket shows no line of another.
  click(kAdd);
  EXPECT_EQ(dialog->lineList()->model()->rowCount(), 0);
}

TEST_F(SaveFailureTest, ALineSavedOnAFullDiskIsToldOnceAndStaysOnTheScreen) {
  WeighingScreen& s = open();
  addTicket("MANY-LINES", 12000, 4000);
  for (int i = 0; i < 7; ++i) addLine("SAND", 5000 + i, 1000);
  ASSERT_EQ(linesOfShownTicket().size(), 8u);
  show();
  click(kAppendLine);
  ASSERT_EQ(s.step(), 3);
  typeInto("CPRODUCT", "ROCK");
  weights.weights = {31000, 9000};
  click(kGross);
  click(kTare);
  {
    DiskLimit full(DiskLimit::sizeOf(detail().path()));
    click(kSave);
  }
  EXPECT_EQ(seen().size(), 1u) << ::testing::PrintToString(seen());
  EXPECT_EQ(s.step(), 3);
  EXPECT_EQ(trimmedVar("CPRODUCT"), "ROCK");
  EXPECT_EQ(shownText("CDGROSS"), "31,000");
  EXPECT_EQ(shownText("CDTARE"), "9,000");
  EXPECT_TRUE(dialog->button(kSave)->isEnabled());
  EXPECT_EQ(rowsOf("Detail"), 8);

  click(kSave);
  EXPECT_EQ(seen().size(), 1u) << ::testing::PrintToString(seen());
  EXPECT_EQ(s.step(), 0);
  EXPECT_EQ(linesOfShownTicket(),
            (std::vector<std::string>{"0001", "0002", "0003", "0004", "0005", "0006", "0007", "0008", "0009"}));
  EXPECT_EQ(rowsOf("Detail"), 9);
}

// Another station deletes the shown ticket (its own open of the tables, its
// own locks) after this screen displayed it.
class StaleTicketTest : public SaveFailureTest {
 protected:
  void deleteAtAnotherStation(const std::string& idCode, bool lineOnly = false) {
    dbf::Workspace other;
    other.select(1);
    ASSERT_TRUE(other.open(folder + (lineOnly ? "Detail" : "WData")));
    dbf::Area& a = other.current();
    for (long r = 1; r <= a.recCount(); ++r) {
      a.goTo(r);
      if (!lineOnly && trimBlanks(field(a, "IDCODE")) != idCode) continue;
      ASSERT_TRUE(a.lockRecord());
      ASSERT_TRUE(a.setDeleted(true));
      ASSERT_TRUE(a.commit());
      a.unlock();
    }
  }
};

TEST_F(StaleTicketTest, EditPrintAndTheSerialTicketJudgeTheTicketAsItIsStoredNow) {
  CountingPrints prints;
  std::string sent;
  kit::FakeBeeper tones;
  ticket::TicketServices services{prints, tones};
  services.makePort = [&sent] { return std::make_unique<KeptPort>(&sent); };
  services.pause = [](double) {};
  ticket::ScreenTicketOutput out(rt, services);
  rt.vars().declarePublic("CBARCODE", Value("1,9600,N,8,1"));
  rt.vars().declarePublic("CDRV4", Value(folder));
  rt.vars().declarePublic("CPRINTER", Value("N"));
  {
    std::ofstream(folder + "TICKET.txt") << "";
    std::ofstream(folder + "Ticket.Bar") << "\"LINE\"\n";
  }
  screen = std::make_unique<WeighingScreen>(ScreenServices{rt, picker, weights, clock, &out}, 6);
  screen->ui = &searchUi;
  ASSERT_TRUE(screen->open());
  screen->TRDISP();
  addTicket("GONE-SOON", 15000, 5000);
  show();
  // As long as nobody changed it, the ticket prints and goes out.
  click(kPrint);
  EXPECT_EQ(prints.begun, 1);
  screen->lineActivated();
  EXPECT_EQ(sent, "LINE");
  ASSERT_TRUE(seen().empty()) << ::testing::PrintToString(seen());

  deleteAtAnotherStation("GONE-SOON");
  // The screen still shows the ticket as it was: Print is offered.
  ASSERT_TRUE(dialog->button(kPrint)->isEnabled());
  click(kPrint);
  EXPECT_EQ(prints.begun, 1);  // nothing printed
  EXPECT_EQ(shown(), std::vector<std::string>{"Mark Deleted Data!"});
  EXPECT_EQ(numField(wdata(), "PRINT"), 1);  // the counter stays
  // The display after Print shows the ticket deleted.
  EXPECT_EQ(screen->statusText().substr(0, 8), "[Delete]");

  messages.shown.clear();
  // The serial ticket from the line list: refused as well.
  screen->lineActivated();
  EXPECT_EQ(sent, "LINE");
  EXPECT_EQ(shown(), std::vector<std::string>{"Mark Deleted Data!"});
}

TEST_F(StaleTicketTest, EditOfATicketDeletedMeanwhileIsRefusedAndTheScreenShowsItDeleted) {
  open();
  addTicket("STALE", 15000, 5000);
  show();
  deleteAtAnotherStation("STALE");
  ASSERT_TRUE(dialog->button(kEdit)->isEnabled());
  click(kEdit);
  EXPECT_EQ(screen->step(), 0);
  EXPECT_EQ(shown(), std::vector<std::string>{"Mark Deleted Data!"});
  EXPECT_TRUE(faults.faults.empty());
  EXPECT_EQ(screen->statusText().substr(0, 8), "[Delete]");
  EXPECT_FALSE(dialog->button(kEdit)->isEnabled());
}

TEST_F(StaleTicketTest, ALineDeletedMeanwhileIsNotSentToTheSerialDevice) {
  CountingPrints prints;
  std::string sent;
  kit::FakeBeeper tones;
  ticket::TicketServices services{prints, tones};
  services.makePort = [&sent] { return std::make_unique<KeptPort>(&sent); };
  services.pause = [](double) {};
  ticket::ScreenTicketOutput out(rt, services);
  rt.vars().declarePublic("CBARCODE", Value("1,9600,N,8,1"));
  rt.vars().declarePublic("CDRV4", Value(folder));
  std::ofstream(folder + "Ticket.Bar") << "\"LINE\"\n";
  screen = std::make_unique<WeighingScreen>(ScreenServices{rt, picker, weights, clock, &out}, 6);
  screen->ui = &searchUi;
  ASSERT_TRUE(screen->open());
  screen->TRDISP();
  addTicket("ONE-LINE", 15000, 5000);
  deleteAtAnotherStation("", true);
  screen->lineActivated();
  EXPECT_EQ(sent, "");
  EXPECT_EQ(shown(), std::vector<std::string>{"Mark Deleted Data!"});
}

}  // namespace
}  // namespace wbtest
