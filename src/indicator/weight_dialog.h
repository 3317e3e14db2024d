#pragma once
// The weight dialog on screen: shows what WeightDialogController decides and
// forwards the OK button, Esc, the close box and the polling timer to it.
#include <QDialog>
#include <QFont>
#include <QTimer>

#include "indicator/weight_dialog_controller.h"
#include "kit/font.h"

class QLabel;
class QPushButton;

namespace wb::indicator {

// The weight figure's font (OFONT): a tall, narrow, bold face, mapped onto an
// installed face by the kit where LilyUPC is missing.
inline const kit::FontSpec kWeightFont{"LilyUPC", 24, 80, 700};

class WeightDialog : public QDialog, public WeightView {
 public:
  explicit WeightDialog(WeightDialogController& controller, QWidget* parent = nullptr);

  void showWeight(const std::string& text, Look look) override;
  void setOkEnabled(bool enabled) override;
  void closeDialog() override;
  void startPolling(int milliseconds) override;
  void stopPolling() override;

  // Every way of closing passes the controller's close rule.
  void done(int result) override;

 private:
  WeightDialogController& controller_;
  QLabel* weight_ = nullptr;
  QPushButton* ok_ = nullptr;
  QTimer timer_;
  QFont figure_;  // the weight figure at full size; a long reading shrinks from it
};

struct WeightDialogServices {
  const WeightSettings& settings;
  const LabelSource& labels;
  MessageService& messages;
  SerialPort& port;
  WeightReceiver& receiver;
  MemVars& vars;  // receives the dialog's public variables while it is open
  Clock& clock = steadyClock();
  std::function<int()> random = {};
  FrameLayout layout = kIndicatorLayout;
};

// Reads one weight: n = 1 the gross weight, any other value the tare. Runs
// the dialog modally and returns when it has closed; an accepted weight has
// then been handed to the receiver.
void READW(int n, const WeightDialogServices& services);

}  // namespace wb::indicator
