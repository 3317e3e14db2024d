/*
 * Tests that the menu tree from BUILDMENU and toolBarButtons match a table of guarded entries, and
 * that EntryRunner enforces it. The runner compares the CTRUSTEE digit at an entry's position with
 * the entry's level before it calls a registered function or a built-in action. Entries are
 * flattened into Leaf records and looked up in guardedTable, while position 0 marks the unguarded
 * built-ins. Calls are observed through recorders from shelltest::registerRecorders and compared
 * as text from describeCall.
 */
#include "shell/menu.h"

#include <gtest/gtest.h>

#include "kit/fakes.h"
#include "shell/labels.h"
#include "shell_fixtures.h"

namespace wb {
namespace {

using shelltest::RecordedCall;

struct FakeActions : ShellActions {
  // Each override only counts, so the tests can see which built-in ran and how often.
  void printerSetup() override { ++printer; }
  void notePad() override { ++notepad; }
  void closeMainWindow() override { ++exits; }
  int printer = 0, notepad = 0, exits = 0;
};

// Every entry of the menu and the tool bar, flattened.
struct Leaf {
  std::string where;  // "menu" or "tool"
  std::string label;
  int position, level;
  EntryAction action;
};

void collect(const std::vector<MenuNode>& nodes, std::vector<Leaf>& out) {
  for (const MenuNode& n : nodes) {
    // Submenus are walked depth-first. Separators are neither submenu nor entry, so they are
    // dropped.
    if (n.kind == MenuNode::Kind::Submenu) collect(n.children, out);
    if (n.kind == MenuNode::Kind::Entry) out.push_back({"menu", n.label, n.position, n.level, n.action});
  }
}

std::vector<Leaf> allEntries() {
  std::vector<Leaf> out;
  // Menu entries come first, then the tool bar's, and the same label may appear in both.
  collect(BUILDMENU(), out);
  for (const ToolButtonDef& b : toolBarButtons())
    out.push_back({"tool", b.label, b.position, b.level, b.action});
  return out;
}

// What each guarded entry must call, given the level it is run with.
struct Guarded {
  std::string where, label;
  int position, level;
  std::string call;  // "%" stands for the level handed over
};

const std::vector<Guarded>& guardedTable() {
  // Labels are label keys. Positions 10, 12 and 14 are shared, so one digit of the permission
  // string guards a whole group of entries.
  static const std::vector<Guarded> table = {
      {"menu", "MMENU_PROCESS", 1, 1, "TRPROC(1, %)"},
      {"menu", "MMENU_REPORT", 2, 1, "REPORT()"},
      {"menu", "MSUB1_CARTYPE", 3, 1, "POPCODE(1, 1, \"\")"},
      {"menu", "MSUB1_COMPANY", 4, 1, "POPCODE(1, 2, \"\")"},
      {"menu", "MSUB1_PRODUCT", 5, 1, "POPCODE(1, 3, \"\")"},
      {"menu", "MSUB1_SUBCON", 6, 1, "POPCODE(1, 4, \"\")"},
      {"menu", "MSUB1_USER", 7, 1, "POPCODE(1, 5, \"\")"},
      {"menu", "MSUB1_REPORT", 8, 1, "POPCODE(1, 6, \"\")"},
      {"menu", "MSUB1_INDEX", 9, 6, "FGINDEX()"},
      {"menu", "MSUB2_PROCBACK", 10, 6, "FGBACKUP(1)"},
      {"menu", "MSUB2_TABLBACK", 10, 6, "FGBACKUP(2)"},
      {"menu", "MSUB2_PROCDEL", 11, 6, "FGDELETE(1)"},
      {"menu", "MSUB2_PROCREST", 12, 6, "FGRESTORE(1)"},
      {"menu", "MSUB2_TABLREST", 12, 6, "FGRESTORE(2)"},
      {"menu", "MSUB1_VARIABLE", 13, 6, "VARSET()"},
      {"menu", "MSUB1_FONT0", 14, 6, "FONTSEL(0)"},
      {"menu", "MSUB1_FONT1", 14, 6, "FONTSEL(1)"},
      {"menu", "MSUB1_FONT2", 14, 6, "FONTSEL(2)"},
      {"menu", "MSUB1_FONT3", 14, 6, "FONTSEL(3)"},
      {"menu", "MSUB1_FONT4", 14, 6, "FONTSEL(4)"},
      {"menu", "MSUB1_FONT5", 14, 6, "FONTSEL(5)"},
      {"menu", "MSUB1_FONT6", 14, 6, "FONTSEL(6)"},
      {"tool", "MMENU_PROCESS", 1, 1, "TRPROC(1, %)"},
      {"tool", "MMENU_REPORT", 2, 1, "REPORT()"},
      {"tool", "MSUB1_INDEX", 9, 6, "FGINDEX()"},
      {"tool", "MSUB1_VARIABLE", 13, 6, "VARSET()"},
  };
  return table;
}

class EntryRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override { shelltest::registerRecorders(registry, calls); }
  // A string with `level` at `position` and 0 everywhere else.
  static std::string trusteeWith(int position, int level) {
    // For example, trusteeWith(9, 6) is eight '0's, then '6', then 33 more '0's. Position counts
    // from 1 and level must be a single digit.
    std::string t(42, '0');
    t[static_cast<std::size_t>(position - 1)] = static_cast<char>('0' + level);
    return t;
  }
  MapVars vars;
  kit::FakeMessageService messages;
  VarLabelSource labels{vars};
  PermissionCheck permissions{vars, messages, labels};
  EntryRegistry registry;
  std::vector<RecordedCall> calls;
  FakeActions actions;
  EntryRunner runner{permissions, registry, actions, messages};
};

TEST_F(EntryRunnerTest, EveryGuardedEntryChecksItsPositionAndLevelThenCallsItsFunction) {
  std::vector<Leaf> leaves = allEntries();
  std::size_t guardedSeen = 0;
  for (const Leaf& leaf : leaves) {
    if (leaf.position == 0) continue;
    ++guardedSeen;
    auto it = std::find_if(guardedTable().begin(), guardedTable().end(),
                           [&](const Guarded& g) { return g.where == leaf.where && g.label == leaf.label; });
    // Every guarded leaf must have a row, and the final count check means no row goes unused.
    ASSERT_NE(it, guardedTable().end()) << leaf.where << " " << leaf.label;
    SCOPED_TRACE(leaf.where + " " + leaf.label);
    EXPECT_EQ(leaf.position, it->position);
    EXPECT_EQ(leaf.level, it->level);

    // Blank permission string, then one level short: refused, nothing called.
    for (const std::string& trustee : {std::string(), trusteeWith(it->position, it->level - 1)}) {
      vars.setText("CTRUSTEE", trustee);
      messages.shown.clear();
      calls.clear();
      EXPECT_FALSE(runner.run(leaf.position, leaf.level, leaf.action, leaf.label));
      EXPECT_TRUE(calls.empty());
      ASSERT_EQ(messages.shown.size(), 1u);
      EXPECT_EQ(messages.shown[0].title, "PERMISSION");
    }

    // The level itself and a level above it: the function with its arguments.
    for (int level : {it->level, 9}) {
      vars.setText("CTRUSTEE", trusteeWith(it->position, level));
      messages.shown.clear();
      calls.clear();
      EXPECT_TRUE(runner.run(leaf.position, leaf.level, leaf.action, leaf.label));
      EXPECT_TRUE(messages.shown.empty());
      ASSERT_EQ(calls.size(), 1u);
      std::string expected = it->call;
      if (auto p = expected.find('%'); p != std::string::npos) expected.replace(p, 1, std::to_string(level));
      EXPECT_EQ(describeCall(calls[0].name, calls[0].args), expected);
    }
  }
  EXPECT_EQ(guardedSeen, guardedTable().size());
}

TEST_F(EntryRunnerTest, PrinterNotePadAndExitWorkWithABlankPermissionString) {
  // Blanks grant nothing, yet each unguarded entry must still run.
  vars.setText("CTRUSTEE", std::string(42, ' '));
  int unguarded = 0;
  for (const Leaf& leaf : allEntries()) {
    if (leaf.position != 0) continue;
    ++unguarded;
    EXPECT_NE(leaf.action.builtin, Builtin::None) << leaf.label;
    EXPECT_TRUE(runner.run(leaf.position, leaf.level, leaf.action, leaf.label)) << leaf.label;
  }
  // The counts show the printer twice, notepad once and exit twice, across the menu and the tool
  // bar.
  EXPECT_EQ(unguarded, 5);  // menu: printer, notepad, exit; tool bar: printer, exit
  EXPECT_EQ(actions.printer, 2);
  EXPECT_EQ(actions.notepad, 1);
  EXPECT_EQ(actions.exits, 2);
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_TRUE(calls.empty());
}

TEST_F(EntryRunnerTest, AnUnregisteredFunctionSaysItIsNotAvailable) {
  EntryRegistry empty;
  EntryRunner bare{permissions, empty, actions, messages};
  // A 6 at every position passes the check, so the only failure left is the missing function.
  vars.setText("CTRUSTEE", std::string(42, '6'));
  vars.setText("MMENU_REPORT", "Report Section");
  // The second tool bar button is Report Section.
  const ToolButtonDef& report = toolBarButtons()[1];
  EXPECT_FALSE(bare.run(report, labels));
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, kNotAvailableText);
  // The message title is the entry's label text.
  EXPECT_EQ(messages.shown[0].title, "Report Section");
  // In the station's language, from the label set.
  vars.setText("MMESS_NOTAVAIL", "ฟังก์ชันนี้ไม่มีในโปรแกรมรุ่นนี้");
  EXPECT_FALSE(bare.run(report, labels));
  ASSERT_EQ(messages.shown.size(), 2u);
  EXPECT_EQ(messages.shown[1].text, "ฟังก์ชันนี้ไม่มีในโปรแกรมรุ่นนี้");
}

TEST(EntryRegistry, DescribesCalls) {
  EXPECT_EQ(describeCall("TRPROC", {1.0, 3.0}), "TRPROC(1, 3)");
  // Whole numbers print without decimals and strings are quoted, so an empty string shows as "".
  EXPECT_EQ(describeCall("POPCODE", {1.0, 5.0, std::string()}), "POPCODE(1, 5, \"\")");
  EXPECT_EQ(describeCall("REPORT", {}), "REPORT()");
}

}  // namespace
}  // namespace wb
