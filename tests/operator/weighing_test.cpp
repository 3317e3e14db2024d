// The weighing screen as an operator uses it: new tickets with weights from
// the indicator on a pseudo-terminal, code entries checked through the
// picker, the line list and its serial output, Cancel, and what the tables
// hold afterwards.
#include "weighing_screen.h"

namespace optest {
namespace {

class WeighingTest : public WeighingStation {};

// Add starts the line blank, with zero weights, whatever ticket was shown
// before; a weigh-in saved with a gross only stores no tare.
TEST_F(WeighingTest, AddStartsABlankLineAndAGrossOnlyWeighInStoresNoTare) {
  install();
  weigh([&](Operator& op, WeighingScreenAtHand& s) {
    s.weighIn("AB-1001", "P02", 4000);
    EXPECT_EQ(s.text("CDTARE"), "4,000");

    s.press(btn::kAdd);
    for (const char* line : {"CPRODUCT", "CPRONAME", "CREMARK3"}) EXPECT_EQ(s.text(line), "") << line;
    EXPECT_EQ(s.text("CDGROSS"), "0");
    EXPECT_EQ(s.text("CDTARE"), "0");
    EXPECT_EQ(s.lineRows(), 0);
    s.press(btn::kCancel);

    s.weighIn("AB-1002", "P01", std::nullopt);
    EXPECT_EQ(s.text("CIDCODE"), "AB-1002");
    EXPECT_EQ(s.text("CDTARE"), "0");
    EXPECT_EQ(s.text("CPRODUCT"), "P01");
  });
  const std::vector<Row> lines = rows("Detail");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].at("PRODUCT"), "P02");
  EXPECT_EQ(lines[0].at("TARE"), "4000");
  EXPECT_EQ(lines[1].at("PRODUCT"), "P01");
  EXPECT_EQ(lines[1].at("GROSS"), "12340");
  EXPECT_EQ(lines[1].at("TARE"), "0");
  const std::vector<Row> tickets = rows("WData");
  ASSERT_EQ(tickets.size(), 2u);
  EXPECT_EQ(tickets[1].at("IDCODE"), "AB-1002");
  EXPECT_EQ(tickets[1].at("TARE"), "0");
}

// Only an exact code is taken without the picker. An empty entry or a prefix
// opens it; Esc there leaves the entry as it was, and a ticket whose code was
// never chosen is refused by Save.
TEST_F(WeighingTest, EmptyAndPartialCodesOpenThePickerAndSaveRefusesAMissingCode) {
  install();
  weigh([&](Operator& op, WeighingScreenAtHand& s) {
    s.press(btn::kAdd);
    op.enter("AB-2001");
    ASSERT_TRUE(s.hasFocus("CCARTYPE"));

    // Tab through the empty entry: the picker opens; Esc leaves it.
    op.key(Qt::Key_Tab);
    QPointer<QWidget> picker = op.window("^Cartype Code$", std::chrono::seconds(5));
    op.key(Qt::Key_Escape);
    op.gone(picker);
    EXPECT_EQ(s.text("CCARTYPE"), "");
    EXPECT_TRUE(s.hasFocus("CCARTYPE"));

    // A prefix: the picker opens on the first code that begins with it.
    op.type("t");
    op.key(Qt::Key_Tab);
    picker = op.window("^Cartype Code$", std::chrono::seconds(5));
    op.key(Qt::Key_Escape);
    op.gone(picker);
    EXPECT_EQ(s.text("CCARTYPE"), "T");
    EXPECT_TRUE(s.hasFocus("CCARTYPE"));
    op.key(Qt::Key_Tab);
    picker = op.window("^Cartype Code$", std::chrono::seconds(5));
    op.key(Qt::Key_Return);  // takes the highlighted row
    op.gone(picker);
    EXPECT_EQ(s.text("CCARTYPE"), "TRL");
    EXPECT_EQ(s.text("CCARNAME"), "รถพ่วง / Trailer");
    EXPECT_TRUE(s.hasFocus("CCOMPANY"));

    // The company typed exactly; the transport entry is never visited.
    op.type("C002");
    s.fill("CPRODUCT", "P03");
    s.readWeight(btn::kGross);
    s.press(btn::kSave);
    const Message m = op.acknowledge();
    EXPECT_EQ(m.text, "Incompleted Data Entry!");
    EXPECT_EQ(m.title, "Weighing Process");
    EXPECT_EQ(s.text("CCOMPANY"), "C002");
    EXPECT_EQ(s.text("CSUBCON"), "");
    EXPECT_TRUE(s.enabled(btn::kSave));
  });
  EXPECT_TRUE(rows("WData").empty());
  EXPECT_TRUE(rows("Detail").empty());
}

// Text entries bound to a field take at most its width in bytes and never a
// part of a character: 70 Thai characters in Document (200 bytes) keep 66.
TEST_F(WeighingTest, ThaiTextStopsAtTheFieldWidthOnACharacterBoundary) {
  install();
  const std::string ko = "\xE0\xB8\x81";  // Thai letter ko kai, three bytes
  std::string seventy;
  for (int i = 0; i < 70; ++i) seventy += ko;
  std::string sixtySix;
  for (int i = 0; i < 66; ++i) sixtySix += ko;
  weigh([&](Operator& op, WeighingScreenAtHand& s) {
    s.press(btn::kAdd);
    op.enter("AB-3001");
    op.enter("PU");
    op.enter("C001");
    op.enter("S01");
    ASSERT_TRUE(s.hasFocus("CREMARK1"));
    op.type(seventy);
    EXPECT_EQ(s.text("CREMARK1"), sixtySix);
    op.key(Qt::Key_Tab);
    s.fill("CPRODUCT", "P01");
    s.readWeight(btn::kGross);
    s.press(btn::kSave);
    op.waitUntil([&] { return s.enabled(btn::kAdd); }, "the ticket saved");
    EXPECT_EQ(s.text("CREMARK1"), sixtySix);
  });
  const std::vector<Row> tickets = rows("WData");
  ASSERT_EQ(tickets.size(), 1u);
  EXPECT_EQ(tickets[0].at("REMARK1"), sixtySix);
}

// Add, then Cancel: the ticket shown before is shown again at once, its
// identification included.
TEST_F(WeighingTest, CancelAfterAddShowsTheTicketAgain) {
  install();
  weigh([&](Operator& op, WeighingScreenAtHand& s) {
    s.weighIn("AB-4001", "P02", 3000);
    s.press(btn::kAdd);
    EXPECT_EQ(s.text("CIDCODE"), "");
    op.type("ZZ-9");
    s.press(btn::kCancel);
    EXPECT_EQ(s.text("CIDCODE"), "AB-4001");
    EXPECT_EQ(s.text("CCARTYPE"), "PU");
    EXPECT_EQ(s.text("CPRODUCT"), "P02");
    EXPECT_EQ(s.text("CDTARE"), "3,000");
    EXPECT_EQ(s.text("CTICKET"), "0000000001");
    EXPECT_FALSE(s.editable("CIDCODE"));
  });
  ASSERT_EQ(rows("WData").size(), 1u);
}

// The serial ticket goes out from a right click on a stored line, while
// browsing or entering a new line, and for the line clicked: the list moves there first. A right
// click elsewhere, on the disabled list while editing, or Enter sends
// nothing; while a new line is entered the list's stored lines are sent
// too. The send refuses an erased line with "Mark Deleted Data!", which
// shows which line it was given.
TEST_F(WeighingTest, RightClickSendsTheClickedStoredLine) {
  install();
  weigh([&](Operator& op, WeighingScreenAtHand& s) {
    s.weighIn("AB-5001", "P02", 2000);
    s.press(btn::kAppendLine);
    s.fill("CPRODUCT", "P03");
    s.readWeight(btn::kGross);
    s.press(btn::kSave);
    op.waitUntil([&] { return s.lineRows() == 2; }, "two lines");

    // Erase line 1.
    s.clickLine(0);
    EXPECT_EQ(s.text("CPRODUCT"), "P02");
    s.press(btn::kEraseLine);
    EXPECT_EQ(op.acknowledge("Yes").text, "Delete");
    s.clickLine(0);
    ASSERT_EQ(s.highlightedLine(), 0);

    QPointer<QWidget> screen(s.d.data());
    // A right click on line 2 sends line 2, not the highlighted erased line.
    s.clickLine(1, Qt::RightButton);
    EXPECT_TRUE(op.inFront(screen)) << "a message came up for another line";
    if (!op.inFront(screen)) op.acknowledge();
    EXPECT_EQ(s.highlightedLine(), 1);
    EXPECT_EQ(s.text("CPRODUCT"), "P03");

    // A right click on the erased line: refused, for that line.
    s.clickLine(0, Qt::RightButton);
    const Message refused = op.acknowledge();
    EXPECT_EQ(refused.text, "Mark Deleted Data!");
    EXPECT_EQ(refused.title, "Print");
    EXPECT_EQ(s.highlightedLine(), 0);

    // Below the rows, and Enter: nothing is sent.
    s.clickLine(5, Qt::RightButton);
    EXPECT_TRUE(op.inFront(screen)) << "a right click below the rows sent the ticket";
    if (!op.inFront(screen)) op.acknowledge();
    s.clickLine(0);
    op.key(Qt::Key_Return);
    EXPECT_TRUE(op.inFront(screen)) << "Enter on the line list sent the ticket";
    if (!op.inFront(screen)) op.acknowledge();

    // While the ticket is edited the list is disabled and sends nothing.
    s.press(btn::kEdit);
    ASSERT_TRUE(s.editable("CIDCODE"));
    s.clickLine(0, Qt::RightButton);
    EXPECT_TRUE(op.inFront(screen)) << "the disabled list sent the ticket";
    if (!op.inFront(screen)) op.acknowledge();
    s.press(btn::kCancel);

    // While a new line is entered the list shows stored lines and sends them.
    s.press(btn::kAppendLine);
    ASSERT_TRUE(s.editable("CPRODUCT"));
    s.fill("CPRODUCT", "P01");  // the product entry is left for the list
    s.clickLine(0, Qt::RightButton);
    EXPECT_EQ(op.acknowledge().text, "Mark Deleted Data!");
  });
}

}  // namespace
}  // namespace optest
