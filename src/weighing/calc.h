#pragma once
// The weighing calculation and the formula settings around it.
//
// PROCCALC computes net, quantity, amount, total and line net from the screen
// variables; TRPROCSAY runs the field formulas (section Cond) of every field
// after the one being left; REMCHECK holds a remark to its limit (section
// Check). All three work on the variable store, because formulas and
// templates read the screen variables by name, and none of them needs a
// screen: a view, when there is one, is told which values to show again.
//
// A formula that cannot be evaluated goes to the fault handler (the evaluator
// reports it); the calculation then goes on with the next step. A failed
// Qty/Amount/Total formula leaves 0 in its variable, never the value of an
// earlier ticket; a failed field formula leaves its field as it was.
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "data/expr/evaluator.h"
#include "weighing/ticket_fields.h"

namespace wb {

class Runtime;
class MemVars;

// The screen variables, in the order of the weighing screen (ticket_fields.h).
using ScreenVariable = TicketField;
std::span<const ScreenVariable> screenVariables();

// Declares every screen variable as a public with its empty value ("", the
// empty date, 0). withNames false leaves out CCARNAME, CCOMNAME, CSUBNAME and
// CPRONAME (a report run has no code names of its own).
void declareScreenVariables(MemVars& vars, bool withNames = true);
void releaseScreenVariables(MemVars& vars);

// What the calculation tells a screen. Every call names the variable whose
// display should show its new value.
class WeighingView {
 public:
  virtual ~WeighingView() = default;
  virtual void refresh(std::string_view variable) = 0;
};

// Cascade positions of the fields that run the formulas when left.
namespace cascade {
inline constexpr int IdCode = 0;
inline constexpr int CarType = 1;
inline constexpr int Company = 2;
inline constexpr int Subcon = 3;
inline constexpr int Remark1 = 4;
inline constexpr int Remark2 = 5;
inline constexpr int AdjW = 6;
inline constexpr int Price = 7;
inline constexpr int AdjM = 8;
inline constexpr int Product = 9;
inline constexpr int Remark3 = 10;
}  // namespace cascade

class WeighingCalc {
 public:
  // The view may be null (reports, tests): refreshes are then skipped.
  explicit WeighingCalc(Runtime& rt, WeighingView* view = nullptr);

  void setView(WeighingView* view) { view_ = view; }
  WeighingView* view() const { return view_; }

  // Net, quantity, amount, total and line net; with lShow the five displays
  // are refreshed too.
  void PROCCALC(bool lShow);
  // The formula cascade for the field at position nPos being left. Always true.
  bool TRPROCSAY(int nPos);
  // True when the leading number of cText does not exceed that of cLimit (or
  // the limit is blank); else an information box "<cLabel> > <limit>".
  bool REMCHECK(std::string_view cLabel, std::string_view cText, std::string_view cLimit);

  // How deeply PROCCALC/TRPROCSAY are running inside each other (a formula
  // that calls them); the expression functions refuse to go deeper than kMaxNesting.
  int nesting() const { return nesting_; }
  static constexpr int kMaxNesting = 8;

 private:
  struct Nest;
  friend void registerWeighingFunctions(Runtime&, std::function<WeighingView*()>);
  // The formula text of a setting variable; empty when not set (missing,
  // not text, or only blanks).
  std::string formula(const char* setting) const;
  // Evaluates a text (parsed once and kept); false when it failed (already reported).
  bool runText(const std::string& text, Value& out);
  // name := value of the formula of `setting`, when it is set. False when it
  // is not set or failed.
  bool applyFormula(const char* setting, const char* variable);
  // a - b of two variables into `target`; a non-number goes to the fault handler.
  void difference(const char* target, const char* a, const char* b);
  void computeAmount();
  // A formula setting when set, else the fixed rule.
  void calcStep(const char* setting, const char* target, const std::function<void()>& fixedRule);
  void lookUpName(const char* alias, const char* codeVar, const char* nameVar);
  void refresh(const char* variable);

  Runtime& rt_;
  WeighingView* view_;
  int nesting_ = 0;
  bool tooDeep_ = false;  // a nested call hit the limit: skip formulas until the outermost call ends
  std::map<std::string, Expression, std::less<>> parsed_;  // formula texts that parsed
};

// Registers PROCCALC(lShow), TRPROCSAY(nPos) and REMCHECK(cLabel, cText,
// cLimit) as expression functions. They run a calculation on the runtime with
// the view that `view` returns at the time of the call (none when empty).
void registerWeighingFunctions(Runtime& rt, std::function<WeighingView*()> view = {});

}  // namespace wb
