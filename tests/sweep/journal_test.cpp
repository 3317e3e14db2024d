// The undo journal's record: read back whole, and never taken for whole when
// it was cut short or changed (a station that died while writing it).
#include <gtest/gtest.h>

#include "weighing/ticket_writes_journal.h"

namespace wbtest {
namespace {

using wb::weighing::TicketJournal;

TEST(TicketJournalRecord, IsReadBackWholeAndNeverWhenCutOrChanged) {
  const std::vector<TicketJournal::Row> rows = {
      {'W', 3, std::string(" 00000000032017071209:00:00LAST\n\0x", 34)}, {'D', 12, "*0001SAND  13000.000"}, {'D', 7, " "}};
  const std::string bytes = TicketJournal::encode(rows);
  std::vector<TicketJournal::Row> back;
  ASSERT_TRUE(TicketJournal::decode(bytes, back));
  EXPECT_EQ(back, rows);
  ASSERT_TRUE(TicketJournal::decode(TicketJournal::encode({}), back));
  EXPECT_TRUE(back.empty());
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_FALSE(TicketJournal::decode(bytes.substr(0, n), back)) << "cut at " << n;
    EXPECT_TRUE(back.empty());
  }
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    std::string changed = bytes;
    changed[at] = static_cast<char>(changed[at] ^ 0x20);
    EXPECT_FALSE(TicketJournal::decode(changed, back)) << "changed at " << at;
  }
}

}  // namespace
}  // namespace wbtest
