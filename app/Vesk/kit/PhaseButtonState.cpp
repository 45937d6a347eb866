/*
 * Runs the press cycle of a button and hands out a numbered token per run. begin() leaves idle;
 * succeed() and fail() both end in finish(), which drops a token that is not the current one and
 * arms the timer that brings idle back. The phase is changed through setPhase(), so phaseChanged
 * fires only on a real change.
 */
#include "PhaseButtonState.h"

#include <QTextBoundaryFinder>

#include "HoldToConfirmSpring.h"

namespace {
constexpr Theme::Spring kOutcomeSpring{0.42, 0.9, 0.0};
}

PhaseButtonState::PhaseButtonState(QObject* parent) : QObject(parent) {
  m_resetTimer.setSingleShot(true);
  m_resetTimer.setTimerType(Qt::PreciseTimer);
  connect(&m_resetTimer, &QTimer::timeout, this, [this] {
    if (m_phase != Idle) setPhase(Idle);
  });
}

QEasingCurve PhaseButtonState::outcomeEasing() { return holdspring::easing<kOutcomeSpring>(); }
int PhaseButtonState::outcomeSpringMillis() { return holdspring::settleMillis(kOutcomeSpring); }

int PhaseButtonState::begin() {
  if (m_phase != Idle) return 0;
  m_resetTimer.stop();
  if (++m_token <= 0) m_token = 1;
  setPhase(Loading);
  if (m_errorMessage.isValid()) {
    m_errorMessage = QVariant();
    emit errorMessageChanged();
  }
  return m_token;
}

void PhaseButtonState::succeed(int token) { finish(token, Success); }

void PhaseButtonState::fail(int token, const QJSValue& error) {
  // Checked here as well as in finish(), since a stale failure must not replace the message of the
  // current run. The message is set before the phase, so a handler of phaseChanged already reads
  // the new text.
  if (token != m_token || m_phase != Loading) return;
  m_errorMessage = friendly(error);
  emit errorMessageChanged();
  finish(token, Error);
}

void PhaseButtonState::finish(int token, Phase outcome) {
  if (token != m_token || m_phase != Loading) return;
  setPhase(outcome);
  m_resetTimer.start(kOutcomeMillis);
}

void PhaseButtonState::setPhase(Phase p) {
  if (m_phase == p) return;
  m_phase = p;
  emit phaseChanged();
}

QString PhaseButtonState::friendly(const QJSValue& error) {
  if (error.isObject()) {
    const QJSValue own = error.property(QStringLiteral("errorDescription"));
    if (own.isString()) return own.toString();
  }
  QString text;
  if (error.isError() || (error.isObject() && error.property(QStringLiteral("message")).isString()))
    text = error.property(QStringLiteral("message")).toString();
  else
    text = error.toString();
  return shorten(text);
}

QString PhaseButtonState::shorten(const QString& text) {
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
  int count = 0;
  qsizetype cut = -1;
  while (graphemes.toNextBoundary() != -1) {
    // The cut is noted at boundary 24 but used only at boundary 25, so a text of exactly 24
    // characters comes back whole.
    if (++count == kFriendlyLength) cut = graphemes.position();
    if (count > kFriendlyLength) return text.left(cut) + QChar(0x2026);
  }
  return text;
}
