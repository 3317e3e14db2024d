// A write that fails inside a real operation, as the operator of a Thai
// station meets it: the save is refused with the program's own message in
// Thai, shown once; what was typed stays; saving again stores it once.
#include <cerrno>

#include "data/dbf/io_faults.h"
#include "weighing_screen.h"

namespace optest {
namespace {

class FailureTest : public WeighingStation {};

TEST_F(FailureTest, AThaiStationWhoseEditCannotBeWrittenIsToldInThaiOnceAndSavesAgain) {
  StationOptions o;
  o.language = 2;
  install(o);
  const std::string thaiOk = "ตกลง";
  weigh([&](Operator& op, WeighingScreenAtHand& s) {
    s.weighIn("TH-1", "P01", 1000);
    s.press(btn::kEdit);
    s.fill("CREMARK1", "EDITED");
    {
      // Every open of the stored-ticket journal fails, as on a folder that
      // has become read-only.
      wb::dbf::IoFault jnl = wb::dbf::failAt(wb::dbf::IoCall::Open, 1, EROFS);
      jnl.onward = true;
      jnl.pathSuffix = ".jnl";
      wb::dbf::IoFaults faults({jnl});
      s.press(btn::kSave);
      const Message m = op.message();
      EXPECT_EQ(m.text, label("MMESS_NOTSAVED", "Not saved!"));
      EXPECT_NE(m.text.find("ไม่ได้บันทึก"), std::string::npos) << m.text;
      EXPECT_EQ(m.title, label("MMENU_PROCESS", "Weighing Process"));
      op.answer(thaiOk);
      EXPECT_TRUE(op.inFront(QPointer<QWidget>(s.d.data()))) << "a second message: " << op.describeFront();
      EXPECT_GE(faults.count(wb::dbf::IoCall::Open), 1);
    }
    EXPECT_EQ(s.text("CREMARK1"), "EDITED");
    EXPECT_TRUE(s.enabled(btn::kSave));
    s.press(btn::kSave);
    op.waitUntil([&] { return s.enabled(btn::kAdd); }, "the ticket saved");
    EXPECT_TRUE(op.inFront(QPointer<QWidget>(s.d.data()))) << op.describeFront();
  });
  const std::vector<Row> tickets = rows("WData");
  ASSERT_EQ(tickets.size(), 1u);
  EXPECT_EQ(tickets[0].at("REMARK1"), "EDITED");
  EXPECT_EQ(rows("Detail").size(), 1u);
}

}  // namespace
}  // namespace optest
