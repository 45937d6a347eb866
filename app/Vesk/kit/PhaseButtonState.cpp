#include "PhaseButtonState.h"

#include <QTextBoundaryFinder>

#include "HoldToConfirmSpring.h"

namespace {
constexpr Theme::Spring kOutcomeSpring{0.42, 0.9, 0.0};
}

PhaseButtonState::PhaseButtonState(QObject* parent) : QObject(parent) {
  resetTimer_.setSingleShot(true);
  resetTimer_.setTimerType(Qt::PreciseTimer);
  connect(&resetTimer_, &QTimer::timeout, this, [this] {
    if (phase_ != Idle) setPhase(Idle);
  });
}

QEasingCurve PhaseButtonState::outcomeEasing() { return holdspring::easing<kOutcomeSpring>(); }
int PhaseButtonState::outcomeSpringMillis() { return holdspring::settleMillis(kOutcomeSpring); }

int PhaseButtonState::begin() {
  if (phase_ != Idle) return 0;
  resetTimer_.stop();
  if (++token_ <= 0) token_ = 1;
  setPhase(Loading);
  if (errorMessage_.isValid()) {
    errorMessage_ = QVariant();
    emit errorMessageChanged();
  }
  return token_;
}

void PhaseButtonState::succeed(int token) { finish(token, Success); }

void PhaseButtonState::fail(int token, const QJSValue& error) {
  if (token != token_ || phase_ != Loading) return;
  errorMessage_ = friendly(error);
  emit errorMessageChanged();
  finish(token, Error);
}

void PhaseButtonState::finish(int token, Phase outcome) {
  if (token != token_ || phase_ != Loading) return;
  setPhase(outcome);
  resetTimer_.start(kOutcomeMillis);
}

void PhaseButtonState::setPhase(Phase p) {
  if (phase_ == p) return;
  phase_ = p;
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
    if (++count == kFriendlyLength) cut = graphemes.position();
    if (count > kFriendlyLength) return text.left(cut) + QChar(0x2026);
  }
  return text;
}
