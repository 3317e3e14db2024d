/*
 * Holds the weight dialog's logic without widgets. On start it either shows a random demo weight
 * or opens the indicator link and polls it on a timer. Each poll decodes a frame into the link
 * state, which drives the text, its look, the OK button and automatic acceptance. The dialog's
 * state is mirrored into public variables that formulas can read. finish runs after the dialog
 * closes: it closes the port, and a stable reading goes to the WeightReceiver as gross or tare
 * with the net worked out.
 */
#include "indicator/weight_dialog_controller.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>

#include "indicator/weight_format.h"

namespace wb::indicator {

namespace {

// Strips only spaces; a string of nothing but spaces gives an empty string.
std::string trimBlanks(const std::string& s) {
  auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  auto e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

// Decimals a reading shows with: as few as it needs, at most six.
int decimalsOf(double v) {
  // Tries each decimal count from 0 to 5 by scaling by 10 until the result is whole. For example,
  // 12.5 is not whole at 0 decimals, but 125 is, so it returns 1.
  double scaled = v;
  for (int d = 0; d < 6; ++d, scaled *= 10)
    if (scaled == std::trunc(scaled)) return d;
  return 6;
}

Value reading(double v) { return Value::number(v, decimalsOf(v)); }

Value object(const char* cls) { return Value(ObjectPtr(std::make_shared<NamedObject>(cls))); }

std::vector<std::pair<std::string, Value>> startValues(const LinkState& s) {
  // The dialog's own objects, which formulas see by their class.
  return {{"OWDLG2", object("TDIALOG")},    {"OWEI", object("TSAY")},
          {"OBTN", object("TBUTTON")},      {"OFONT", object("TFONT")},
          {"OTIMER", object("TTIMER")},
          {"LOPEN", Value::logical(false)},  {"NCOMM", Value::integer(0)},
          {"NWEI", reading(s.NWEI)},         {"NOLDWEI", reading(s.NOLDWEI)},
          {"NCHKW", Value::number(s.NCHKW)}, {"NZEROW", Value::integer(s.NZEROW)},
          {"OLDZEROW", Value::integer(s.OLDZEROW)}};
}

// The engine sits in a shared_ptr, so every copy of the returned function draws from the same
// sequence. Results range from 0 to 65535.
std::function<int()> clockSeededRandom() {
  auto engine = std::make_shared<std::mt19937>(
      static_cast<std::mt19937::result_type>(std::chrono::system_clock::now().time_since_epoch().count()));
  return [engine] { return static_cast<int>(std::uniform_int_distribution<int>(0, 65535)(*engine)); };
}

}  // namespace

// link_ is built from settings_ and publics_ from link_.state(). This works only because the
// members are declared in that order.
WeightDialogController::WeightDialogController(int which, WeightSettings settings,
                                               const LabelSource& labels, MessageService& messages,
                                               SerialPort& port, Clock& clock,
                                               WeightReceiver& receiver, MemVars& vars,
                                               std::function<int()> random, const FrameLayout& layout)
    : which_(which),
      settings_(std::move(settings)),
      labels_(labels),
      messages_(messages),
      receiver_(receiver),
      random_(random ? std::move(random) : clockSeededRandom()),
      link_(port, clock, settings_, layout),
      vars_(vars),
      publics_(vars, startValues(link_.state())) {}

// Copies the current link state and flags into the public variables, overwriting the values set at
// construction.
void WeightDialogController::publish() {
  const auto& s = link_.state();
  publics_.set("LOPEN", Value::logical(lopen_));
  publics_.set("NCOMM", Value::integer(ncomm_));
  publics_.set("NWEI", reading(s.NWEI));
  publics_.set("NOLDWEI", reading(s.NOLDWEI));
  publics_.set("NCHKW", Value::number(s.NCHKW));
  publics_.set("NZEROW", Value::integer(s.NZEROW));
  publics_.set("OLDZEROW", Value::integer(s.OLDZEROW));
}

// Brings a newly attached view up to date with the OK state and the weight text the controller
// already has.
void WeightDialogController::attach(WeightView& view) {
  view_ = &view;
  view_->setOkEnabled(okEnabled_);
  refresh();
}

std::string WeightDialogController::title() const { return labels_.label("MBUTT_WEIGHT", "Read Weight"); }
std::string WeightDialogController::okCaption() const { return labels_.label("MBUTT_OK", "OK"); }

std::string WeightDialogController::weightText() const {
  return trimBlanks(formatPicture(link_.state().NWEI, settings_.FMWEIGHT)) + " " +
         labels_.label("MPROC_UNIT", "Kg.");
}

// A CDEMO that does not begin with "0" means demo mode. NZEROW is set to kStable so the close rule
// lets OK end the dialog.
void WeightDialogController::DISPLAYW() {
  if (!beginsWith(settings_.CDEMO, "0")) {
    // Demo mode: a fixed random weight, stable at once; no port, no timer.
    link_.state().NWEI = std::clamp(random_(), 0, 65535);
    look_ = Look::Stable;
    refresh();
    setOk(true);
    link_.state().NZEROW = kStable;
    publish();
    return;
  }
  const bool opened = link_.COPEN();
  // NCOMM is published as -1 before the error path, so formulas can see that opening failed.
  ncomm_ = opened ? 1 : -1;
  publish();
  if (!opened) {
    // Without a port the reading can never become stable; end like a read
    // error instead of holding the station. The fixed read-error text stays;
    // the explanation below it follows the screen's language.
    const std::string why =
        settings_.language == 2
            ? "เปิดพอร์ตเครื่องชั่ง " + settings_.CCPORT + " (" + settings_.CBAUD + " บอด) ไม่ได้"
            : "The indicator port " + settings_.CCPORT + " (" + settings_.CBAUD + " baud) cannot be opened.";
    readError(std::string(kReadErrorText) + "\n" + why);
    return;
  }
  if (view_) view_->startPolling(interval());
  lopen_ = true;
  publish();
}

// For example, "300" gives 300 ms. Values are clamped to between 0 ms and one hour.
int WeightDialogController::interval() const {
  double ms = readNumber(settings_.NINTERV);
  return static_cast<int>(std::clamp(ms, 0.0, 3600000.0));
}

// The timer stays stopped while RCOMM runs, so a slow read cannot stack up ticks. It restarts only
// if the dialog is not closing.
void WeightDialogController::tick() {
  if (closed_) return;
  if (view_) view_->stopPolling();
  switch (link_.RCOMM()) {
    case TickResult::Frame:
      show();
      break;
    case TickResult::Silence:
    case TickResult::Garbage:
      readError(kReadErrorText);
      break;
    // A lost frame leaves the display as it is until the next tick.
    case TickResult::LostFrame:
      break;
  }
  publish();
  if (!closed_ && view_) view_->startPolling(interval());
}

void WeightDialogController::show() {
  auto& s = link_.state();
  // Acts only on a change of stability, so the Opening look stays until the first change. OK is
  // enabled only while the reading is stable.
  if (s.NZEROW != s.OLDZEROW) {
    setOk(s.NZEROW == kStable);
    s.OLDZEROW = s.NZEROW;
    look_ = s.NZEROW == kStable ? Look::Stable : Look::Unstable;
  }
  refresh();
  // With CWREAD beginning with "2", the first stable reading closes the dialog, just as OK would.
  if (beginsWith(settings_.CWREAD, "2") && s.NZEROW == kStable) {
    closed_ = true;
    if (view_) view_->closeDialog();
  }
}

void WeightDialogController::readError(const std::string& text) {
  // NZEROW is set before the close request, so canClose allows it. The message box is shown after
  // the dialog has been asked to close.
  link_.state().NZEROW = kReadError;
  publish();
  closed_ = true;
  if (view_) view_->closeDialog();
  messages_.info(text, title());
}

void WeightDialogController::ok() {
  // A press while OK is disabled is ignored.
  if (okEnabled_ && view_) view_->closeDialog();
}

void WeightDialogController::setOk(bool enabled) {
  okEnabled_ = enabled;
  if (view_) view_->setOkEnabled(enabled);
}

void WeightDialogController::refresh() {
  if (view_) view_->showWeight(weightText(), look_);
}

// finished_ makes repeated calls do nothing.
void WeightDialogController::finish() {
  if (finished_) return;
  finished_ = true;
  closed_ = true;
  if (lopen_ && view_) view_->stopPolling();
  // Also a port that opened but was refused its settings.
  if (link_.port().isOpen()) link_.port().close();
  lopen_ = false;
  ncomm_ = 0;
  const auto& s = link_.state();
  if (s.NZEROW == kStable) {
    if (which_ == 1) {
      const double gross = s.NWEI;
      // For example, a gross of 12500 with a tare of 2500 stores a net of 10000. The tare branch
      // instead works out net as the line's gross minus the new tare.
      receiver_.storeGross(gross, gross - receiver_.CDTARE());
      receiver_.focusTare();
    } else {
      const double tare = s.NWEI;
      receiver_.storeTare(tare, receiver_.CDGROSS() - tare);
      receiver_.focusSave();
    }
    receiver_.enableSave();
    receiver_.setWeightRead();
  }
  // Cancel is enabled whether or not a weight was accepted.
  receiver_.enableCancel();
  publics_.release();
}

}  // namespace wb::indicator
