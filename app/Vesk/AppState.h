// AppState: the one observable state of the interface, the root object QML
// reads. It keeps what belongs to no page, and one object per feature:
//
//   AppState              tab, language, the four sheet flags, the monitor,
//                         the lifetime counters, the safety-lab probe
//   AppState.clean        CleanState: scan, results, never-clean rules, clean run
//   AppState.software     SoftwareState: installed applications, leftovers,
//                         uninstall run, update check
//   AppState.optimize     OptimizeState: task catalogue, selection, run
//   AppState.analyze      AnalyzeState: disk tree, volume figures, analysis
//   AppState.aiTools      AIToolsState: the AI tools' measured data and its
//                         cleans and compactions
//
// Every feature object lives as long as the root and is never replaced; one
// feature reaches another, or the counters, only through what the root hands
// it at construction.
//
// Announcements follow StateProperty.h; `language` additionally writes
// `vesk.language` on every assignment.
//
// Construction reads the environment (VESK_START_TAB) and the settings (start
// tab, language, lifetime counters, then the never-clean rules), and
// announces nothing. Main thread only.
#ifndef VESK_APP_APPSTATE_H_
#define VESK_APP_APPSTATE_H_

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

#include "clean/CleanState.h"
#include "services/AppRoot.h"
#include "services/EngineRecords.h"
#include "L10n.h"
#include "services/LifetimeCounters.h"
#include "services/StateProperty.h"
#include "monitor/SystemMonitor.h"
#include "Theme.h"
#include "software/SoftwareState.h"

namespace vesk::platform {
class Workspace;
class Places;
}  // namespace vesk::platform

class QQmlEngine;
class QJSEngine;
class SoftwareState;
class OptimizeState;
class AnalyzeState;
class AIToolsState;
Q_MOC_INCLUDE("clean/CleanState.h")
Q_MOC_INCLUDE("software/SoftwareState.h")
Q_MOC_INCLUDE("optimize/OptimizeState.h")
Q_MOC_INCLUDE("analyze/AnalyzeState.h")
Q_MOC_INCLUDE("aitools/AIToolsState.h")

class AppState : public AppRoot {
  Q_OBJECT
  Q_PROPERTY(QString tab READ tabName WRITE setTabName NOTIFY tabChanged)
  Q_PROPERTY(QString language READ languageName WRITE setLanguageName NOTIFY languageChanged)
  Q_PROPERTY(SystemMonitor* monitor READ monitor CONSTANT)
  Q_PROPERTY(CleanState* clean READ clean CONSTANT)
  Q_PROPERTY(SoftwareState* software READ software CONSTANT)
  Q_PROPERTY(OptimizeState* optimize READ optimize CONSTANT)
  Q_PROPERTY(AnalyzeState* analyze READ analyze CONSTANT)
  Q_PROPERTY(AIToolsState* aiTools READ aiTools CONSTANT)

 public:
  // What the features use from outside: systemServices() builds the
  // system's; a test replaces what it fakes.
  struct Services {
    // Their lifetime counters are always the root's, and the clean scan's
    // installed applications the software feature's, unless a test gives
    // its own.
    SoftwareState::Services software;
    CleanState::Services clean;
  };
  static Services systemServices();

  // Reads the start tab, the stored language, the lifetime counters and the
  // exclusions from the process environment and the settings (QSettings()).
  explicit AppState(QObject* parent = nullptr);
  explicit AppState(Services services, QObject* parent = nullptr);
  // This system's services with the clean feature's changed by `adjustClean`
  // first (a test puts its fakes in).
  explicit AppState(const std::function<void(CleanState::Services&)>& adjustClean, QObject* parent = nullptr);
  ~AppState() override;

  // The instance QML's `AppState` singleton answers with; the scene builder
  // (or a test) sets it before loading QML. Not owned.
  static void setShared(AppState* state);
  static AppState* shared();
  static AppState* create(QQmlEngine*, QJSEngine*);

  // Start tab: VESK_START_TAB if it is a tab's raw value, else the setting
  // `vesk.startTab` if it is one, else clean.
  static RizovaRizer::Tab startTab();

  RizovaRizer::Tab tab() const { return m_tab; }
  void setTab(RizovaRizer::Tab tab);
  QString tabName() const;
  void setTabName(const QString& raw);  // unknown names are ignored

  L10n::Language language() const { return m_language; }
  // Writes `vesk.language` every time; announces only a change.
  void setLanguage(L10n::Language language);
  QString languageName() const;
  void setLanguageName(const QString& raw);  // unknown names are ignored

  SystemMonitor* monitor() const { return m_monitor; }
  CleanState* clean() const { return m_clean; }
  SoftwareState* software() const { return m_software; }
  OptimizeState* optimize() const { return m_optimize; }
  AnalyzeState* analyze() const { return m_analyze; }
  AIToolsState* aiTools() const { return m_aiTools; }

  VESK_ON_CHANGE_PROPERTY(bool, showSettings, ShowSettings)
  VESK_ON_CHANGE_PROPERTY(bool, showAITools, ShowAITools)
  VESK_ON_CHANGE_PROPERTY(bool, showExclusions, ShowExclusions)
  VESK_ON_CHANGE_PROPERTY(bool, showSafetyLab, ShowSafetyLab)
  VESK_ON_CHANGE_READONLY_PROPERTY(quint64, lifetimeCleanedBytes, LifetimeCleanedBytes)
  VESK_ON_CHANGE_READONLY_PROPERTY(qint64, lifetimeUninstalled, LifetimeUninstalled)
  VESK_ON_CHANGE_READONLY_PROPERTY(qint64, lifetimeOptimized, LifetimeOptimized)
  VESK_ON_CHANGE_PROPERTY(QString, probePath, ProbePath)
  VESK_ALWAYS(std::optional<Verdict>, probeVerdict, ProbeVerdict)

 public:
  // LifetimeCounters: add, announce, then store the new total under its
  // `vesk.lifetime*` key. The byte counter stops at its largest value.
  void addCleanedBytes(quint64 bytes) override;
  void addUninstalled(qint64 count) override;
  void addOptimized(qint64 count) override;

  // AppRoot: the three counters at once; the application's main window
  // brought forward; the clean tab's scan started.
  Totals lifetimeTotals() const override;
  void openMainWindow() override;
  void startCleanScan() override;

  // Shows the user's Trash folder in the file manager.
  Q_INVOKABLE void openTrashInFinder();
  // Tests hand in fakes; the defaults are the system's.
  void setPlatform(vesk::platform::Workspace* workspace, const vesk::platform::Places* places);

  // Sets showSettings, writing only when it is false.
  Q_INVOKABLE void openSettings();

  // The safety lab's check: the engine's verdict on probePath exactly as
  // typed, stored in probeVerdict (announced every time).
  Q_INVOKABLE void runProbe();
  // The places handed in by setPlatform, else the system's.
  const vesk::platform::Places& places() const;

 signals:
  void tabChanged();
  void languageChanged();

 private:
  RizovaRizer::Tab m_tab = RizovaRizer::Tab::clean;
  L10n::Language m_language = L10n::Language::system;
  SystemMonitor* m_monitor = nullptr;  // owned (child)
  CleanState* m_clean = nullptr;       // owned (child), as are the four below
  SoftwareState* m_software = nullptr;
  OptimizeState* m_optimize = nullptr;
  AnalyzeState* m_analyze = nullptr;
  AIToolsState* m_aiTools = nullptr;
  vesk::platform::Workspace* m_workspace = nullptr;
  const vesk::platform::Places* m_places = nullptr;
};

// QML's `AppState` singleton: the process's instance (AppState::shared()),
// never a fresh one. A wrapper, because QML would otherwise construct the
// class itself rather than ask create().
struct AppStateSingleton {
  Q_GADGET
  QML_FOREIGN(AppState)
  QML_NAMED_ELEMENT(AppState)
  QML_SINGLETON

 public:
  static AppState* create(QQmlEngine* engine, QJSEngine* js) { return AppState::create(engine, js); }
};

#endif  // VESK_APP_APPSTATE_H_
