// RootController: the start-up and tab-change work of the main window's root
// view. One lives inside each root view; the view is rebuilt on a language
// change, so appear() runs again and everything it calls is safe to repeat.
// Main thread only.
#ifndef VESK_APP_ROOTCONTROLLER_H_
#define VESK_APP_ROOTCONTROLLER_H_

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>

class AppState;

class RootController : public QObject {
  Q_OBJECT
  QML_ELEMENT

 public:
  explicit RootController(QObject* parent = nullptr);
  ~RootController() override;

  // Start-up work, each time the root view is shown: monitor visibility and
  // start, hot key, leftover monitor, then VESK_PANEL, VESK_TAB, VESK_SHEET.
  Q_INVOKABLE void appear();
  // The root view left the screen: the status page is no longer visible.
  Q_INVOKABLE void disappear();

  // How VESK_PANEL=1 opens the panel in an ordinary window; set by the
  // scenes. Queued on the event loop, so it runs after appear() returns.
  static std::function<void()>& openPanelWindow();

 private:
  void onTabChanged();
  // A root view that is being replaced may outlive the one that replaces
  // it for a moment; only the newest one acts.
  bool isCurrent() const;

  AppState* m_state;
};

#endif  // VESK_APP_ROOTCONTROLLER_H_
