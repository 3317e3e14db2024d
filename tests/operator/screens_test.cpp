// What every screen shares: message boxes in the station's language with
// whole titles, the main window's picture, and the picker's state that
// formulas read.
#include <QDialogButtonBox>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>

#include "codes/qt_codes_ui.h"
#include "shell/main_window.h"
#include "weighing_screen.h"

namespace optest {
namespace {

class ScreensTest : public WeighingStation {
 protected:
  // The room a title bar needs besides the title, for the window's icon
  // and its buttons.
  static constexpr int kTitleBar = 120;
};

const std::string kThaiYes = "ใช่", kThaiNo = "ไม่ใช่", kThaiOk = "ตกลง";

// On a Thai station the standard buttons of the message boxes are Thai
// (OK from its label, Yes and No in fixed Thai words), every box is as wide
// as its title needs, and the weight dialog's read error explains itself in
// Thai under the fixed read-error text.
TEST_F(ScreensTest, ThaiStationShowsThaiButtonsAndWholeTitles) {
  StationOptions o;
  o.language = 2;
  install(o);
  weigh([&](Operator& op, WeighingScreenAtHand& s) {
    s.weighIn("TH-1", "P01", 1000);
    const std::string process = label("MMENU_PROCESS", "Weighing Process");

    s.press(btn::kDelete);
    Message m = op.message();
    EXPECT_EQ(m.text, label("MBUTT_DEL", "Delete"));
    EXPECT_EQ(m.title, process);
    EXPECT_EQ(m.buttons, (std::vector<std::string>{kThaiYes, kThaiNo}));
    EXPECT_EQ(m.defaultButton, kThaiNo);
    EXPECT_GE(m.width, m.titleWidth + kTitleBar) << "the title is cut";
    op.answer(kThaiNo);

    // An information box: Save of a ticket without its codes.
    s.press(btn::kAdd);
    op.type("TH-2");
    s.fill("CPRODUCT", "P01");
    s.readWeight(btn::kGross);
    s.press(btn::kSave);
    m = op.message();
    EXPECT_EQ(m.text, label("MDIAL_INCOMP", "Incompleted Data Entry!"));
    EXPECT_EQ(m.title, process);
    EXPECT_EQ(m.buttons, (std::vector<std::string>{kThaiOk}));
    EXPECT_GE(m.width, m.titleWidth + kTitleBar) << "the title is cut";
    op.answer(kThaiOk);
    s.press(btn::kCancel);
  });
}

TEST_F(ScreensTest, ThaiReadErrorExplainsItselfInThai) {
  StationOptions o;
  o.language = 2;
  o.indicator = false;
  o.settings["Misc"]["Round"] = "0";
  o.settings["Comm"]["Default"] = "/dev/wb-no-such-indicator";
  install(o);
  weigh([&](Operator& op, WeighingScreenAtHand& s) {
    s.press(btn::kAdd);
    op.type("TH-3");
    s.press(btn::kGross);
    Message m = op.message();
    EXPECT_EQ(m.title, label("MBUTT_WEIGHT", "Read Weight"));
    EXPECT_EQ(m.text, "WEIGHT SIGNAL READ ERROR !\nเปิดพอร์ตเครื่องชั่ง /dev/wb-no-such-indicator (1200 บอด) ไม่ได้");
    EXPECT_EQ(m.buttons, (std::vector<std::string>{kThaiOk}));
    EXPECT_GE(m.width, m.titleWidth + kTitleBar) << "the title is cut";
    op.answer(kThaiOk);
    s.press(btn::kSave);
    s.press(btn::kCancel);
  });
}

// An English station keeps Qt's English words.
TEST_F(ScreensTest, EnglishStationKeepsEnglishButtons) {
  install();
  weigh([&](Operator& op, WeighingScreenAtHand& s) {
    s.weighIn("EN-1", "P01", 1000);
    s.press(btn::kDelete);
    Message m = op.message();
    EXPECT_EQ(m.buttons, (std::vector<std::string>{"Yes", "No"}));
    EXPECT_GE(m.width, m.titleWidth + kTitleBar) << "the title is cut";
    op.answer("No");
  });
}

// On a 1024 x 768 screen the main picture's corner is at x 212, y 122 of the
// client area, which begins right below the menu bar.
TEST_F(ScreensTest, MainPictureSitsInTheClientAreaBelowTheMenu) {
  install();
  run([&](Operator& op) {
    QPointer<QWidget> main = logIn(op);
    EXPECT_EQ(op.look([&] { return main->screen()->size(); }), QSize(1024, 768));
    const QPoint at = op.look([&] {
      auto* w = static_cast<wb::MainWindow*>(main.data());
      const int menuBottom = w->menuBar()->geometry().bottom() + 1;
      return w->picture()->mapTo(w, QPoint(0, 0)) - QPoint(0, menuBottom);
    });
    EXPECT_EQ(at, QPoint(212, 122));
    // The tool bar stays in front and answers clicks.
    WeighingScreenAtHand s = WeighingScreenAtHand::open(op, main);
    s.close();
    leave(op, main);
  });
}

// The picker's state exists from its start, also when a typed code is taken
// without the dialog, and holds the entry controls while the dialog shows;
// a lookup that returns from the dialog releases it. Formulas see it.
TEST_F(ScreensTest, PickerStateLivesFromThePickersStart) {
  StationOptions o;
  o.settings["Cond"]["Remark1"] = R"(TYPE("LPACCEPT")+TYPE("CGET1")+TYPE("CGET2")+TYPE("OGET1")+TYPE("OGET2"))";
  install(o);
  weigh([&](Operator& op, WeighingScreenAtHand& s) {
    s.press(btn::kAdd);
    op.enter("PS-1");
    op.enter("PU");  // taken without the dialog; the cascade runs the formula
    EXPECT_EQ(s.text("CREMARK1"), "LCCLL");

    op.type("C");
    op.key(Qt::Key_Tab);  // a prefix: the picker's dialog
    QPointer<wb::codes::PickerDialog> picker = op.dialog<wb::codes::PickerDialog>();
    const std::string types = op.look([&] {
      wb::EvalResult r = program()->runtime().eval().eval(
          R"(TYPE("LPACCEPT")+TYPE("CGET1")+TYPE("CGET2")+TYPE("OGET1")+TYPE("OGET2"))");
      return r.ok && r.value.isChar() ? r.value.str() : std::string("?");
    });
    EXPECT_EQ(types, "LCCOO");
    op.key(Qt::Key_Return);
    op.gone(QPointer<QWidget>(picker.data()));
    EXPECT_EQ(s.text("CCOMPANY"), "C001");
    EXPECT_EQ(s.text("CREMARK1"), "UUUUU");
    s.press(btn::kCancel);
  });
}

// Printer SetUp only chooses the printer: its confirming button says so
// instead of Qt's "Print".
TEST_F(ScreensTest, PrinterSetUpConfirmsWithOkNotPrint) {
  install();
  run([&](Operator& op) {
    QPointer<QWidget> main = logIn(op);
    menu(op, main, {"System Setting", "Printer SetUp"});
    QPointer<QWidget> setup = op.window("^Printer SetUp$");
    const std::string confirm = op.look([&] {
      auto* box = setup ? setup->findChild<QDialogButtonBox*>() : nullptr;
      QPushButton* ok = box ? box->button(QDialogButtonBox::Ok) : nullptr;
      return ok ? str(ok->text()) : std::string("<no button>");
    });
    EXPECT_EQ(confirm, "OK");
    op.key(Qt::Key_Escape);
    op.gone(setup);
    leave(op, main);
  });
}

}  // namespace
}  // namespace optest
