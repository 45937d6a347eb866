#include "software/SoftwareState.h"

#include "RawEnum.h"

QString SoftwareState::rawValue(SoftwareSubTab v) {
  switch (v) {
    case SoftwareSubTab::uninstall: return QStringLiteral("卸载");
    case SoftwareSubTab::update: return QStringLiteral("更新");
    case SoftwareSubTab::startup: return QStringLiteral("启动项");
  }
  return {};
}

QString SoftwareState::rawValue(AppSortColumn v) {
  switch (v) {
    case AppSortColumn::name: return QStringLiteral("名称");
    case AppSortColumn::size: return QStringLiteral("占用体积");
    case AppSortColumn::lastUsed: return QStringLiteral("最近使用");
    case AppSortColumn::installDate: return QStringLiteral("安装日期");
  }
  return {};
}

std::optional<SoftwareState::SoftwareSubTab> SoftwareState::softwareSubTabFromRawValue(const QString& raw) {
  return enumFromRaw<SoftwareSubTab>(raw, allSoftwareSubTabs, &SoftwareState::rawValue);
}

std::optional<SoftwareState::AppSortColumn> SoftwareState::appSortColumnFromRawValue(const QString& raw) {
  return enumFromRaw<AppSortColumn>(raw, allAppSortColumns, &SoftwareState::rawValue);
}

SoftwareState::SoftwareState(LifetimeCounters& lifetime, QObject* parent) : QObject(parent), m_lifetime(lifetime) {
  connect(this, &SoftwareState::installedAppsChanged, this, &SoftwareState::selectedAppBytesChanged);
  connect(this, &SoftwareState::appSelectionChanged, this, &SoftwareState::selectedAppBytesChanged);
  m_appModel = new InstalledAppModel(*this, this);
}

SoftwareState::~SoftwareState() = default;

quint64 SoftwareState::selectedAppBytes() const {
  quint64 sum = 0;
  for (const InstalledApp& app : m_installedApps) {
    if (m_appSelection.contains(app.bundleId)) sum += app.sizeBytes;
  }
  return sum;
}
