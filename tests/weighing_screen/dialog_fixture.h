#pragma once
// The weighing screen on its real dialog (offscreen), driven as an operator
// drives it: clicks on its buttons and typing into its entries, each left
// with Tab.
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <string>

#include "screen_fixture.h"
#include "weighing/weighing_dialog.h"

namespace wbtest {

class DialogScreenTest : public ScreenTest {
 protected:
  ~DialogScreenTest() override { dialog.reset(); }

  // Shows the dialog over the open screen.
  WeighingDialog& show() {
    dialog = std::make_unique<WeighingDialog>(*screen);
    dialog->show();
    QApplication::processEvents();
    return *dialog;
  }
  void click(int button) {
    ASSERT_TRUE(dialog->button(button)->isEnabled()) << "button " << button;
    QTest::mouseClick(dialog->button(button), Qt::LeftButton);
    QApplication::processEvents();
  }
  // Types into the entry and leaves it with Tab, as an operator does.
  void typeInto(const char* variable, const std::string& text) {
    QLineEdit* e = dialog->field(variable);
    e->setFocus();
    QApplication::processEvents();
    e->selectAll();
    QTest::keyClicks(e, QString::fromStdString(text));
    QTest::keyClick(e, Qt::Key_Tab);
    QApplication::processEvents();
  }

  std::unique_ptr<WeighingDialog> dialog;
};

}  // namespace wbtest
