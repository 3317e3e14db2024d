// The picker on real tables: the look-up without a dialog, the start of the
// dialog, the code-prefix check, the search, Enter, the buttons by level and
// the record count.
#include "codes_fixture.h"

namespace wbtest {
namespace {

class Picker : public CodesTest {
 protected:
  void SetUp() override {
    fill(2, {{"ABC", "Alpha Beta"},
             {"ABD", "Abdul Trading"},
             {"AX", "Axe company"},
             {"B1", "Bravo one", true},
             {"B2", "Bravo alpha"},
             {"C", "Charlie"}});
    rt.vars().declarePublic("CCOMPANY", Value("old value"));
  }
  // A test that scripts the dialog checks inside the script: had no picker
  // opened, none of those checks would have run.
  void TearDown() override {
    if (ui.picker) { EXPECT_GT(ui.pickersShown, 0) << "the picker's script never ran: no picker opened"; }
  }
  std::optional<bool> lookup(const std::string& value) {
    PopcodeRequest r;
    r.mode = kLookup;
    r.table = 2;
    r.value = value;
    r.variable = "CCOMPANY";
    r.redrawEntry = [this] { ++redraws; };
    return codes.POPCODE(r);
  }
  std::string var() { return rt.vars().text("CCOMPANY"); }
  dbf::Area& company() { return *rt.tables().area("company"); }
  int redraws = 0;
};

TEST_F(Picker, LookupTakesAMatchingValueWithoutTheDialog) {
  struct Case {
    std::string value;
    const char* taken;
  } cases[] = {
      {pad("abc", 40), "ABC"},  // letter case does not matter; the stored code is written
      {"AB", "ABC"},            // a shorter unpadded value: the first code that begins with it
      {pad("B1", 40), "B1"},    // a deleted row is taken too
      {pad("AX", 100), "AX"},   // longer than the field: compared over its width
  };
  for (const Case& c : cases) {
    ui.pickersShown = 0;
    std::optional<bool> r = lookup(c.value);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(*r) << c.value;
    EXPECT_EQ(ui.pickersShown, 0) << c.value;
    EXPECT_EQ(var(), pad(c.taken, 40)) << c.value;
    EXPECT_EQ(code(company()), c.taken) << "the table stays on the row";
  }
  EXPECT_EQ(redraws, 4);
}

TEST_F(Picker, LookupOpensTheDialogWhereTheValueLeads) {
  struct Case {
    std::string value;
    const char* codeText;  // trimmed code entry at the start
    const char* row;       // row the dialog opens on
  } cases[] = {
      {pad("  ab", 40), "AB", "ABC"},  // padded, no code equals it: trimmed prefix
      {pad("ZZ", 40), "", "ABC"},      // nothing begins with it: first row, empty entry
      {"Q", "", "ABC"},
  };
  for (const Case& c : cases) {
    std::string seenCode, seenRow;
    ui.picker = [&](PickerController& p) {
      seenCode = trimBlanks(p.codeText());
      seenRow = code(company());
      EXPECT_EQ(p.codeText().size(), kPickerTextWidth);
      EXPECT_EQ(p.searchText(), std::string(kPickerTextWidth, ' '));
    };
    messages.shown.clear();
    std::optional<bool> r = lookup(c.value);
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(*r);
    EXPECT_EQ(seenCode, c.codeText) << c.value;
    EXPECT_EQ(seenRow, c.row) << c.value;
    // Left without a row: the value passed in comes back untouched.
    EXPECT_EQ(var(), c.value);
    EXPECT_TRUE(messages.shown.empty()) << "the opening check finds the prefix";
  }
}

TEST_F(Picker, LookupTakesTheRowChosenInTheDialogAndMakesTheReturnAliasCurrent) {
  ASSERT_TRUE(rt.access().OPEN(folder, "Cartype", "code", false, "Cartype", "Cartype"));
  const int cartypeArea = rt.tables().selected();
  ui.picker = [&](PickerController& p) {
    p.setCodeText("b2");
    p.CFILTER();
    EXPECT_EQ(trimBlanks(p.codeText()), "B2");  // shown upper case
    p.enterKey(PickerController::Focus::Browse);
    EXPECT_TRUE(p.closed());
  };
  PopcodeRequest r;
  r.mode = kLookup;
  r.table = 2;
  r.value = "nothing";
  r.variable = "CCOMPANY";
  r.returnAlias = "cartype";
  EXPECT_EQ(codes.POPCODE(r), std::optional<bool>(true));
  EXPECT_EQ(var(), pad("B2", 40));
  EXPECT_EQ(rt.tables().selected(), cartypeArea);
  EXPECT_EQ(code(company()), "B2");
}

TEST_F(Picker, EnterAfterACodeOrSearchThatFoundNothingTakesNoRow) {
  ui.picker = [&](PickerController& p) {
    p.setCodeText("zz9");
    p.enterKey(PickerController::Focus::CodeEntry);
    EXPECT_FALSE(p.closed()) << "the highlighted row is another code";
    EXPECT_EQ(trimBlanks(p.codeText()), "ZZ9");  // the typed text stays
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "File Not Found");
    // A search that finds nothing: Enter in the search entry takes nothing either.
    p.setCodeText("");
    p.setSearchText("no such name");
    p.enterKey(PickerController::Focus::SearchEntry);
    EXPECT_FALSE(p.closed());
    EXPECT_EQ(messages.shown.size(), 2u);
    // Once the typed code is found, Enter takes it.
    p.setCodeText("b2");
    p.enterKey(PickerController::Focus::CodeEntry);
    EXPECT_TRUE(p.closed());
  };
  messages.shown.clear();
  EXPECT_EQ(lookup("nothing"), std::optional<bool>(true));
  EXPECT_EQ(var(), pad("B2", 40));
}

TEST_F(Picker, EnterRefusesADeletedRowButOkTakesIt) {
  ui.picker = [&](PickerController& p) {
    p.setCodeText("B1");
    p.enterKey(PickerController::Focus::CodeEntry);  // the entry's check runs first
    EXPECT_FALSE(p.closed());
    p.ok();
  };
  EXPECT_EQ(lookup("nothing"), std::optional<bool>(true));
  EXPECT_EQ(var(), pad("B1", 40));
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].kind, "info");
  EXPECT_EQ(messages.shown[0].text, "Mark Deleted Data!");
  EXPECT_EQ(messages.shown[0].title, "Code Table");
}

TEST_F(Picker, CfilterPositionsByPrefixAndStaysWhenNothingBeginsWithIt) {
  ui.picker = [&](PickerController& p) {
    p.setCodeText("ax");
    p.CFILTER();
    EXPECT_EQ(code(company()), "AX");
    p.setCodeText("Q");
    p.CFILTER();
    EXPECT_EQ(code(company()), "AX") << "not found: back to the remembered row";
    p.setCodeText("   ");
    p.CFILTER();
    EXPECT_EQ(code(company()), "ABC") << "an empty prefix finds the first row";
  };
  lookup("nothing");
  EXPECT_EQ(shownTexts(), std::vector<std::string>{"info:File Not Found|Code Table"});
}

TEST_F(Picker, CsearchStepsThroughThePrefixRange) {
  int finished = 0;
  ui.picker = [&](PickerController& p) {
    p.setCodeText("A");
    p.CFILTER();
    p.setSearchText(" a ");
    p.CSEARCH();
    EXPECT_EQ(code(company()), "ABD") << "from the row after the current one";
    p.CSEARCH();
    EXPECT_EQ(code(company()), "AX");
    p.CSEARCH();
    EXPECT_EQ(code(company()), "AX") << "after the last match in the range: stays";
    EXPECT_EQ(shownTexts(), std::vector<std::string>{"alert:File Not Found|Code Table"});

    // "Bravo alpha" lies outside the prefix A and is never reached.
    messages.shown.clear();
    p.CGOTOP(0);
    p.setSearchText("bravo");
    p.CSEARCH();
    EXPECT_EQ(code(company()), "ABC");
    EXPECT_EQ(messages.shown.size(), 1u);

    // An empty prefix searches the rest of the table, deleted rows included.
    messages.shown.clear();
    p.setCodeText("");
    p.CSEARCH();
    EXPECT_EQ(code(company()), "B1");
    // An empty search text does nothing at all.
    p.setSearchText("  ");
    p.CSEARCH();
    EXPECT_EQ(code(company()), "B1");
    EXPECT_TRUE(messages.shown.empty());
    ++finished;
  };
  EXPECT_EQ(lookup("nothing"), std::optional<bool>(false)) << "left without taking a row";
  EXPECT_EQ(ui.pickersShown, 1);
  EXPECT_EQ(finished, 1) << "the search script did not run to its end";
}

TEST_F(Picker, ButtonsFollowTheLevelAndEnterEditsOnlyFromFour) {
  struct Case {
    char level;
    bool append, edit, del;
  } cases[] = {{'0', false, false, false}, {'2', false, false, false}, {'3', true, false, false},
               {'4', true, true, false},   {'5', true, true, true},     {'9', true, true, true}};
  for (const Case& c : cases) {
    setLevel(4, c.level);
    ui.editorsShown = 0;
    ui.picker = [&](PickerController& p) {
      EXPECT_EQ(p.appendEnabled(), c.append) << c.level;
      EXPECT_EQ(p.editEnabled(), c.edit) << c.level;
      EXPECT_EQ(p.deleteEnabled(), c.del) << c.level;
      p.enterKey(PickerController::Focus::Browse);
      EXPECT_FALSE(p.closed());
      messages.shown.clear();
      p.remove();  // the Delete button's rule holds for a direct call too
      EXPECT_EQ(messages.shown.size(), c.del ? 1u : 0u) << c.level;
    };
    PopcodeRequest r;
    r.table = 2;
    EXPECT_FALSE(codes.POPCODE(r).has_value());
    EXPECT_EQ(ui.editorsShown, c.edit ? 1 : 0) << c.level;
  }
  // Maintenance mode closes every table at its end.
  EXPECT_EQ(rt.tables().area("company"), nullptr);

  PopcodeRequest r;
  r.table = 2;
  r.allowMaintenance = false;
  ui.picker = [&](PickerController& p) { EXPECT_FALSE(p.appendEnabled() || p.editEnabled() || p.deleteEnabled()); };
  codes.POPCODE(r);
}

TEST_F(Picker, RecordCountIncludesDeletedRowsAndGrowsWithAnAppend) {
  ui.picker = [&](PickerController& p) {
    EXPECT_EQ(p.recordCountText(), "Record 6");
    ui.editor = [](EditorController& e) {
      e.setValue("CODE", "D");
      e.setValue("NAME", "Delta");
      EXPECT_FALSE(e.save().has_value());
    };
    p.append();
    EXPECT_EQ(p.recordCountText(), "Record 7");
    messages.answers = {true};
    p.remove();
    EXPECT_EQ(p.recordCountText(), "Record 7");
  };
  PopcodeRequest r;
  r.table = 2;
  codes.POPCODE(r);
  EXPECT_EQ(groupedCount(1234567), "1,234,567");
  EXPECT_EQ(groupedCount(999), "999");
}

TEST_F(Picker, EmptyTable) {
  ui.picker = [&](PickerController& p) {
    EXPECT_EQ(p.recordCountText(), "Record 0");
    p.enterKey(PickerController::Focus::Browse);
    EXPECT_FALSE(p.closed()) << "nothing to take";
    p.ok();
  };
  PopcodeRequest r;
  r.mode = kLookup;
  r.table = 3;
  r.value = "X";
  r.variable = "CPRODUCT";
  EXPECT_EQ(codes.POPCODE(r), std::optional<bool>(true));
  EXPECT_EQ(rt.vars().text("CPRODUCT"), std::string(40, ' '));
  EXPECT_EQ(shownTexts(), std::vector<std::string>{"info:File Not Found|Code Table"});

  // Maintenance at level 4: Enter shows the cannot-edit box.
  messages.shown.clear();
  r.mode = kMaintenance;
  ui.picker = [&](PickerController& p) { p.enterKey(PickerController::Focus::Browse); };
  codes.POPCODE(r);
  EXPECT_EQ(shownTexts(), (std::vector<std::string>{"info:File Not Found|Code Table",
                                                    "info:Cannot Edit This Data!|Code Table"}));
}

TEST_F(Picker, EscPutsBackTheValueAsPassed) {
  ui.picker = [](PickerController& p) {
    p.setCodeText("C");
    p.CFILTER();
    p.cancel();
  };
  EXPECT_EQ(lookup("  zz "), std::optional<bool>(false));
  EXPECT_EQ(var(), "  zz ");
  EXPECT_EQ(code(company()), "C") << "left on the row shown last";
}

TEST_F(Picker, TableNumbersOutsideTheSixAndMissingTablesGiveNoResult) {
  for (int n : {0, 7, -1}) {
    messages.shown.clear();
    PopcodeRequest r;
    r.mode = kLookup;
    r.table = n;
    r.variable = "CCOMPANY";
    EXPECT_FALSE(codes.POPCODE(r).has_value());
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].title, "Code Table");
  }
  EXPECT_EQ(var(), "old value");
  EXPECT_EQ(ui.pickersShown, 0);

  // A missing table: the opener's message, every table closed.
  std::filesystem::remove(folder + "Subcon.dbf");
  ASSERT_TRUE(rt.access().OPEN(folder, "Cartype", "code", false, "Cartype", "Cartype"));
  messages.shown.clear();
  PopcodeRequest r;
  r.mode = kLookup;
  r.table = 4;
  r.variable = "CCOMPANY";
  EXPECT_FALSE(codes.POPCODE(r).has_value());
  EXPECT_EQ(shownTexts(), std::vector<std::string>{"info:Subcon : File Not Found|File Section"});
  EXPECT_EQ(rt.tables().area("cartype"), nullptr);
}

TEST_F(Picker, FileNamesIgnoreCaseAndShareOneIndex) {
  fill(6, {{"R1", "Report one"}});
  // Opened under another spelling by another screen: the picker uses that area.
  ASSERT_TRUE(rt.access().OPEN(folder, "Replist", "code", false, "Replist", "Replist"));
  PopcodeRequest r;
  r.mode = kLookup;
  r.table = 6;
  r.value = "R1";
  r.variable = "CREP";
  EXPECT_EQ(codes.POPCODE(r), std::optional<bool>(true));
  int ntx = 0;
  for (auto& e : std::filesystem::directory_iterator(folder)) {
    std::string n = upperAscii(e.path().filename().string());
    if (n == "REPLIST.NTX") ++ntx;
  }
  EXPECT_EQ(ntx, 1);
}

TEST_F(Picker, MenuEntryOpensMaintenance) {
  EntryRegistry registry;
  registerCodeEntries(codes, registry);
  int shown = 0;
  ui.picker = [&](PickerController& p) {
    ++shown;
    EXPECT_EQ(p.mode(), kMaintenance);
    EXPECT_EQ(p.table().number, 2);
    EXPECT_EQ(p.title(), "Company Code");
    EXPECT_EQ(p.nameHeader(), "Company");
  };
  EXPECT_TRUE(registry.call("POPCODE", {1.0, 2.0, std::string()}));
  EXPECT_EQ(shown, 1);
}

}  // namespace
}  // namespace wbtest

namespace wbtest {
namespace {

// The picker's state as public variables: formulas read the entries, the
// entry controls and the taken flag from the picker's start; a lookup that
// returns from its dialog releases them, every other way out leaves them.
class PickerVariables : public Picker {
 protected:
  Value eval(const std::string& text) {
    EvalResult r = rt.eval().eval(text);
    EXPECT_TRUE(r.ok) << text;
    return r.value;
  }
  static constexpr const char* kState[] = {"LPACCEPT", "CGET1", "CGET2", "OGET1", "OGET2"};
  void expectGone() {
    for (const char* name : kState) EXPECT_FALSE(rt.vars().exists(name)) << name;
  }
  // TYPE() of the five, in order.
  std::string types() {
    std::string t;
    for (const char* name : kState) t += eval(std::string("TYPE(\"") + name + "\")").str();
    return t;
  }
};

TEST_F(PickerVariables, HoldTheEntriesAndTheTakenFlagWhileThePickerRuns) {
  ui.picker = [&](PickerController& p) {
    EXPECT_EQ(types(), "LCCLL");  // no entry controls without the Qt dialog
    EXPECT_EQ(eval("CGET1").str(), pad("AB", 100));
    EXPECT_EQ(eval("CGET2").str(), std::string(100, ' '));
    EXPECT_FALSE(eval("LPACCEPT").log());
    p.setCodeText("b2");
    p.CFILTER();  // upper-cases the entry in CGET1 itself
    EXPECT_EQ(eval("CGET1").str(), pad("B2", 100));
    EXPECT_EQ(p.codeText(), pad("B2", 100));
    p.setSearchText("bravo");
    EXPECT_EQ(eval("CGET2").str(), "bravo");
    p.ok();
    EXPECT_TRUE(eval("LPACCEPT").log());
    EXPECT_TRUE(p.accepted());
  };
  EXPECT_EQ(lookup(pad(" ab", 40)), std::optional<bool>(true));
  EXPECT_EQ(var(), pad("B2", 40));
  expectGone();
}

TEST_F(PickerVariables, LiveFromThePickersStartAndGoWhenALookupLeavesItsDialog) {
  // A code taken without the dialog: the state stays as the start left it.
  EXPECT_EQ(lookup("ABC"), std::optional<bool>(true));
  EXPECT_EQ(types(), "LCCLL");
  EXPECT_FALSE(eval("LPACCEPT").log());
  EXPECT_EQ(eval("CGET1").str(), std::string(100, ' '));

  // A lookup left with Esc, and one taken in the dialog: released.
  ui.picker = [](PickerController& p) { p.cancel(); };
  EXPECT_EQ(lookup("ZZ"), std::optional<bool>(false));
  expectGone();
  ui.picker = [](PickerController& p) { p.ok(); };
  EXPECT_EQ(lookup("ZZ"), std::optional<bool>(true));
  expectGone();

  // Maintenance mode leaves the state as the dialog left it.
  ui.picker = [](PickerController& p) {
    p.setSearchText("seen");
    p.cancel();
  };
  PopcodeRequest r;
  r.mode = kMaintenance;
  r.table = 2;
  codes.POPCODE(r);
  EXPECT_EQ(types(), "LCCLL");
  EXPECT_EQ(eval("CGET2").str(), "seen");
}

TEST_F(PickerVariables, VariablesOfTheSameNameGetTheirValuesBack) {
  rt.vars().declarePublic("CGET1", Value("outer code"));
  ui.picker = [&](PickerController& p) {
    EXPECT_EQ(trimBlanks(p.codeText()), "");
    p.cancel();
  };
  EXPECT_EQ(lookup("ZZ"), std::optional<bool>(false));
  EXPECT_EQ(rt.vars().text("CGET1"), "outer code");
  EXPECT_FALSE(rt.vars().exists("LPACCEPT"));
}

}  // namespace
}  // namespace wbtest
