/*
 * Ties the main window's root view to the shared state: appear() starts the monitor, hot key and
 * leftover monitor and applies the environment switches, and later tab changes update the status
 * page's visibility. A file-wide pointer names the controller whose appear() ran last; disappear()
 * and onTabChanged() do nothing on the others. The hot key's action works without a controller,
 * through the top-level windows and the shared state.
 */
#include "RootController.h"

#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include "software/AppLeftoverMonitor.h"
#include "clean/CleanState.h"
#include "services/Notifier.h"
#include "AppState.h"
#include "settings/GlobalHotkey.h"
#include "services/VeskEngine.h"

namespace {

RootController* g_current = nullptr;

bool isStatus(const AppState* s) { return s->tab() == RizovaRizer::Tab::status; }

void hotkeyAction() {
  // Bring the main window forward (the first window when it is not found)
  // and scan afresh.
  const QWindowList windows = QGuiApplication::topLevelWindows();
  QWindow* target = windows.isEmpty() ? nullptr : windows.first();
  for (QWindow* w : windows) {
    if (w->objectName() == QLatin1String("main")) target = w;
  }
  if (target == nullptr) return;
  target->show();
  target->raise();
  target->requestActivate();
  if (AppState* state = AppState::shared()) state->clean()->startScan();
}

}  // namespace

RootController::RootController(QObject* parent) : QObject(parent), m_state(AppState::shared()) {
  if (m_state != nullptr) connect(m_state, &AppState::tabChanged, this, &RootController::onTabChanged);
}

RootController::~RootController() {
  // Cleared only by its holder, so an old view destroyed late leaves the newer controller current.
  if (g_current == this) g_current = nullptr;
}

std::function<void()>& RootController::openPanelWindow() {
  static std::function<void()> open;
  return open;
}

bool RootController::isCurrent() const { return g_current == this; }

void RootController::appear() {
  if (m_state == nullptr) return;
  g_current = this;
  SystemMonitor* monitor = m_state->monitor();
  monitor->setStatusPageVisible(isStatus(m_state));
  monitor->start();

  GlobalHotkey& hotkey = GlobalHotkey::shared();
  hotkey.onFire = hotkeyAction;
  hotkey.registerKey(GlobalHotkey::savedCode(), GlobalHotkey::savedModifiers());

  m_state->software()->leftoverMonitor()->start();

  if (qgetenv("VESK_PANEL") == "1" && openPanelWindow()) {
    QTimer::singleShot(0, [] {
      // Looked up again because the function may have been replaced or emptied between queuing and
      // running.
      if (openPanelWindow()) openPanelWindow()();
    });
  }

  if (qEnvironmentVariableIsSet("VESK_TAB")) {
    // g_current is already set, so a tabChanged sent from here passes the test in onTabChanged().
    if (auto tab = RizovaRizer::tabFromRawValue(qEnvironmentVariable("VESK_TAB"))) m_state->setTab(*tab);
  }

  const QByteArray sheet = qgetenv("VESK_SHEET");
  if (sheet == "settings") {
    m_state->setShowSettings(true);
  } else if (sheet == "aitools") {
    m_state->setShowAITools(true);
  } else if (sheet == "exclusions") {
    m_state->setShowExclusions(true);
  } else if (sheet == "safetylab") {
    m_state->setShowSafetyLab(true);
  }
}

void RootController::disappear() {
  // A replaced view's late call must not undo the visibility its successor has just set.
  if (m_state == nullptr || !isCurrent()) return;
  m_state->monitor()->setStatusPageVisible(false);
}

void RootController::onTabChanged() {
  // Also stands in for a null test: appear() makes a controller current only when it has a state.
  if (!isCurrent()) return;
  m_state->monitor()->setStatusPageVisible(isStatus(m_state));
  // Let the file index go whenever the analyzer is not on screen, also
  // between two other tabs; the next folder listing starts it again.
  if (m_state->tab() != RizovaRizer::Tab::analyze) VeskEngine::stopIndex();
}
