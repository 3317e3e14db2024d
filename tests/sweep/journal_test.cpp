// The undo journal's record: read back whole, and never taken for whole when
// it was cut short or changed (a station that died while writing it); and its
// lock as a reader that must not meet an operation under way finds it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dbf/tmpdir.h"
#include "support/bounded_wait.h"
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

// A reader's claim: no journal is no operation; a living station's lock is
// waited for and then given as busy; a dead station's lock is gone with it,
// and what it recorded is there to put back. The journal is never created.
TEST(TicketJournalClaim, TellsAbsentBusyAndADeadStationsRecordApart) {
  TempDir dir;
  const std::string table = dir.str() + "/WData.dbf";
  {
    TicketJournal reader(table);
    EXPECT_EQ(reader.claimExisting(0), TicketJournal::Claim::Absent);
  }
  EXPECT_NE(::access((dir.str() + "/WData.jnl").c_str(), F_OK), 0) << "a reader created the journal";
  const std::vector<TicketJournal::Row> rows = {{'W', 2, " 20170712"}, {'D', 5, "*0001"}};
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {  // a station in the middle of an operation, until it is killed
    TicketJournal holder(table);
    const char ok = holder.begin(0) && holder.record(rows) ? 'y' : 'n';
    (void)!::write(ready[1], &ok, 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(ok, 'y');
  {
    TicketJournal reader(table);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(reader.claimExisting(0.3), TicketJournal::Claim::Busy);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300)) << "it did not wait";
  }
  ::kill(pid, SIGKILL);
  waitForChild(pid, "the station holding the journal");
  TicketJournal reader(table);
  ASSERT_EQ(reader.claimExisting(0), TicketJournal::Claim::Locked);
  std::vector<TicketJournal::Row> left;
  ASSERT_TRUE(reader.leftover(left));
  EXPECT_EQ(left, rows);
}

}  // namespace
}  // namespace wbtest
