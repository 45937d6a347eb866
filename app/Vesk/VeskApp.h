// VeskApp: the interactive program once the command line has asked for no
// headless mode: the main window (identifier "main", root view keyed by the
// interface language), the menu-bar extra (a tray icon showing the health
// score, whose panel is a frameless popup window) and the one AppState,
// created on first access.
// Main thread only; needs a QApplication (the tray icon is a widget-side
// service).
#ifndef VESK_APP_VESKAPP_H_
#define VESK_APP_VESKAPP_H_

#include <functional>

#include "clean/CleanState.h"
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>
#include <memory>

class AppState;
class QIcon;
class QImage;
class QMenu;
class QQmlApplicationEngine;
class QSystemTrayIcon;

class VeskApp : public QObject {
  Q_OBJECT

 public:
  // `adjustClean` changes the clean feature's services as the state is made
  // (a test puts its fakes in).
  explicit VeskApp(std::function<void(CleanState::Services&)> adjustClean = {});
  ~VeskApp() override;

  // What the process sets up around its QApplication, in main() and in the
  // start-up benchmark alike, so both draw with the same renderer and media
  // backend: beforeApplication() runs before the QApplication exists,
  // afterApplication() after it and before the first window.
  static void beforeApplication();
  static void afterApplication();

  static VeskApp* instance();
  static VeskApp* create(class QQmlEngine*, class QJSEngine*);

  // The process's AppState, made on the first call.
  AppState& state();

  // Builds both scenes and shows the main window.
  void start();

  QQuickWindow* mainWindow() const { return m_mainWindow; }

  // Opens (or brings forward) the main window: what the panel's "open
  // window" action and a second activation do.
  Q_INVOKABLE void openMainWindow();
  // Shows or hides the panel under the tray icon.
  Q_INVOKABLE void togglePanel();
  // The panel in an ordinary titled window (VESK_PANEL=1).
  Q_INVOKABLE void openPanelWindow();
  // Ends the program (the tray menu's Quit, Ctrl+Q, QML's Qt.quit()): every
  // background lane is told to stop, and the process follows once each lane
  // is idle and no file work is under way (a clean run, an uninstall, an
  // optimize run each finish the item they act on, so no item is left half
  // moved or unrecorded). The panel goes at once; the window and the tray go
  // at once too unless file work is under way: then the window stays with
  // its progress and the tray says "finishing…" until the process leaves.
  Q_INVOKABLE void quit();
  bool isQuitting() const { return m_quitting; }
  // The tray icon's menu (built on first use, also without a tray).
  QMenu* trayMenu();

  // The tray icon for a health score: a square tile with the bolt alone at
  // 0, else the bolt above the number; trayImage is its one picture.
  static QIcon trayIcon(int healthScore);
  static QImage trayImage(int healthScore);
  // "Vesk", and from a score of 1 on the score after it.
  static QString trayToolTip(int healthScore);

 private:
  QQuickWindow* loadWindow(const char* file);
  void updateTray();
  bool fileWorkUnderWay() const;
  void quitWhenIdle();

  std::function<void(CleanState::Services&)> m_adjustClean;
  std::unique_ptr<AppState> m_state;
  std::unique_ptr<QQmlApplicationEngine> m_engine;
  QPointer<QQuickWindow> m_mainWindow;
  QPointer<QQuickWindow> m_panel;
  QPointer<QQuickWindow> m_panelWindow;
  QSystemTrayIcon* m_tray = nullptr;
  std::unique_ptr<QMenu> m_trayMenu;
  bool m_quitting = false;
  bool m_lanesIdle = false;  // every background lane idle since the quit began
};

// QML's `Scenes` singleton: the running VeskApp (null in tests that build
// only the window).
struct ScenesSingleton {
  Q_GADGET
  QML_FOREIGN(VeskApp)
  QML_NAMED_ELEMENT(Scenes)
  QML_SINGLETON

 public:
  static VeskApp* create(QQmlEngine* engine, QJSEngine* js) { return VeskApp::create(engine, js); }
};

#endif  // VESK_APP_VESKAPP_H_
