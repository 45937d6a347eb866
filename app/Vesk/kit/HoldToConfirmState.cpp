#include "HoldToConfirmState.h"

#include <cmath>

#include "HoldToConfirmSpring.h"

namespace {
constexpr Theme::Spring kCancelSpring{0.42, 0.65, 0.0};
constexpr Theme::Spring kConfirmSpring{0.42, 0.95, 0.0};
}  // namespace

HoldToConfirmState::HoldToConfirmState(QObject* parent) : QObject(parent) {
  // Precise timers: a coarse timer may fire up to 5 % early, and the hold
  // must never be shorter than asked.
  holdTimer_.setSingleShot(true);
  holdTimer_.setTimerType(Qt::PreciseTimer);
  doneTimer_.setSingleShot(true);
  doneTimer_.setTimerType(Qt::PreciseTimer);
  connect(&holdTimer_, &QTimer::timeout, this, &HoldToConfirmState::onHoldTimer);
  connect(&doneTimer_, &QTimer::timeout, this, &HoldToConfirmState::onDoneTimer);
}

void HoldToConfirmState::setHoldDuration(double seconds) {
  if (seconds == holdDuration_ || (std::isnan(seconds) && std::isnan(holdDuration_))) return;
  holdDuration_ = seconds;
  emit holdDurationChanged();
}

QEasingCurve HoldToConfirmState::cancelEasing() { return holdspring::easing<kCancelSpring>(); }
int HoldToConfirmState::cancelMillis() { return holdspring::settleMillis(kCancelSpring); }
QEasingCurve HoldToConfirmState::confirmEasing() { return holdspring::easing<kConfirmSpring>(); }
int HoldToConfirmState::confirmMillis() { return holdspring::settleMillis(kConfirmSpring); }

void HoldToConfirmState::press() {
  if (holding_ || completed_) return;
  setHolding(true);
  setProgress(1.0);
  emit holdStarted();
  if (!std::isfinite(holdDuration_) || holdDuration_ < 0) return;  // held, never confirms
  // Whole milliseconds, rounded up: the press must last at least the duration.
  requiredMs_ = qint64(std::ceil(holdDuration_ * 1000.0));
  if (requiredMs_ > qint64(INT32_MAX)) return;  // beyond any press a person makes
  pressClock_.start();
  holdTimer_.start(int(requiredMs_));
}

void HoldToConfirmState::release() {
  if (!holding_ || completed_) return;  // a release in the done state lets it run out
  holdTimer_.stop();
  setProgress(0.0);
  setHolding(false);
  emit holdCancelled();
}

void HoldToConfirmState::onHoldTimer() {
  if (!holding_ || completed_) return;
  const qint64 left = requiredMs_ - pressClock_.elapsed();
  if (left > 0) {
    holdTimer_.start(int(left));
    return;
  }
  setCompleted(true);
  doneTimer_.start(kDoneMillis);
  emit confirmed();
}

void HoldToConfirmState::onDoneTimer() {
  setHolding(false);
  setProgress(0.0);
  setCompleted(false);
  emit doneEnded();
}

void HoldToConfirmState::setHolding(bool v) {
  if (holding_ == v) return;
  holding_ = v;
  emit holdingChanged();
}

void HoldToConfirmState::setCompleted(bool v) {
  if (completed_ == v) return;
  completed_ = v;
  emit completedChanged();
}

void HoldToConfirmState::setProgress(double v) {
  if (progress_ == v) return;
  progress_ = v;
  emit progressChanged();
}
