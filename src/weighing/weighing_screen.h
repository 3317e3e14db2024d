#pragma once
// The weighing screen's rules without widgets: opening the tables (TRPROC),
// the display step (TRDISP) with its line renumbering and header sums, the
// line list (BRWUPDATE), the edit states CSTEP 0..3 with Add, Edit, Append
// line, Save and Cancel (TREDIT, DTADD, TRSAVE, PCANCEL), moving, searching,
// deleting and recalling tickets and lines (PROCMOVE, PDELETE, DDELETE), the
// sixteen buttons by permission level and the checks of every entry field.
//
// The screen's state lives in the public variables (CSTEP, CPOS, CDPOS,
// CITEM, LWEI, CSTATNAME, CRECP and the screen variables), because formulas
// and ticket templates read them by name. The view shows them and forwards
// the operator's actions; tests drive the controller directly.
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "data/browse.h"
#include "data/runtime.h"
#include "indicator/weight_dialog_controller.h"
#include "kit/browse.h"
#include "kit/picture.h"
#include "kit/services.h"
#include "kit/table_rows.h"
#include "weighing/calc.h"
#include "weighing/ticket_fields.h"
#include "weighing/ticket_search.h"
#include "weighing/ticket_writes.h"

namespace wb::weighing {

class WeighingScreen;

// Buttons by their number (OBTN_01 .. OBTN_16).
enum Button : int {
  kBack = 1,
  kNext = 2,
  kTop = 3,
  kBottom = 4,
  kAdd = 5,
  kEdit = 6,
  kDelete = 7,
  kSearch = 8,
  kSave = 9,
  kCancel = 10,
  kPrint = 11,
  kExit = 12,
  kAppendLine = 13,
  kEraseLine = 14,
  kGross = 15,
  kTare = 16,
};
inline constexpr int kButtons = 16;

// Ticket printing and serial output of the shown ticket, wired to the
// ticket subsystem by the program.
class TicketOutput {
 public:
  virtual ~TicketOutput() = default;
  virtual void PROPRN(int templateSet) = 0;  // 1 left click, 2 right click
  virtual void BARPRN() = 0;                 // double or right click on a line
};

// The code-table picker in look-up mode: true when the typed value is a code
// of table n or the operator picked one (the variable then holds that code),
// false when the picker was left without a choice (the variable holds the
// value passed in). The work area "Wdata" is current again on return.
class CodePicker {
 public:
  virtual ~CodePicker() = default;
  virtual bool pick(int table, const std::string& value, const std::string& variable,
                    const std::function<void()>& redraw) = 0;
};

// The weight dialog: reads the line gross (n = 1) or tare (n = 2) and hands
// an accepted weight to the receiver.
class WeightReader {
 public:
  virtual ~WeightReader() = default;
  virtual void READW(int n, indicator::WeightReceiver& receiver) = 0;
};

// The dialogs the screen opens; tests script them.
class ScreenUi {
 public:
  virtual ~ScreenUi() = default;
  virtual void runScreen(WeighingScreen& screen) = 0;
  virtual void runSearch(TicketSearch& search) = 0;
};

// What the screen tells its view.
class ScreenView : public WeighingView {
 public:
  // refresh(variable) (from WeighingView): one field shows its variable again.
  virtual void refreshAll() = 0;       // every field, both texts, buttons, enabled fields and colours
  virtual void refreshLines() = 0;     // the line list
  virtual void focusField(std::string_view variable) = 0;
  // Moves the focus to the Save button; false when the field being left
  // failed its check (the focus then stays there).
  virtual bool focusSave() = 0;
  virtual void processEvents() {}
};

struct ScreenServices {
  Runtime& rt;
  CodePicker& picker;
  WeightReader& weights;
  kit::Clock& clock;
  TicketOutput* output = nullptr;  // none: Print and the line's serial output do nothing
};

class WeighingScreen : private indicator::WeightReceiver {
 public:
  WeighingScreen(ScreenServices services, int level);
  ~WeighingScreen() override;
  WeighingScreen(const WeighingScreen&) = delete;
  WeighingScreen& operator=(const WeighingScreen&) = delete;

  // Steps of TRPROC: creates the variables and opens the tables (false when
  // a table failed: every table has been tried and reported), then closes
  // the tables and releases the variables.
  bool open();
  void close();

  void attach(ScreenView* view);

  std::string title() const;  // "Weighing Process : <company>"
  std::string label(const char* name, const char* english) const { return rt_.labels().label(name, english); }

  // ---- operations ----
  void TRDISP();
  void BRWUPDATE();
  void TREDIT(int nStep);
  void DTADD();
  void TRSAVE();
  void PCANCEL();
  void PROCMOVE(int nMove);
  void PDELETE();
  void DDELETE();

  // ---- the buttons as the view forwards them (each as its table says) ----
  void pressButton(int button, bool rightClick = false);
  // Double or right click on a line while browsing: serial output.
  void lineActivated();
  // The line list's highlighted row changed.
  void lineRowChanged() { BRWUPDATE(); }

  // ---- entry fields ----
  // Stores what the operator typed (text as bytes, or the number).
  void setText(std::string_view variable, std::string_view text);
  void setNumber(std::string_view variable, double value);
  // The check of a field being left; false keeps the focus there.
  bool leaveField(std::string_view variable);

  // ---- state for the view ----
  EditStep step() const;  // CSTEP
  int level() const { return level_; }
  bool buttonEnabled(int button) const { return buttons_[static_cast<std::size_t>(button)]; }
  bool fieldEnabled(std::string_view variable) const;
  bool fieldHighlighted(std::string_view variable) const;  // black on RGB(200,255,200)
  bool lineListEnabled() const { return lineListEnabled_; }
  bool weightRead() const;  // LWEI
  std::string statusText() const;
  std::string recordText() const;
  kit::BrowseModel& lines() { return *lineModel_; }
  kit::ModelBrowse& lineBrowse() { return *lineBrowse_; }
  bool isOpen() const { return open_; }
  // Field texts as the view shows them.
  std::string textOf(std::string_view variable) const;
  std::string numberText(std::string_view variable) const;  // with the field's picture
  std::string dateText() const;                             // CDATE in the date format
  // Bytes a text entry takes: the width of the table field it is saved to
  // (0 for a display that is never saved).
  int entryWidth(std::string_view variable);
  // Entries with the picture "@!": typed letters become upper case.
  static bool upperCaseEntry(std::string_view variable);
  // Number entries the operator types into (the line tare, the adjustments
  // and the price), and the picture each one shows and takes.
  static bool typedNumberEntry(std::string_view variable);
  std::string numberPicture(std::string_view variable) const;
  // What the table field behind a number entry holds; any number when the
  // entry is not saved.
  kit::NumberLimits storedNumberLimits(std::string_view variable);
  double numberOf(std::string_view variable) const { return rt_.vars().number(variable); }
  std::string bitmapPath(const char* file) const;           // CDRV1 + "library\" + file

  // The variables of the screen, besides the screen variables of the calculation.
  static const std::array<const char*, 8>& ownVariables();

  WeighingCalc& calc() { return calc_; }
  ScreenUi* ui = nullptr;  // the search dialog; set by TRPROC

 private:
  // WeightReceiver
  double CDGROSS() const override;
  double CDTARE() const override;
  void storeGross(double gross, double net) override;
  void storeTare(double tare, double net) override;
  void focusTare() override;
  void focusSave() override;
  void enableSave() override { setButton(kSave, true); }
  void enableCancel() override { setButton(kCancel, true); }
  void setWeightRead() override;

  dbf::Area& wdata();
  dbf::Area& detail();
  dbf::Area* areaOf(const char* alias);
  void select(dbf::Area& a);
  std::string fieldText(dbf::Area& a, const char* field);
  double fieldNum(dbf::Area& a, const char* field);
  void syncRelations(dbf::Area& parent);
  void scopeLines(const std::string& ticketKey);
  void loadFields(bool line);
  void loadHeader();
  void loadLine();
  void setControlsForDisplay();
  void setControlsForEdit(int nStep);
  void setButton(int b, bool on);
  void changed();  // buttons or fields changed
  void refresh(const char* variable);
  bool pickCode(const TicketField& field);
  HeaderValues headerValues() const;
  LineValues lineValues() const;
  void keepEntryAfterFailure(EditStep st);
  bool shownTicketMarkedNow();
  std::string num(const char* variable) const;
  // The table field a screen field is saved to, in the open table; nullptr for none.
  const dbf::FieldDef* storedField(std::string_view variable);

  Runtime& rt_;
  ScreenServices services_;
  int level_;
  WeighingCalc calc_;
  TicketWrites writes_;
  ScreenView* view_ = nullptr;
  bool open_ = false;
  bool declared_ = false;
  std::array<bool, kButtons + 1> buttons_{};
  std::array<bool, kTicketFieldCount> fieldOn_{};
  std::array<bool, kTicketFieldCount> fieldGreen_{};
  bool lineListEnabled_ = true;
  std::string scopeKey_;
  bool scoped_ = false;
  std::unique_ptr<kit::TableRows> lineRows_;
  std::unique_ptr<kit::ScopedRowSource> lineScope_;
  std::unique_ptr<kit::BrowseModel> lineModel_;
  std::unique_ptr<kit::ModelBrowse> lineBrowse_;
};

// TRPROC(nCaller, nLevel): opens the tables, runs the screen through the UI
// until it ends, closes the tables and releases the variables.
// `active`, when given, points at the screen while it is open (the steps
// that formulas call act on it) and is null again when it closes.
void TRPROC(ScreenServices services, ScreenUi& ui, int nLevel, WeighingScreen** active = nullptr);

// Writes one byte at offset 0 of CDRV2 + "wdata.dbf"; false when the file is
// missing or cannot be written, or the value is not a byte.
bool DPROTECT(Runtime& rt, double nByte);
// Registers DPROTECT(nByte) as an expression function.
void registerScreenFunctions(Runtime& rt);

}  // namespace wb::weighing
