// AppRoot: what the application's root offers the features that show or act
// on its own state: the lifetime totals, the selected tab, the safety lab's
// probe, and the two shell actions a feature may ask for (bring the main
// window forward, show the clean tab and scan). AppState implements it; a
// feature holds the root by this interface and never sees the rest of it.
// Main thread only.
#ifndef VESK_APP_SERVICES_APPROOT_H_
#define VESK_APP_SERVICES_APPROOT_H_

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "Theme.h"
#include "services/EngineRecords.h"
#include "services/LifetimeCounters.h"

namespace vesk::platform {
class Places;
}  // namespace vesk::platform

class AppRoot : public QObject, public LifetimeCounters {
  Q_OBJECT
  QML_ANONYMOUS

 public:
  // The process's root (the one the QML singleton answers with), or null.
  static AppRoot* shared();

  struct Totals {
    quint64 cleanedBytes = 0;
    qint64 uninstalled = 0;
    qint64 optimized = 0;
  };
  virtual Totals lifetimeTotals() const = 0;

  virtual RizovaRizer::Tab tab() const = 0;
  virtual void setTab(RizovaRizer::Tab tab) = 0;

  // The safety lab's check: setProbePath, runProbe, then probeVerdict.
  virtual const vesk::platform::Places& places() const = 0;
  virtual void setProbePath(const QString& path) = 0;
  virtual void runProbe() = 0;
  virtual const std::optional<Verdict>& probeVerdict() const = 0;

  virtual void openMainWindow() = 0;
  virtual void startCleanScan() = 0;

 signals:
  // Any of the three totals changed (once per change).
  void lifetimeTotalsChanged();
  // The interface language changed.
  void interfaceLanguageChanged();

 protected:
  explicit AppRoot(QObject* parent = nullptr) : QObject(parent) {}
  static void setShared(AppRoot* root);
};

#endif  // VESK_APP_SERVICES_APPROOT_H_
