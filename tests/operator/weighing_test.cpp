// The weighing screen as an operator uses it: new tickets with weights from
// the indicator on a pseudo-terminal, code entries checked through the
// picker, the line list and its serial output, Cancel, and what the tables
// hold afterwards.
#include "weighing_screen.h"

namespace optest {
namespace {

class WeighingTest : public Station {
 protected:
  // A weigh-in as the operator enters it: identification and codes typed
  // exactly, the product, Gross from the indicator, an optional typed tare.
  void weighIn(WeighingScreenAtHand& s, const std::string& id, const std::string& product,
               std::optional<int> tare) {
    Operator& op = s.op;
    s.press(btn::kAdd);
    op.waitUntil([&] { return s.hasFocus("CIDCODE"); }, "the focus in the identification");
    op.enter(id);
    op.enter("PU");
    op.enter("C001");
    op.enter("S01");
    s.fill("CPRODUCT", product);
    s.readWeight(btn::kGross);
    if (tare) {
      EXPECT_TRUE(s.hasFocus("CDTARE"));
      s.fill("CDTARE", std::to_string(*tare));
    }
    s.press(btn::kSave);
    op.waitUntil([&] { return s.enabled(btn::kAdd); }, "the ticket saved");
  }
};

// Add starts the line blank, with zero weights, whatever ticket was shown
// before; a weigh-in saved with a gross only stores no tare.
TEST_F(WeighingTest, AddStartsABlankLineAndAGrossOnlyWeighInStoresNoTare) {
  install();
  run([&](Operator& op) {
    QPointer<QWidget> main = logIn(op);
    WeighingScreenAtHand s = WeighingScreenAtHand::open(op, main);
    weighIn(s, "AB-1001", "P02", 4000);
    EXPECT_EQ(s.text("CDTARE"), "4,000");

    s.press(btn::kAdd);
    for (const char* line : {"CPRODUCT", "CPRONAME", "CREMARK3"}) EXPECT_EQ(s.text(line), "") << line;
    EXPECT_EQ(s.text("CDGROSS"), "0");
    EXPECT_EQ(s.text("CDTARE"), "0");
    EXPECT_EQ(s.lineRows(), 0);
    s.press(btn::kCancel);

    weighIn(s, "AB-1002", "P01", std::nullopt);
    EXPECT_EQ(s.text("CIDCODE"), "AB-1002");
    EXPECT_EQ(s.text("CDTARE"), "0");
    EXPECT_EQ(s.text("CPRODUCT"), "P01");
    s.close();
    leave(op, main);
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
  run([&](Operator& op) {
    QPointer<QWidget> main = logIn(op);
    WeighingScreenAtHand s = WeighingScreenAtHand::open(op, main);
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
    s.close();
    leave(op, main);
  });
  EXPECT_TRUE(rows("WData").empty());
  EXPECT_TRUE(rows("Detail").empty());
}

}  // namespace
}  // namespace optest
