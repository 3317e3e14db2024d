#pragma once
// The weighing screen as the operator works it: its entries by the screen
// variable they show, its sixteen buttons, the line list, and the weight
// dialog read from the indicator.
#include <QToolButton>

#include "kit/browse.h"
#include "station.h"
#include "weighing/weighing_dialog.h"
#include "weighing/weighing_screen.h"

namespace optest {

using wb::weighing::WeighingDialog;
namespace btn = wb::weighing;

class WeighingScreenAtHand {
 public:
  WeighingScreenAtHand(Operator& op, QPointer<WeighingDialog> d) : op(op), d(std::move(d)) {}

  // Opens the screen from the tool bar's first button.
  static WeighingScreenAtHand open(Operator& op, const QPointer<QWidget>& main) {
    QPointer<QWidget> first = op.look([&]() -> QPointer<QWidget> {
      auto buttons = main->findChildren<QToolButton*>();
      for (QToolButton* b : buttons)
        if (b->width() == 106) return b;
      return nullptr;
    });
    op.click(first);
    return WeighingScreenAtHand(op, op.dialog<WeighingDialog>());
  }

  QPointer<QWidget> entry(const char* variable) {
    return op.look([&] { return QPointer<QWidget>(d ? d->field(variable) : nullptr); });
  }
  // The entry's text as shown, without trailing blanks.
  std::string text(const char* variable) {
    return op.look([&] {
      std::string t = d && d->field(variable) ? str(d->field(variable)->text()) : std::string("<no such entry>");
      return trimmed(t);
    });
  }
  bool editable(const char* variable) {
    return op.look([&] { return d && d->field(variable) && !d->field(variable)->isReadOnly(); });
  }
  bool hasFocus(const char* variable) {
    return op.look([&] { return d && QApplication::focusWidget() == d->field(variable); });
  }
  QPointer<QWidget> button(int n) {
    return op.look([&] { return QPointer<QWidget>(d ? d->button(n) : nullptr); });
  }
  bool enabled(int n) {
    return op.look([&] { return d && d->button(n) && d->button(n)->isEnabled(); });
  }
  void press(int n) { op.click(button(n)); }
  wb::kit::BrowseView* lineList() { return d ? d->lineList() : nullptr; }
  int lineRows() {
    return op.look([&] { return d && lineList() ? lineList()->model()->rowCount() : -1; });
  }
  // The text of a cell of the line list, without trailing blanks.
  std::string lineCell(int row, int column) {
    return op.look([&] {
      return trimmed(d && lineList() ? str(lineList()->model()->index(row, column).data().toString()) : "");
    });
  }

  // Where a row of the line list is drawn (a point on the list's viewport);
  // below the last row when the row does not exist.
  QPoint linePoint(int row) {
    return op.look([&] {
      if (!d || !lineList()) return QPoint();
      auto* list = lineList();
      if (row < list->model()->rowCount()) return list->visualRect(list->model()->index(row, 1)).center();
      return QPoint(list->viewport()->width() / 2, list->viewport()->height() - 4);
    });
  }
  QPointer<QWidget> lineViewport() {
    return op.look([&] { return QPointer<QWidget>(d && lineList() ? lineList()->viewport() : nullptr); });
  }
  void clickLine(int row, Qt::MouseButton button = Qt::LeftButton) { op.click(lineViewport(), button, linePoint(row)); }
  int highlightedLine() {
    return op.look([&] { return d && lineList() ? lineList()->browseModel()->currentRow() : -2; });
  }

  // Clicks into an entry, clears it and types the text (the entry is not left).
  void fill(const char* variable, const std::string& value) {
    op.click(entry(variable));
    op.key(Qt::Key_A, Qt::ControlModifier);
    op.key(Qt::Key_Delete);
    op.type(value);
  }

  // Gross or Tare from the indicator: the weight dialog opens, the operator
  // waits for a stable reading and presses OK.
  void readWeight(int button) {
    press(button);
    QPointer<QWidget> dialog = op.window("^Read Weight$|^อ่านค่าน้ำหนัก$");
    op.waitUntil(
        [&] {
          auto* ok = dialog ? dialog->findChild<QPushButton*>("okButton") : nullptr;
          return ok && ok->isEnabled();
        },
        "a stable reading");
    QPointer<QWidget> ok = op.look([&] { return QPointer<QWidget>(dialog->findChild<QPushButton*>("okButton")); });
    op.click(ok);
    op.gone(dialog);
  }

  // A weigh-in as the operator enters it: identification and codes typed
  // exactly, the product, Gross from the indicator, an optional typed tare.
  void weighIn(const std::string& id, const std::string& product, std::optional<int> tare) {
    press(btn::kAdd);
    op.waitUntil([&] { return hasFocus("CIDCODE"); }, "the focus in the identification");
    op.enter(id);
    op.enter("PU");
    op.enter("C001");
    op.enter("S01");
    fill("CPRODUCT", product);
    readWeight(btn::kGross);
    if (tare) {
      EXPECT_TRUE(hasFocus("CDTARE"));
      fill("CDTARE", std::to_string(*tare));
    }
    press(btn::kSave);
    op.waitUntil([&] { return enabled(btn::kAdd); }, "the ticket saved");
  }

  // Esc: the screen ends.
  void close() {
    op.act([dd = d] {
      if (dd) QTest::keyClick(dd, Qt::Key_Escape);
    });
    op.gone(QPointer<QWidget>(d.data()));
  }

  Operator& op;
  QPointer<WeighingDialog> d;
};

// A station whose operator logs in, opens the weighing screen, works there,
// closes the screen and leaves the program.
class WeighingStation : public Station {
 protected:
  void weigh(const std::function<void(Operator&, WeighingScreenAtHand&)>& work) {
    run([&](Operator& op) {
      QPointer<QWidget> main = logIn(op);
      WeighingScreenAtHand s = WeighingScreenAtHand::open(op, main);
      work(op, s);
      s.close();
      leave(op, main);
    });
  }
};

}  // namespace optest
