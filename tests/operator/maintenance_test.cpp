// The code-table editors and data maintenance as the operator uses them:
// a new product through the picker's Append, a duplicate code refused, and
// the weighing data backed up, deleted and restored by date range.
#include "codes/qt_codes_ui.h"
#include "weighing_screen.h"

namespace optest {
namespace {

class MaintenanceTest : public Station {
 protected:
  // The boxes that end a maintenance step, one per table: each is read and
  // acknowledged; then the main window is in front again.
  std::vector<std::string> completed(Operator& op, const QPointer<QWidget>& main, std::size_t boxes) {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < boxes; ++i) texts.push_back(op.acknowledge().text);
    op.waitUntil([&] { return Operator::front() == main.data(); }, "the main window in front");
    return texts;
  }
};

// Append in the product picker opens the editor; a new code is stored and
// highlighted, the count grows, and a code already present is refused.
TEST_F(MaintenanceTest, AppendInThePickerStoresANewCodeAndRefusesADuplicate) {
  install();
  run([&](Operator& op) {
    QPointer<QWidget> main = logIn(op);
    menu(op, main, {"Code Table", "Product Code"});
    QPointer<wb::codes::PickerDialog> picker = op.dialog<wb::codes::PickerDialog>();
    QPointer<QWidget> pickerWindow(picker.data());
    EXPECT_EQ(op.look([&] { return str(picker->recordCount()->text()); }), "Record 4");

    op.press(pickerWindow, "Append");
    QPointer<QWidget> editor = op.window("^Append : Product Code$");
    op.enter("p09");
    op.enter("ถั่วเหลือง / Soybean");
    op.press(editor, "Save");
    op.gone(editor);
    EXPECT_EQ(op.look([&] { return str(picker->recordCount()->text()); }), "Record 5");
    const wb::kit::BrowseModel* model = op.look([&] { return picker->browseView()->browseModel(); });
    EXPECT_EQ(op.look([&] { return trimmed(model->textAt(model->currentRow(), 0)); }), "P09");

    op.press(pickerWindow, "Append");
    editor = op.window("^Append : Product Code$");
    op.enter("P01");
    const Message m = op.acknowledge();
    EXPECT_EQ(m.text, "Already Have This Data!");
    EXPECT_EQ(m.title, "Code Table");
    op.press(editor, "Cancel");
    op.gone(editor);
    EXPECT_EQ(op.look([&] { return str(picker->recordCount()->text()); }), "Record 5");
    op.key(Qt::Key_Escape);
    op.gone(pickerWindow);
    leave(op, main);
  });
  const std::vector<Row> products = rows("Product");
  ASSERT_EQ(products.size(), 5u);
  EXPECT_EQ(products[4].at("CODE"), "P09");
  EXPECT_EQ(products[4].at("NAME"), "ถั่วเหลือง / Soybean");
}

// Today's tickets backed up as a set, deleted by date range and restored
// from the set: the tables end as they began.
TEST_F(MaintenanceTest, BackUpDeleteAndRestoreTodaysTickets) {
  install();
  run([&](Operator& op) {
    QPointer<QWidget> main = logIn(op);
    WeighingScreenAtHand s = WeighingScreenAtHand::open(op, main);
    s.weighIn("MT-1", "P01", 1000);
    s.weighIn("MT-2", "P02", 2000);
    s.close();

    menu(op, main, {"File Section", "BackUp Section", "Weight BackUp"});
    QPointer<QWidget> range = op.window("^Weight BackUp$");
    op.key(Qt::Key_Tab);  // today to today
    op.key(Qt::Key_Tab);
    op.type("set1");
    op.press(range, "OK");
    for (const std::string& t : completed(op, main, 2))
      EXPECT_NE(t.find("Process Completed!"), std::string::npos) << t;

    menu(op, main, {"File Section", "Delete Weight Data"});
    Message m = op.acknowledge("Yes");
    EXPECT_EQ(m.text, "Confirm To Process!");
    range = op.window("^Delete Weight Data$");
    op.press(range, "OK");
    m = op.acknowledge("Yes");
    EXPECT_EQ(m.text, "Confirm To Process!");
    EXPECT_EQ(completed(op, main, 2), (std::vector<std::string>{".\\wdata : Process Completed!",
                                                                ".\\detail : Process Completed!"}));

    menu(op, main, {"File Section", "Restore Section", "Weight Restore"});
    range = op.window("^Restore Section$");
    op.type("set1");
    op.press(range, "OK");
    EXPECT_EQ(completed(op, main, 2), (std::vector<std::string>{"Process Completed!", "Process Completed!"}));
    leave(op, main);
  });
  const std::vector<Row> tickets = rows("WData", false);
  ASSERT_EQ(tickets.size(), 2u);
  EXPECT_EQ(tickets[0].at("IDCODE"), "MT-1");
  EXPECT_EQ(tickets[1].at("IDCODE"), "MT-2");
  const std::vector<Row> lines = rows("Detail", false);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].at("PRODUCT"), "P02");
  EXPECT_EQ(lines[1].at("TARE"), "2000");
}

}  // namespace
}  // namespace optest
