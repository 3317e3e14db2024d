#pragma once
// The report command REPORT: choose a report code from RepList, load its
// template into the per-user template work table "R_"+CUSER (alias RepPrn),
// read the directives, open the tables of the report's form, set the range
// defaults and show the range dialog, whose OK button runs REPCREA (build
// the report data, print it through the preview).
//
// The command variables (CREPCODE, CFILE, the ranges, NACTUAL, ...) are
// privates of the command: created when it starts, released on every way out.
// Every way out also closes all tables.
#include <memory>
#include <string>
#include <vector>

#include "reports/report_data.h"

namespace wb {
class Runtime;
namespace dbf {
class Area;
}
namespace kit {
class BrowseModel;
class ModelBrowse;
class PrintService;
class SearchList;
}
}  // namespace wb

namespace wb::reports {

class ReportCommand;

// One row of the report chooser.
struct ReportChoice {
  long recNo = 0;
  std::string code, name;
  bool deleted = false;
};

// The report chooser's rules without widgets, over RepList open and
// selected in the current work area (code order, deletion-marked rows
// included): the rows offered, the highlighted row, which is the table's
// current row, and Top, Bottom and Search through the browse helper SACTION.
class ReportChooser {
 public:
  ReportChooser(Runtime& rt, dbf::Area& repList);
  ~ReportChooser();
  ReportChooser(const ReportChooser&) = delete;
  ReportChooser& operator=(const ReportChooser&) = delete;

  // Every row, read when the chooser opens.
  const std::vector<ReportChoice>& rows() const { return rows_; }
  kit::BrowseModel& model();
  kit::ModelBrowse& browse();
  std::string label(const char* name, const char* english) const;

  void top();
  void bottom();
  // The next row after the highlighted one whose code followed by its name
  // contains the text (trimmed, letters in upper case); a miss says so and
  // stays. Leaving the search entry searches when its text changed.
  void search(const std::string& text);
  void leaveSearchEntry(const std::string& text);
  // The highlighted row's record number; 0 when the list is empty.
  long current() const;

 private:
  Runtime& rt_;
  std::vector<ReportChoice> rows_;
  std::unique_ptr<kit::SearchList> list_;
};

// What the command needs from people: the chooser and the range dialog.
class ReportUi {
 public:
  virtual ~ReportUi() = default;
  // REPSELECT: the chosen row's record number, or 0 when nothing was chosen.
  virtual long chooseReport(ReportChooser& chooser) = 0;
  // The range dialog of form 1 (code listing) or 2 (weighing data), modal.
  // Its OK button calls command.REPCREA with the dialog's meter and then
  // closes the dialog.
  virtual void showRanges(ReportCommand& command, int form) = 0;
  // "Out of record !" style notice of a search that found nothing.
  virtual void searchMissed() {}
};

class ReportCommand {
 public:
  ReportCommand(Runtime& rt, ReportUi& ui, kit::PrintService& print);
  ~ReportCommand();

  void REPORT();
  // Builds the report data and prints it; closes all tables afterwards.
  void REPCREA(Meter meter = {});

  Runtime& runtime() { return rt_; }
  // The code table number behind the range entries of a code listing (4th and
  // 5th characters of the report code), 0 when they are no table number.
  int listedTable() const;

 private:
  void run();
  bool loadTemplate();
  void declareVariables();

  Runtime& rt_;
  ReportUi& ui_;
  kit::PrintService& print_;
};

// The names of the code tables by table number 1..6.
const char* codeTableName(int number);

}  // namespace wb::reports
