#pragma once
// The code-table picker's state and rules, without widgets: the browse over
// the table in code order, the code entry (CGET1) with its prefix check
// (CFILTER), the search entry (CGET2) with its forward search (CSEARCH), the
// Top and Bottom buttons (CGOTOP), Enter and double click (CSELECT), OK and
// the maintenance buttons enabled by the user's level. The view shows
// codeText(), searchText() and recordCountText() after onRedraw, and closes
// its dialog on onClose.
//
// The picker's state is in public variables that formulas can read:
// LPACCEPT (a row was taken), CGET1 (the code entry), CGET2 (the search
// entry), OGET1 and OGET2 (the two entry controls, .F. until the dialog
// has made them). POPCODE creates them when the picker starts and releases
// them when a lookup returns from its dialog; the controller writes them.
#include <functional>
#include <memory>
#include <string>

#include "codes/codes.h"
#include "data/expr/value.h"
#include "kit/browse.h"
#include "kit/table_rows.h"

namespace wb::codes {

inline constexpr std::size_t kPickerTextWidth = 100;

class PickerController {
 public:
  enum class Focus { Browse, CodeEntry, SearchEntry, Other };

  PickerController(Codes& codes, const CodeTableDef& def, int mode, int level, bool allowMaintenance,
                   std::string startText);
  ~PickerController();
  PickerController(const PickerController&) = delete;
  PickerController& operator=(const PickerController&) = delete;

  const CodeTableDef& table() const { return def_; }
  int mode() const { return mode_; }
  int level() const { return level_; }
  std::string title() const;
  std::string codeHeader() const;
  std::string nameHeader() const;
  std::string label(const char* name, const char* english) const { return codes_.label(name, english); }

  // The entries' texts, kept in CGET1 and CGET2 (100 bytes each).
  std::string codeText() const;
  std::string searchText() const;
  void setCodeText(std::string text);
  void setSearchText(std::string text);
  // The dialog's two entry controls, as OGET1 and OGET2.
  void setEntryControls(ObjectPtr code, ObjectPtr search);

  bool appendEnabled() const { return allow_ && level_ >= 3; }
  bool editEnabled() const { return allow_ && level_ >= 4; }
  bool deleteEnabled() const { return allow_ && level_ >= 5; }
  std::string recordCountText();

  kit::BrowseModel& model() { return *model_; }
  kit::ModelBrowse& browse() { return *browse_; }

  // The dialog has opened: the code entry's check runs once.
  void opened();
  bool CFILTER();
  bool CSEARCH();
  // The search entry's check: searches only when its text changed since the
  // last search, so leaving it after a Search does not search again.
  bool leaveSearchEntry();
  void CGOTOP(int where);
  void CSELECT(int origin);
  // Enter anywhere in the dialog: the focused entry's check first, so the
  // selection never acts on a stale row.
  void enterKey(Focus focus);
  void ok();
  void append();
  void edit();
  void remove();
  void cancel();  // Esc or the close box

  bool accepted() const;  // LPACCEPT
  bool closed() const { return closed_; }

  std::function<void()> onClose;
  std::function<void()> onRedraw;

 private:
  bool codeMissed_ = false;    // the code entry's last check found no code
  bool searchMissed_ = false;  // the last search found nothing
  dbf::Area* area();
  void close();
  void setVar(const char* name, Value value);
  void redraw();

  Codes& codes_;
  const CodeTableDef& def_;
  int mode_;
  int level_;
  bool allow_;
  std::string alias_;
  std::unique_ptr<kit::TableRows> rows_;
  std::unique_ptr<kit::BrowseModel> model_;
  std::unique_ptr<kit::ModelBrowse> browse_;
  bool closed_ = false;
  std::string lastSearched_;  // the search text of the last search
  PickerController* previousActive_ = nullptr;
};

// "1,234,567": a count with thousands separators.
std::string groupedCount(long n);

}  // namespace wb::codes
