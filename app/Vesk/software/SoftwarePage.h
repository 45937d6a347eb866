// SoftwarePage: the software page's own controller, made inside
// UninstallView.qml, so leaving the tab drops it and a new visit starts from
// its initial values. It holds the header's count, the loading that runs
// when the page is shown, and one controller per sub-tab: `uninstall`
// (UninstallController), `updates` (UpdateController) and `startup`
// (StartupController), which keep their state while the page lives, also
// across changes of sub-tab. The views bind to them and hold no logic of
// their own. Main thread only.
#ifndef VESK_APP_SOFTWARE_SOFTWAREPAGE_H_
#define VESK_APP_SOFTWARE_SOFTWAREPAGE_H_

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "software/StartupController.h"
#include "software/UninstallController.h"
#include "software/UpdateController.h"

class SoftwareState;
Q_MOC_INCLUDE("software/SoftwareState.h")

class SoftwarePage : public QObject {
  Q_OBJECT
  QML_ELEMENT

  Q_PROPERTY(SoftwareState* state READ state WRITE setState NOTIFY stateChanged)
  Q_PROPERTY(UninstallController* uninstall READ uninstall NOTIFY stateChanged)
  Q_PROPERTY(UpdateController* updates READ updates NOTIFY stateChanged)
  Q_PROPERTY(StartupController* startup READ startup NOTIFY stateChanged)
  Q_PROPERTY(QString headerCount READ headerCount NOTIFY headerCountChanged)

 public:
  explicit SoftwarePage(QObject* parent = nullptr);
  ~SoftwarePage() override;

  SoftwareState* state() const { return m_state; }
  // Made once; the sub-tabs' controllers are made with it.
  void setState(SoftwareState* state);

  UninstallController* uninstall() const { return m_uninstall; }
  UpdateController* updates() const { return m_updates; }
  StartupController* startup() const { return m_startup; }

  QString headerCount() const;

  // When the page is shown: loads the inventory, then the Homebrew tokens,
  // then, once per process, the feed check of AppState.
  Q_INVOKABLE void appear();

 signals:
  void stateChanged();
  void headerCountChanged();

 private:
  void afterLoad();

  QPointer<SoftwareState> m_state;
  UninstallController* m_uninstall = nullptr;  // owned (child)
  UpdateController* m_updates = nullptr;       // owned (child)
  StartupController* m_startup = nullptr;      // owned (child)
  bool m_waitingForLoad = false;
};

#endif  // VESK_APP_SOFTWARE_SOFTWAREPAGE_H_
