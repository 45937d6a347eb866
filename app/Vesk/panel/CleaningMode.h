// CleaningMode: a black full-screen window for wiping the screen. It ends at
// the first mouse-button press or key press (other than a modifier alone),
// which it consumes, or after 30 seconds. Moves, wheel turns and releases
// pass. It outlives the panel that started it.
//
// While it lasts its window is active and holds the keyboard and the
// pointer, so an ending key or click never reaches a window of another
// program behind the black screen; a filter on the whole application keeps
// it from reaching this program's other windows.
//
// Main thread only.
#ifndef VESK_APP_PANEL_CLEANINGMODE_H_
#define VESK_APP_PANEL_CLEANINGMODE_H_

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>

class QWindow;
class QJSEngine;
class QQmlEngine;

// The blackout's one pending time-out.
class CleaningTimer {
 public:
  virtual ~CleaningTimer() = default;
  virtual void start(int milliseconds, std::function<void()> fire) = 0;
  virtual void stop() = 0;
};

class CleaningMode : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool active READ active NOTIFY activeChanged)

 public:
  static constexpr int kTimeoutMs = 30'000;

  static CleaningMode* instance();
  static CleaningMode* create(QQmlEngine*, QJSEngine*);

  // Covers the primary screen (1280 × 800 at the origin without one); does
  // nothing while on.
  Q_INVOKABLE void enter();
  // Harmless while off.
  Q_INVOKABLE void exit();

  bool active() const { return m_window != nullptr; }
  QWindow* window() const { return m_window; }
  // Replaces the Qt timer (tests).
  void setTimer(std::unique_ptr<CleaningTimer> timer);
  static QRect blackoutFrame();

 signals:
  void activeChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 public:
  ~CleaningMode() override;

 private:
  CleaningMode();
  void stopFiltering();

  QPointer<QWindow> m_window;
  std::unique_ptr<CleaningTimer> m_timer;
  bool m_filtering = false;
  int m_swallowKey = 0;  // a key whose press is still to come after it ended the mode
};

#endif  // VESK_APP_PANEL_CLEANINGMODE_H_
