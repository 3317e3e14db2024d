// The editors, the duplicate-code check and the deletion command on real tables.
#include "codes_fixture.h"

namespace wbtest {
namespace {

// Fixture for table 1 with three rows, "DEL" stored as deleted, and area `a` opened on it; `edit`
// hands a script to the UI and runs CEDIT on table 1 with a fake browse.
class Editors : public CodesTest {
 protected:
  void SetUp() override {
    // The third element `true` marks "DEL" deleted: later cases rely on that row still holding its
    // code for CODCHK, and on it being refused by the editor.
    fill(1, {{"ABC", "Truck"}, {"DEL", "Old trailer", true}, {"M", "Motorbike"}});
    a = &open(1);
  }
  // Runs the editor with the given script; returns the saved state.
  void edit(bool add, std::function<void(EditorController&)> script) {
    // The script runs only if CEDIT actually opens an editor, so tests that expect no editor make
    // the script fail outright.
    ui.editor = std::move(script);
    // The browse is passed so an append can reposition it afterwards, which the append test reads
    // back as `browse.position`.
    codes.CEDIT(&browse, add, 1);
  }
  long rows() { return a->recCount(); }
  dbf::Area* a = nullptr;
  FakeBrowse browse;
};

// CODCHK(old, new) passes when the new code is unused or equals the old one, and must return to
// the row and controlling order it started on.
TEST_F(Editors, CodchkCases) {
  struct Case {
    std::string oldCode, newCode;
    bool ok;
  } cases[] = {
      {"", "DEL", false},       // a deleted row still holds its code
      {"ABC", "ABC", true},     // unchanged passes although it exists
      {pad("ABC", 40), "ABC", true},
      {"", "AB", true},         // "AB" beside "ABC" is free
      {"", pad("AB", 40), true},
      {"M", "ABC", false},
      {"", "NEW", true},
  };
  // Starting on "M" lets every case confirm that the check seeks elsewhere and comes back to "M".
  ASSERT_TRUE(a->seekBytes("M"));
  for (const Case& c : cases) {
    // Cleared each round so the alert check below sees only this case's messages.
    messages.shown.clear();
    EXPECT_EQ(codes.CODCHK(c.oldCode, c.newCode), c.ok) << c.oldCode << "->" << c.newCode;
    EXPECT_EQ(code(*a), "M") << "back on the remembered row";
    EXPECT_EQ(a->orders().controllingNumber(), 1);
    if (!c.ok) {
      // Only refusals are checked for the alert; passing cases may show anything.
      EXPECT_EQ(shownTexts(), std::vector<std::string>{"alert:Already Have This Data!|Code Table"});
    }
  }
}

TEST_F(Editors, AppendStoresUpperCaseAndPlacesTheBrowse) {
  ASSERT_TRUE(a->seekBytes("M"));
  edit(true, [](EditorController& e) {
    EXPECT_EQ(e.title(), "Append : Cartype Code");
    EXPECT_TRUE(isBlank(e.value("CODE")));
    EXPECT_TRUE(isBlank(e.value("NAME")));
    e.setValue("CODE", "bus");
    e.setValue("NAME", "Coach");
    e.setValue("REMARKS", "big");
    // An empty optional means the save went through; otherwise it names the first entry whose
    // check failed, as in the next test.
    EXPECT_FALSE(e.save().has_value());
  });
  EXPECT_EQ(rows(), 4);
  EXPECT_EQ(code(*a), "BUS");
  EXPECT_EQ(trimBlanks(field(*a, "REMARKS")), "big");
  // Position counts only live rows in code order: ABC then BUS gives 2, since DEL is deleted.
  EXPECT_EQ(browse.position, 2) << "ABC, BUS";
  // The row lock taken for the write is released once the editor saves.
  EXPECT_FALSE(a->isRecordLocked(a->recNo()));
}

TEST_F(Editors, NothingIsWrittenWithoutSaveOrWithAnEmptyCode) {
  ASSERT_TRUE(a->seekBytes("M"));
  // Kept to prove that none of the refused attempts moved the area.
  const long rec = a->recNo();
  // Cancel after typing.
  edit(true, [](EditorController& e) {
    e.setValue("CODE", "NEW");
    e.cancel();
  });
  // Save refused while the code is empty: every entry's check runs.
  edit(true, [](EditorController& e) {
    e.setValue("NAME", "x");
    // Although CODE fails first, NAME was set, so the result shows the CODE check ran on save.
    EXPECT_EQ(e.save(), std::optional<std::string>("CODE"));
    EXPECT_FALSE(e.saved());
  });
  // An untouched empty name blocks Save too.
  edit(true, [](EditorController& e) {
    e.setValue("CODE", "NEW");
    EXPECT_EQ(e.save(), std::optional<std::string>("NAME"));
  });
  // Three rows still: cancel and both refused saves appended nothing.
  EXPECT_EQ(rows(), 3);
  EXPECT_EQ(a->recNo(), rec);
}

TEST_F(Editors, EditWritesTheSameRowAndRefusesDuplicates) {
  ASSERT_TRUE(a->seekBytes("M"));
  edit(false, [&](EditorController& e) {
    EXPECT_EQ(e.title(), "Edit : Cartype Code");
    // The editor shows the stored code padded to the field's 40 characters.
    EXPECT_EQ(e.value("CODE"), pad("M", 40));
    EXPECT_TRUE(e.check("CODE")) << "unchanged code passes";
    // Lower-case "del" is refused like "DEL", the code the deleted row holds.
    e.setValue("CODE", "del");
    EXPECT_FALSE(e.check("CODE")) << "held by a deleted row";
    e.setValue("CODE", "MC");
    e.setValue("NAME", "Motorcycle");
    EXPECT_FALSE(e.save().has_value());
  });
  EXPECT_EQ(rows(), 3);
  EXPECT_EQ(code(*a), "MC");
  EXPECT_EQ(trimBlanks(field(*a, "NAME")), "Motorcycle");
  EXPECT_TRUE(a->seekBytes(pad("MC", 40)));
  // After the code changes, the old key no longer seeks, so the index entry was rewritten, not
  // added.
  EXPECT_FALSE(a->seekBytes(pad("M", 40))) << "the index follows the new code";
}

TEST_F(Editors, DeletedOrMissingRowsCannotBeEdited) {
  ASSERT_TRUE(a->seekBytes("DEL"));
  edit(false, [](EditorController&) { FAIL() << "no editor on a deleted row"; });
  // goBottom then skip(1) puts the area past the last row.
  a->goBottom();
  a->skip(1);
  edit(false, [](EditorController&) { FAIL() << "no editor past the last row"; });
  // Each refused attempt shows one info box; neither opens an editor.
  EXPECT_EQ(shownTexts(), (std::vector<std::string>{"info:Cannot Edit This Data!|Code Table",
                                                    "info:Cannot Edit This Data!|Code Table"}));
  EXPECT_EQ(ui.editorsShown, 0);
}

TEST_F(Editors, CodesThatNameFilesRefuseUnsafeText) {
  // Table 1 codes are refused when they hold path separators, "..", a colon or a tab.
  for (const char* bad : {"A/B", "A\\B", "..", "A:B", "A\tB"}) {
    edit(true, [&](EditorController& e) {
      e.setValue("CODE", bad);
      e.setValue("NAME", "x");
      EXPECT_EQ(e.save(), std::optional<std::string>("CODE")) << bad;
    });
  }
  EXPECT_EQ(rows(), 3);
  // A single dot passes, while the DEL character 0x7f is refused by the same check.
  EXPECT_TRUE(codeIsSafeFileName("TRUCK.1"));
  EXPECT_FALSE(codeIsSafeFileName("A\x7f"));
  // Company codes name no file: a slash is accepted there.
  rt.tables().closeAll();
  open(2);
  ui.editor = [](EditorController& e) {
    e.setValue("CODE", "A/B");
    e.setValue("NAME", "x");
    EXPECT_FALSE(e.save().has_value());
  };
  // A null browse is accepted; nothing is repositioned.
  codes.CEDIT(nullptr, true, 2);
  EXPECT_EQ(rt.tables().current().recCount(), 1);
  // User codes name the report work files of their user.
  rt.tables().closeAll();
  open(5);
  ui.editor = [](EditorController& e) {
    e.setValue("CODE", "A/B");
    e.setValue("NAME", "x");
    EXPECT_EQ(e.save(), std::optional<std::string>("CODE"));
  };
  codes.CEDIT(nullptr, true, 5);
  // The refused save on table 5 leaves it empty.
  EXPECT_EQ(rt.tables().current().recCount(), 0);
}

TEST_F(Editors, DeleteAsksAndTogglesTheMark) {
  ASSERT_TRUE(a->seekBytes("DEL"));
  // Answers are consumed in order: the first "no" leaves the mark, the second "yes" recalls the
  // row.
  messages.answers = {false, true};
  // On a deleted row CDELETE asks "Recall" instead of "Delete", and toggles the mark only on a
  // yes.
  codes.CDELETE(&browse);
  EXPECT_TRUE(a->deleted()) << "No changes nothing";
  codes.CDELETE(&browse);
  EXPECT_FALSE(a->deleted());
  ASSERT_TRUE(a->seekBytes("ABC"));
  messages.answers = {true};
  codes.CDELETE(&browse);
  EXPECT_TRUE(a->deleted());
  EXPECT_EQ(shownTexts(), (std::vector<std::string>{"yesno:Recall|Confirm To Process!", "yesno:Recall|Confirm To Process!",
                                                    "yesno:Delete|Confirm To Process!"}));
  // Marking and recalling never remove rows from the count.
  EXPECT_EQ(rows(), 3);

  // An empty table: the question, then nothing.
  rt.tables().closeAll();
  dbf::Area& empty = open(3);
  messages.answers = {true};
  // On an empty table the question is still asked, but nothing is written.
  codes.CDELETE(&browse);
  EXPECT_EQ(empty.recCount(), 0);
}

TEST_F(Editors, CompanyEditorOwnsItsSevenFields) {
  rt.tables().closeAll();
  dbf::Area& c = open(2);
  ui.editor = [](EditorController& e) {
    EXPECT_EQ(e.table().ownedFields(),
              (std::vector<std::string>{"CODE", "NAME", "ADDR1", "ADDR2", "PLACE1", "PLACE2", "REMARKS"}));
    // CODE gets lower-case "c1" to show it is stored upper case.
    for (const std::string& f : e.table().ownedFields()) e.setValue(f, f == "CODE" ? "c1" : f + " text");
    EXPECT_FALSE(e.save().has_value());
  };
  codes.CEDIT(nullptr, true, 2);
  EXPECT_EQ(code(c), "C1");
  EXPECT_EQ(trimBlanks(field(c, "PLACE2")), "PLACE2 text");
}

TEST_F(Editors, UserEditorWritesCodeAndNameOnlyAndOffersCredentialsFromLevelSix) {
  rt.tables().closeAll();
  dbf::Area& u = open(5);
  // ADD_REC appends the row that the putChar calls fill; commit writes it and unlock frees it
  // before the editor runs.
  ASSERT_TRUE(rt.access().ADD_REC(0));
  u.putChar(u.fieldIndex("CODE"), "ANN");
  u.putChar(u.fieldIndex("NAME"), "Ann");
  u.putChar(u.fieldIndex("TRUSTEE"), "1111");
  u.putChar(u.fieldIndex("PASS_W"), "*HASH*");
  u.commit();
  u.unlock();

  struct Case {
    char level;
    bool add;
    bool buttons;
  } cases[] = {{'5', false, false}, {'6', false, true}, {'9', false, true}, {'6', true, false}};
  for (const Case& c : cases) {
    setLevel(7, c.level);
    ASSERT_TRUE(u.seekBytes("ANN"));
    bool seen = false;
    ui.editor = [&](EditorController& e) {
      seen = true;
      EXPECT_EQ(e.credentialButtons(), c.buttons) << c.level << c.add;
      e.cancel();
    };
    codes.CEDIT(nullptr, c.add, 5);
    // `seen` proves the editor opened, so the expectation inside the script really ran.
    EXPECT_TRUE(seen);
  }

  // A new user: code and name only, blank password and permissions.
  ui.editor = [](EditorController& e) {
    e.setValue("CODE", "bob");
    e.setValue("NAME", "Bob");
    EXPECT_FALSE(e.save().has_value());
  };
  codes.CEDIT(nullptr, true, 5);
  EXPECT_EQ(code(u), "BOB");
  EXPECT_TRUE(isBlank(field(u, "PASS_W")));
  // A new user's password and permissions stay blank, since the editor writes only CODE and NAME.
  EXPECT_TRUE(isBlank(field(u, "TRUSTEE")));

  // Editing keeps the fields the editor does not own.
  ASSERT_TRUE(u.seekBytes("ANN"));
  ui.editor = [](EditorController& e) {
    e.setValue("NAME", "Annie");
    EXPECT_FALSE(e.save().has_value());
  };
  codes.CEDIT(nullptr, false, 5);
  EXPECT_EQ(trimBlanks(field(u, "NAME")), "Annie");
  EXPECT_EQ(trimBlanks(field(u, "TRUSTEE")), "1111");
  // Fields the editor does not own keep their stored bytes through a save.
  EXPECT_EQ(field(u, "PASS_W"), "*HASH*");
}

TEST_F(Editors, ExpressionsReachTheCodeFunctions) {
  // Registration makes CODCHK, TRUSCHK and CEDIT01 callable from expression text.
  registerCodeFunctions(codes);
  ASSERT_TRUE(a->seekBytes("M"));
  // "ABC" already exists, so the check fails through the evaluator as it does when called
  // directly.
  EXPECT_FALSE(rt.eval().eval("CODCHK('', 'ABC')").value.log());
  EXPECT_TRUE(rt.eval().eval("CODCHK('', 'ZZZ')").value.log());
  EXPECT_TRUE(rt.eval().eval("TRUSCHK('6')").value.log());
  EXPECT_FALSE(rt.eval().eval("TRUSCHK('7')").value.log());
  // Across the evaluations above, exactly one legend has been shown.
  EXPECT_EQ(ui.legends, 1);
  ui.editor = [](EditorController& e) {
    e.setValue("CODE", "EXPR");
    e.setValue("NAME", "From an expression");
    EXPECT_FALSE(e.save().has_value());
  };
  // `.T.` as the second argument runs the append editor; the new row becomes current.
  rt.eval().eval("CEDIT01(NIL, .T.)");
  EXPECT_EQ(code(*a), "EXPR");
}

}  // namespace
}  // namespace wbtest
