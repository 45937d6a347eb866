/*
 * Presents SoftwareState's application list as model rows. It stores no applications itself: data
 * and app read the state's list at the moment of the call, with the row number as index. A change
 * of the list, the selection or the known updates leads to refresh, and currentKeys supplies the
 * row identities in that same order.
 */
#include "software/InstalledAppModel.h"

#include "software/AppIcons.h"
#include "software/SoftwareState.h"
#include "software/SoftwareTexts.h"

// The model keeps a reference to the state, which must therefore outlive any call into it.
InstalledAppModel::InstalledAppModel(const SoftwareState& state, QObject* parent)
    : StateListModel(parent), m_state(state) {
  connect(&state, &SoftwareState::installedAppsChanged, this, &InstalledAppModel::refresh);
  connect(&state, &SoftwareState::appSelectionChanged, this, &InstalledAppModel::refresh);
  connect(&state, &SoftwareState::appUpdatesChanged, this, &InstalledAppModel::refresh);
  // The signals report only later changes, so the rows already present are taken in here.
  refresh();
}

// The keys must follow the order of installedApps(), because data uses the row as an index into
// that list.
QStringList InstalledAppModel::currentKeys() const {
  QStringList keys;
  // The path tells two copies of one application apart.
  for (const InstalledApp& app : m_state.installedApps()) keys.push_back(app.bundleId + QLatin1Char('\n') + app.path);
  return keys;
}

// The pointer leads into the state's own list; use it at once and do not keep it across a change
// of that list.
const InstalledApp* InstalledAppModel::app(int row) const {
  if (row < 0 || row >= m_state.installedApps().size()) return nullptr;
  return &m_state.installedApps().at(row);
}

QVariant InstalledAppModel::data(const QModelIndex& index, int role) const {
  // The list is read live and may already be shorter than the rows the model last announced, so
  // the row is checked against both.
  if (!isRow(index) || index.row() >= m_state.installedApps().size()) return {};
  const InstalledApp& app = m_state.installedApps().at(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case NameRole: return app.name;
    case BundleIdRole: return app.bundleId;
    case PathRole: return app.path;
    case VersionRole: return app.version;
    case InstallDateRole: return app.installDate.value_or(QDateTime());
    case SizeBytesRole: return QVariant::fromValue(app.sizeBytes);
    case LastUsedRole: return app.lastUsed.value_or(QDateTime());
    case AdvisoriesRole: {
      // The tooltip lines, "title：text", in detection order.
      QStringList lines;
      for (const UninstallAdvisory& a : app.advisories) lines << a.tooltipLine();
      return lines;
    }
    case BrewTokenRole: return app.brewToken.value_or(QString());
    case HasFeedRole: return app.feedURL.has_value();
    // Selection goes by identifier alone, so two copies with the same bundleId but different paths
    // both show as selected.
    case SelectedRole: return m_state.appSelection().contains(app.bundleId);
    case UpdateVersionRole: return m_state.appUpdates().value(app.bundleId);
    case IdLineRole: return app.bundleId + QStringLiteral(" · ") + app.version;
    case IconUrlRole: return AppIcons::url(app.icon);
    case SizeTextRole: return SoftwareTexts::sizeText(app.sizeBytes);
    case AdvisoryTipRole: return SoftwareTexts::advisoryTip(app);
    case BrewRole: return app.brewToken.has_value();
    default: return {};
  }
}

QHash<int, QByteArray> InstalledAppModel::roleNames() const {
  return {{NameRole, "name"},
          {BundleIdRole, "bundleId"},
          {PathRole, "path"},
          {VersionRole, "version"},
          {InstallDateRole, "installDate"},
          {SizeBytesRole, "sizeBytes"},
          {LastUsedRole, "lastUsed"},
          {AdvisoriesRole, "advisories"},
          {BrewTokenRole, "brewToken"},
          {HasFeedRole, "hasFeed"},
          {SelectedRole, "selected"},
          {UpdateVersionRole, "updateVersion"},
          {IdLineRole, "idLine"},
          {IconUrlRole, "iconUrl"},
          {SizeTextRole, "sizeText"},
          {AdvisoryTipRole, "advisoryTip"},
          {BrewRole, "brew"}};
}
