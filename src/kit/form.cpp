/*
 * Models a dialog's keyboard focus and buttons without widgets. Controls live in a vector, and
 * each id is the position add returned. Focus leaves an entry only when that entry's check passes.
 * A button runs its action after the same check, unless it is Cancel or acts for the focused
 * entry. requestEnd stores the result after an optional closing check. Views learn of focus
 * changes through onFocusChanged, and of the end through onEnded.
 */
#include "kit/form.h"

namespace wb::kit {

int FormController::add(Control c) {
  controls_.push_back(std::move(c));
  // Ids are positions; controls are never removed, so an id stays valid.
  return static_cast<int>(controls_.size()) - 1;
}

int FormController::addEntry(std::string name, Check check) {
  return add({std::move(name), ControlKind::Entry, std::move(check), {}, ButtonRole::Normal, true});
}

int FormController::addButton(std::string name, Action action, ButtonRole role) {
  return add({std::move(name), ControlKind::Button, {}, std::move(action), role, true});
}

int FormController::addOther(std::string name) {
  return add({std::move(name), ControlKind::Other, {}, {}, ButtonRole::Normal, true});
}

// at() throws std::out_of_range for an id that was never added.
void FormController::setCheck(int id, Check check) { controls_.at(static_cast<std::size_t>(id)).check = std::move(check); }

// Clicking this button while that entry has focus skips the entry's check.
void FormController::setActsForEntry(int button, int entry) {
  controls_.at(static_cast<std::size_t>(button)).actsFor = entry;
}

void FormController::setEnabled(int id, bool enabled) {
  controls_.at(static_cast<std::size_t>(id)).enabled = enabled;
  // A control that loses its enabled state cannot keep the focus.
  if (!enabled && focused_ == id) {
    int next = step(id, +1);
    setFocus(next);
  }
}

bool FormController::enabled(int id) const { return controls_.at(static_cast<std::size_t>(id)).enabled; }

int FormController::find(const std::string& name) const {
  for (std::size_t i = 0; i < controls_.size(); ++i)
    if (controls_[i].name == name) return static_cast<int>(i);
  return -1;
}

void FormController::start() {
  result_ = FormResult::Open;
  // An enabled focus set before start is kept; otherwise the first enabled control gets it, and
  // with none focus stays as it was.
  if (focused_ >= 0 && enabled(focused_)) return;
  for (std::size_t i = 0; i < controls_.size(); ++i) {
    if (controls_[i].enabled) {
      setFocus(static_cast<int>(i));
      return;
    }
  }
}

void FormController::setFocus(int id) {
  // onFocusChanged fires only on a real change.
  if (id == focused_) return;
  focused_ = id;
  if (onFocusChanged) onFocusChanged(id);
}

bool FormController::checkFocused() {
  // No focus, a non-entry or an entry without a check always passes.
  if (focused_ < 0) return true;
  const Control& c = controls_[static_cast<std::size_t>(focused_)];
  if (c.kind != ControlKind::Entry || !c.check) return true;
  if (inCheck_) return false;  // a check that opens a box must not run itself again
  inCheck_ = true;
  bool ok = false;
  // On an exception inCheck_ is reset before rethrowing, so later checks can still run.
  try {
    ok = c.check();
  } catch (...) {
    inCheck_ = false;
    throw;
  }
  inCheck_ = false;
  return ok;
}

bool FormController::requestFocus(int target) {
  if (target < 0 || target >= controlCount() || !enabled(target)) return false;
  if (target == focused_) return true;
  // No focus move is allowed while a check is running.
  if (inCheck_) return false;
  // Once the dialog is ending, focus moves (the window closing) check nothing.
  if (ended()) {
    setFocus(target);
    return true;
  }
  if (!checkFocused()) {
    // The view may have moved its focus already; tell it where the focus is.
    if (onFocusChanged) onFocusChanged(focused_);
    return false;
  }
  setFocus(target);
  return true;
}

int FormController::step(int from, int dir) const {
  int n = controlCount();
  if (n == 0) return -1;
  // Starting from -1 begins before the first or after the last: with 4 controls and dir -1, i
  // starts at 4 and the first candidate is 3.
  int i = from < 0 ? (dir > 0 ? -1 : n) : from;
  for (int k = 0; k < n; ++k) {
    // The double modulo keeps the index non-negative: (0 - 1) % 4 is -1, and adding 4 and taking %
    // 4 again gives 3.
    i = ((i + dir) % n + n) % n;
    if (controls_[static_cast<std::size_t>(i)].enabled) return i;
  }
  // -1 when nothing is enabled; requestFocus then refuses.
  return -1;
}

bool FormController::focusNext() { return requestFocus(step(focused_, +1)); }
bool FormController::focusPrevious() { return requestFocus(step(focused_, -1)); }

bool FormController::click(int button) {
  if (ended() || button < 0 || button >= controlCount()) return false;
  const Control& b = controls_[static_cast<std::size_t>(button)];
  if (b.kind != ControlKind::Button || !b.enabled) return false;
  // Cancel and a button acting for the focused entry run without the entry's check.
  if (b.role != ButtonRole::Cancel && b.actsFor != focused_ && !checkFocused()) {
    if (onFocusChanged) onFocusChanged(focused_);
    return false;
  }
  // A copy, since the action may add controls and move the vector's storage out from under b.
  Action action = b.action;  // the action may change the controls
  if (action) action();
  return true;
}

void FormController::enter() {
  if (ended()) return;
  // Enter on a focused button clicks that button.
  if (focused_ >= 0 && kind(focused_) == ControlKind::Button) {
    click(focused_);
    return;
  }
  for (std::size_t i = 0; i < controls_.size(); ++i) {
    // Otherwise the first enabled Default button is clicked.
    if (controls_[i].kind == ControlKind::Button && controls_[i].role == ButtonRole::Default && controls_[i].enabled) {
      click(static_cast<int>(i));
      return;
    }
  }
  // With no default button, Enter moves on like Tab, still subject to the check.
  focusNext();
}

bool FormController::requestEnd(FormResult result) {
  // Once ended, later requests return true without calling onEnded again.
  if (ended()) return true;
  // The closing check can veto the end; result_ then stays Open.
  if (closingCheck_ && !closingCheck_()) return false;
  result_ = result;
  if (onEnded) onEnded(result);
  return true;
}

}  // namespace wb::kit
