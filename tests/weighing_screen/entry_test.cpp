// A whole weighing through the screen's buttons and fields on a real
// installation: Add with the counter and the clock, code checks through the
// picker, gross and tare from the weight dialog, save, the header sums, edit,
// further lines, cancel and the incomplete-entry rule.
#include "screen_fixture.h"

namespace wbtest {
namespace {

TEST_F(ScreenTest, EmptyTicketTableShowsNothingAndOffersOnlyAdd) {
  WeighingScreen& s = open(3);
  EXPECT_EQ(s.statusText(), "Print=0");
  EXPECT_EQ(s.recordText(), "Record=0/0");
  EXPECT_EQ(trimmedVar("CIDCODE"), "");
  EXPECT_EQ(num("CGROSS"), 0);
  for (int b : {kEdit, kDelete, kPrint, kAppendLine, kEraseLine, kSave, kCancel, kGross, kTare})
    EXPECT_FALSE(s.buttonEnabled(b)) << b;
  for (int b : {kBack, kNext, kTop, kBottom, kAdd, kSearch, kExit}) EXPECT_TRUE(s.buttonEnabled(b)) << b;
  // Appending a line needs a ticket.
  s.DTADD();
  EXPECT_EQ(s.step(), 0);
  EXPECT_EQ(shown(), std::vector<std::string>{"Out of record !"});
}

TEST_F(ScreenTest, WholeWeighingIsSavedWithNumberDateTimeAndSums) {
  WeighingScreen& s = open();
  s.pressButton(kAdd);
  EXPECT_EQ(s.step(), 1);
  EXPECT_EQ(var("CTICKET"), "0000000001");
  EXPECT_EQ(s.dateText(), "12/07/2017");
  EXPECT_EQ(var("CTIME"), "14:05:09");
  EXPECT_EQ(s.statusText(), "Add New record");
  EXPECT_EQ(s.recordText(), "Record=1");
  EXPECT_TRUE(s.fieldEnabled("CIDCODE"));
  EXPECT_TRUE(s.fieldHighlighted("CTICKET"));
  EXPECT_FALSE(s.fieldEnabled("CTICKET"));
  EXPECT_FALSE(s.buttonEnabled(kSave));
  EXPECT_TRUE(s.buttonEnabled(kCancel));
  EXPECT_TRUE(s.buttonEnabled(kGross));

  // An empty identification keeps the focus, without a message.
  EXPECT_FALSE(type("CIDCODE", "   "));
  EXPECT_TRUE(type("CIDCODE", "ab-1234"));
  EXPECT_EQ(var("CIDCODE"), "AB-1234");
  // A typed code is taken in upper case with its table's own code and name.
  EXPECT_TRUE(type("CCARTYPE", "tr10"));
  EXPECT_EQ(trimmedVar("CCARTYPE"), "TR10");
  EXPECT_EQ(trimmedVar("CCARNAME"), "Ten-wheel truck");
  EXPECT_EQ(pickerUi.shown, 0);
  // A code that is not in the table opens the picker; left without a
  // choice, the field keeps its value and the focus.
  EXPECT_FALSE(type("CCOMPANY", "NOPE"));
  EXPECT_EQ(pickerUi.shown, 1);
  EXPECT_EQ(trimmedVar("CCOMNAME"), "");
  EXPECT_TRUE(type("CCOMPANY", "SIAM"));
  EXPECT_EQ(trimmedVar("CCOMNAME"), "Siam Cement");
  EXPECT_TRUE(type("CSUBCON", "FAST"));
  EXPECT_TRUE(type("CPRODUCT", "ROCK"));
  EXPECT_EQ(trimmedVar("CPRONAME"), "Crushed rock");
  EXPECT_TRUE(type("CREMARK1", "DOC-7"));
  s.setNumber("CPRICE", 1.25);
  EXPECT_TRUE(s.leaveField("CPRICE"));

  weights.weights = {12000.0};
  s.pressButton(kGross);
  EXPECT_EQ(num("CDGROSS"), 12000);
  EXPECT_TRUE(s.buttonEnabled(kSave));
  EXPECT_TRUE(s.weightRead());
  s.setNumber("CDTARE", 4000);
  EXPECT_TRUE(s.leaveField("CDTARE"));
  EXPECT_EQ(num("CDNET"), 8000);
  s.pressButton(kSave);

  EXPECT_EQ(s.step(), 0);
  EXPECT_TRUE(messages.shown.empty()) << shown().front();
  dbf::Area& w = wdata();
  ASSERT_EQ(w.recCount(), 1);
  EXPECT_EQ(field(w, "TICKET"), "0000000001");
  EXPECT_EQ(w.getDate(w.fieldIndex("DATE")), "20170712");
  EXPECT_EQ(field(w, "TIME"), "14:05:09");
  EXPECT_EQ(trimBlanks(field(w, "IDCODE")), "AB-1234");
  EXPECT_EQ(trimBlanks(field(w, "COMPANY")), "SIAM");
  EXPECT_EQ(trimBlanks(field(w, "REMARK1")), "DOC-7");
  EXPECT_EQ(numField(w, "PRICE"), 1.25);
  // The header sums are those of its lines, stored by the display step.
  EXPECT_EQ(numField(w, "GROSS"), 12000);
  EXPECT_EQ(numField(w, "TARE"), 4000);
  EXPECT_EQ(numField(w, "PRINT"), 0);
  EXPECT_EQ(linesOfShownTicket(), std::vector<std::string>{"0001"});
  EXPECT_EQ(field(detail(), "INDENT"), "2017071214:05:0900000000010001");
  EXPECT_EQ(num("CNET"), 8000);
  EXPECT_EQ(num("CAMOUNT"), 10000);
  EXPECT_EQ(s.recordText(), "Record=1/1");
  EXPECT_EQ(s.statusText(), "Print=0");
  EXPECT_EQ(num("CITEM"), 1);
  EXPECT_FALSE(s.weightRead());

  // The next ticket draws the following number.
  clock.time = {15, 0, 0};
  addTicket("XY-1", 9000, 3000);
  EXPECT_EQ(var("CTICKET"), "0000000002");
  EXPECT_EQ(s.recordText(), "Record=2/2");
}

struct IncompleteCase {
  const char* name;
  const char* emptyField;          // left blank, or nullptr
  bool acceptWeight;               // a weight from the weight dialog
  double typedTare;
};

TEST_F(ScreenTest, IncompleteEntryIsNotSaved) {
  const IncompleteCase cases[] = {
      {"empty transport code", "CSUBCON", true, 0},
      {"empty product", "CPRODUCT", true, 0},
      {"tare typed but no weight accepted", nullptr, false, 500},
      {"no weight at all", nullptr, false, 0},
  };
  WeighingScreen& s = open();
  for (const IncompleteCase& c : cases) {
    SCOPED_TRACE(c.name);
    messages.shown.clear();
    s.pressButton(kAdd);
    for (auto [f, v] : {std::pair{"CIDCODE", "ID"}, {"CCARTYPE", "PU"}, {"CCOMPANY", "ACME"}, {"CSUBCON", "SELF"},
                        {"CPRODUCT", "SAND"}}) {
      if (!c.emptyField || std::string(f) != c.emptyField) {
        ASSERT_TRUE(type(f, v));
      }
    }
    if (c.acceptWeight) {
      weights.weights = {1000.0};
      s.pressButton(kGross);
    }
    s.setNumber("CDTARE", c.typedTare);
    s.TRSAVE();
    EXPECT_EQ(shown(), std::vector<std::string>{"Incompleted Data Entry!"});
    EXPECT_EQ(s.step(), 1);
    EXPECT_EQ(wdata().recCount(), 0);
    s.pressButton(kCancel);
    EXPECT_EQ(s.step(), 0);
  }
}

TEST_F(ScreenTest, CancelAfterAddShowsThePreviousTicketAndTheNumberIsNotReused) {
  WeighingScreen& s = open();
  addTicket("FIRST", 5000, 1000);
  addLine("ROCK", 3000, 1000);
  // Show the first line, then Add and Cancel.
  s.lines().goTop();
  s.pressButton(kAdd);
  EXPECT_EQ(var("CTICKET"), "0000000002");
  EXPECT_TRUE(s.lines().currentRow() < 0);
  s.pressButton(kCancel);
  EXPECT_EQ(s.step(), 0);
  EXPECT_EQ(trimmedVar("CIDCODE"), "FIRST");
  EXPECT_EQ(var("CTICKET"), "0000000001");
  EXPECT_EQ(field(detail(), "INDENT").substr(26), "0001");
  EXPECT_EQ(trimmedVar("CPRODUCT"), "SAND");
  EXPECT_EQ(num("CGROSS"), 8000);
  s.pressButton(kAdd);
  EXPECT_EQ(var("CTICKET"), "0000000003");
}

TEST_F(ScreenTest, EditRewritesHeaderAndCurrentLineButNotTheKey) {
  WeighingScreen& s = open();
  addTicket("OLD-ID", 7000, 2000);
  const std::string key = ticketKeyOf(wdata());
  clock.time = {23, 59, 59};
  s.pressButton(kEdit);
  EXPECT_EQ(s.step(), 2);
  EXPECT_TRUE(s.buttonEnabled(kSave));
  EXPECT_TRUE(type("CIDCODE", "new-id"));
  EXPECT_TRUE(type("CCOMPANY", "SIAM"));
  // State 2 saves without opening the weight dialog.
  s.setNumber("CDTARE", 2500);
  EXPECT_TRUE(s.leaveField("CDTARE"));
  s.pressButton(kSave);
  EXPECT_EQ(s.step(), 0);
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_EQ(wdata().recCount(), 1);
  EXPECT_EQ(ticketKeyOf(wdata()), key);
  EXPECT_EQ(trimBlanks(field(wdata(), "IDCODE")), "NEW-ID");
  EXPECT_EQ(trimmedVar("CCOMNAME"), "Siam Cement");
  EXPECT_EQ(numField(wdata(), "TARE"), 2500);
  EXPECT_EQ(numField(detail(), "TARE"), 2500);
  EXPECT_EQ(detail().recCount(), 1);
}

TEST_F(ScreenTest, FurtherLinesAreNumberedAfterEveryLineIncludingErasedOnes) {
  WeighingScreen& s = open();
  addTicket("MULTI", 1000, 100);
  addLine("ROCK", 2000, 200);
  EXPECT_EQ(linesOfShownTicket(), (std::vector<std::string>{"0001", "0002"}));
  EXPECT_EQ(numField(wdata(), "GROSS"), 3000);
  EXPECT_EQ(num("CITEM"), 2);
  // The new line is the current one.
  EXPECT_EQ(trimmedVar("CPRODUCT"), "ROCK");
  addLine("SAND", 3000, 300);
  messages.answers = {true};
  s.lines().goTop();
  s.lines().moveBy(1);
  s.pressButton(kEraseLine);
  EXPECT_EQ(linesOfShownTicket(), (std::vector<std::string>{"0001", "0002*", "0003"}));
  addLine("SAND", 4000, 400);
  EXPECT_EQ(linesOfShownTicket(), (std::vector<std::string>{"0001", "0002*", "0003", "0004"}));
  EXPECT_EQ(numField(wdata(), "GROSS"), 8000);
  EXPECT_EQ(numField(wdata(), "TARE"), 800);
  EXPECT_EQ(wdata().recCount(), 1);
}

// What another station finds in the line table at the moment the screen
// shows its lines again after a save, before the display step renumbers
// anything: the line appended last, in record order.
struct LastStoredLine : ScreenView {
  std::string folder;
  std::vector<std::string> seen;  // its line number, at each refresh of the line list
  void refresh(std::string_view) override {}
  void refreshAll() override {}
  void refreshLines() override {
    dbf::Workspace other;
    if (!other.open(folder + "Detail")) return;
    dbf::Area& d = other.current();
    d.goBottom();
    if (!d.eof()) seen.push_back(d.getChar(d.fieldIndex("INDENT")).substr(26, 4));
  }
  void focusField(std::string_view) override {}
  bool focusSave() override { return true; }
};

TEST_F(ScreenTest, AnAppendedLineIsStoredUnderItsOwnNumberBeforeTheDisplayRenumbers) {
  WeighingScreen& s = open();
  LastStoredLine view;
  view.folder = folder;
  s.attach(&view);
  addTicket("MULTI", 1000, 100);
  ASSERT_FALSE(view.seen.empty());
  EXPECT_EQ(view.seen.back(), "0001");
  view.seen.clear();
  addLine("ROCK", 2000, 200);
  ASSERT_FALSE(view.seen.empty());
  EXPECT_EQ(view.seen.front(), "0002") << "stored under another line's number";
  addLine("SAND", 3000, 300);
  // A marked line still counts: after three lines, one of them erased, the
  // new line is number 4 the moment it is written.
  messages.answers = {true};
  s.lines().goTop();
  s.lines().moveBy(1);
  s.pressButton(kEraseLine);
  view.seen.clear();
  addLine("SAND", 4000, 400);
  ASSERT_FALSE(view.seen.empty());
  EXPECT_EQ(view.seen.front(), "0004") << "stored under another line's number";
  EXPECT_EQ(linesOfShownTicket(), (std::vector<std::string>{"0001", "0002*", "0003", "0004"}));
  s.attach(nullptr);
}

TEST_F(ScreenTest, AppendLineKeepsCancelUntilTheWeightDialogWasOpened) {
  WeighingScreen& s = open();
  addTicket("T", 1000, 100);
  s.pressButton(kAppendLine);
  EXPECT_EQ(s.step(), 3);
  EXPECT_FALSE(s.buttonEnabled(kCancel));
  EXPECT_FALSE(s.buttonEnabled(kSave));
  EXPECT_FALSE(s.fieldEnabled("CIDCODE"));
  EXPECT_TRUE(s.fieldEnabled("CPRODUCT"));
  EXPECT_TRUE(s.lineListEnabled());
  EXPECT_EQ(trimmedVar("CPRODUCT"), "");
  weights.weights = {std::nullopt};  // the dialog is left without a weight
  s.pressButton(kGross);
  EXPECT_TRUE(s.buttonEnabled(kCancel));
  EXPECT_FALSE(s.buttonEnabled(kSave));
  s.pressButton(kCancel);
  EXPECT_EQ(s.step(), 0);
  EXPECT_EQ(linesOfShownTicket(), std::vector<std::string>{"0001"});
}

TEST_F(ScreenTest, CarryKeepsTheShownValuesForANewTicket) {
  rt.vars().set("CCARRY", Value("Y"));
  WeighingScreen& s = open();
  addTicket("CARRIED", 1000, 100, "ROCK");
  s.pressButton(kAdd);
  EXPECT_EQ(trimmedVar("CIDCODE"), "CARRIED");
  EXPECT_EQ(trimmedVar("CCARNAME"), "Ten-wheel truck");
  EXPECT_EQ(trimmedVar("CPRODUCT"), "ROCK");
  EXPECT_EQ(var("CTICKET"), "0000000002");
  EXPECT_EQ(num("CDGROSS"), 0);
  EXPECT_EQ(num("CGROSS"), 0);
  s.pressButton(kCancel);
  rt.vars().set("CCARRY", Value("N"));
  s.pressButton(kAdd);
  EXPECT_EQ(trimmedVar("CIDCODE"), "");
  EXPECT_EQ(trimmedVar("CPRODUCT"), "");
}

TEST_F(ScreenTest, OutOfRangeWeightIsRefusedBeforeAnythingIsWritten) {
  WeighingScreen& s = open();
  s.pressButton(kAdd);
  for (auto [f, v] : {std::pair{"CIDCODE", "ID"}, {"CCARTYPE", "PU"}, {"CCOMPANY", "ACME"}, {"CSUBCON", "SELF"},
                      {"CPRODUCT", "SAND"}})
    ASSERT_TRUE(type(f, v));
  s.setNumber("CDTARE", 12345678);
  EXPECT_FALSE(s.leaveField("CDTARE"));
  weights.weights = {5000000.0};
  s.pressButton(kGross);
  s.setNumber("CDTARE", 0);
  messages.shown.clear();
  s.pressButton(kSave);
  EXPECT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(s.step(), 1);
  EXPECT_EQ(wdata().recCount(), 0);
  EXPECT_EQ(detail().recCount(), 0);
}

TEST_F(ScreenTest, AFailingFieldCheckBlocksSave) {
  rt.vars().set("REM1CHK", Value("100"));
  WeighingScreen& s = open();
  s.pressButton(kAdd);
  for (auto [f, v] : {std::pair{"CIDCODE", "ID"}, {"CCARTYPE", "PU"}, {"CCOMPANY", "ACME"}, {"CSUBCON", "SELF"},
                      {"CPRODUCT", "SAND"}})
    ASSERT_TRUE(type(f, v));
  s.setText("CREMARK1", "150 kg");
  EXPECT_FALSE(s.leaveField("CREMARK1"));
  EXPECT_EQ(shown(), std::vector<std::string>{"Document > 100"});
}

}  // namespace
}  // namespace wbtest
