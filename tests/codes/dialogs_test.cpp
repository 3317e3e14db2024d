// The Qt picker and editor dialogs, offscreen: keys and clicks go through the
// real widgets to the controllers.
#include <QApplication>
#include <QTest>
#include <QTimer>

#include <cerrno>

#include "codes/qt_codes_ui.h"
#include "data/dbf/io_faults.h"
#include "codes_fixture.h"
#include "kit/qt_app.h"

namespace wbtest {
namespace {

// Runs fn once the dialog is open and its opening check has run.
void whenOpen(QDialog& dlg, std::function<void()> fn) {
  // The outer zero-delay timer fires once the dialog's event loop runs. The inner one queues fn
  // behind whatever the opening posted, so fn sees the dialog after its opening check.
  QTimer::singleShot(0, &dlg, [&dlg, fn] { QTimer::singleShot(0, &dlg, fn); });
}

// The scripted UI with real dialogs for the picker and the editors.
struct DialogUi : ScriptedUi {
  // Points to the fixture's dialogCodes and is set in SetUp, because the editor and permission
  // dialogs need it.
  Codes* codes = nullptr;
  std::function<void(PickerDialog&)> pickerScript;
  std::function<void(EditorDialog&)> editorScript;
  std::function<void(PermissionDialog&)> permissionScript;
  void runPicker(PickerController& p) override {
    ++pickersShown;
    PickerDialog dlg(p, QFont());
    whenOpen(dlg, [&] {
      pickerScript(dlg);
      // If the script left the dialog open, it is rejected like Esc, so dlg.run() returns and
      // POPCODE can finish. A picker the script already closed is left alone.
      if (dlg.isVisible() && !p.closed()) dlg.reject();  // leave like Esc
    });
    // Blocks in the dialog's own event loop until the dialog closes.
    dlg.run();
  }
  void runEditor(EditorController& e) override {
    ++editorsShown;
    EditorDialog dlg(e, *codes, QFont());
    whenOpen(dlg, [&] {
      editorScript(dlg);
      // Closing here keeps CEDIT from waiting when a script leaves the editor open.
      if (dlg.isVisible()) dlg.reject();
    });
    dlg.run();
  }
  void runPermission(PermissionController& e) override {
    PermissionDialog dlg(e, *codes, QFont());
    whenOpen(dlg, [&] {
      permissionScript(dlg);
      if (dlg.isVisible()) dlg.reject();
    });
    dlg.run();
  }
};

class Dialogs : public CodesTest {
 protected:
  void SetUp() override {
    kit::testing::qtApp();
    // dialogCodes is constructed after dui, so the link between them is made here rather than in a
    // member initializer.
    dui.codes = &dialogCodes;
    // Table 2 gets four rows, and B1 is marked deleted.
    fill(2, {{"ABC", "Alpha"}, {"AX", "Axe"}, {"B1", "Deleted one", true}, {"C", "Charlie"}});
  }
  // A lookup into CCOMPANY that starts with "none"; the variable changes only when a row is taken.
  std::optional<bool> lookup() {
    PopcodeRequest r;
    r.mode = kLookup;
    r.table = 2;
    r.value = "none";
    r.variable = "CCOMPANY";
    return dialogCodes.POPCODE(r);
  }
  // Activates the window and processes events so the focus change reaches the form before the
  // assertion reads it.
  void focus(kit::FormDialog& dlg, QWidget* w) {
    dlg.activateWindow();
    w->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    ASSERT_EQ(dlg.form().focused(), dlg.idOf(w));
  }
  DialogUi dui;
  Codes dialogCodes{rt, dui, beeper, HashCost::Minimal};
};

TEST_F(Dialogs, TypingACodeAndTabMovesToTheFirstMatchingRow) {
  dui.pickerScript = [&](PickerDialog& dlg) {
    EXPECT_EQ(dlg.windowTitle(), "Company Code");
    // The count includes the deleted row B1.
    EXPECT_EQ(dlg.recordCount()->text(), "Record 4");
    focus(dlg, dlg.codeEdit());
    QTest::keyClicks(dlg.codeEdit(), "ax");
    EXPECT_EQ(dlg.codeEdit()->text().trimmed(), "AX") << "the picture upper-cases";
    QTest::keyClick(dlg.codeEdit(), Qt::Key_Tab);
    EXPECT_EQ(dlg.form().focused(), dlg.idOf(dlg.searchEdit()));
    kit::BrowseModel& m = *dlg.browseView()->browseModel();
    EXPECT_EQ(trimBlanks(m.textAt(m.currentRow(), 0)), "AX");
    EXPECT_EQ(code(*rt.tables().area("company")), "AX");
  };
  // The script never takes a row, so the rejection in whenOpen gives false and CCOMPANY keeps
  // "none".
  EXPECT_EQ(lookup(), std::optional<bool>(false));
  EXPECT_EQ(rt.vars().text("CCOMPANY"), "none");
}

TEST_F(Dialogs, EnterInTheCodeEntryTakesTheTypedCodeNotTheStaleRow) {
  dui.pickerScript = [&](PickerDialog& dlg) {
    focus(dlg, dlg.codeEdit());
    QTest::keyClicks(dlg.codeEdit(), "c");
    QTest::keyClick(dlg.codeEdit(), Qt::Key_Return);
  };
  EXPECT_EQ(lookup(), std::optional<bool>(true));
  // The typed code is stored padded to 40 characters.
  EXPECT_EQ(rt.vars().text("CCOMPANY"), pad("C", 40));
}

TEST_F(Dialogs, EnterOnADeletedRowShowsItsMessageAndKeepsTheDialogOpen) {
  bool stillOpen = false;
  dui.pickerScript = [&](PickerDialog& dlg) {
    focus(dlg, dlg.codeEdit());
    QTest::keyClicks(dlg.codeEdit(), "B1");
    QTest::keyClick(dlg.codeEdit(), Qt::Key_Enter);
    stillOpen = dlg.isVisible();
  };
  EXPECT_EQ(lookup(), std::optional<bool>(false));
  // The deleted row is refused with a message, the dialog stays open, and it is closed later by
  // the reject in whenOpen.
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(shownTexts(), std::vector<std::string>{"info:Mark Deleted Data!|Code Table"});
}

TEST_F(Dialogs, ButtonsAreEnabledByLevel) {
  // Sets level 3 at position 4, which is enough for append but not for edit or delete.
  setLevel(4, '3');
  dui.pickerScript = [&](PickerDialog& dlg) {
    EXPECT_TRUE(dlg.button("append")->isEnabled());
    EXPECT_FALSE(dlg.button("edit")->isEnabled());
    EXPECT_FALSE(dlg.button("delete")->isEnabled());
  };
  PopcodeRequest r;
  r.table = 2;
  dialogCodes.POPCODE(r);
  EXPECT_EQ(dui.pickersShown, 1);
}

TEST_F(Dialogs, EditorSaveChecksEveryEntry) {
  dbf::Area& a = open(1);
  int attempts = 0;
  dui.editorScript = [&](EditorDialog& dlg) {
    EXPECT_EQ(dlg.windowTitle(), "Append : Cartype Code");
    EXPECT_EQ(dlg.size(), QSize(400, 170));
    // Save with the name never entered: the focus goes to it, nothing closes.
    focus(dlg, dlg.entry("CODE"));
    QTest::keyClicks(dlg.entry("CODE"), "van");
    // The first Save fails because NAME is empty and moves the focus to it. attempts counts only
    // this one, since the second Save closes the dialog.
    QTest::mouseClick(dlg.button("save"), Qt::LeftButton);
    ++attempts;
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.form().focused(), dlg.idOf(dlg.entry("NAME")));
    QTest::keyClicks(dlg.entry("NAME"), "Small van");
    QTest::mouseClick(dlg.button("save"), Qt::LeftButton);
    EXPECT_FALSE(dlg.isVisible());
  };
  dialogCodes.CEDIT(nullptr, true, 1);
  EXPECT_EQ(attempts, 1);
  EXPECT_EQ(a.recCount(), 1);
  EXPECT_EQ(code(a), "VAN");
  EXPECT_EQ(trimBlanks(field(a, "NAME")), "Small van");
}

// A Save whose write fails (the disk is full at the table's first write) is
// told once and leaves the editor open with what was typed; Save again, the
// fault gone, stores the row once and closes.
TEST_F(Dialogs, EditorWhoseWriteFailsStaysOpenWithWhatWasTypedAndStoresOnceOnSaveAgain) {
  dbf::Area& a = open(1);
  const long toldBefore = rt.faultsReported();
  bool openAfterFailure = false;
  std::string codeShown, nameShown;
  dui.editorScript = [&](EditorDialog& dlg) {
    focus(dlg, dlg.entry("CODE"));
    QTest::keyClicks(dlg.entry("CODE"), "van");
    focus(dlg, dlg.entry("NAME"));
    QTest::keyClicks(dlg.entry("NAME"), "Small van");
    {
      // While plan is in scope, the first write call fails with ENOSPC; the scope ends before the
      // second Save.
      dbf::IoFaults plan({dbf::failAt(dbf::IoCall::Write, 1, ENOSPC)});
      QTest::mouseClick(dlg.button("save"), Qt::LeftButton);
      ASSERT_EQ(plan.failed(), 1);
    }
    openAfterFailure = dlg.isVisible();
    codeShown = trimBlanks(dlg.entry("CODE")->value());
    nameShown = trimBlanks(dlg.entry("NAME")->value());
    QTest::mouseClick(dlg.button("save"), Qt::LeftButton);
    EXPECT_FALSE(dlg.isVisible());
  };
  dialogCodes.CEDIT(nullptr, true, 1);
  EXPECT_TRUE(openAfterFailure);
  EXPECT_EQ(codeShown, "VAN");
  EXPECT_EQ(nameShown, "Small van");
  // The failure may be reported as a fault or as a message box, but the two counts together must
  // be exactly one.
  EXPECT_EQ(rt.faultsReported() - toldBefore + static_cast<long>(messages.shown.size()), 1) << "told once";
  EXPECT_EQ(a.recCount(), 1);
  // Reads the fields from the single row.
  a.goTop();
  EXPECT_EQ(code(a), "VAN");
  EXPECT_EQ(trimBlanks(field(a, "NAME")), "Small van");
}

TEST_F(Dialogs, EditorCancelLeavesAFailingEntryWithoutItsCheck) {
  dbf::Area& a = open(1);
  dui.editorScript = [&](EditorDialog& dlg) {
    focus(dlg, dlg.entry("CODE"));
    // Cancel while the empty CODE entry has focus closes the dialog with no check message and no
    // record.
    QTest::mouseClick(dlg.button("cancel"), Qt::LeftButton);
    EXPECT_FALSE(dlg.isVisible());
  };
  dialogCodes.CEDIT(nullptr, true, 1);
  EXPECT_EQ(a.recCount(), 0);
  EXPECT_TRUE(messages.shown.empty());
}

// A stored 7, 8 or 9 is no level: the permission editor shows "0" there,
// as for a letter or a blank, and Save stores "0" in its place.
TEST_F(Dialogs, PermissionEditorShowsAndSavesDigitsAboveSixAsZero) {
  dbf::Area& u = open(5);
  ASSERT_TRUE(rt.access().ADD_REC(0));
  u.putChar(u.fieldIndex("CODE"), "CLERK");
  u.putChar(u.fieldIndex("NAME"), "Clerk");
  // "7893A1" and 36 nines load as 0, 0, 0, 3, 0, 1 followed by zeros.
  u.putChar(u.fieldIndex("TRUSTEE"), "7893A1" + std::string(36, '9'));
  u.commit();
  u.unlock();
  std::vector<std::string> shown;
  dui.permissionScript = [&](PermissionDialog& dlg) {
    for (int pos = 1; pos <= 14; ++pos) shown.push_back(dlg.entry(pos)->value());
    focus(dlg, dlg.entry(4));
    QTest::keyClicks(dlg.entry(4), "5");
    QPushButton* save = nullptr;
    for (QPushButton* b : dlg.findChildren<QPushButton*>())
      if (b->text() == "Save") save = b;
    ASSERT_NE(save, nullptr);
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_FALSE(dlg.isVisible());
  };
  // Opens the permission editor on CLERK, the current user record.
  dialogCodes.TRUSTEE();
  EXPECT_EQ(shown, (std::vector<std::string>{"0", "0", "0", "3", "0", "1", "0", "0", "0", "0", "0", "0", "0", "0"}));
  // The loaded zeros and the typed 5 pass their checks, so the legend is never shown.
  EXPECT_EQ(dui.legends, 0);
  // Position 4 now holds the typed 5, and every other non-level position is stored as "0".
  EXPECT_EQ(field(u, "TRUSTEE"), "000501" + std::string(36, '0'));
}

}  // namespace
}  // namespace wbtest
