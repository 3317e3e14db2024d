// A station that hangs in the middle of an operation on a stored ticket
// holds the journal (docs/ticket-saves.md): another station's save waits for
// it as long as an operation may take, then tells once who is in the way and
// that nothing was saved, keeps what was typed, and saves it once the
// holder is gone.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "support/bounded_wait.h"
#include "sweep_station.h"
#include "weighing/ticket_writes.h"

namespace wbtest {
namespace {

TEST_F(ScreenTest, ASaveBehindAHungStationsJournalIsToldWhoIsInTheWayAndKeepsTheEntry) {
  WeighingScreen& s = open();
  addTicket("FIRST", 21000, 7000);
  const std::string table = wdata().path();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {  // a station hung in the middle of an operation
    weighing::TicketJournal journal(table);
    const char ok = journal.begin(0) ? 'y' : 'n';
    (void)!::write(ready[1], &ok, 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(ok, 'y');

  s.pressButton(kEdit);
  ASSERT_EQ(s.step(), 2);
  ASSERT_TRUE(type("CREMARK1", "typed here"));
  messages.shown.clear();
  const auto start = std::chrono::steady_clock::now();
  s.pressButton(kSave);
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(waited, weighing::TicketWrites::kJournalWait - 0.1);
  EXPECT_EQ(s.step(), 2) << "the entry was left";
  EXPECT_EQ(trimmedVar("CREMARK1"), "typed here") << "what was typed is gone";
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text,
            "Another station is changing a stored ticket and has not finished. "
            "Not saved! The entry stays on the screen: save again when the cause is cured.");

  ::kill(holder, SIGKILL);
  waitForChild(holder, "the hung station");
  messages.shown.clear();
  s.pressButton(kSave);
  EXPECT_EQ(s.step(), 0);
  EXPECT_TRUE(messages.shown.empty()) << messages.shown.front().text;
  EXPECT_EQ(trimBlanks(field(wdata(), "REMARK1")), "typed here");
}

}  // namespace
}  // namespace wbtest
