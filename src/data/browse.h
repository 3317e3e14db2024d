#pragma once
// Browse helpers shared by the list views: placing the highlighted row after
// a row was added or changed (BROWADJ), the Top, Bottom and Search buttons of
// the searchable lists (SACTION), and the text colour of a row by its deleted
// mark (SELCOLOR, SELCOLOR2). They work on the table of the current work
// area, which the caller has made the browse's table; the browse itself is
// reached through BrowseTarget, so this layer knows nothing of widgets.
#include <memory>
#include <string>

#include "data/expr/value.h"

namespace wb {

class Runtime;

// What the helpers need of a browse grid that shows the current work area.
class BrowseTarget {
 public:
  virtual ~BrowseTarget() = default;
  virtual int visibleRows() const = 0;
  // Puts the table's current row at position pos of the window (1 is the top
  // row), the rows above filled from the table.
  virtual void setRowPosition(int pos) = 0;
  virtual void goTop() = 0;
  virtual void goBottom() = 0;
  // Shows the table's current row again after other code moved the table.
  virtual void refresh() = 0;
  virtual void focus() {}
  // Lets pending window messages run.
  virtual void processEvents() {}
};

// A browse as an expression value, so that expressions can hand one to the
// helpers. Holds no ownership: the screen that shows the browse keeps it alive.
class BrowseHandle final : public ObjectHandle {
 public:
  explicit BrowseHandle(BrowseTarget& target) : target_(&target) {}
  std::string className() const override { return "TBROWSE"; }
  BrowseTarget* target() const { return target_; }
  void detach() { target_ = nullptr; }

 private:
  BrowseTarget* target_;
};

// Windows colour values (red in the low byte).
inline constexpr unsigned long kDeletedTextColor = 80;        // RGB(80, 0, 0)
unsigned long SELCOLOR(bool deleted);   // dark red or black
unsigned long SELCOLOR2(bool deleted);  // red or white

// Highlights the current row as low in the window as the rows before it
// allow: counts the rows above it (up to the visible rows) whose keyText
// value begins with key ("" for any row).
void BROWADJ(Runtime& rt, BrowseTarget& browse, const std::string& keyText, const std::string& key);

// 1 top, 2 bottom, 3 search forward from the row after the current one for
// the first row whose upper-case searchText value contains the upper-case,
// trimmed text; not found stays put and says so. Always true.
bool SACTION(Runtime& rt, BrowseTarget& browse, int action, const std::string& text, const std::string& searchText);

// Upper-cases ASCII letters only, so UTF-8 Thai bytes pass untouched.
std::string upperAscii(std::string text);
// Without leading and trailing blanks.
std::string trimBlanks(const std::string& text);

// Registers SELCOLOR, SELCOLOR2, BROWADJ and SACTION as expression functions;
// BROWADJ and SACTION take a browse handle as their first argument.
void registerBrowseFunctions(Runtime& rt);

}  // namespace wb
