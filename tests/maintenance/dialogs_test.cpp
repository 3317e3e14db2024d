// The maintenance dialogs, offscreen.
#include <QApplication>

#include "support/qt_app.h"
#include <QTest>

#include "fixture.h"
#include "maintenance/maintenance_dialogs.h"

using namespace wb::maint;

namespace {

// Gives the shared QApplication that the Qt test support keeps, so that every test in this file
// uses the same one.
QApplication& app() { return wbtest::qtApp(); }

class RangeDialogTest : public wbtest::MaintFixture {
 protected:
  // Calls app() before any test body runs, so a QApplication exists before a RangeDialog widget is
  // built.
  RangeDialogTest() { app(); }
  // Starts the form so that result() reads Open, then shows and activates the dialog and waits
  // until it is active. Pending events are processed so later clicks and key presses reach it; a
  // timeout fails the test.
  void show(RangeDialog& dlg) {
    dlg.form().start();
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    QApplication::processEvents();
  }
  wb::DateFormat dates;  // dd/mm/yyyy
};

}  // namespace

TEST(DatePictureTest, FollowsTheDateFormat) {
  // Each letter of the format becomes '9' and each separator is kept, so "yyyy.mm.dd" gives
  // "9999.99.99".
  EXPECT_EQ(datePicture(wb::DateFormat{"dd/mm/yyyy", 1970}), "99/99/9999");
  EXPECT_EQ(datePicture(wb::DateFormat{"yyyy.mm.dd", 1970}), "9999.99.99");
}

TEST_F(RangeDialogTest, BackupDialogTakesDatesAndAnUpperCaseSetName) {
  RangeForm form;
  form.begin = form.end = wb::dateFromYmd(2024, 3, 15);
  RangeDialog dlg(RangeDialog::Use::Backup, form, rt.labels(), dates);
  show(dlg);
  EXPECT_EQ(dlg.windowTitle(), QString("Weight BackUp"));
  EXPECT_EQ(dlg.size(), QSize(240, 170));
  EXPECT_EQ(dlg.beginEntry()->value(), "15/03/2024");
  ASSERT_NE(dlg.nameEntry(), nullptr);

  // OK with the set name still empty is refused and leads to the name entry.
  QTest::mouseClick(dlg.okButton(), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(dlg.form().result(), wb::kit::FormResult::Open);
  EXPECT_TRUE(dlg.nameEntry()->hasFocus());

  // Lower-case typing shows as upper case; only the typed prefix of the entry's value is compared.
  QTest::keyClicks(dlg.nameEntry(), "day1.x");
  EXPECT_EQ(dlg.nameEntry()->value().substr(0, 6), "DAY1.X");
  // The buffer is emptied directly, then refresh() is called so the entry matches it before the
  // name is typed again.
  dlg.nameEntry()->buffer().clear();
  dlg.nameEntry()->refresh();
  QTest::keyClicks(dlg.nameEntry(), "day1");
  EXPECT_EQ(dlg.nameEntry()->value().substr(0, 4), "DAY1");
  QTest::mouseClick(dlg.okButton(), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(dlg.form().result(), wb::kit::FormResult::Accepted);
  // On OK the typed values reach the caller's own form, which was passed in, not just the dialog's
  // copy.
  EXPECT_EQ(RangeForm::cleanSetName(form.setName), "DAY1");
  EXPECT_EQ(form.begin, wb::dateFromYmd(2024, 3, 15));
}

TEST_F(RangeDialogTest, DeleteDialogHasDatesOnlyAndRefusesAnEmptyDate) {
  RangeForm form;
  form.begin = form.end = wb::dateFromYmd(2024, 3, 15);
  RangeDialog dlg(RangeDialog::Use::Delete, form, rt.labels(), dates);
  show(dlg);
  EXPECT_EQ(dlg.nameEntry(), nullptr);
  // With no name entry, this dialog is 30 pixels shorter than the backup one (140 against 170).
  EXPECT_EQ(dlg.size(), QSize(240, 140));
  dlg.endEntry()->setValue("");
  QTest::mouseClick(dlg.okButton(), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(dlg.form().result(), wb::kit::FormResult::Open);
  QTest::mouseClick(dlg.cancelButton(), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(dlg.form().result(), wb::kit::FormResult::Cancelled);
}

TEST_F(RangeDialogTest, IndexDialogBoxesSetTheVariablesAndOkRunsWithTheStatusShown) {
  rt.vars().declarePublic("CSAY", wb::Value("Maintenance"));
  // Declares LTRUS1 to LTRUS7 as true, so each box is ticked when the dialog opens.
  for (int i = 1; i <= 7; ++i) rt.vars().declarePublic("LTRUS" + std::to_string(i), wb::Value::logical(true));
  IndexDialogHooks hooks;
  std::vector<bool> seen;
  IndexDialog* shown = nullptr;
  // The OK callback records LTRUS2 as it is when OK runs and sends a status through the hooks. It
  // reads the dialog through `shown`, which is set only after construction.
  IndexDialog dlg(rt, hooks, [&] {
    seen.push_back(rt.vars().logical("LTRUS2"));
    hooks.onStatus("File: WData");
    EXPECT_EQ(shown->status()->text(), QString("File: WData"));
  });
  shown = &dlg;
  EXPECT_EQ(dlg.size(), QSize(240, 320));
  EXPECT_EQ(dlg.status()->text(), QString("Maintenance"));
  EXPECT_TRUE(dlg.box(1)->isChecked());
  EXPECT_EQ(dlg.box(1)->text(), QString("Weighing Data"));
  dlg.box(2)->setChecked(false);
  EXPECT_FALSE(rt.vars().logical("LTRUS2", true));
  QTest::mouseClick(dlg.okButton(), Qt::LeftButton);
  // A single false entry shows the callback ran once during the click and saw the box that was
  // unticked.
  EXPECT_EQ(seen, std::vector<bool>{false});
  EXPECT_EQ(dlg.form().result(), wb::kit::FormResult::Accepted);
}
