#pragma once
// Bounds for tests that drive modal dialogs from timer callbacks. A callback
// that does nothing (its dialog was not found, or an ASSERT returned from
// it) would leave the dialog's exec() running for ever; these make such a
// test fail with a message naming what it waited for, and close the dialog
// so the test goes on to its end.
//
// - driveModal<D>(what, act): looks for a visible modal dialog of type D
//   every 10 ms from the next turn of the event loop and runs `act` on it;
//   none within the limit fails the test. A dialog still open the limit
//   after `act` is a failure too, and it is closed.
// - ModalWatchdog: from its construction to its end, every modal dialog
//   still open after the limit fails the test and is closed, whatever
//   nested event loop is running.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace wbtest {

inline constexpr std::chrono::milliseconds kModalLimit{30000};

// Closes every modal dialog that is open; QDialog::done itself, so a dialog
// that refuses Esc or Close still ends its exec().
inline int closeOpenModals() {
  int closed = 0;
  for (int i = 0; i < 20; ++i) {
    QWidget* w = QApplication::activeModalWidget();
    if (!w) break;
    if (auto* d = qobject_cast<QDialog*>(w))
      d->QDialog::done(QDialog::Rejected);
    else
      w->close();
    ++closed;
  }
  return closed;
}

template <class D>
void driveModal(const std::string& what, std::function<void(D&)> act, std::chrono::milliseconds limit = kModalLimit) {
  auto* timer = new QTimer;
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  QObject::connect(timer, &QTimer::timeout, [timer, clock, what, act, limit] {
    D* found = nullptr;
    if (auto* d = qobject_cast<D*>(QApplication::activeModalWidget()); d && d->isVisible()) found = d;
    if (!found) {
      if (clock->elapsed() < limit.count()) return;
      timer->stop();
      timer->deleteLater();
      ADD_FAILURE() << "no " << what << " appeared within " << limit.count() << " ms";
      closeOpenModals();
      return;
    }
    timer->stop();
    timer->deleteLater();
    QPointer<D> dialog(found);
    act(*found);
    // A key or click may close it through posted events: it has the limit
    // to do so, and is closed (failing the test) only when still open then.
    if (!dialog || !dialog->isVisible()) return;
    auto* after = new QTimer;
    auto since = std::make_shared<QElapsedTimer>();
    since->start();
    QObject::connect(after, &QTimer::timeout, [after, since, dialog, what, limit] {
      if (dialog && dialog->isVisible() && since->elapsed() < limit.count()) return;
      after->stop();
      after->deleteLater();
      if (dialog && dialog->isVisible()) {
        ADD_FAILURE() << "the " << what << " was left open; closing it";
        dialog->QDialog::done(QDialog::Rejected);
      }
    });
    after->start(10);
  });
  timer->start(10);
}

class ModalWatchdog {
 public:
  explicit ModalWatchdog(std::string what, std::chrono::milliseconds limit = kModalLimit) : what_(std::move(what)) {
    timer_.setSingleShot(false);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (!fired_) ADD_FAILURE() << "still waiting after " << timer_.interval() << " ms for " << what_
                                 << "; closing the dialogs left open";
      fired_ = true;
      closeOpenModals();
      timer_.setInterval(100);  // and any dialog that opens after them
    });
    timer_.start(static_cast<int>(limit.count()));
  }
  ~ModalWatchdog() { timer_.stop(); }
  ModalWatchdog(const ModalWatchdog&) = delete;
  ModalWatchdog& operator=(const ModalWatchdog&) = delete;
  bool fired() const { return fired_; }

 private:
  std::string what_;
  QTimer timer_;
  bool fired_ = false;
};

}  // namespace wbtest
