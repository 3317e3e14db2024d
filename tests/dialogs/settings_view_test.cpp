/*
 * Drives the Qt SettingsDialog over a SettingsDialogController on a temp Installation. begin()
 * must succeed before the dialog is built, runAndCollect runs it modally, and finish() writes the
 * collected values into the variables, the counter and the settings file. Each test posts its
 * keystrokes and clicks on a zero-delay timer so they run inside the modal loop, with a watchdog
 * bounding the wait. The last test checks that registerSettingsEntries connects VARSET, FONTSEL,
 * DTSET and DTSET2 to the given services.
 */
#include <gtest/gtest.h>

#include <QTabBar>
#include <QTest>
#include <QTimer>

#include "dialog_fixtures.h"
#include "shell/settings_dialog_qt.h"
#include "shell/settings_entries.h"
#include "support/modal_watchdog.h"

namespace wb {
namespace {

using dialogtest::Installation;

struct SettingsViewTest : ::testing::Test {
  // The application object must exist before any widget is built.
  SettingsViewTest() { dialogtest::qtApp(); }
};

TEST_F(SettingsViewTest, LayoutAndStartingValues) {
  Installation inst(41);
  SettingsDialogController c(inst.rt, inst.sink);
  ASSERT_TRUE(c.begin());
  SettingsDialog dlg(c);
  EXPECT_EQ(dlg.windowTitle(), "Variable Setting");
  EXPECT_EQ(dlg.size(), QSize(480, 300));
  ASSERT_EQ(dlg.tabs()->count(), 4);
  EXPECT_EQ(dlg.tabs()->tabText(0), "Path");
  EXPECT_EQ(dlg.tabs()->tabText(3), "Miscellaneous");
  EXPECT_EQ(dlg.tabs()->geometry(), QRect(10, 10, 460, 220));
  EXPECT_EQ(dlg.saveButton()->geometry(), QRect(200, 250, 80, 32));
  // The counter entry is padded, so only its first three characters are compared.
  EXPECT_EQ(dlg.counterEntry()->value().substr(0, 3), "41 ");
  EXPECT_EQ(dlg.portBox()->currentText(), "1");
  EXPECT_EQ(dlg.baudBox()->currentText(), "1200");
  EXPECT_EQ(dlg.languageBox()->currentText(), "1");
  EXPECT_EQ(dlg.previewBox()->currentText(), "Y");
  EXPECT_EQ(dlg.carryBox()->currentText(), "N");
}

TEST_F(SettingsViewTest, AFolderWithoutItsBackslashCannotBeLeftAndEscapeSaves) {
  Installation inst(41);
  SettingsDialogController c(inst.rt, inst.sink);
  ASSERT_TRUE(c.begin());
  SettingsDialog dlg(c);
  QTimer::singleShot(0, &dlg, [&] {
    auto& form = dlg.form();
    // Focus starts on the first folder entry, on the first page.
    ASSERT_EQ(form.focused(), form.find("folder0"));
    kit::PictureEdit* program = dlg.folderEntry(1);
    ASSERT_TRUE(form.requestFocus(form.find("folder1")));
    program->buffer().clear();
    program->buffer().type("c:\\data");
    program->refresh();
    // The program folder now lacks its trailing backslash, so focus cannot leave it.
    EXPECT_FALSE(form.requestFocus(form.find("folder2")));
    dlg.tabs()->setCurrentIndex(3);  // as Ctrl+Tab does: refused, the page stays
    EXPECT_EQ(dlg.tabs()->currentIndex(), 0);
    EXPECT_EQ(form.focused(), form.find("folder1"));
    QTest::keyClick(&dlg, Qt::Key_Escape);  // the entry's value is refused on the way out too
    EXPECT_FALSE(form.ended());
    program->buffer().type("\\");
    // A click on another page's tab moves there once the entry is accepted.
    QTabBar* bar = dlg.tabs()->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    EXPECT_EQ(dlg.tabs()->currentIndex(), 1);
    EXPECT_EQ(form.focused(), form.find("counter"));
    dlg.counterEntry()->buffer().clear();
    dlg.counterEntry()->buffer().type("5x00");  // only digits are taken
    QTest::keyClick(&dlg, Qt::Key_Escape);
  });
  wbtest::ModalWatchdog watchdog("the settings dialog to close");
  dlg.runAndCollect();
  c.finish();
  EXPECT_EQ(inst.var("CDRV2"), "C:\\DATA\\");
  // "C:\\DATA\\" comes back upper-cased, and "5x00" kept only its digits, giving 500.
  EXPECT_EQ(inst.storedCounter(), 500);
}

TEST_F(SettingsViewTest, AnAutoPrintOutsideStarNYIsRefused) {
  Installation inst(41);
  SettingsDialogController c(inst.rt, inst.sink);
  ASSERT_TRUE(c.begin());
  SettingsDialog dlg(c);
  QTimer::singleShot(0, &dlg, [&] {
    auto& form = dlg.form();
    ASSERT_TRUE(form.requestFocus(form.find("autoprint")));
    EXPECT_EQ(dlg.tabs()->currentIndex(), 2);
    dlg.autoPrintEntry()->buffer().clear();
    dlg.autoPrintEntry()->buffer().type("nx");
    // Typed text is shown upper-cased, and "NX" fails the auto-print check, so Save is refused.
    EXPECT_EQ(dlg.autoPrintEntry()->value(), "NX");
    QTest::mouseClick(dlg.saveButton(), Qt::LeftButton);
    EXPECT_FALSE(form.ended());
    dlg.autoPrintEntry()->buffer().clear();
    dlg.autoPrintEntry()->buffer().type("*y");
    dlg.languageBox()->setCurrentIndex(2);
    QTest::mouseClick(dlg.saveButton(), Qt::LeftButton);
  });
  wbtest::ModalWatchdog watchdog("the settings dialog to close");
  dlg.runAndCollect();
  c.finish();
  EXPECT_EQ(inst.var("CTICPRN"), "*Y");
  // Choice index 2 is saved as language "3", one more than the index.
  EXPECT_EQ(dialogtest::iniMap(inst.iniPath)["main/language"], "3");
}

TEST_F(SettingsViewTest, AChoiceListHoldingNoChoiceMustBeSetBeforeClosing) {
  Installation inst(41);
  inst.sink.setText("CBAUD", "19200");  // not one of the speeds offered
  SettingsDialogController c(inst.rt, inst.sink);
  ASSERT_TRUE(c.begin());
  SettingsDialog dlg(c);
  // 19200 is not among the offered speeds, so the list starts with nothing selected.
  EXPECT_EQ(dlg.baudBox()->currentIndex(), -1);
  QTimer::singleShot(0, &dlg, [&] {
    QTest::mouseClick(dlg.saveButton(), Qt::LeftButton);
    EXPECT_FALSE(dlg.form().ended());
    EXPECT_EQ(dlg.form().focused(), dlg.form().find("baud"));
    EXPECT_EQ(dlg.tabs()->currentIndex(), 2);
    // Save is refused and focus moves to the baud list on page 2. Index 3 is the offered 9600.
    dlg.baudBox()->setCurrentIndex(3);
    QTest::mouseClick(dlg.saveButton(), Qt::LeftButton);
  });
  wbtest::ModalWatchdog watchdog("the settings dialog to close");
  dlg.runAndCollect();
  c.finish();
  EXPECT_EQ(inst.var("CBAUD"), "9600");
}

// The entries and functions reach the dialogs through the services.
TEST_F(SettingsViewTest, EntriesAndExpressionFunctionsAreRegistered) {
  Installation inst(41);
  dialogtest::FakeSettingsView settingsView;
  struct NoFont : FontChooser {
    int asked = 0;
    std::optional<kit::FontSpec> choose(const kit::FontSpec&) override {
      ++asked;
      return std::nullopt;
    }
  } fonts;
  struct Picker : DatePicker {
    std::optional<kit::CivilDate> pick(const kit::CivilDate&) override { return kit::CivilDate{2020, 2, 29}; }
  } picker;
  struct DateView : DateTimeView {
    int shown = 0;
    void show(DateTimeController&) override { ++shown; }
  } dateView;
  kit::FakeClock clock;
  int fontsMade = 0;
  // The last service builds the font objects; counting its calls shows when FONTSEL makes fonts.
  SettingsDialogServices services{settingsView, fonts, picker, dateView, clock, [&](VarSink&) { ++fontsMade; }};
  EntryRegistry entries;
  registerSettingsEntries(entries, inst.rt, services);

  EXPECT_TRUE(entries.call("VARSET", {}));
  EXPECT_EQ(settingsView.shown, 1);
  EXPECT_TRUE(entries.call("FONTSEL", {3.0}));
  EXPECT_EQ(fonts.asked, 1);
  EXPECT_EQ(fontsMade, 2);  // before the choice, and after it for the open windows
  EXPECT_TRUE(entries.call("FONTSEL", {std::string("x")}));  // a malformed call does nothing
  EXPECT_EQ(fonts.asked, 1);

  // DTSET and DTSET2 are reached as expression functions through eval, not through the entry
  // registry.
  EXPECT_TRUE(inst.rt.eval().eval("DTSET()").ok);
  EXPECT_EQ(clock.date, (kit::CivilDate{2020, 2, 29}));
  EXPECT_TRUE(inst.rt.eval().eval("DTSET2()").ok);
  EXPECT_EQ(dateView.shown, 1);
}

}  // namespace
}  // namespace wb
