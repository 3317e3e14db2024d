// A ticket save killed at each file change it makes, for each kind of save
// (a new ticket, a further line of a ticket, an edit of a ticket) and for
// deleting and recalling a ticket and erasing a line: another station then
// finds every ticket whole or not at all (a ticket always with its lines,
// numbered from 1 without a gap; a line that no ticket reaches only as the
// first line of the new ticket whose header was never written), walks and
// seeks both tables without a fault, and saves a ticket of its own after it,
// which is stored whole. An operation on a stored ticket (an edit, a
// deletion, a recall, an erased line) leaves both tables, row for row, as
// before it or as after it, once another station has opened them.
//
// The saving station is a forked copy of the test, killed (SIGKILL) through
// the engine's I/O seam just before its k-th file change. The normal run
// takes a seeded sample of k per kind (the seed is printed; WB_SWEEP_SEED
// replays it); WB_SEAM_SWEEP=1 takes every k.

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <set>

#include "data/dbf/key.h"
#include "screen_fixture.h"
#include "support/changes_in_child.h"
#include "support/recorders.h"

namespace wbtest {
namespace {

enum class SaveKind { NewTicket, FurtherLine, Edit, Delete, Recall, EraseLine };
const char* nameOf(SaveKind k) {
  switch (k) {
    case SaveKind::NewTicket: return "a new ticket";
    case SaveKind::FurtherLine: return "a further line";
    case SaveKind::Edit: return "an edit";
    case SaveKind::Delete: return "a deletion";
    case SaveKind::Recall: return "a recall";
    case SaveKind::EraseLine: return "an erased line";
  }
  return "";
}
// Operations on a stored ticket: all or nothing, row for row.
bool allOrNothing(SaveKind k) { return k != SaveKind::NewTicket && k != SaveKind::FurtherLine; }

class SaveSweep : public KeptFolderTest {
 protected:
  SaveSweep() {
    rt.installFaultHandler(&faults);
    open();
    addTicket("FIRST", 21000, 7000);
    addLine("ROCK", 15000, 5000);
    keepFolder();
  }

  // The operator's work up to the Save button (on the last ticket, shown first).
  void typeUpToSave(SaveKind kind) {
    WeighingScreen& s = open();
    switch (kind) {
      case SaveKind::NewTicket:
        s.pressButton(kAdd);
        type("CIDCODE", "KILLED");
        type("CCARTYPE", "PU");
        type("CCOMPANY", "SIAM");
        type("CSUBCON", "FAST");
        type("CPRODUCT", "SAND");
        weights.weights = {30000, 9000};
        s.pressButton(kGross);
        s.pressButton(kTare);
        break;
      case SaveKind::FurtherLine:
        s.pressButton(kAppendLine);
        type("CPRODUCT", "SAND");
        weights.weights = {25000, 6000};
        s.pressButton(kGross);
        s.pressButton(kTare);
        break;
      case SaveKind::Edit:
        s.pressButton(kEdit);
        type("CREMARK1", "edited");
        weights.weights = {26000};
        s.pressButton(kGross);
        break;
      case SaveKind::Delete:
      case SaveKind::Recall:
      case SaveKind::EraseLine:
        messages.answers = {true};
        break;
    }
  }

  // The operation's own press (Save, or the button of a deletion or recall).
  void press(SaveKind kind) {
    switch (kind) {
      case SaveKind::Delete:
      case SaveKind::Recall: screen->pressButton(kDelete); break;
      case SaveKind::EraseLine: screen->pressButton(kEraseLine); break;
      default: screen->pressButton(kSave); break;
    }
  }

  // Every row of both tables, by record number: its mark and bytes (as
  // another station sees them once it has opened the tables).
  std::vector<std::string> rowsNow() {
    std::vector<std::string> rows;
    for (dbf::Area* a : {&wdata(), &detail()}) {
      const long n = a->recCount();
      for (long r = 1; r <= n; ++r) {
        a->goTo(r);
        std::string row = std::string(a->alias()) + (a->deleted() ? " *" : "  ");
        for (int f = 0; f < static_cast<int>(a->fields().size()); ++f) row += a->raw(f);
        rows.push_back(row);
      }
    }
    return rows;
  }
  std::vector<std::string> rowsOfFolder() {
    open();
    auto rows = rowsNow();
    screen.reset();
    rt.tables().closeAll();
    return rows;
  }

  // Runs the save in a forked station. k = 0 only counts the save's file
  // changes (given back); else the station is killed before its k-th change.
  // Gives the count, or -1 when the station was killed.
  long saveInChild(SaveKind kind, long k) {
    screen.reset();
    rt.tables().closeAll();  // the child must not share our open files
    const long got = wbtest::changesInChild(
        k, "the saving station", [&] { typeUpToSave(kind); },
        [&] {
          press(kind);
          return screen->step() == 0 && faults.faults.empty();
        });
    if (got != wbtest::kKilledInChild) {
      EXPECT_GE(got, 0) << "the save did not end in browsing without a fault";
    }
    return got;
  }

  // What another station finds: every ticket with its lines from 1 without a
  // gap, every reachable line under its ticket but the killed new ticket's
  // first line, no fault. Gives the ticket numbers found (the station's ids).
  // Until another station appends, the dead station's last row may still
  // lack its key (`tailMayLackKey`): no reader reaches it, and the next
  // append keys it.
  std::multiset<std::string> checkAsAnotherStation(const std::string& when, bool tailMayLackKey,
                                                   std::vector<std::string>* rows = nullptr) {
    SCOPED_TRACE(when);
    faults.faults.clear();
    open();
    if (rows) *rows = rowsNow();
    dbf::Area& w = wdata();
    dbf::Area& d = detail();
    std::multiset<std::string> ids;
    std::set<std::string> keys;
    for (w.goTop(); !w.eof(); w.skip(1)) {
      if (w.deleted()) {
        if (!ticketsMarked) { EXPECT_EQ(trimBlanks(ticketKeyOf(w)), "") << "only a repaired blank row is marked"; }
        continue;
      }
      const std::string key = ticketKeyOf(w);
      keys.insert(key);
      ids.insert(trimBlanks(field(w, "IDCODE")));
      int n = 0, unmarked = 0;
      for (d.seekBytes(key); !d.eof() && lineBelongsTo(field(d, "INDENT"), key); d.skip(1)) {
        EXPECT_EQ(lineNumberOf(field(d, "INDENT")), ++n) << "ticket " << key << ": lines out of order";
        unmarked += d.deleted() ? 0 : 1;
      }
      EXPECT_GE(unmarked, 1) << "ticket " << key << " (" << trimBlanks(field(w, "IDCODE")) << ") has no line";
    }
    long walked = 0;
    for (d.goTop(); !d.eof(); d.skip(1), ++walked) {
      const std::string indent = field(d, "INDENT");
      if (d.deleted() || indent.find_first_not_of(' ') == std::string::npos) continue;
      if (keys.count(indent.substr(0, kTicketKeyWidth))) continue;
      EXPECT_EQ(lineNumberOf(indent), 1) << "a line without its ticket: " << indent;
    }
    EXPECT_GE(walked, d.recCount() - (tailMayLackKey ? 1 : 0)) << "rows of Detail that its index does not reach";
    if (!tailMayLackKey) {
      long tickets = 0;
      for (w.goTop(); !w.eof(); w.skip(1)) ++tickets;
      EXPECT_EQ(tickets, w.recCount()) << "rows of WData that its index does not reach";
    }
    for (const auto& f : faults.faults)
      if (f.severity > 1) ADD_FAILURE() << "fault " << f.genCode << " " << f.description << " " << f.fileName;
    faults.faults.clear();
    return ids;
  }

  void sweep(SaveKind kind) {
    ticketsMarked = kind == SaveKind::Delete || kind == SaveKind::Recall;
    if (kind == SaveKind::Recall) {  // the ticket to recall is deleted first
      open();
      messages.answers = {true};
      screen->pressButton(kDelete);
      keepFolder();
    }
    const std::vector<std::string> rowsBefore = rowsOfFolder();
    restoreFolder();
    const long n = saveInChild(kind, 0);
    ASSERT_GT(n, 0) << nameOf(kind) << ": the save changed no file";
    const std::vector<std::string> rowsAfter = rowsOfFolder();
    ASSERT_NE(rowsAfter, rowsBefore) << nameOf(kind) << " changed no row";
    restoreFolder();
    std::vector<long> points;
    for (long k = 1; k <= n; ++k) points.push_back(k);
    const char* all = std::getenv("WB_SEAM_SWEEP");
    if (!(all && std::string(all) == "1") && points.size() > kSample) {
      std::shuffle(points.begin(), points.end(), rng);
      points.resize(kSample);
      std::sort(points.begin(), points.end());
    }
    long asBefore = 0, asAfter = 0;
    for (long k : points) {
      const std::string when = std::string(nameOf(kind)) + ", killed before change " + std::to_string(k);
      restoreFolder();
      EXPECT_EQ(saveInChild(kind, k), -1) << when << ": the station was not killed";
      std::vector<std::string> rows;
      const auto before = checkAsAnotherStation(when, true, &rows);
      if (allOrNothing(kind)) {
        asBefore += rows == rowsBefore;
        asAfter += rows == rowsAfter;
        EXPECT_TRUE(rows == rowsBefore || rows == rowsAfter) << when << ": the rows are neither as before nor as after";
      }
      if (ticketsMarked)
        EXPECT_LE(before.count("FIRST"), 1u) << when;  // deleted or recalled: shown or not
      else
        EXPECT_EQ(before.count("FIRST"), 1u) << when;
      EXPECT_LE(before.count("KILLED"), 1u) << when;
      // The living station saves a ticket after it, stored whole. A killed new
      // ticket that was whole but not yet keyed is keyed by that save and
      // shows from then on.
      addTicket("AFTER", 18000, 6000);
      auto after = checkAsAnotherStation(when + ", then a ticket saved after it", false);
      EXPECT_EQ(after.count("AFTER"), 1u) << when;
      EXPECT_LE(after.count("KILLED"), 1u) << when;
      after.erase("AFTER");
      if (!before.count("KILLED")) after.erase("KILLED");
      EXPECT_EQ(after, before) << when;
    }
    std::printf("%s: %ld file changes, killed at %zu of them", nameOf(kind), n, points.size());
    if (allOrNothing(kind)) std::printf(" (found as before %ld, as after %ld)", asBefore, asAfter);
    std::printf("\n");
  }

  static constexpr std::size_t kSample = 16;
  bool ticketsMarked = false;  // a ticket may be found deleted
  DialogFaults faults;
  std::mt19937 rng{[] {
    unsigned seed = static_cast<unsigned>(std::random_device{}());
    if (const char* s = std::getenv("WB_SWEEP_SEED")) seed = static_cast<unsigned>(std::strtoul(s, nullptr, 10));
    std::printf("SaveSweep seed %u (WB_SWEEP_SEED=%u replays it)\n", seed, seed);
    return seed;
  }()};
};

TEST_F(SaveSweep, ANewTicketKilledAtAnyChangeIsWholeOrInvisible) { sweep(SaveKind::NewTicket); }
TEST_F(SaveSweep, AFurtherLineKilledAtAnyChangeLeavesItsTicketWhole) { sweep(SaveKind::FurtherLine); }
TEST_F(SaveSweep, AnEditKilledAtAnyChangeLeavesItsTicketAsBeforeOrAsAfter) { sweep(SaveKind::Edit); }
TEST_F(SaveSweep, ADeletionKilledAtAnyChangeLeavesItsTicketAsBeforeOrAsAfter) { sweep(SaveKind::Delete); }
TEST_F(SaveSweep, ARecallKilledAtAnyChangeLeavesItsTicketAsBeforeOrAsAfter) { sweep(SaveKind::Recall); }
TEST_F(SaveSweep, AnErasedLineKilledAtAnyChangeLeavesItsTicketAsBeforeOrAsAfter) { sweep(SaveKind::EraseLine); }

}  // namespace
}  // namespace wbtest
