#pragma once
// The Qt face of the report command: the report chooser (REPSELECT) and the
// two range dialogs. The code range entries check their codes through a
// CodeLookup (the code-table picker in lookup mode, when the program wires
// it); without one a typed code is taken as it is.
#include <functional>
#include <string>

#include "reports/report_command.h"

class QWidget;

namespace wb::reports {

// The code-table picker in lookup mode: may replace `value` with a code of
// table `table` (1..6); false keeps the focus in the entry.
class CodeLookup {
 public:
  virtual ~CodeLookup() = default;
  virtual bool lookup(int table, std::string& value, const std::string& variable, const std::string& returnAlias) = 0;
};

class QtReportUi : public ReportUi {
 public:
  // printerSetup: the Printer button's set-up dialog (none: the button does nothing).
  QtReportUi(Runtime& rt, CodeLookup* lookup, std::function<void()> printerSetup, QWidget* parent = nullptr)
      : rt_(rt), lookup_(lookup), printerSetup_(std::move(printerSetup)), parent_(parent) {}

  long chooseReport(ReportChooser& chooser) override;
  void showRanges(ReportCommand& command, int form) override;

  // Tests: called with the dialog once it is built, before it runs; may end it.
  std::function<void(QWidget*)> onShown;

 private:
  Runtime& rt_;
  CodeLookup* lookup_;
  std::function<void()> printerSetup_;
  QWidget* parent_;
};

}  // namespace wb::reports
