#pragma once
// The report data behind a report: for the weighing data form a per-user
// copy "D_"+CUSER of every weighing line whose ticket lies in the ranges,
// indexed on the template's "I,INDEX" key and related to the four code
// tables; for the code listing form the listed code table itself. Either way
// it is open under the alias TData. DATACHECK tells, row by row while the
// report prints, whether a row belongs to the report.
//
// The ranges, directives and the meter's NACTUAL are the command variables in
// the runtime's variable store.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/dbf/workspace.h"
#include "data/expr/evaluator.h"

namespace wb {
class Runtime;
}

namespace wb::reports {

inline constexpr const char* kDataAlias = "TData";

// Fields of the report data table, in their order.
std::vector<dbf::FieldDef> reportDataFields();

// Progress 0..100 of a pass, for the range dialog's meter.
using Meter = std::function<void(int percent)>;

class ReportData {
 public:
  explicit ReportData(Runtime& rt, Meter meter = {}) : rt_(rt), meter_(std::move(meter)) {}

  // Makes TData and leaves it selected on its first row. False (after the
  // opener's message, with every table closed) when it cannot be opened.
  // Expects the form's tables opened by the report command.
  bool build();
  // True when the current row of TData belongs to the report.
  bool DATACHECK();

  // Lines copied by the last weighing data build.
  long copied() const { return copied_; }

 private:
  bool buildCodeListing();
  bool buildWeighingData();
  // The ranges a weighing line is copied by, with their bounds as they stand
  // when the copy begins.
  class LineRanges {
   public:
    LineRanges(Runtime& rt, dbf::Area& wdata, dbf::Area& detail);
    bool hold(dbf::Area& wdata, dbf::Area& detail) const;

   private:
    struct Range {
      bool header;  // a field of WData, else of Detail
      int field;
      std::string low, high;
    };
    std::vector<Range> ranges_;
  };
  void setProgress(long visited, long count);
  bool condition();

  Runtime& rt_;
  Meter meter_;
  long copied_ = 0;
  std::uint64_t checkLayout_ = 0;
  int checkArea_ = 0;
  std::vector<int> checkFields_;  // TData's field positions for DATACHECK
  std::optional<Expression> cond_;
  std::string condText_;
  bool condParsed_ = false;
};

}  // namespace wb::reports
