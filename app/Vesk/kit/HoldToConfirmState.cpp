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
  m_holdTimer.setSingleShot(true);
  m_holdTimer.setTimerType(Qt::PreciseTimer);
  m_doneTimer.setSingleShot(true);
  m_doneTimer.setTimerType(Qt::PreciseTimer);
  connect(&m_holdTimer, &QTimer::timeout, this, &HoldToConfirmState::onHoldTimer);
  connect(&m_doneTimer, &QTimer::timeout, this, &HoldToConfirmState::onDoneTimer);
}

void HoldToConfirmState::setHoldDuration(double seconds) {
  if (seconds == m_holdDuration || (std::isnan(seconds) && std::isnan(m_holdDuration))) return;
  m_holdDuration = seconds;
  emit holdDurationChanged();
}

QEasingCurve HoldToConfirmState::cancelEasing() { return holdspring::easing<kCancelSpring>(); }
int HoldToConfirmState::cancelMillis() { return holdspring::settleMillis(kCancelSpring); }
QEasingCurve HoldToConfirmState::confirmEasing() { return holdspring::easing<kConfirmSpring>(); }
int HoldToConfirmState::confirmMillis() { return holdspring::settleMillis(kConfirmSpring); }

void HoldToConfirmState::press() {
  if (m_holding || m_completed) return;
  setHolding(true);
  setProgress(1.0);
  emit holdStarted();
  if (!std::isfinite(m_holdDuration) || m_holdDuration < 0) return;  // held, never confirms
  // Whole milliseconds, rounded up: the press must last at least the duration.
  m_requiredMs = qint64(std::ceil(m_holdDuration * 1000.0));
  if (m_requiredMs > qint64(INT32_MAX)) return;  // beyond any press a person makes
  m_pressClock.start();
  m_holdTimer.start(int(m_requiredMs));
}

void HoldToConfirmState::release() {
  if (!m_holding || m_completed) return;  // a release in the done state lets it run out
  m_holdTimer.stop();
  setProgress(0.0);
  setHolding(false);
  emit holdCancelled();
}

void HoldToConfirmState::onHoldTimer() {
  if (!m_holding || m_completed) return;
  const qint64 left = m_requiredMs - m_pressClock.elapsed();
  if (left > 0) {
    m_holdTimer.start(int(left));
    return;
  }
  setCompleted(true);
  m_doneTimer.start(kDoneMillis);
  emit confirmed();
}

void HoldToConfirmState::onDoneTimer() {
  setHolding(false);
  setProgress(0.0);
  setCompleted(false);
  emit doneEnded();
}

void HoldToConfirmState::setHolding(bool v) {
  if (m_holding == v) return;
  m_holding = v;
  emit holdingChanged();
}

void HoldToConfirmState::setCompleted(bool v) {
  if (m_completed == v) return;
  m_completed = v;
  emit completedChanged();
}

void HoldToConfirmState::setProgress(double v) {
  if (m_progress == v) return;
  m_progress = v;
  emit progressChanged();
}
