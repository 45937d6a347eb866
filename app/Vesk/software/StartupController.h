// StartupController: the startup sub-tab's controller, made with the
// software page (SoftwarePage.startup), so its list is read on the sub-tab's
// first showing of each visit. It holds the startup items (`items`, narrowed
// by the filter chip), reads them off the GUI thread, and switches the
// user's own items, one command per item at a time. Main thread only.
#ifndef VESK_APP_SOFTWARE_STARTUPCONTROLLER_H_
#define VESK_APP_SOFTWARE_STARTUPCONTROLLER_H_

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "services/StateProperty.h"
#include "software/SoftwareRows.h"
#include "software/StartupItem.h"

class SoftwareState;

class StartupController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by SoftwarePage")

 public:
  // The views compare them by name (StartupController.All).
  enum class StartupFilter { All, Enabled, Disabled, UserLevel };
  Q_ENUM(StartupFilter)
  // A row of the list.
  enum ItemRole {
    LabelRole = Qt::UserRole + 1,
    ProgramRole,
    RunAtLoadRole,
    UserLevelRole,  // the user's own item (else a system item)
    PathRole,
    EnabledRole,
    BusyRole,  // its switch command runs
    SwitchableRole,  // the user can switch it
  };
  Q_ENUM(ItemRole)

  // The raw values are the chips' Chinese titles.
  static QString rawValue(StartupFilter f);

  VESK_ON_CHANGE(QList<StartupItem>, startupItems, StartupItems)
  VESK_ON_CHANGE(StartupFilter, startupFilter, StartupFilter, StartupFilter::All)
  VESK_ON_CHANGE(QSet<QString>, startupToggleInFlight, StartupToggleInFlight)
  VESK_ON_CHANGE(std::optional<QString>, startupError, StartupError)
  // A scan runs.
  VESK_ON_CHANGE(bool, isScanningStartup, IsScanningStartup)

 private:
  Q_PROPERTY(SoftwareRowFilter* items READ items CONSTANT)
  Q_PROPERTY(StartupFilter startupFilter READ startupFilter NOTIFY startupFilterChanged)
  Q_PROPERTY(QString startupTitle READ startupTitle NOTIFY startupItemsChanged)
  Q_PROPERTY(QString startupErrorText READ startupErrorText NOTIFY startupErrorChanged)

 public:
  StartupController(SoftwareState& state, QObject* parent);

  SoftwareRowFilter* items() const { return m_filtered; }
  // The items the filter keeps, in their stored order.
  QList<StartupItem> filteredStartupItems() const;
  QString startupTitle() const;
  QString startupErrorText() const;

  Q_INVOKABLE static QString startupFilterTitle(int filter);
  Q_INVOKABLE void chooseStartupFilter(int filter);
  // The sub-tab was shown: scans when the list is empty.
  Q_INVOKABLE void appear();
  Q_INVOKABLE void refresh();
  Q_INVOKABLE void toggle(const QString& path, bool enabled);

 signals:
  // A scan has ended.
  void startupScanned();

 private:
  bool keeps(const StartupItem& item) const;
  void showItems();

  QPointer<SoftwareState> m_state;
  SoftwareRows* m_rows = nullptr;            // owned (child)
  SoftwareRowFilter* m_filtered = nullptr;   // owned (child)
  quint64 m_scans = 0;
};

#endif  // VESK_APP_SOFTWARE_STARTUPCONTROLLER_H_
