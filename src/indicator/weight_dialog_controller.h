#pragma once
// The weight dialog's rules without widgets: demo mode or the indicator link,
// the polling tick, the looks of the weight text, the OK button, the close
// rule (only a stable reading or a read error lets the dialog close), the
// automatic acceptance, and handing an accepted weight to the weighing screen.
#include <functional>
#include <memory>
#include <string>

#include "data/expr/memvars.h"
#include "data/services.h"
#include "indicator/indicator_link.h"
#include "data/expr/public_variables.h"

namespace wb::indicator {

struct WeightSettings : LinkSettings {
  std::string CDEMO = "1";               // Misc/Round: "0" reads the indicator, else demo
  std::string NINTERV = "300";           // Comm/Timer: polling interval in milliseconds
  std::string CWREAD = "1";              // Comm/W.Read: "2" accepts a stable weight by itself
  std::string FMWEIGHT = "999,999,999";  // Format/Weight: display picture of weights
  int language = 1;                      // Main/Language: 2 tells the dialog's own explanations in Thai
};

// What the weight text looks like.
enum class Look {
  Opening,   // green on black, until the first change of state is shown
  Unstable,  // black on green
  Stable,    // red on green (also demo mode)
};

// The dialog as the controller sees it.
class WeightView {
 public:
  virtual ~WeightView() = default;
  virtual void showWeight(const std::string& text, Look look) = 0;
  virtual void setOkEnabled(bool enabled) = 0;
  virtual void closeDialog() = 0;  // subject to the close rule
  virtual void startPolling(int milliseconds) = 0;  // the polling timer
  virtual void stopPolling() = 0;
};

// The weighing screen's side: its line weights CDGROSS, CDTARE, CDNET, their
// fields, the Save and Cancel buttons and the weight-read flag LWEI.
class WeightReceiver {
 public:
  virtual ~WeightReceiver() = default;
  virtual double CDGROSS() const = 0;
  virtual double CDTARE() const = 0;
  // Store the line's gross (or tare) and net and refresh their fields.
  virtual void storeGross(double gross, double net) = 0;
  virtual void storeTare(double tare, double net) = 0;
  virtual void focusTare() = 0;         // the tare field ODTARE
  virtual void focusSave() = 0;         // the Save button OBTN_09
  virtual void enableSave() = 0;        // OBTN_09
  virtual void enableCancel() = 0;      // OBTN_10
  virtual void setWeightRead() = 0;     // LWEI becomes true
};

// Fixed text of the read error message.
inline constexpr const char* kReadErrorText = "WEIGHT SIGNAL READ ERROR !";

// The dialog's state that formulas and templates can read while it is open:
// created as public variables when the controller is made (the dialog opens)
// and released by finish() (the dialog has closed), or at the latest when
// the controller goes. NCOMM is 1 while the indicator port is open, -1 when
// opening it failed, 0 before.
// The dialog's objects OWDLG2 (the dialog), OWEI (the weight text), OBTN
// (OK), OFONT (the weight's font) and OTIMER (the polling timer) are objects
// that formulas see by their class.
inline constexpr const char* kDialogVariables[] = {"OWDLG2", "OWEI",    "OBTN",    "OFONT",  "OTIMER",
                                                   "LOPEN",  "NCOMM",   "NWEI",    "NOLDWEI",
                                                   "NCHKW",  "NZEROW",  "OLDZEROW"};

class WeightDialogController {
 public:
  // which: 1 reads the gross weight, any other value the tare weight.
  // vars: the runtime's variable store, which receives the dialog's variables.
  WeightDialogController(int which, WeightSettings settings, const LabelSource& labels,
                         MessageService& messages, SerialPort& port, Clock& clock,
                         WeightReceiver& receiver, MemVars& vars, std::function<int()> random = {},
                         const FrameLayout& layout = kIndicatorLayout);

  void attach(WeightView& view);

  std::string title() const;     // label MBUTT_WEIGHT
  std::string okCaption() const;  // label MBUTT_OK

  // Start action, run once the dialog is showing: demo weight or the link.
  void DISPLAYW();
  // The polling timer's action.
  void tick();
  // The OK button.
  void ok();
  // The close rule, asked before the dialog closes by any means.
  bool canClose() const { return link_.state().NZEROW > kUnstable; }
  // After the dialog has closed: releases the link and hands an accepted
  // weight to the weighing screen.
  void finish();

  std::string weightText() const;
  Look look() const { return look_; }
  bool okEnabled() const { return okEnabled_; }
  bool LOPEN() const { return lopen_; }
  const LinkState& state() const { return link_.state(); }
  IndicatorLink& link() { return link_; }
  MemVars& vars() { return vars_; }

 private:
  void show();  // a good frame has been decoded
  void readError(const std::string& text);
  void setOk(bool enabled);
  void refresh();
  int interval() const;  // NINTERV in milliseconds
  void publish();        // the link state into the dialog's variables

  int which_;
  WeightSettings settings_;
  const LabelSource& labels_;
  MessageService& messages_;
  WeightReceiver& receiver_;
  std::function<int()> random_;
  IndicatorLink link_;
  MemVars& vars_;
  PublicVariables publics_;
  int ncomm_ = 0;
  WeightView* view_ = nullptr;
  Look look_ = Look::Opening;
  bool okEnabled_ = false;
  bool lopen_ = false;
  bool closed_ = false;
  bool finished_ = false;
};

}  // namespace wb::indicator
