// The phases of the phase button, kept out of the view: idle -> loading when
// pressed (only from idle), loading -> success or error when the action ends,
// and back to idle 1.6 s later by itself.
//
// The view runs the action; it asks begin() for a token, and reports the end
// with succeed(token) or fail(token, error). A token from an earlier run is
// ignored, so a late answer of an old action cannot overwrite a newer run.
// Main thread only.
#pragma once

#include <QEasingCurve>
#include <QJSValue>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class PhaseButtonState : public QObject {
  Q_OBJECT
  QML_ELEMENT

  Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
  // The short text of the last error; undefined until the first error, kept
  // after the return to idle until the next run.
  Q_PROPERTY(QVariant errorMessage READ errorMessage NOTIFY errorMessageChanged)
  Q_PROPERTY(int outcomeMillis READ outcomeMillis CONSTANT)
  // Entering success or error.
  Q_PROPERTY(QEasingCurve outcomeEasing READ outcomeEasing CONSTANT)
  Q_PROPERTY(int outcomeSpringMillis READ outcomeSpringMillis CONSTANT)

 public:
  enum Phase { Idle, Loading, Success, Error };
  Q_ENUM(Phase)
  static constexpr int kOutcomeMillis = 1600;
  static constexpr int kFriendlyLength = 24;

  explicit PhaseButtonState(QObject* parent = nullptr);

  Phase phase() const { return m_phase; }
  QVariant errorMessage() const { return m_errorMessage; }
  int outcomeMillis() const { return kOutcomeMillis; }
  static QEasingCurve outcomeEasing();
  static int outcomeSpringMillis();

  // Starts a run when idle and returns its token; 0 (nothing started) otherwise.
  Q_INVOKABLE int begin();
  Q_INVOKABLE void succeed(int token);
  Q_INVOKABLE void fail(int token, const QJSValue& error);

  // The short text of an error: an error that carries a description of its own
  // (an object with a string `errorDescription`) shows it whole; otherwise its
  // message (or its text form) cut to 24 user-perceived characters plus "…".
  Q_INVOKABLE static QString friendly(const QJSValue& error);
  static QString shorten(const QString& text);

 signals:
  void phaseChanged();
  void errorMessageChanged();

 private:
  void finish(int token, Phase outcome);
  void setPhase(Phase p);

  Phase m_phase = Idle;
  QVariant m_errorMessage;
  int m_token = 0;
  QTimer m_resetTimer;
};
