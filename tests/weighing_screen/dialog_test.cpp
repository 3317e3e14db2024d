// The weighing screen and the ticket search dialog on the offscreen
// platform: what they show follows the controller, and typed text, leaving a
// field and clicks reach it.
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "kit/browse.h"
#include "screen_fixture.h"
#include "weighing/weighing_dialog.h"

namespace wbtest {
namespace {

class DialogTest : public ScreenTest {};

TEST_F(DialogTest, ScreenShowsTheControllerAndForwardsFieldsAndButtons) {
  WeighingScreen& s = open();
  addTicket("SHOWN-1", 12000, 4000);
  WeighingDialog dialog(s);
  dialog.show();
  QApplication::processEvents();
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Weighing Process : Test Quarry");
  EXPECT_EQ(dialog.field("CIDCODE")->text().trimmed().toStdString(), "SHOWN-1");
  EXPECT_EQ(dialog.field("CGROSS")->text().trimmed().toStdString(), "12,000");
  EXPECT_EQ(dialog.field("CDATE")->text().toStdString(), "12/07/2017");
  EXPECT_TRUE(dialog.field("CIDCODE")->isReadOnly());
  EXPECT_TRUE(dialog.button(kAdd)->isEnabled());
  EXPECT_FALSE(dialog.button(kSave)->isEnabled());
  EXPECT_EQ(dialog.lineList()->model()->rowCount(), 1);

  // Add through a click: the fields open, the focus goes to the identification.
  QTest::mouseClick(dialog.button(kAdd), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(s.step(), 1);
  EXPECT_FALSE(dialog.field("CIDCODE")->isReadOnly());
  EXPECT_FALSE(dialog.button(kAdd)->isEnabled());
  EXPECT_EQ(dialog.field("CTICKET")->text().toStdString(), "0000000002");

  // Typing and leaving a field stores it in upper case and runs its check.
  QLineEdit* id = dialog.field("CIDCODE");
  id->setFocus();
  QApplication::processEvents();
  QTest::keyClicks(id, "ab-9");
  dialog.field("CCARTYPE")->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(trimmedVar("CIDCODE"), "AB-9");
  QTest::keyClicks(dialog.field("CCARTYPE"), "pu");
  dialog.field("CCOMPANY")->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(trimmedVar("CCARNAME"), "Pick-up");
  EXPECT_EQ(dialog.field("CCARNAME")->text().trimmed().toStdString(), "Pick-up");

  // Cancel returns to the shown ticket.
  QTest::mouseClick(dialog.button(kCancel), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(s.step(), 0);
  EXPECT_EQ(dialog.field("CIDCODE")->text().trimmed().toStdString(), "SHOWN-1");

  // Exit ends the dialog; nothing is written.
  QTest::mouseClick(dialog.button(kExit), Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(wdata().recCount(), 1);
}

TEST_F(DialogTest, EscEndsTheScreenInAnyStateWithoutChecksOrSaving) {
  WeighingScreen& s = open();
  WeighingDialog dialog(s);
  dialog.show();
  QTest::mouseClick(dialog.button(kAdd), Qt::LeftButton);
  QApplication::processEvents();
  QLineEdit* car = dialog.field("CCARTYPE");
  car->setFocus();
  QApplication::processEvents();
  QTest::keyClicks(car, "NOSUCH");
  QTest::keyClick(car, Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(pickerUi.shown, 0);
  EXPECT_EQ(wdata().recCount(), 0);
}

TEST_F(DialogTest, SearchDialogClosesOnEnterAndLeavesTheHighlightedTicket) {
  WeighingScreen& s = open();
  clock.time = {8, 0, 0};
  addTicket("FIRST", 1000, 100);
  clock.time = {9, 0, 0};
  addTicket("SECOND", 2000, 200);
  struct Ui : ScreenUi {
    void runScreen(WeighingScreen&) override {}
    void runSearch(TicketSearch& t) override {
      TicketSearchDialog dialog(t);
      QTimer::singleShot(0, &dialog, [this, &dialog] {
        QTest::keyClicks(dialog.text(), "first");
        QTest::keyClick(dialog.text(), Qt::Key_Return);
        // Seen right after the key, before exec() returns: did Enter close it?
        closed = !dialog.isVisible();
        if (!closed) dialog.reject();  // end the test's dialog either way
      });
      dialog.exec();
    }
    bool closed = false;
  } ui;
  s.ui = &ui;
  s.pressButton(kTop);
  s.pressButton(kBottom);
  EXPECT_EQ(trimmedVar("CIDCODE"), "SECOND");
  // From the last ticket nothing lies after it: the search says so, and Enter closes.
  s.pressButton(kSearch);
  EXPECT_TRUE(ui.closed);
  EXPECT_EQ(trimmedVar("CIDCODE"), "SECOND");
  s.pressButton(kTop);
  messages.shown.clear();
  s.pressButton(kSearch);
  EXPECT_EQ(messages.shown.size(), 1u);  // FIRST is the start row; the search goes forward
}

// The search list opens with the shown ticket highlighted on its lowest row
// and the tickets before it above; its text field takes 100 bytes, so Thai
// text (three bytes a character) stops at 33 characters.
TEST_F(DialogTest, SearchListOpensOnTheShownTicketWithTheEarlierOnesAboveAndCountsBytes) {
  WeighingScreen& s = open();
  for (int i = 1; i <= 5; ++i) {
    clock.time = {8, i, 0};
    addTicket("T" + std::to_string(i), 1000.0 * i, 100);
  }
  s.pressButton(kBack);
  ASSERT_EQ(trimmedVar("CIDCODE"), "T4");
  struct Ui : ScreenUi {
    void runScreen(WeighingScreen&) override {}
    void runSearch(TicketSearch& t) override {
      TicketSearchDialog dialog(t);
      QTimer::singleShot(0, &dialog, [&] {
        kit::BrowseModel* m = dialog.list()->browseModel();
        for (int r = 0; r < m->rowCount(); ++r) ids.push_back(m->textAt(r, 3).substr(0, 2));
        highlighted = m->currentRow() >= 0 ? m->textAt(m->currentRow(), 3).substr(0, 2) : "";
        dialog.text()->setFocus();
        // Forty Thai characters of three bytes each, typed one by one.
        for (int i = 0; i < 40; ++i) {
          QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8("\xE0\xB8\x81"));
          QApplication::sendEvent(dialog.text(), &press);
        }
        typedBytes = dialog.text()->text().toUtf8().size();
        dialog.reject();
      });
      dialog.exec();
    }
    std::vector<std::string> ids;
    std::string highlighted;
    qsizetype typedBytes = 0;
  } ui;
  s.ui = &ui;
  s.pressButton(kSearch);
  ASSERT_GE(ui.ids.size(), 4u);
  EXPECT_EQ(ui.highlighted, "T4");
  // The shown ticket is the last row that holds a ticket before the later one.
  EXPECT_EQ(std::vector<std::string>(ui.ids.begin(), ui.ids.begin() + 4),
            (std::vector<std::string>{"T1", "T2", "T3", "T4"}));
  EXPECT_EQ(ui.typedBytes, 99);
  EXPECT_EQ(trimmedVar("CIDCODE"), "T4");
}

}  // namespace
}  // namespace wbtest
