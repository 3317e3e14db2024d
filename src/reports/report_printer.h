#pragma once
// Report printing: walks the rows of TData and turns them into pages from
// the layout lines of the template work table RepPrn, keeping the page,
// group and block counters and the 30 sum slots, and sends the job to the
// print preview of the printer named "Report".
//
// Every counter lives in the variable store (NLINE, NPAGE, CSUB, ...) for
// the length of one printing, because the template's expressions read and
// change them. A page always takes at least one row, so a template whose
// header fills the page, or a PageL below 1, still comes to an end.
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/expr/evaluator.h"
#include "kit/font.h"
#include "reports/report_data.h"
#include "reports/report_text.h"

namespace wb {
class Runtime;
class WeighingCalc;
namespace kit {
class Canvas;
class PrintService;
class PrintJob;
}  // namespace kit
}  // namespace wb

namespace wb::reports {

inline constexpr const char* kTemplateAlias = "RepPrn";

class ReportPrinter {
 public:
  ReportPrinter(Runtime& rt, kit::PrintService& print, ReportData& data, Meter meter = {});
  ~ReportPrinter();

  // Prints TData; RepPrn and TData must be open. Closes RepPrn at the end.
  void REPSTART();
  // Runs the layout lines of one section; leaves TData selected.
  void REPMAKE(char section);

  // Pages drawn by the last printing (0 when nothing was printed).
  int pages() const { return pages_; }

 private:
  struct Line {
    long recNo;
    LayoutLine layout;
    std::optional<Expression> expr;
    bool compiled = false;
  };
  void loadTemplate();
  void declareVariables();
  // The block and group values of one row, each worked out once: the fit
  // check and the row itself use the same ones.
  struct RowKeys {
    long rec = 0;
    std::string block;
    bool blockChanged = false;
    std::string group;  // worked out only when the block changed
    bool groupChanged = false;
  };
  const RowKeys& rowKeys();
  // DATACHECK of the current row, worked out once per row even when the fit
  // check looked at the row ahead of time.
  bool belongsHere();
  void runRow(const RowKeys& keys);
  void beginPage();
  void endPage();
  void resetRuleSpan();
  void runLine(Line& line);
  bool evalText(Line& line, std::string& out);
  bool evalValue(Line& line, Value& out);
  void typeFault(const Line& line, const Value& v, const char* expected);
  std::string groupValue(const char* directiveVar);
  int column(double inches) const;
  double num(const char* name) const;
  void setNum(const char* name, double v);
  void addToSlot(const char* array, int slot, const Number& add);
  int sectionLines(char section) const;
  bool moreRowsAfterThis();
  bool rowFits(const RowKeys& keys);
  void zeroArray(const char* array);
  void loadScreenVariables();
  void selectData();

  Runtime& rt_;
  kit::PrintService& print_;
  ReportData& data_;
  Meter meter_;
  std::unique_ptr<kit::PrintJob> job_;
  kit::Canvas* canvas_ = nullptr;
  std::unique_ptr<WeighingCalc> calc_;
  std::vector<Line> lines_;
  kit::FontSpec fonts_[3];
  int pens_[3] = {1, 1, 1};
  bool pageOpen_ = false;
  double pageL_ = 0;
  double offsetDots_ = 0;
  int pages_ = 0;
  long peekedFrom_ = -1;
  bool peekedMore_ = false;
  std::unordered_map<long, bool> belongs_;  // DATACHECK by record number
  std::optional<RowKeys> keys_;
};

// REPLINE(n): NLINE := NLINE + n; gives "".
void registerReportFunctions(Runtime& rt);

}  // namespace wb::reports
