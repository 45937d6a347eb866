#include "HoldToConfirmState.h"

#include <QGuiApplication>
#include <QStyleHints>
#include <algorithm>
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
  m_keyGap.setSingleShot(true);
  m_keyGap.setTimerType(Qt::PreciseTimer);
  connect(&m_keyGap, &QTimer::timeout, this, &HoldToConfirmState::onKeyGap);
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

int HoldToConfirmState::keyRepeatGapMillis() {
  // X's own default is 25 repeats a second; a desktop may report its rate.
  constexpr int kXDefaultInterval = 40;
  const QStyleHints* hints = QGuiApplication::styleHints();
  const qreal rate = hints != nullptr ? hints->keyboardAutoRepeatRate() : 0;
  const int interval = rate > 0 ? int(std::ceil(1000.0 / rate)) : kXDefaultInterval;
  return std::max(interval, kXDefaultInterval);
}

void HoldToConfirmState::keyPress(int key, bool autoRepeat) {
  if (autoRepeat) return;
  if (m_keyGap.isActive()) {
    m_keyGap.stop();
    if (key == m_heldKey) return;  // the repeat of the held key: the hold goes on
    onKeyGap();                     // another key: the held one was let go
  }
  if (m_heldKey != 0) return;
  m_heldKey = key;
  press();
}

void HoldToConfirmState::keyRelease(int key, bool autoRepeat) {
  if (autoRepeat || key != m_heldKey || m_keyGap.isActive()) return;
  m_keyGap.start(keyRepeatGapMillis());
}

void HoldToConfirmState::keyCancel() {
  m_keyGap.stop();
  if (m_heldKey == 0) return;
  m_heldKey = 0;
  release();
}

void HoldToConfirmState::onKeyGap() {
  m_heldKey = 0;
  release();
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
