// The timing of the hold-to-confirm button, kept out of the view so that it
// can be tested without a window.
//
// A hold confirms only when one press lasts the whole `holdDuration`:
//   press()    starts a hold (ignored while a hold runs or the done state shows);
//   release()  before the duration has passed cancels it, and nothing runs;
//   when the duration has passed with the press still down, `confirmed` is
//   emitted once, the done state shows for 1.8 s and then resets by itself.
// Nothing but a press starts a hold: a click, a key's auto-repeat or an
// accessibility action has no way in, so a destructive action never runs
// without a deliberate hold. A press starts at most one hold; a press that is
// still down when the done state ends does not start another.
//
// A key holds as the pointer does (keyPress/keyRelease, the key's code and
// whether the window system marked the event as a repeat). A held key's
// repeats arrive under X as a release and a press of the same key in one go,
// not always marked as repeats: a release is therefore taken as the end of
// the hold only when no press of the same key follows within the keyboard's
// repeat interval.
//
// A negative or non-finite duration never confirms (callers pass positive
// constants; a bad value must not turn the button into a plain click).
// Main thread only.
#pragma once

#include <QElapsedTimer>
#include <QEasingCurve>
#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

class HoldToConfirmState : public QObject {
  Q_OBJECT
  QML_ELEMENT

  Q_PROPERTY(double holdDuration READ holdDuration WRITE setHoldDuration NOTIFY holdDurationChanged)
  // A press is in progress or has just confirmed.
  Q_PROPERTY(bool holding READ holding NOTIFY holdingChanged)
  // The action has been confirmed and the done state is showing.
  Q_PROPERTY(bool completed READ completed NOTIFY completedChanged)
  // Target fill fraction, 0 or 1; the view animates its fill towards it.
  Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
  Q_PROPERTY(int doneMillis READ doneMillis CONSTANT)
  // Release before confirmation: the fill springs back with a visible bounce.
  Q_PROPERTY(QEasingCurve cancelEasing READ cancelEasing CONSTANT)
  Q_PROPERTY(int cancelMillis READ cancelMillis CONSTANT)
  // Entering the done state.
  Q_PROPERTY(QEasingCurve confirmEasing READ confirmEasing CONSTANT)
  Q_PROPERTY(int confirmMillis READ confirmMillis CONSTANT)

 public:
  static constexpr int kDoneMillis = 1800;

  explicit HoldToConfirmState(QObject* parent = nullptr);

  double holdDuration() const { return m_holdDuration; }
  void setHoldDuration(double seconds);
  bool holding() const { return m_holding; }
  bool completed() const { return m_completed; }
  double progress() const { return m_progress; }
  int doneMillis() const { return kDoneMillis; }
  static QEasingCurve cancelEasing();
  static int cancelMillis();
  static QEasingCurve confirmEasing();
  static int confirmMillis();

  Q_INVOKABLE void press();
  Q_INVOKABLE void release();
  Q_INVOKABLE void keyPress(int key, bool autoRepeat);
  Q_INVOKABLE void keyRelease(int key, bool autoRepeat);
  // The key hold ends at once (focus left, the button hid or was disabled).
  Q_INVOKABLE void keyCancel();
  // How long a key's release waits for the press that would make it a repeat.
  static int keyRepeatGapMillis();

 signals:
  void holdDurationChanged();
  void holdingChanged();
  void completedChanged();
  void progressChanged();
  void holdStarted();    // fill sweeps to 1 over holdDuration, linearly
  void holdCancelled();  // fill springs back to 0 (cancelEasing)
  void confirmed();      // run the action, once per completed hold
  void doneEnded();      // back at rest (Theme.snap)

 private:
  void onHoldTimer();
  void onDoneTimer();
  void onKeyGap();
  void setHolding(bool v);
  void setCompleted(bool v);
  void setProgress(double v);

  double m_holdDuration = 1.0;
  bool m_holding = false;
  bool m_completed = false;
  double m_progress = 0.0;
  qint64 m_requiredMs = 0;
  QElapsedTimer m_pressClock;
  QTimer m_holdTimer;
  QTimer m_doneTimer;
  int m_heldKey = 0;   // the key holding, or 0
  QTimer m_keyGap;     // runs between a held key's release and its end
};
