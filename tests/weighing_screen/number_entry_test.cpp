// The weighing screen's number entries typed into on their real widgets
// (offscreen): each entry takes what its picture shows and its table field
// holds, shows what it will store, and selects its whole text when it gains
// the focus, so a corrected weight replaces the old one. Leaving the line
// tare recomputes the line's net at once.
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include "screen_fixture.h"
#include "weighing/weighing_dialog.h"

namespace wbtest {
namespace {

class NumberEntryTest : public ScreenTest {
 protected:
  // The screen on its dialog, showing one saved ticket: gross 12,000, tare 1,500.
  WeighingDialog& showTicket() {
    WeighingScreen& s = open();
    addTicket("AB-1", 12000, 1500);
    dialog = std::make_unique<WeighingDialog>(s);
    dialog->show();
    dialog->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    return *dialog;
  }
  QLineEdit* entry(const char* variable) { return dialog->field(variable); }
  std::string textOf(const char* variable) { return entry(variable)->text().trimmed().toStdString(); }
  void click(int button) {
    QTest::mouseClick(dialog->button(button), Qt::LeftButton);
    QApplication::processEvents();
  }
  void clickInto(const char* variable) {
    QTest::mouseClick(entry(variable), Qt::LeftButton, {}, QPoint(4, entry(variable)->height() / 2));
    QApplication::processEvents();
  }
  QWidget* focused() { return QApplication::focusWidget(); }
  double stored(const char* alias, const char* name) {
    dbf::Area& a = *rt.tables().area(alias);
    return a.getNum(a.fieldIndex(name));
  }

  std::unique_ptr<WeighingDialog> dialog;
};

// What the operator types, what the entry shows while typed and after it is
// left, and what Save stores: a table of cases on an existing ticket (Edit,
// a click into the entry, the typing, Tab, Save).
TEST_F(NumberEntryTest, TypedNumbersFollowTheirPicturesAndAreStoredAsShown) {
  showTicket();
  struct Case {
    const char* variable;
    const char* alias;
    const char* field;
    const char* typed;
    const char* whileTyped;  // the entry's text before it is left
    const char* left;        // its text after Tab
    double stored;
  };
  const Case cases[] = {
      // Line tare, picture 999,999,999: whole numbers only, no sign, what the
      // table field (N 10,3) holds.
      {"CDTARE", "detail", "TARE", "20", "20", "20", 20},
      {"CDTARE", "detail", "TARE", "1000.6", "1000", "1,000", 1000},
      {"CDTARE", "detail", "TARE", "abc", "", "0", 0},
      {"CDTARE", "detail", "TARE", "12x34", "1234", "1,234", 1234},
      {"CDTARE", "detail", "TARE", "2,5", "25", "25", 25},
      {"CDTARE", "detail", "TARE", "-300", "300", "300", 300},
      {"CDTARE", "detail", "TARE", "1234567", "123456", "123,456", 123456},
      // Weight adjustment, picture 999,999,999.999.
      {"CADJ_W", "wdata", "ADJ_W", "1.5", "1.5", "1.500", 1.5},
      {"CADJ_W", "wdata", "ADJ_W", "12.3456", "12.345", "12.345", 12.345},
      {"CADJ_W", "wdata", "ADJ_W", "-5", "5", "5.000", 5},
      // Price and money adjustment, picture 999,999,999.99.
      {"CPRICE", "wdata", "PRICE", "12.345", "12.34", "12.34", 12.34},
      {"CPRICE", "wdata", "PRICE", "1,250.5", "1250.5", "1,250.50", 1250.5},
      {"CADJ_M", "wdata", "ADJ_M", "1e3", "13", "13.00", 13},
      {"CADJ_M", "wdata", "ADJ_M", "-7", "7", "7.00", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + " typed " + c.typed);
    click(kEdit);
    ASSERT_EQ(screen->step(), 2);
    clickInto(c.variable);
    ASSERT_EQ(focused(), entry(c.variable));
    QTest::keyClicks(entry(c.variable), c.typed);
    EXPECT_EQ(entry(c.variable)->text().toStdString(), c.whileTyped);
    QTest::keyClick(entry(c.variable), Qt::Key_Tab);
    QApplication::processEvents();
    EXPECT_NE(focused(), entry(c.variable));
    EXPECT_EQ(textOf(c.variable), c.left);
    EXPECT_DOUBLE_EQ(num(c.variable), c.stored);
    click(kSave);
    ASSERT_EQ(screen->step(), 0) << ::testing::PrintToString(shown());
    EXPECT_DOUBLE_EQ(stored(c.alias, c.field), c.stored);
    EXPECT_EQ(textOf(c.variable), c.left);  // the stored ticket shows it the same way
  }
  EXPECT_TRUE(messages.shown.empty()) << ::testing::PrintToString(shown());
}

// A picture that shows a sign takes one; the others refuse it.
TEST_F(NumberEntryTest, ASignIsTakenOnlyWhereThePictureShowsOne) {
  rt.vars().declarePublic("FMADJ_M", Value("@( 999,999,999.99"));
  showTicket();
  click(kEdit);
  clickInto("CADJ_M");
  QTest::keyClicks(entry("CADJ_M"), "-7.5");
  EXPECT_EQ(entry("CADJ_M")->text().toStdString(), "-7.5");
  QTest::keyClick(entry("CADJ_M"), Qt::Key_Tab);
  QApplication::processEvents();
  EXPECT_EQ(textOf("CADJ_M"), "(7.50)");
  click(kSave);
  EXPECT_DOUBLE_EQ(stored("wdata", "ADJ_M"), -7.5);
}

// A tare corrected after a weight reading replaces the one shown, whichever
// way the entry got the focus, and the net follows as soon as it is left.
TEST_F(NumberEntryTest, ACorrectedTareReplacesTheShownOneAndTheNetFollowsAtOnce) {
  showTicket();
  ASSERT_EQ(textOf("CDTARE"), "1,500");

  // Edit, Gross from the indicator: the focus goes to the tare.
  click(kEdit);
  weights.weights = {12000.0};
  click(kGross);
  ASSERT_EQ(focused(), entry("CDTARE"));
  EXPECT_EQ(entry("CDTARE")->selectedText().toStdString(), entry("CDTARE")->text().toStdString());
  QTest::keyClicks(entry("CDTARE"), "20");
  EXPECT_EQ(entry("CDTARE")->text().toStdString(), "20");
  QTest::keyClick(entry("CDTARE"), Qt::Key_Tab);
  QApplication::processEvents();
  EXPECT_EQ(textOf("CDNET"), "11,980");  // before Save
  click(kSave);
  ASSERT_EQ(screen->step(), 0);
  EXPECT_DOUBLE_EQ(stored("detail", "TARE"), 20);
  EXPECT_DOUBLE_EQ(stored("wdata", "TARE"), 20);
  EXPECT_EQ(textOf("CNET"), "11,980");

  // A new ticket: the tare shows 0 and the reading puts the focus there.
  click(kAdd);
  QTest::keyClicks(entry("CIDCODE"), "ab-2");
  for (const char* code : {"tr10", "acme", "self"}) {
    QTest::keyClick(focused(), Qt::Key_Tab);
    QApplication::processEvents();
    QTest::keyClicks(focused(), code);
  }
  clickInto("CPRODUCT");
  QTest::keyClicks(entry("CPRODUCT"), "sand");
  weights.weights = {9000.0};
  click(kGross);
  ASSERT_EQ(focused(), entry("CDTARE"));
  QTest::keyClicks(entry("CDTARE"), "1500");
  EXPECT_EQ(entry("CDTARE")->text().toStdString(), "1500");

  // By Tab: from the line remark on to the tare, which is selected whole.
  clickInto("CREMARK3");
  QTest::keyClick(entry("CREMARK3"), Qt::Key_Tab);
  QApplication::processEvents();
  ASSERT_EQ(focused(), entry("CDTARE"));
  QTest::keyClicks(entry("CDTARE"), "1600");
  EXPECT_EQ(entry("CDTARE")->text().toStdString(), "1600");

  // By a click: the same.
  clickInto("CREMARK3");
  clickInto("CDTARE");
  QTest::keyClicks(entry("CDTARE"), "1700");
  EXPECT_EQ(entry("CDTARE")->text().toStdString(), "1700");
  clickInto("CREMARK3");
  EXPECT_EQ(textOf("CDNET"), "7,300");
  click(kSave);
  ASSERT_EQ(screen->step(), 0) << ::testing::PrintToString(shown());
  EXPECT_DOUBLE_EQ(stored("detail", "TARE"), 1700);
  EXPECT_EQ(textOf("CDTARE"), "1,700");
  EXPECT_TRUE(messages.shown.empty()) << ::testing::PrintToString(shown());
}

// Leaving an entry untouched keeps a stored value the picture does not show
// whole (a tare of 1000.6 stored before under another picture).
TEST_F(NumberEntryTest, AnEntryLeftUntouchedKeepsItsStoredValue) {
  showTicket();
  dbf::Area& d = detail();
  rt.tables().select(d.number());
  ASSERT_TRUE(rt.access().REC_LOCK(0));
  d.putNum(d.fieldIndex("TARE"), 1000.6);
  d.unlock();
  screen->TRDISP();
  click(kEdit);
  clickInto("CDTARE");
  EXPECT_EQ(entry("CDTARE")->text().toStdString(), "1000.6");
  QTest::keyClick(entry("CDTARE"), Qt::Key_Tab);
  QApplication::processEvents();
  click(kSave);
  EXPECT_DOUBLE_EQ(stored("detail", "TARE"), 1000.6);
}

}  // namespace
}  // namespace wbtest
