// Index rebuilding, backup, deletion by date range and restore on real
// installations in temp folders.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <cstdio>
#include <cstdlib>

#include "fixture.h"
#include "data/dbf/paths.h"
#include "shell/entry_registry.h"
#include "support/bounded_wait.h"
#include "support/command_output.h"

using namespace wbtest;
using wb::Date;
using wb::dateFromYmd;
using wb::maint::CopyMode;
using wb::maint::RangeForm;

namespace {

const std::vector<Ticket> kTickets{
    {"20240314", "08:00:00", "0000000001", 2, false, {}},
    {"20240315", "09:00:00", "0000000002", 3, false, {2}},
    {"20240315", "10:00:00", "0000000003", 1, true, {}},
    {"20240316", "11:00:00", "0000000004", 2, false, {}},
    {"20230101", "12:00:00", "0000000005", 1, true, {}},
};

// The header key is built from date, time and number, in the same order as the WData index
// expression dtos(date)+time+ticket, so it can be compared with the key texts that index walks
// give.
std::string key(const Ticket& t) { return wb::ticketKey(t.date, t.time, t.number); }
// Gives the Detail key of line n of ticket t. The tests compare it with row keys and seek it
// through the "indent" index.
std::string line(const Ticket& t, int n) { return *wb::lineKey(key(t), n); }

// The default set name is eight characters wide, padded with blanks, like the dialog's own field.
// The backup cleans it, so " day1   " and "day1    " both name the files DAY11.dbf (headers) and
// DAY12.dbf (lines).
RangeForm form(Date b, Date e, std::string name = "day1    ") {
  RangeForm f;
  f.begin = b;
  f.end = e;
  f.setName = std::move(name);
  return f;
}

// Walks a table through the given index and gives the keys in index order.
std::vector<std::string> keysInIndexOrder(wb::Runtime& rt, const std::string& folder, const std::string& table,
                                          const std::string& keyText) {
  // Stays empty when the table does not open. Several tests rely on that and assert a non-empty
  // walk to prove that an index is in place.
  std::vector<std::string> keys;
  auto& ws = rt.tables();
  // Closes every area first, so OPEN starts from nothing and builds or reads the index file itself
  // instead of reusing an area left open by an earlier step.
  ws.closeAll();
  if (!rt.access().OPEN(folder, table, keyText, false, table, table)) return keys;
  wb::dbf::KeyFn fn = rt.compileKey(keyText);
  // fn() evaluates the key expression on the current record, so each step of the walk yields the
  // key text the index is ordered by.
  for (ws.current().goTop(); !ws.current().eof(); ws.current().skip(1)) keys.push_back(fn().text);
  // Closes again, so that byte reads, row reads and the next maintenance call never meet a handle
  // this walk left open.
  ws.closeAll();
  return keys;
}

}  // namespace

// ---------------------------------------------------------------- index rebuilding

class IndexRebuildTest : public MaintFixture {
 protected:
  // Each test starts from the five tickets above, written into a fresh installation by the
  // fixture.
  IndexRebuildTest() { addTickets(kTickets); }
};

TEST_F(IndexRebuildTest, PacksMarkedRowsAndRebuildsEveryIndexInOrder) {
  // FGINDEX handles eight tables in a fixed order: the two weighing tables from the program
  // folder, then six code tables. Each one shows a status line and gives one tone.
  maint().FGINDEX();
  EXPECT_EQ(dialogs.statuses,
            (std::vector<std::string>{"File: WData", "File: Detail", "File: Cartype", "File: COMPANY", "File: PRODUCT",
                                      "File: Subcon", "File: Userlist", "File: REPLIST"}));
  // Eight tones, one per table. The first is checked for its 800 Hz pitch and one tick.
  ASSERT_EQ(beeper.tones.size(), 8u);
  EXPECT_EQ(beeper.tones[0].hz, 800);
  EXPECT_DOUBLE_EQ(beeper.tones[0].ticks, 1);
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_TRUE(faults.faults.empty());

  // Marked tickets and lines are gone for good; the others are all there.
  auto headers = rows(program + "WData.dbf");
  // The marked tickets 3 and 5 are removed, which leaves 3 of 5 headers.
  ASSERT_EQ(headers.size(), 3u);
  for (const auto& r : headers) EXPECT_FALSE(r.marked);
  auto lines = rows(program + "Detail.dbf");
  EXPECT_EQ(lines.size(), 6u);  // 2 + (3 - 1) + 2
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const Row& r) { return r.key == line(kTickets[1], 2); }), 0);
  auto codes = rows(tables + "Cartype.dbf");
  // After the pack, Cartype holds two rows. The restore tests below see three code rows in an
  // unpacked backup.
  EXPECT_EQ(codes.size(), 2u);

  // Every index file is there and walks its table in key order.
  auto wkeys = keysInIndexOrder(rt, program, "WData", "dtos(date)+time+ticket");
  // The WData walk gives tickets 1, 2 and 4 in key order, so the rebuilt index covers exactly the
  // packed rows.
  EXPECT_EQ(wkeys, (std::vector<std::string>{key(kTickets[0]), key(kTickets[1]), key(kTickets[3])}));
  auto ckeys = keysInIndexOrder(rt, tables, "Userlist", "CODE");
  // Key texts keep the field's padding: CODE is six wide in Userlist and ten wide in Company and
  // Cartype.
  EXPECT_EQ(ckeys, (std::vector<std::string>{"C2    ", "C3    "}));
  // New index files are named after their tables, with a lower-case extension.
  for (const char* ntx : {"WData", "Detail"}) EXPECT_TRUE(std::filesystem::exists(program + ntx + ".ntx")) << ntx;
  for (const char* ntx : {"Cartype", "COMPANY", "PRODUCT", "Subcon", "Userlist", "REPLIST"})
    EXPECT_TRUE(std::filesystem::exists(wb::resolvePath(tables + ntx + ".NTX"))) << ntx;
  // The check-box and status variables live only while the dialog is open.
  EXPECT_FALSE(rt.vars().exists("LTRUS1"));
  EXPECT_FALSE(rt.vars().exists("CSAY"));
  // The dialog and its status line are objects of their kind while it is open.
  EXPECT_EQ(dialogs.indexObjects, (std::vector<std::string>{"TDIALOG", "TSAY"}));
  EXPECT_FALSE(rt.vars().exists("ODLG"));
  EXPECT_FALSE(rt.vars().exists("OSAY"));
}

// Checks that a rebuild writes its new files under the names and modes the old ones had. Other
// stations may only reach the table through the group bits and the exact spelling.
TEST_F(IndexRebuildTest, RebuiltFilesKeepTheirNamesAndTheRightsOfTheOtherStations) {
  // A folder shared as 0664 with the stations' group, whose company files are
  // spelled otherwise than the rebuild spells them.
  namespace fs = std::filesystem;
  // The mixed-case name differs from the "COMPANY" spelling the rebuild uses, so a rebuild that
  // created its own spelling would leave two company tables.
  fs::rename(tables + "COMPANY.dbf", tables + "Company.dbf");
  // Opening once creates Company.ntx, so the index also has a mode and a group to keep.
  ASSERT_TRUE(rt.access().OPEN(tables, "Company", "CODE", false, "Company", "Company"));
  rt.tables().closeAll();
  // Root may give any group, so 100 is used, which differs from the group a new file would get
  // anyway. Any other user can only chown to its own groups, so its effective group is used.
  const gid_t group = ::geteuid() == 0 ? 100 : ::getegid();
  for (const std::string& f : {tables + "Company.dbf", tables + "Company.ntx", program + "WData.dbf"})
    ASSERT_EQ(::chown(f.c_str(), static_cast<uid_t>(-1), group), 0) << f;
  ASSERT_EQ(::chmod((tables + "Company.dbf").c_str(), 0664), 0);
  // The index gets 0660 while the table gets 0664, so a rebuild that copied one file's mode onto
  // the other would fail one of the checks below.
  ASSERT_EQ(::chmod((tables + "Company.ntx").c_str(), 0660), 0);
  ASSERT_EQ(::chmod((program + "WData.dbf").c_str(), 0664), 0);
  maint().FGINDEX();
  EXPECT_TRUE(faults.faults.empty());
  std::set<std::string> company;
  for (const auto& e : fs::directory_iterator(tables)) {
    const std::string n = e.path().filename().string();
    // Catches every spelling of company.* by comparing the first eight characters without regard
    // to case. Exactly two names must remain, so no second spelling and no leftover file with that
    // prefix may exist.
    if (wb::equalsIgnoringAsciiCase(n.substr(0, 8), "company.")) company.insert(n);
  }
  EXPECT_EQ(company, (std::set<std::string>{"Company.dbf", "Company.ntx"}));
  auto rights = [](const std::string& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits, so the value compares directly with 0664.
    return std::pair<unsigned, gid_t>(st.st_mode & 07777, st.st_gid);
  };
  EXPECT_EQ(rights(tables + "Company.dbf"), std::make_pair(0664u, group));
  EXPECT_EQ(rights(tables + "Company.ntx"), std::make_pair(0660u, group));
  EXPECT_EQ(rights(program + "WData.dbf"), std::make_pair(0664u, group));
  // The new index of a table that had none takes the table's rights.
  EXPECT_EQ(rights(program + "WData.ntx"), std::make_pair(0664u, group));
  // The renamed table still opens through its kept index, and the index walks the packed rows.
  EXPECT_EQ(keysInIndexOrder(rt, tables, "Company", "CODE"), (std::vector<std::string>{"C2        ", "C3        "}));
}

TEST_F(IndexRebuildTest, AnIndependentReaderSeesThePackedTable) {
  // Skips rather than fails when python3 or the dbfread module is not there, since that reader is
  // the only independent check of the file format.
  if (std::system("/usr/bin/python3 -c 'import dbfread' 2>/dev/null") != 0)
    GTEST_SKIP() << "python3-dbfread is not installed";
  maint().FGINDEX();
  // The script prints the live record count, the deleted record count and the ticket numbers. A
  // deleted count of 0 shows the pack removed the marked rows from the file rather than leaving
  // them marked.
  const std::string cmd = "/usr/bin/python3 -c \"import sys, dbfread\n"
                          "t = dbfread.DBF(sys.argv[1], encoding='utf-8', load=True)\n"
                          "print(len(t.records), len(t.deleted), ','.join(r['TICKET'] for r in t.records))\" " +
                          program + "WData.dbf";
  EXPECT_EQ(commandOutput(cmd), "3 0 0000000001,0000000002,0000000004\n");
}

TEST_F(IndexRebuildTest, UntickedGroupsAreLeftAloneWithoutATone) {
  // Unticking groups 1 and 3 drops WData, Detail and COMPANY from the run, as the status list
  // shows.
  dialogs.untick = {1, 3};
  maint().FGINDEX();
  EXPECT_EQ(dialogs.statuses, (std::vector<std::string>{"File: Cartype", "File: PRODUCT", "File: Subcon",
                                                        "File: Userlist", "File: REPLIST"}));
  EXPECT_EQ(beeper.tones.size(), 5u);
  // The skipped tables keep all their rows, marked ones included: 5 headers, 9 lines and 3 company
  // rows.
  EXPECT_EQ(rows(program + "WData.dbf").size(), 5u);
  EXPECT_EQ(rows(program + "Detail.dbf").size(), 9u);
  EXPECT_EQ(rows(tables + "COMPANY.dbf").size(), 3u);
  EXPECT_EQ(rows(tables + "PRODUCT.dbf").size(), 2u);
}

TEST_F(IndexRebuildTest, MissingTableIsReportedAndNothingIsCreated) {
  // Subcon is removed from disk before the run, so the rebuild must report it and must not
  // recreate it.
  std::filesystem::remove(tables + "Subcon.dbf");
  maint().FGINDEX();
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].kind, "alert");
  EXPECT_EQ(messages.shown[0].text, "Subcon : File Not Found");
  EXPECT_EQ(messages.shown[0].title, "Maintenance");
  // The missing table still counts toward the eight tones, and the remaining tables are processed.
  EXPECT_EQ(beeper.tones.size(), 8u);
  // Compares stems without regard to case, so neither a new table nor an index under any spelling
  // may appear.
  for (const auto& e : std::filesystem::directory_iterator(tables))
    EXPECT_NE(wb::equalsIgnoringAsciiCase(e.path().stem().string(), "subcon"), true) << e.path();
}

TEST_F(IndexRebuildTest, CancelTouchesNothing) {
  // Cancelling the index dialog must leave no tone, no changed byte and no new index.
  dialogs.indexOk = false;
  const std::string before = readBytes(program + "WData.dbf");
  maint().FGINDEX();
  EXPECT_TRUE(beeper.tones.empty());
  EXPECT_EQ(readBytes(program + "WData.dbf"), before);
  EXPECT_FALSE(std::filesystem::exists(wb::resolvePath(program + "WData.NTX")));
}

TEST_F(IndexRebuildTest, ATableHeldByAnotherStationIsReportedAndUnchanged) {
  // Holder runs the holder program, which keeps WData open shared from a second process until it
  // is released.
  Holder other(program + "WData.dbf");
  ASSERT_TRUE(other.ready());
  const std::string before = readBytes(program + "WData.dbf");
  // runWithin bounds the call. A rebuild that waited forever for the held table would fail the
  // test instead of hanging it.
  runWithin([&] { maint().FGINDEX(); }, "the index rebuild to give up on WData, which another station holds");
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, "WData : File Open Error");
  EXPECT_EQ(messages.shown[0].title, "Maintenance");
  EXPECT_EQ(readBytes(program + "WData.dbf"), before);
  EXPECT_FALSE(std::filesystem::exists(wb::resolvePath(program + "WData.NTX")));
  EXPECT_EQ(beeper.tones.size(), 8u);
  // Detail, which comes after WData, is still packed to 6 rows, so the failure on one table does
  // not stop the run.
  EXPECT_EQ(rows(program + "Detail.dbf").size(), 6u);  // the next table was still processed
}

// ---------------------------------------------------------------- backup

class BackupTest : public MaintFixture {
 protected:
  BackupTest() { addTickets(kTickets); }
};

TEST_F(BackupTest, TodaysTicketsAndLinesWithoutMarkedRows) {
  dialogs.typed = form(dateFromYmd(2024, 3, 15), dateFromYmd(2024, 3, 15), " day1   ");
  maint().FGBACKUP(1);
  // The dialog opens on today's date and an empty set name.
  EXPECT_EQ(dialogs.shownWith.begin, dateFromYmd(2024, 3, 15));
  // The dialog opens with the fixture's today (15 March) and an eight-blank set name.
  EXPECT_EQ(dialogs.shownWith.setName, std::string(8, ' '));
  EXPECT_EQ(rows(backup + "DAY11.dbf"), (std::vector<Row>{{key(kTickets[1]), false}}));
  EXPECT_EQ(rows(backup + "DAY12.dbf"),
            (std::vector<Row>{{line(kTickets[1], 1), false}, {line(kTickets[1], 3), false}}));
  EXPECT_EQ(messageTexts(), (std::vector<std::string>{backup + "DAY11.dbf : Process Completed!",
                                                      backup + "DAY12.dbf : Process Completed!"}));
  EXPECT_EQ(messages.shown[0].title, "BackUp Section");
  EXPECT_EQ(wait.shown, (std::vector<std::pair<std::string, std::string>>{{"Weight BackUp", "Weighing Data"},
                                                                          {"Weight BackUp", "Weighing Detail"}}));
  // The backup has the whole structure of the live tables.
  rt.tables().select(0);
  // The backup is opened directly to compare its field count with the live WData structure.
  ASSERT_TRUE(rt.tables().open(backup + "DAY11.dbf"));
  EXPECT_EQ(rt.tables().current().fields().size(), wb::wdataFields().size());
  rt.tables().closeAll();
}

TEST_F(BackupTest, BeginAfterEndGivesEmptyFilesAndSuccess) {
  // With begin after end no row matches. Both files are still created empty and both steps report
  // success.
  dialogs.typed = form(dateFromYmd(2024, 3, 16), dateFromYmd(2024, 3, 14));
  maint().FGBACKUP(1);
  EXPECT_TRUE(std::filesystem::exists(backup + "DAY11.dbf"));
  EXPECT_TRUE(rows(backup + "DAY11.dbf").empty());
  EXPECT_TRUE(rows(backup + "DAY12.dbf").empty());
  EXPECT_EQ(messages.shown.size(), 2u);
}

TEST_F(BackupTest, NoToOverwriteKeepsTheFileAndTheLineStepStillAsks) {
  dialogs.typed = form(dateFromYmd(2024, 3, 14), dateFromYmd(2024, 3, 14));
  maint().FGBACKUP(1);
  const std::string headers = readBytes(backup + "DAY11.dbf");
  messages.shown.clear();
  dialogs.typed = form(dateFromYmd(2024, 3, 14), dateFromYmd(2024, 3, 16));
  // The first answer declines the header file and the second accepts the line file.
  messages.answers = {false, true};
  maint().FGBACKUP(1);
  // Two overwrite questions and one completion message, with no completion for the declined file.
  ASSERT_EQ(messages.shown.size(), 3u);
  EXPECT_EQ(messages.shown[0].kind, "yesno");
  EXPECT_EQ(messages.shown[0].text, "OVERWRITE FILE : " + backup + "DAY11.dbf ?");
  EXPECT_EQ(messages.shown[1].text, "OVERWRITE FILE : " + backup + "DAY12.dbf ?");
  EXPECT_EQ(messages.shown[2].text, backup + "DAY12.dbf : Process Completed!");
  EXPECT_EQ(readBytes(backup + "DAY11.dbf"), headers);
  // The overwritten line file holds the six unmarked lines of tickets 1, 2 and 4. Ticket 5 is
  // dated 2023 and falls outside the range.
  EXPECT_EQ(rows(backup + "DAY12.dbf").size(), 6u);
}

TEST_F(BackupTest, CancelCopiesNothing) {
  // A cancelled range dialog must leave the backup folder empty and show no message.
  dialogs.rangeOk = false;
  maint().FGBACKUP(1);
  EXPECT_TRUE(std::filesystem::is_empty(backup));
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(BackupTest, MissingSourceIsReportedAndTheOtherStepRuns) {
  std::filesystem::remove(program + "WData.dbf");
  dialogs.typed = form(dateFromYmd(2024, 3, 14), dateFromYmd(2024, 3, 16));
  maint().FGBACKUP(1);
  // The missing source is reported under its lower-case path, and the line step still completes.
  EXPECT_EQ(messageTexts(), (std::vector<std::string>{program + "wdata.dbf : File Not Found",
                                                      backup + "DAY12.dbf : Process Completed!"}));
}

TEST_F(BackupTest, MissingBackupFolderNeverReportsSuccess) {
  // With no backup folder, the copy cannot be written. The test only requires that no success is
  // claimed and that a fault was recorded.
  std::filesystem::remove_all(backup);
  dialogs.typed = form(dateFromYmd(2024, 3, 14), dateFromYmd(2024, 3, 16));
  maint().FGBACKUP(1);
  for (const auto& m : messages.shown) EXPECT_EQ(m.text.find("Process Completed!"), std::string::npos) << m.text;
  EXPECT_FALSE(faults.faults.empty());  // the error handler was told why
}

TEST_F(BackupTest, TableBackupCopiesTheSixFilesAndAsksForEachExistingOne) {
  maint().FGBACKUP(2);
  const std::vector<std::pair<std::string, std::string>> files{
      {"Cartype.dbf", "cartype.dbf"}, {"COMPANY.dbf", "company.dbf"},   {"PRODUCT.dbf", "product.dbf"},
      {"Subcon.dbf", "subcon.dbf"},   {"Userlist.dbf", "Userlist.dbf"}, {"RepList.dbf", "replist.dbf"}};
  // Each code table is copied byte for byte, under the copy name listed beside it; those names
  // differ in case from the live ones.
  for (const auto& [live, copy] : files) EXPECT_EQ(readBytes(backup + copy), readBytes(tables + live)) << copy;
  EXPECT_EQ(messages.shown.size(), 6u);
  EXPECT_EQ(wait.shown.front(), (std::pair<std::string, std::string>{"Table BackUp", "Cartype Code"}));
  messages.shown.clear();
  // The fixture's answer queue is empty here, so every overwrite question is answered No.
  maint().FGBACKUP(2);  // every answer No
  EXPECT_EQ(messages.shown.size(), 6u);
  for (const auto& m : messages.shown) EXPECT_EQ(m.kind, "yesno");
}

TEST(SetNameTest, EntryRuleAndCleaning) {
  struct Case {
    const char* typed;
    bool ok;
    const char* clean;
  };
  // Cleaning trims and upper-cases. It is independent of the check: "a/b" is refused yet still
  // cleans to "A/B", and a blank name cleans to "" and is refused.
  for (const Case& c : {Case{"day1", true, "DAY1"}, Case{"  x  ", true, "X"}, Case{"ABCDEFGH", true, "ABCDEFGH"},
                        Case{"        ", false, ""}, Case{"A.B", false, "A.B"}, Case{"..", false, ".."},
                        Case{"a/b", false, "A/B"}, Case{"a\\b", false, "A\\B"}, Case{"a\x01", false, "A\x01"}}) {
    EXPECT_EQ(RangeForm::setNameOk(c.typed), c.ok) << c.typed;
    EXPECT_EQ(RangeForm::cleanSetName(c.typed), c.clean) << c.typed;
  }
}

TEST_F(BackupTest, AnUnsafeSetNameWritesNothing) {
  // The "../x" set name is refused before any file is written, so no copy lands one folder up.
  dialogs.typed = form(dateFromYmd(2024, 3, 14), dateFromYmd(2024, 3, 16), "../x");
  maint().FGBACKUP(1);
  EXPECT_TRUE(std::filesystem::is_empty(backup));
  EXPECT_FALSE(std::filesystem::exists(dir.str() + "/x1.dbf"));
}

// ---------------------------------------------------------------- deleting

class DeleteTest : public MaintFixture {
 protected:
  DeleteTest() {
    addTickets(kTickets);
    // Two Yes answers, one for the first confirmation and one for the question after the range
    // dialog. The range is the single day of 15 March.
    messages.answers = {true, true};
    dialogs.typed = form(dateFromYmd(2024, 3, 15), dateFromYmd(2024, 3, 15));
  }
};

TEST_F(DeleteTest, RemovesTheRangeAndEveryMarkedRow) {
  // Index files from an earlier OPEN are erased with the deletion.
  ASSERT_FALSE(keysInIndexOrder(rt, program, "WData", "dtos(date)+time+ticket").empty());
  maint().FGDELETE(1);
  // Tickets 2 and 3 (15 March) and the marked ticket 5 are gone, along with all their lines.
  EXPECT_EQ(rows(program + "WData.dbf"),
            (std::vector<Row>{{key(kTickets[0]), false}, {key(kTickets[3]), false}}));
  EXPECT_EQ(rows(program + "Detail.dbf"), (std::vector<Row>{{line(kTickets[0], 1), false},
                                                            {line(kTickets[0], 2), false},
                                                            {line(kTickets[3], 1), false},
                                                            {line(kTickets[3], 2), false}}));
  // The old index is erased rather than updated, and the next OPEN rebuilds it.
  EXPECT_FALSE(std::filesystem::exists(wb::resolvePath(program + "WData.NTX")));
  EXPECT_EQ(messages.shown[0].text, "Confirm To Process!");
  EXPECT_EQ(messages.shown[0].title, "Delete Section");
  EXPECT_EQ(messages.shown[1].title, "Delete Weight Data");
  EXPECT_EQ(messages.shown[2].text, program + "wdata : Process Completed!");
  EXPECT_EQ(messages.shown[3].text, program + "detail : Process Completed!");
  EXPECT_EQ(wait.shown.front(), (std::pair<std::string, std::string>{"Weighing Data", "Delete Weight Data"}));
  // The next OPEN builds the index anew.
  EXPECT_EQ(keysInIndexOrder(rt, program, "WData", "dtos(date)+time+ticket"),
            (std::vector<std::string>{key(kTickets[0]), key(kTickets[3])}));
}

TEST_F(DeleteTest, AnEmptyRangeStillPacksMarkedRows) {
  // An empty range removes no dated row, but the marked tickets 3 and 5 and the marked line are
  // still packed away.
  dialogs.typed = form(dateFromYmd(2024, 3, 16), dateFromYmd(2024, 3, 14));
  maint().FGDELETE(1);
  EXPECT_EQ(rows(program + "WData.dbf").size(), 3u);
  EXPECT_EQ(rows(program + "Detail.dbf").size(), 6u);
  EXPECT_EQ(messages.shown.size(), 4u);
}

TEST_F(DeleteTest, EitherNoOrCancelChangesNothing) {
  const std::string before = readBytes(program + "WData.dbf");
  // Step 0 answers No at the first question. Step 1 says Yes and then cancels the dialog. Step 2
  // says Yes, confirms the dialog and answers No at the second question.
  for (int step = 0; step < 3; ++step) {
    messages.shown.clear();
    messages.answers = step == 0 ? std::deque<bool>{false} : std::deque<bool>{true, false};
    dialogs.rangeOk = step != 1;
    maint().FGDELETE(1);
    EXPECT_EQ(readBytes(program + "WData.dbf"), before) << step;
  }
  // Only steps 1 and 2 reached the dialog.
  EXPECT_EQ(dialogs.opened.size(), 2u);  // the first No comes before the dialog
}

TEST_F(DeleteTest, ATableHeldByAnotherStationKeepsItsRowsAndTheOtherIsDone) {
  Holder other(program + "Detail.dbf");
  ASSERT_TRUE(other.ready());
  const std::string before = readBytes(program + "Detail.dbf");
  runWithin([&] { maint().FGDELETE(1); }, "the deletion to give up on Detail, which another station holds");
  EXPECT_EQ(readBytes(program + "Detail.dbf"), before);
  // WData is still processed down to tickets 1 and 4, while the held Detail keeps every byte.
  EXPECT_EQ(rows(program + "WData.dbf").size(), 2u);
  EXPECT_EQ(messages.shown.back().text, program + "detail : File Open Error");
  EXPECT_EQ(messages.shown.back().title, "Delete Weight Data");
}

// ---------------------------------------------------------------- restore

class RestoreTest : public MaintFixture {
 protected:
  RestoreTest() { addTickets(kTickets); }
  void backupAll(const std::string& name) {
    // The range 2000–2099 covers every ticket. Only the unmarked tickets 1, 2 and 4 go into the
    // set.
    dialogs.typed = form(dateFromYmd(2000, 1, 1), dateFromYmd(2099, 12, 31), name);
    maint().FGBACKUP(1);
  }
  void deleteAll() {
    messages.answers = {true, true};
    dialogs.typed = form(dateFromYmd(2000, 1, 1), dateFromYmd(2099, 12, 31));
    maint().FGDELETE(1);
  }
  void restore(const std::string& name) {
    messages.shown.clear();
    // Restore dialogs take only a set name, so the dates stay default.
    dialogs.typed = form({}, {}, name);
    maint().FGRESTORE(1);
  }
  // Marks row `rec` of `table` deleted, as another station's delete would,
  // and closes the tables.
  void markDeleted(const std::string& table, long rec) {
    auto& ws = rt.tables();
    ws.select(0);
    // Opens the table alone in area 0, marks the record, commits it and closes everything, so the
    // later steps see the mark on disk.
    ASSERT_TRUE(ws.open(table, "", true));
    ws.current().goTo(rec);
    EXPECT_TRUE(ws.current().setDeleted(true) && ws.current().commit());
    ws.closeAll();
  }
};

TEST_F(RestoreTest, BringsBackADeletedRangeWithoutDuplicates) {
  backupAll("all");
  const auto headers = rowSet(backup + "ALL1.dbf");
  const auto lines = rowSet(backup + "ALL2.dbf");
  ASSERT_EQ(headers.size(), 3u);
  deleteAll();
  // The wide deletion empties WData, so everything the restore writes comes from the backup.
  ASSERT_TRUE(rows(program + "WData.dbf").empty());
  restore("all");
  EXPECT_EQ(rowSet(program + "WData.dbf"), headers);
  EXPECT_EQ(rowSet(program + "Detail.dbf"), lines);
  EXPECT_EQ(messageTexts(), (std::vector<std::string>{"Process Completed!", "Process Completed!"}));
  EXPECT_EQ(messages.shown[0].title, "Weight Restore");
  // A second restore finds everything present and changes nothing.
  const std::string before = readBytes(program + "WData.dbf");
  // Restoring the same set again must add no duplicate and still report both steps completed.
  restore("all");
  EXPECT_EQ(rowSet(program + "WData.dbf"), headers);
  EXPECT_EQ(rowSet(program + "Detail.dbf"), lines);
  EXPECT_EQ(messageTexts(), (std::vector<std::string>{"Process Completed!", "Process Completed!"}));
  // Restored rows are found under their keys through the index.
  EXPECT_EQ(keysInIndexOrder(rt, program, "WData", "dtos(date)+time+ticket"),
            (std::vector<std::string>{key(kTickets[0]), key(kTickets[1]), key(kTickets[3])}));
  // Field values come back by name.
  rt.tables().closeAll();
  ASSERT_TRUE(rt.access().OPEN(program, "Detail", "indent", false, "Detail", "Detail"));
  ASSERT_TRUE(rt.tables().current().seekBytes(line(kTickets[1], 3)));
  EXPECT_EQ(rt.tables().current().getChar(rt.tables().current().fieldIndex("PRODUCT")).substr(0, 2), "P3");
  EXPECT_DOUBLE_EQ(rt.tables().current().getNum(rt.tables().current().fieldIndex("GROSS")), 1000);
  rt.tables().closeAll();
}

TEST_F(RestoreTest, RecallsMarkedRowsAndKeepsLiveValues) {
  backupAll("all");
  // Mark ticket 1 with its lines on the live side and change ticket 4's id.
  auto& ws = rt.tables();
  ws.select(0);
  ASSERT_TRUE(ws.open(program + "WData", "", true));
  ws.current().goTo(1);
  ws.current().setDeleted(true);
  ws.current().goTo(4);
  // Record 4 is ticket 4. Its live IDCODE differs from the backed-up one, so the test can show
  // which value wins.
  ws.current().putChar(ws.current().fieldIndex("IDCODE"), "CHANGED");
  ws.current().commit();
  ws.close();
  ASSERT_TRUE(ws.open(program + "Detail", "", true));
  ws.current().goTo(1);
  ws.current().setDeleted(true);
  ws.current().commit();
  ws.closeAll();
  restore("all");
  auto live = rows(program + "WData.dbf");
  // Nothing was packed, so all five live rows remain.
  ASSERT_EQ(live.size(), 5u);
  EXPECT_FALSE(live[0].marked);  // recalled
  // Ticket 3 was marked before the backup and is not in the set, so its live mark stays.
  EXPECT_TRUE(live[2].marked);   // not in the backup: stays marked
  EXPECT_FALSE(rows(program + "Detail.dbf")[0].marked);
  ws.select(0);
  ASSERT_TRUE(ws.open(program + "WData"));
  ws.current().goTo(4);
  // The live value is kept. A restore recalls existing rows but does not overwrite their fields.
  EXPECT_EQ(ws.current().getChar(ws.current().fieldIndex("IDCODE")).substr(0, 7), "CHANGED");
  ws.closeAll();
}

TEST_F(RestoreTest, WaitsForARecordLockOfAnotherStation) {
  backupAll("all");
  markDeleted(program + "WData", 1);
  ASSERT_FALSE(keysInIndexOrder(rt, program, "WData", "dtos(date)+time+ticket").empty());  // index in place
  // The holder also locks record 1 and keeps the lock until it is released.
  Holder other(program + "WData.dbf", 1);
  ASSERT_TRUE(other.ready());
  // Each try that found the record locked by the other station shows: a
  // wait without end pauses between tries, a bounded one looks at the clock
  // (real seconds here: the lock goes long before the wait runs out).
  std::atomic<long> pauses{0}, looks{0};
  // Each pause counts one refused try of a wait without end. The 1 ms sleep keeps the retry loop
  // from spinning.
  rt.access().setPause([&pauses] {
    ++pauses;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  // Returns real steady-clock seconds. The bounded wait sees real time pass, so a retry loop of
  // thousands of looks shows waiting.
  rt.access().setClock([&looks] {
    ++looks;
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  });
  std::atomic<bool> done{false};
  // The restore runs on its own thread so the test can watch it wait and then release the lock.
  std::thread merge([&] {
    restore("all");
    done = true;
  });
  // The merge is seen waiting: refused again and again (a few tables' opens
  // look at the clock a handful of times; only a lock's retry loop looks
  // thousands of times) and not finished. One that did not wait would finish
  // without a refused try.
  auto waiting = [&] { return pauses >= 3 || looks >= 10000; };
  // The 30-second limit only ends a test whose merge neither waits nor finishes.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!waiting() && !done && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(waiting()) << "the merge never waited for the record the other station holds";
  // Waiting alone is not enough: the merge must not have finished while the record was held.
  EXPECT_FALSE(done.load());
  EXPECT_TRUE(other.release());
  // Once the lock is released, the merge must finish within the bound and recall record 1.
  joinWithin(merge, "the restore to finish once the other station let go of its lock");
  EXPECT_FALSE(rows(program + "WData.dbf")[0].marked);
  EXPECT_EQ(messageTexts(), (std::vector<std::string>{"Process Completed!", "Process Completed!"}));
}

TEST_F(RestoreTest, ALockHeldLongerThanTheWaitStopsTheRestoreWithOneMessageAndARunAgainFinishesIt) {
  backupAll("all");
  markDeleted(program + "WData", 1);
  ASSERT_FALSE(keysInIndexOrder(rt, program, "WData", "dtos(date)+time+ticket").empty());
  {
    Holder other(program + "WData.dbf", 1);
    ASSERT_TRUE(other.ready());
    // Every look at the clock sees a second pass.
    runWithin([&] { restore("all"); }, "the restore to give up on the record lock another station holds");
    // The lock outlasted the wait: one message names the set file and its state, and nothing is
    // completed.
    EXPECT_EQ(messageTexts(), (std::vector<std::string>{"ALL1.DBF : Record In Use"}));
    EXPECT_TRUE(rows(program + "WData.dbf")[0].marked);
    // The stop is reported as a message, not recorded as a fault.
    EXPECT_TRUE(faults.faults.empty());
  }
  restore("all");
  EXPECT_FALSE(rows(program + "WData.dbf")[0].marked);
  EXPECT_EQ(messageTexts(), (std::vector<std::string>{"Process Completed!", "Process Completed!"}));
}

TEST_F(RestoreTest, AMarkedBackupRowIsNeverRestored) {
  backupAll("all");
  deleteAll();
  // Marks ticket 1's row inside the backup file itself.
  markDeleted(backup + "ALL1", 1);
  restore("all");
  // Only tickets 2 and 4 come back. The marked backup row is skipped.
  EXPECT_EQ(rows(program + "WData.dbf").size(), 2u);
}

TEST_F(RestoreTest, AMissingSetGivesTwoNotFoundMessages) {
  restore("none");
  // The missing set is reported for each step under its upper-case file name.
  EXPECT_EQ(messageTexts(),
            (std::vector<std::string>{"NONE1.DBF : File Not Found", "NONE2.DBF : File Not Found"}));
  EXPECT_EQ(messages.shown[0].title, "Weight Restore");
}

TEST_F(RestoreTest, CodeTablesComeBackWithAMatchingIndex) {
  maint().FGBACKUP(2);
  const std::string saved = readBytes(backup + "cartype.dbf");
  // Change the live table after the backup, with its index open.
  ASSERT_TRUE(rt.access().OPEN(tables, "Cartype", "CODE", false, "Cartype", "Cartype"));
  // Appends a record and writes "NEW" to its first field while the index is open, so the live
  // index holds a key the backup lacks.
  ASSERT_TRUE(rt.access().ADD_REC(0));
  rt.tables().current().putChar(0, "NEW");
  rt.tables().commitAll();
  rt.tables().closeAll();
  messages.shown.clear();
  // Six Yes answers, one for each code-table overwrite question.
  messages.answers = {true, true, true, true, true, true};
  maint().FGRESTORE(2);
  EXPECT_EQ(readBytes(tables + "Cartype.dbf"), saved);
  EXPECT_EQ(messages.shown[0].text, "OVERWRITE FILE : " + tables + "cartype.dbf ?");
  EXPECT_EQ(messages.shown[1].text, tables + "cartype.dbf : Process Completed!");
  // The last table of the sequence is the report codes.
  EXPECT_EQ(wait.shown.back(), (std::pair<std::string, std::string>{"Table Restore", "Report Code"}));
  // The index matches the restored rows: "NEW" is gone from it.
  EXPECT_EQ(keysInIndexOrder(rt, tables, "Cartype", "CODE"),
            (std::vector<std::string>{"C1        ", "C2        ", "C3        "}));
}

TEST_F(RestoreTest, ACodeTableInUseIsNotOverwrittenNorReportedAsRestored) {
  maint().FGBACKUP(2);
  // Another station holds Cartype open. The restore must leave it unchanged and must not report it
  // as restored.
  Holder other(tables + "Cartype.dbf");
  ASSERT_TRUE(other.ready());
  const std::string before = readBytes(tables + "Cartype.dbf");
  messages.shown.clear();
  // A single Yes for Cartype's overwrite question, so the failure comes from the open, not from a
  // refusal.
  messages.answers = {true};
  runWithin([&] { maint().FGRESTORE(2); }, "the code-table restore to give up on Cartype, which another station holds");
  EXPECT_EQ(readBytes(tables + "Cartype.dbf"), before);
  EXPECT_EQ(messages.shown[1].text, tables + "cartype.dbf : File Open Error");
}

// ---------------------------------------------------------------- menu entries

TEST_F(BackupTest, MenuEntriesAreRegisteredWithTheirArguments) {
  wb::EntryRegistry registry;
  // Registers the four entries with the fixture's real collaborators, so calls through the
  // registry run the same code as maint().
  wb::maint::registerMaintenanceEntries(registry, rt, beeper, wait, dialogs, clock);
  for (const char* name : {"FGINDEX", "FGBACKUP", "FGDELETE", "FGRESTORE"}) EXPECT_TRUE(registry.has(name)) << name;
  // Arguments arrive as numbers, so 2.0 selects the table backup.
  EXPECT_TRUE(registry.call("FGBACKUP", {2.0}));
  EXPECT_TRUE(dialogs.opened.empty());  // the table backup has no dialog
  // The backup folder starts empty, so no overwrite question appears and the six messages are the
  // six completions.
  EXPECT_EQ(messages.shown.size(), 6u);
  EXPECT_TRUE(registry.call("FGRESTORE", {1.0}));
  // The weighing restore opens its set-name dialog, which the registry run records as "restore".
  EXPECT_EQ(dialogs.opened, (std::vector<std::string>{"restore"}));
}
