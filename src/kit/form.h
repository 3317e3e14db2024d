#pragma once
// The focus and check rules of a dialog, without widgets. Screens build a
// FormController, register their controls in focus order and attach checks
// and actions; the Qt dialog (kit/form_dialog.h) forwards focus changes,
// clicks and keys to it and shows what it decides. Tests drive it directly.
//
// Rules:
// - An entry's check runs when the focus leaves the entry; while it fails the
//   focus stays in the entry.
// - A button acts only after the focused entry's check has passed, except a
//   cancel button, which runs no entry check, and a button that acts for the
//   focused entry (setActsForEntry).
// - Enter on a button presses it; elsewhere Enter presses the default button
//   or, without one, moves the focus to the next control.
// - Esc and the close box end the dialog without any entry check; a dialog
//   with a closing check ends only when that check agrees, whatever ends it.
#include <functional>
#include <string>
#include <vector>

namespace wb::kit {

enum class ControlKind { Entry, Button, Other };
enum class ButtonRole { Normal, Default, Cancel };
enum class FormResult { Open, Accepted, Cancelled };

class FormController {
 public:
  using Check = std::function<bool()>;
  using Action = std::function<void()>;

  int addEntry(std::string name, Check check = {});
  int addButton(std::string name, Action action, ButtonRole role = ButtonRole::Normal);
  int addOther(std::string name);  // a focusable control without a check (browse, list)

  void setCheck(int id, Check check);
  // A button whose action does the entry's own work (a Search button beside
  // its search entry): clicking it while that entry has the focus runs no
  // check of the entry first, so the work is not done twice.
  void setActsForEntry(int button, int entry);
  void setEnabled(int id, bool enabled);
  bool enabled(int id) const;
  void setClosingCheck(Check check) { closingCheck_ = std::move(check); }

  int controlCount() const { return static_cast<int>(controls_.size()); }
  const std::string& name(int id) const { return controls_.at(static_cast<std::size_t>(id)).name; }
  ControlKind kind(int id) const { return controls_.at(static_cast<std::size_t>(id)).kind; }
  int find(const std::string& name) const;  // -1 when unknown

  // Focus. Before the dialog opens the focus goes to the first enabled control.
  void start();
  int focused() const { return focused_; }
  // Moves the focus to target after the check of the focused entry passes.
  // Returns whether the focus is now on target.
  bool requestFocus(int target);
  bool focusNext();
  bool focusPrevious();

  // A click (or Space/Enter) on a button.
  bool click(int button);
  void enter();
  void escape() { requestEnd(FormResult::Cancelled); }
  void closeBox() { requestEnd(FormResult::Cancelled); }

  // Called by actions to end the dialog; honours the closing check.
  bool requestEnd(FormResult result);
  FormResult result() const { return result_; }
  bool ended() const { return result_ != FormResult::Open; }

  // Runs the focused entry's check as if the entry were left; true when it
  // passes (or no entry has the focus).
  bool checkFocused();

  // Observers for the view.
  std::function<void(int)> onFocusChanged;
  std::function<void(FormResult)> onEnded;

 private:
  struct Control {
    std::string name;
    ControlKind kind;
    Check check;
    Action action;
    ButtonRole role = ButtonRole::Normal;
    bool enabled = true;
    int actsFor = -1;  // a button: the entry whose check its click skips
  };
  int add(Control c);
  int step(int from, int dir) const;
  void setFocus(int id);

  std::vector<Control> controls_;
  Check closingCheck_;
  int focused_ = -1;
  bool inCheck_ = false;
  FormResult result_ = FormResult::Open;
};

}  // namespace wb::kit
