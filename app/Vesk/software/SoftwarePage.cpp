#include "software/SoftwarePage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QStandardPaths>
#include <QImage>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QUrl>
#include <algorithm>
#include <limits>
#include <map>

#include "services/EngineRecords.h"
#include "kit/TextFormat.h"
#include "kit/Theme.h"
#include "platform/running_apps.h"
#include "services/Lane.h"
#include "services/AppcastChecker.h"
#include "software/BrowserProfiles.h"
#include "software/CollatedOrder.h"
#include "software/SoftwareState.h"

namespace {

// Homebrew and the startup tools answer through child processes, each
// waited for on this lane's own threads.
Lane& childLane() { return Lane::named("software.children", Lane::Order::concurrent); }

// The running applications, read one reading at a time.
Lane& runningLane() { return Lane::named("software.running"); }

// A text of the application's own string tables (not L10n's).
QString bundleText(const char* key) { return L10n::t(QString::fromUtf8(key)); }

QString trimBlanks(const QString& s) {
  qsizetype b = 0;
  qsizetype e = s.size();
  auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
  while (b < e && blank(s[b])) ++b;
  while (e > b && blank(s[e - 1])) --e;
  return s.mid(b, e - b);
}

QString lastComponent(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? path : path.mid(slash + 1);
}

QString riskName(RiskLevel r) {
  switch (r) {
    case RiskLevel::safe: return QStringLiteral("safe");
    case RiskLevel::caution: return QStringLiteral("caution");
    case RiskLevel::dangerous: return QStringLiteral("dangerous");
  }
  return {};
}

QString kindIcon(BrowserProfiles::Kind k) {
  switch (k) {
    case BrowserProfiles::Kind::cache: return QStringLiteral("trash");
    case BrowserProfiles::Kind::sensitive: return QStringLiteral("exclamationmark.shield");
    default: return QStringLiteral("person.crop.circle");
  }
}

}  // namespace

// ---- SoftwareAppList

SoftwareAppList::SoftwareAppList(const SoftwarePage& page, QObject* parent)
    : QAbstractListModel(parent), m_page(page) {}

namespace {
constexpr size_t kMaxRuns = 32;
bool sameRow(const InstalledApp& a, const InstalledApp& b) { return a.bundleId == b.bundleId && a.path == b.path; }
}  // namespace

bool SoftwareAppList::narrowTo(const QList<InstalledApp>& apps) {
  // Rows to drop, as runs of the current list; fails unless the new list
  // is the current one with rows left out.
  std::vector<std::pair<qsizetype, qsizetype>> runs;
  qsizetype j = 0;
  for (qsizetype i = 0; i < m_apps.size(); ++i) {
    if (j < apps.size() && sameRow(m_apps[i], apps[j])) {
      ++j;
    } else if (!runs.empty() && runs.back().second == i - 1) {
      runs.back().second = i;
    } else {
      runs.emplace_back(i, i);
    }
  }
  if (j != apps.size() || runs.size() > kMaxRuns) return false;
  for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
    beginRemoveRows({}, int(run->first), int(run->second));
    m_apps.remove(run->first, run->second - run->first + 1);
    endRemoveRows();
  }
  return true;
}

bool SoftwareAppList::widenTo(const QList<InstalledApp>& apps) {
  qsizetype i = 0;
  for (const InstalledApp& app : apps) {
    if (i < m_apps.size() && sameRow(m_apps[i], app)) ++i;
  }
  if (i != m_apps.size()) return false;
  // Count the runs first: past a few, one reset costs the views less.
  {
    qsizetype runs = 0, k = 0;
    bool inRun = false;
    for (const InstalledApp& app : apps) {
      const bool kept = k < m_apps.size() && sameRow(m_apps[k], app);
      if (kept) ++k;
      if (!kept && !inRun) ++runs;
      inRun = !kept;
    }
    if (runs > qsizetype(kMaxRuns)) return false;
  }
  qsizetype at = 0;
  for (qsizetype j = 0; j < apps.size();) {
    if (at < m_apps.size() && sameRow(m_apps[at], apps[j])) {
      ++at;
      ++j;
      continue;
    }
    qsizetype end = j;
    while (end < apps.size() && !(at < m_apps.size() && sameRow(m_apps[at], apps[end]))) ++end;
    beginInsertRows({}, int(at), int(at + end - j - 1));
    QList<InstalledApp> next;
    next.reserve(m_apps.size() + end - j);
    next.append(m_apps.mid(0, at));
    next.append(apps.mid(j, end - j));
    next.append(m_apps.mid(at));
    m_apps = std::move(next);
    endInsertRows();
    at += end - j;
    j = end;
  }
  return true;
}

void SoftwareAppList::setApps(const QList<InstalledApp>& apps) {
  const int before = count();
  const bool same = apps.size() == m_apps.size() &&
                    std::equal(apps.cbegin(), apps.cend(), m_apps.cbegin(), sameRow);
  if (!same && !(apps.size() < m_apps.size() && narrowTo(apps)) &&
      !(apps.size() > m_apps.size() && widenTo(apps))) {
    beginResetModel();
    m_apps = apps;
    endResetModel();
  } else {
    // The rows that stayed may show something new (a selection, a version).
    m_apps = apps;
    touch();
  }
  if (count() != before) emit countChanged();
}

void SoftwareAppList::touch() {
  if (!m_apps.isEmpty()) emit dataChanged(index(0), index(int(m_apps.size()) - 1));
}

int SoftwareAppList::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant SoftwareAppList::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= m_apps.size()) return {};
  const InstalledApp& app = m_apps.at(index.row());
  const SoftwareState* state = m_page.state();
  switch (role) {
    case Qt::DisplayRole:
    case NameRole: return app.name;
    case BundleIdRole: return app.bundleId;
    case VersionRole: return app.version;
    case IdLineRole: return app.bundleId + QStringLiteral(" · ") + app.version;
    case IconRole: return SoftwarePage::iconUrl(app.icon);
    case SizeTextRole: return SoftwarePage::sizeText(app.sizeBytes);
    case LastUsedTextRole:
      if (!app.lastUsed) return m_page.lastUsedKnown() ? L10n::t(QStringLiteral("最近未用")) : QString();
      return SoftwarePage::relativeDate(SoftwarePage::daysBetween(*app.lastUsed, QDateTime::currentDateTime()),
                                        L10n::effectiveLanguage());
    case AdvisoryTipRole: {
      QStringList lines;
      for (const UninstallAdvisory& a : app.advisories) lines << a.tooltipLine();
      return lines.join(QStringLiteral("\n\n"));
    }
    case BrewRole: return app.brewToken.has_value();
    case RunningRole: return m_page.isRunning(app.bundleId);
    case SelectedRole: return state != nullptr && state->appSelection().contains(app.bundleId);
    case CheckRole: {
      if (m_page.updateChecks().contains(app.bundleId)) return QStringLiteral("newer");
      return m_page.answered(app.bundleId) ? QStringLiteral("current") : QStringLiteral("none");
    }
    case LatestRole: return m_page.updateChecks().value(app.bundleId).latestVersion;
    case PageUrlRole: {
      const auto check = m_page.updateChecks().constFind(app.bundleId);
      if (check == m_page.updateChecks().cend() || !check->pageURL) return QString();
      return check->pageURL->toString();
    }
    default: return {};
  }
}

QHash<int, QByteArray> SoftwareAppList::roleNames() const {
  return {{NameRole, "name"},           {BundleIdRole, "bundleId"},       {VersionRole, "version"},
          {IdLineRole, "idLine"},       {IconRole, "iconUrl"},               {SizeTextRole, "sizeText"},
          {LastUsedTextRole, "lastUsedText"}, {AdvisoryTipRole, "advisoryTip"}, {BrewRole, "brew"},
          {RunningRole, "running"},     {SelectedRole, "selected"},       {CheckRole, "check"},
          {LatestRole, "latest"},       {PageUrlRole, "pageUrl"}};
}

// ---- SoftwarePage: names and texts

QString SoftwarePage::rawValue(AppFilter f) {
  switch (f) {
    case AppFilter::all: return QStringLiteral("全部");
    case AppFilter::running: return QStringLiteral("运行中");
    case AppFilter::homebrew: return QStringLiteral("Homebrew");
    case AppFilter::outdated: return QStringLiteral("可更新");
    case AppFilter::upToDate: return QStringLiteral("已最新");
    case AppFilter::advisory: return QStringLiteral("有提醒");
  }
  return {};
}

QString SoftwarePage::rawValue(StartupFilter f) {
  switch (f) {
    case StartupFilter::all: return QStringLiteral("全部");
    case StartupFilter::enabled: return QStringLiteral("已开启");
    case StartupFilter::disabled: return QStringLiteral("已停用");
    case StartupFilter::userLevel: return QStringLiteral("用户级");
  }
  return {};
}

QString SoftwarePage::sortTitle(int column) {
  if (column < 0 || column >= int(SoftwareState::allAppSortColumns.size())) return {};
  return L10n::t(SoftwareState::rawValue(SoftwareState::allAppSortColumns[size_t(column)]));
}

QString SoftwarePage::appFilterTitle(int filter) {
  if (filter < 0 || filter > int(AppFilter::advisory)) return {};
  return L10n::t(rawValue(AppFilter(filter)));
}

QString SoftwarePage::startupFilterTitle(int filter) {
  if (filter < 0 || filter > int(StartupFilter::userLevel)) return {};
  return L10n::t(rawValue(StartupFilter(filter)));
}

QString SoftwarePage::sizeText(quint64 bytes) {
  constexpr quint64 kMax = static_cast<quint64>(std::numeric_limits<qint64>::max());
  return QString::fromStdString(byteCountText(std::min(bytes, kMax)));
}

qint64 SoftwarePage::daysBetween(const QDateTime& date, const QDateTime& now) {
  // A date ahead of the clock (a skewed clock, a copied file) reads as today.
  return std::max<qint64>(0, date.secsTo(now) / 86400);
}

QString SoftwarePage::relativeDate(qint64 d, L10n::Language language) {
  const bool en = language == L10n::Language::en;
  if (d == 0) return en ? QStringLiteral("Today") : QStringLiteral("今天");
  if (d == 1) return en ? QStringLiteral("Yesterday") : QStringLiteral("昨天");
  // "1 month ago", not "1 months ago".
  const auto ago = [en](qint64 n, const char* english, const char* chinese) {
    if (!en) return QString::number(n) + QString::fromUtf8(chinese);
    return QString::number(n) + QString::fromUtf8(n == 1 ? english : (std::string(english) + "s").c_str()) +
           QStringLiteral(" ago");
  };
  if (d <= 29) return ago(d, " day", " 天前");
  if (d <= 364) return ago(d / 30, " month", " 个月前");
  return ago(d / 365, " year", " 年前");
}

QString SoftwarePage::iconPath(const QString& icon) {
  if (icon.isEmpty()) return {};
  static QMutex mutex;
  static QHash<QString, QString> cache;
  {
    QMutexLocker lock(&mutex);
    if (auto it = cache.constFind(icon); it != cache.cend()) return *it;
  }
  QString found;
  if (QDir::isAbsolutePath(icon)) {
    if (QFileInfo(icon).isFile()) found = icon;
  } else if (!icon.contains(QLatin1Char('/'))) {
    const QStringList bases = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    QStringList candidates;
    for (const QString& base : bases) {
      for (const char* size : {"128x128", "256x256", "96x96", "64x64", "48x48", "scalable"}) {
        for (const char* ext : {".png", ".svg"}) candidates << base + "/icons/hicolor/" + size + "/apps/" + icon + ext;
      }
    }
    for (const QString& base : bases) {
      for (const char* ext : {".png", ".svg", ".xpm"}) candidates << base + "/pixmaps/" + icon + ext;
    }
    for (const QString& c : candidates) {
      if (QFileInfo(c).isFile()) {
        found = c;
        break;
      }
    }
  }
  QMutexLocker lock(&mutex);
  cache.insert(icon, found);
  return found;
}

QString SoftwarePage::iconUrl(const QString& icon) {
  if (icon.isEmpty()) return {};
  return QStringLiteral("image://appicon/") + QString::fromLatin1(QUrl::toPercentEncoding(icon));
}

namespace {

// Application icons, found and read on the image loader's threads, so a
// long list never stats icon folders on the GUI thread.
class AppIconProvider : public QQuickImageProvider {
 public:
  AppIconProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
  QImage requestImage(const QString& id, QSize* size, const QSize& requested) override {
    QImage image;
    const QString path = SoftwarePage::iconPath(QUrl::fromPercentEncoding(id.toLatin1()));
    if (!path.isEmpty()) image.load(path);
    if (image.isNull()) image = placeholder();
    if (requested.isValid() && !requested.isEmpty()) {
      image = image.scaled(requested, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    if (size != nullptr) *size = image.size();
    return image;
  }

 private:
  // An application without a readable icon gets a plain tile.
  static QImage placeholder() {
    QImage tile(64, 64, QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::transparent);
    QPainter p(&tile);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 20));
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 14, 14);
    return tile;
  }
};

}  // namespace

// ---- SoftwarePage: life

SoftwarePage::SoftwarePage(QObject* parent) : QObject(parent) {
  m_appList = new SoftwareAppList(*this, this);
  m_updateList = new SoftwareAppList(*this, this);
  for (auto signal : {&SoftwarePage::updateChecksChanged, &SoftwarePage::isCheckingChanged,
                      &SoftwarePage::lastCheckedChanged, &SoftwarePage::checkedCountChanged,
                      &SoftwarePage::startupToggleInFlightChanged, &SoftwarePage::startupErrorChanged,
                      &SoftwarePage::brewPackagesChanged, &SoftwarePage::isCheckingBrewChanged,
                      &SoftwarePage::brewingPackagesChanged, &SoftwarePage::brewMessageChanged,
                      &SoftwarePage::startupItemsChanged, &SoftwarePage::startupFilterChanged}) {
    connect(this, signal, this, &SoftwarePage::changed);
  }
  connect(this, &SoftwarePage::appFilterChanged, this, [this] {
    refreshApps();
    emit changed();
  });
  connect(this, &SoftwarePage::updateChecksChanged, this, [this] { m_updateList->touch(); });
}

// The reading may use the state's running-apps service: it ends first.
SoftwarePage::~SoftwarePage() { runningLane().await(); }

void SoftwarePage::setLastUsedKnown(bool known) {
  if (known == m_lastUsedKnown) return;
  m_lastUsedKnown = known;
  m_sortedAll.reset();
  refreshApps();
  m_appList->touch();
  emit changed();
}

void SoftwarePage::setState(SoftwareState* state) {
  if (m_state == state) return;
  if (m_state) disconnect(m_state, nullptr, this, nullptr);
  m_state = state;
  m_sortedAll.reset();
  if (m_state) {
    auto apps = [this] {
      refreshApps();
      emit changed();
    };
    connect(m_state, &SoftwareState::installedAppsChanged, this, &SoftwarePage::refreshUpdates);
    for (auto signal : {&SoftwareState::installedAppsChanged, &SoftwareState::sortColumnChanged,
                        &SoftwareState::sortAscendingChanged}) {
      connect(m_state, signal, this, [this] { m_sortedAll.reset(); });
    }
    for (auto signal : {&SoftwareState::installedAppsChanged, &SoftwareState::appSearchChanged,
                        &SoftwareState::sortColumnChanged, &SoftwareState::sortAscendingChanged,
                        &SoftwareState::appUpdatesChanged, &SoftwareState::appUpdatesCheckedAtChanged,
                        &SoftwareState::appSelectionChanged}) {
      connect(m_state, signal, this, apps);
    }
    for (auto signal : {&SoftwareState::isLoadingAppsChanged, &SoftwareState::isScanningAppChanged,
                        &SoftwareState::appScanResultsChanged, &SoftwareState::isUninstallingChanged,
                        &SoftwareState::uninstallStatusChanged, &SoftwareState::uninstallOutcomesChanged,
                        &SoftwareState::browserDeletePersonalChanged, &SoftwareState::isCheckingAppUpdatesChanged,
                        &SoftwareState::updatableAppCountChanged, &SoftwareState::selectedAppBytesChanged}) {
      connect(m_state, signal, this, &SoftwarePage::changed);
    }
    connect(m_state, &SoftwareState::isScanningAppChanged, this, [this] {
      if (!m_state->isScanningApp()) emit scanFinished();
    });
    connect(m_state, &SoftwareState::isLoadingAppsChanged, this, [this] {
      if (m_waitingForLoad && !m_state->isLoadingApps()) afterLoad();
    });
  }
  refreshApps();
  refreshUpdates();
  emit stateChanged();
  emit changed();
}

void SoftwarePage::refreshApps() {
  m_appList->setApps(filteredApps());
}

void SoftwarePage::refreshUpdates() { m_updateList->setApps(updatableApps()); }

const QSet<QString>& SoftwarePage::runningIds() const {
  if (!m_runningAge.isValid() || m_runningAge.elapsed() >= 1000) readRunningIds();
  return m_running;
}

void SoftwarePage::readRunningIds() const {
  if (m_readingRunning) return;
  m_readingRunning = true;
  m_runningAge.start();
  vesk::platform::RunningApps* given = m_state ? m_state->runningApps() : nullptr;
  vesk::platform::RunningApps* apps = given != nullptr ? given : &vesk::platform::RunningApps::system();
  auto* page = const_cast<SoftwarePage*>(this);
  runningLane().run(
      page,
      [apps] {
        QSet<QString> ids;
        for (const auto& app : apps->regularApplications()) {
          if (app.bundleId) ids.insert(QString::fromStdString(*app.bundleId));
        }
        return ids;
      },
      [page](const QSet<QString>& ids) { page->takeRunningIds(ids); });
}

void SoftwarePage::takeRunningIds(const QSet<QString>& ids) {
  m_readingRunning = false;
  if (ids == m_running) return;
  m_running = ids;
  if (m_appFilter == AppFilter::running) refreshApps();
  m_appList->touch();
}

void SoftwarePage::waitForRunningIds() {
  runningLane().await();
  QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
}

// ---- Derived lists

QList<InstalledApp> SoftwarePage::filteredApps() const {
  if (!m_state) return {};
  const QString search = trimBlanks(m_state->appSearch());
  const bool needRunning = m_appFilter == AppFilter::running;
  QList<InstalledApp> out;
  // Sorting once per list and order, then filtering in that order, gives
  // what filtering then sorting stably gives, without a sort per key press.
  if (!m_sortedAll) m_sortedAll = sorted(m_state->installedApps());
  for (const InstalledApp& app : *m_sortedAll) {
    if (!search.isEmpty() && !app.name.contains(search, Qt::CaseInsensitive) &&
        !app.bundleId.contains(search, Qt::CaseInsensitive)) {
      continue;
    }
    bool keep = true;
    switch (m_appFilter) {
      case AppFilter::all: break;
      case AppFilter::running: keep = needRunning && isRunning(app.bundleId); break;
      case AppFilter::homebrew: keep = app.brewToken.has_value(); break;
      case AppFilter::outdated: keep = m_state->appUpdates().contains(app.bundleId); break;
      case AppFilter::upToDate:
        keep = m_state->appUpdatesCheckedAt().has_value() && app.feedURL.has_value() &&
               !m_state->appUpdates().contains(app.bundleId);
        break;
      case AppFilter::advisory: keep = !app.advisories.isEmpty(); break;
    }
    if (keep) out.push_back(app);
  }
  return out;
}

QList<InstalledApp> SoftwarePage::sorted(QList<InstalledApp> apps) const {
  if (!m_state) return apps;
  const bool asc = m_state->sortAscending();
  switch (m_state->sortColumn()) {
    case SoftwareState::AppSortColumn::name: {
      const std::vector<qsizetype> order = collatedOrder(apps, [](const InstalledApp& a) { return a.name; }, asc);
      QList<InstalledApp> out;
      out.reserve(apps.size());
      for (qsizetype i : order) out.push_back(apps[i]);
      return out;
    }
    case SoftwareState::AppSortColumn::size:
      std::stable_sort(apps.begin(), apps.end(), [asc](const InstalledApp& a, const InstalledApp& b) {
        return asc ? a.sizeBytes < b.sizeBytes : a.sizeBytes > b.sizeBytes;
      });
      return apps;
    case SoftwareState::AppSortColumn::lastUsed:
    case SoftwareState::AppSortColumn::installDate: {
      const bool byUse = m_state->sortColumn() == SoftwareState::AppSortColumn::lastUsed;
      // An absent date is the earliest of all, where the platform records
      // dates; where it records none, an absent date is unknown and goes last.
      const bool unknownLast = byUse && !m_lastUsedKnown;
      auto when = [byUse](const InstalledApp& a) {
        const std::optional<QDateTime>& d = byUse ? a.lastUsed : a.installDate;
        return d ? d->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
      };
      std::stable_sort(apps.begin(), apps.end(), [&](const InstalledApp& a, const InstalledApp& b) {
        const bool da = byUse ? a.lastUsed.has_value() : a.installDate.has_value();
        const bool db = byUse ? b.lastUsed.has_value() : b.installDate.has_value();
        if (unknownLast && da != db) return da;
        return asc ? when(a) < when(b) : when(a) > when(b);
      });
      return apps;
    }
  }
  return apps;
}

QList<InstalledApp> SoftwarePage::updatableApps() const {
  QList<InstalledApp> out;
  if (!m_state) return out;
  for (const InstalledApp& app : m_state->installedApps()) {
    if (app.feedURL) out.push_back(app);
  }
  return out;
}

QList<StartupItem> SoftwarePage::filteredStartupItems() const {
  QList<StartupItem> out;
  for (const StartupItem& item : m_startupItems) {
    switch (m_startupFilter) {
      case StartupFilter::all: out.push_back(item); break;
      case StartupFilter::enabled:
        if (item.isEnabled) out.push_back(item);
        break;
      case StartupFilter::disabled:
        if (!item.isEnabled) out.push_back(item);
        break;
      case StartupFilter::userLevel:
        if (item.scope == StartupItem::Scope::user) out.push_back(item);
        break;
    }
  }
  return out;
}

// ---- Texts

QString SoftwarePage::headerCount() const {
  if (!m_state) return {};
  if (m_state->isLoadingApps() && m_state->installedApps().isEmpty()) return bundleText("扫描中…");
  return kit::fillFormat(QStringLiteral("%d ") + L10n::t(QStringLiteral("个应用")), {m_state->installedApps().size()});
}

QString SoftwarePage::sortLabel() const {
  if (!m_state) return {};
  return L10n::t(QStringLiteral("排序")) + L10n::t(QStringLiteral("：")) +
         L10n::t(SoftwareState::rawValue(m_state->sortColumn()));
}

QString SoftwarePage::softwareUpdateStatus() const {
  if (!m_state) return {};
  if (m_state->isCheckingAppUpdates()) return L10n::t(QStringLiteral("正在检查 App 更新"));
  if (m_state->updatableAppCount() == 0) return L10n::t(QStringLiteral("这些 App 都没有提供更新源，无法检查版本"));
  if (!m_state->appUpdatesCheckedAt()) return {};
  QString line = m_state->appUpdates().isEmpty()
                     ? L10n::t(QStringLiteral("所有 App 都是最新版本"))
                     : kit::fillFormat(L10n::t(QStringLiteral("发现")) + QStringLiteral(" %d ") +
                                           L10n::t(QStringLiteral("个更新")),
                                       {m_state->appUpdates().size()});
  return line + QStringLiteral(" · ") + L10n::t(QStringLiteral("已检查")) + QLatin1Char(' ') +
         L10n::timeText(m_state->appUpdatesCheckedAt()->toLocalTime().time());
}

int SoftwarePage::selectionCount() const { return m_state ? int(m_state->appSelection().size()) : 0; }

QString SoftwarePage::selectionTitle() const {
  return kit::fillFormat(L10n::t(QStringLiteral("已选 %d 个应用")), {selectionCount()});
}

QString SoftwarePage::selectionDetail() const {
  if (!m_state) return {};
  if (m_state->isUninstalling()) return m_state->uninstallStatus();
  return kit::fillFormat(L10n::t(QStringLiteral("%@ · 扫描可列出卸载后残留")), {sizeText(m_state->selectedAppBytes())});
}

QString SoftwarePage::uninstallTitle() const {
  return kit::fillFormat(L10n::t(QStringLiteral("卸载")) + QStringLiteral(" %d ") + L10n::t(QStringLiteral("个应用")),
                        {selectionCount()});
}

bool SoftwarePage::canScan() const { return m_state && selectionCount() > 0 && !m_state->isScanningApp(); }

bool SoftwarePage::canUninstall() const { return m_state && selectionCount() > 0 && !m_state->isUninstalling(); }

QString SoftwarePage::updateTitle() const {
  return kit::fillFormat(bundleText("%@ 个应用带更新源"), {qlonglong(updatableApps().size())});
}

QString SoftwarePage::updateStatusLine() const {
  if (!m_lastChecked) return L10n::t(QStringLiteral("读取各 App 的更新源，与本机版本比较"));
  const QString time = L10n::timeText(m_lastChecked->toLocalTime().time());
  if (!m_updateChecks.isEmpty()) {
    return kit::fillFormat(L10n::t(QStringLiteral("发现 %d 个更新 · 已检查 %@")), {m_updateChecks.size(), time});
  }
  if (m_checkedCount < 1) return kit::fillFormat(L10n::t(QStringLiteral("部分源未能检查 · 已检查 %@")), {time});
  return kit::fillFormat(L10n::t(QStringLiteral("所有 App 都是最新版本 · 已检查 %@")), {time});
}

bool SoftwarePage::canCheckUpdates() const { return !m_isChecking && !updatableApps().isEmpty(); }

QString SoftwarePage::brewHeading() const {
  return kit::fillFormat(L10n::t(QStringLiteral("Homebrew 待更新 %d 个")), {int(m_brewPackages.size())});
}

QVariantList SoftwarePage::brewRows() const {
  QVariantList rows;
  for (const BrewUpdates::Package& p : m_brewPackages) {
    rows.push_back(QVariantMap{{"name", p.name},
                               {"versions", p.installed + QStringLiteral(" → ") + p.latest},
                               {"isCask", p.isCask},
                               {"brewing", m_brewingPackages.contains(p.name)}});
  }
  return rows;
}

QString SoftwarePage::startupTitle() const {
  return kit::fillFormat(bundleText("%@ 个启动项"), {qlonglong(m_startupItems.size())});
}

QString SoftwarePage::startupErrorText() const {
  if (!m_startupError) return {};
  return kit::fillFormat(L10n::t(QStringLiteral("无法修改启动项：%@")), {*m_startupError});
}

QVariantList SoftwarePage::startupRows() const {
  QVariantList rows;
  for (const StartupItem& item : filteredStartupItems()) {
    rows.push_back(QVariantMap{{"label", item.label},
                               {"program", item.program},
                               {"runAtLoad", item.runAtLoad},
                               {"user", item.scope == StartupItem::Scope::user},
                               {"path", item.path},
                               {"enabled", item.isEnabled},
                               {"busy", m_startupToggleInFlight.contains(item.path)}});
  }
  return rows;
}

bool SoftwarePage::residueShown() const { return m_state && !m_state->appScanResults().isEmpty(); }

QVariantList SoftwarePage::residueCards() const {
  QVariantList cards;
  if (!m_state) return cards;
  QStringList ids = m_state->appScanResults().keys();
  std::sort(ids.begin(), ids.end());
  for (const QString& id : ids) {
    const Plan& plan = *m_state->appScanResults().constFind(id);
    QString name = id;
    bool browser = false;
    for (const InstalledApp& app : m_state->installedApps()) {
      if (app.bundleId == id) {
        name = app.name;
        browser = BrowserProfiles::isBrowser(app.bundleId, app.name, app.path);
        break;
      }
    }
    quint64 total = 0;
    for (const ScanItem& item : plan.items) total += item.bytes;
    QVariantList items;
    for (size_t i = 0; i < plan.items.size() && i < 8; ++i) {
      const ScanItem& item = plan.items[i];
      const QString path = QString::fromStdString(item.path);
      items.push_back(QVariantMap{{"name", lastComponent(path)},
                                  {"sizeText", sizeText(item.bytes)},
                                  {"symbol", RizovaRizer::scanItemSymbol(QString::fromStdString(item.kind))},
                                  {"risk", riskName(item.risk)}});
    }
    QVariantList kinds;
    if (browser) {
      std::map<BrowserProfiles::Kind, std::pair<int, quint64>> groups;
      for (const ScanItem& item : plan.items) {
        auto& g = groups[BrowserProfiles::classify(QString::fromStdString(item.path), true)];
        g.first += 1;
        g.second += item.bytes;
      }
      for (BrowserProfiles::Kind k : BrowserProfiles::allKinds) {
        auto g = groups.find(k);
        if (g == groups.end()) continue;
        const QString title = BrowserProfiles::label(k);
        kinds.push_back(QVariantMap{
            {"kind", BrowserProfiles::rawValue(k)},
            {"title", title},
            {"icon", kindIcon(k)},
            {"caution", k != BrowserProfiles::Kind::cache},
            {"line", kit::fillFormat(L10n::t(QStringLiteral("%@ · %d 项 · %@")),
                                     {title, g->second.first, sizeText(g->second.second)})},
            {"explanation", BrowserProfiles::explanation(k)},
            {"trailing", BrowserProfiles::isUserSelectable(k) ? QStringLiteral("switch")
                         : k == BrowserProfiles::Kind::cache  ? QStringLiteral("none")
                                                              : QStringLiteral("keep")}});
      }
    }
    cards.push_back(QVariantMap{
        {"bundleId", id},
        {"name", name},
        {"headline", kit::fillFormat(L10n::t(QStringLiteral("命中 %d 项 · %@")),
                                     {int(plan.items.size()), sizeText(total)})},
        {"items", items},
        {"skipped", plan.skipped.empty() ? QString() : QString::fromStdString(plan.skipped.front())},
        {"browser", browser},
        {"deletePersonal", m_state->browserDeletePersonal().contains(id)},
        {"kinds", kinds}});
  }
  return cards;
}

bool SoftwarePage::resultShown() const { return m_state && !m_state->uninstallOutcomes().isEmpty(); }

QVariantList SoftwarePage::resultRows() const {
  QVariantList rows;
  if (!m_state) return rows;
  for (const UninstallOutcome& o : m_state->uninstallOutcomes()) {
    rows.push_back(QVariantMap{{"id", o.id.toString()},
                               {"appName", o.appName},
                               {"success", o.success},
                               {"message", o.message},
                               {"sizeText", o.success ? sizeText(o.appBytes + o.residueBytes) : QString()}});
  }
  return rows;
}

// ---- Actions

void SoftwarePage::appear() {
  if (QQmlEngine* engine = qmlEngine(this); engine != nullptr && engine->imageProvider(QStringLiteral("appicon")) == nullptr) {
    engine->addImageProvider(QStringLiteral("appicon"), new AppIconProvider);
  }
  if (!m_state) return;
  // One request serves both the empty list and the reload: a load that
  // already runs is waited for, so the feed check never sees an empty list.
  m_waitingForLoad = true;
  m_state->loadInstalledApps(false);
  if (!m_state->isLoadingApps()) afterLoad();
}

void SoftwarePage::afterLoad() {
  m_waitingForLoad = false;
  m_state->enrichBrewTokens();
  if (!m_state->appUpdatesCheckedAt() && !m_state->isCheckingAppUpdates()) m_state->checkAppUpdates();
}

void SoftwarePage::toggleApp(const QString& bundleId) {
  if (!m_state) return;
  QSet<QString> selection = m_state->appSelection();
  if (!selection.remove(bundleId)) selection.insert(bundleId);
  m_state->setAppSelection(selection);
}

void SoftwarePage::chooseSort(int column) {
  if (!m_state || column < 0 || column >= int(SoftwareState::allAppSortColumns.size())) return;
  m_state->setSortColumn(SoftwareState::allAppSortColumns[size_t(column)]);
  m_state->setSortAscending(!m_state->sortAscending());
}

void SoftwarePage::chooseAppFilter(int filter) {
  if (filter < 0 || filter > int(AppFilter::advisory)) return;
  setAppFilter(AppFilter(filter));
}

void SoftwarePage::chooseStartupFilter(int filter) {
  if (filter < 0 || filter > int(StartupFilter::userLevel)) return;
  setStartupFilter(StartupFilter(filter));
}

void SoftwarePage::scan() {
  if (!m_state) return;
  const bool started = canScan();
  m_state->scanSelectedApps();
  if (!started) emit scanFinished();
}

void SoftwarePage::uninstall() {
  if (m_state) m_state->uninstallSelectedApps();
}

void SoftwarePage::closeResidues() {
  if (m_state) m_state->setAppScanResults({});
}

void SoftwarePage::closeResidueCard(const QString& bundleId) {
  if (m_state) m_state->modifyAppScanResults([&](SoftwareState::PlanByBundle& r) { r.remove(bundleId); });
}

void SoftwarePage::setDeletePersonal(const QString& bundleId, bool on) {
  if (!m_state) return;
  QSet<QString> flags = m_state->browserDeletePersonal();
  if (on) {
    flags.insert(bundleId);
  } else {
    flags.remove(bundleId);
  }
  m_state->setBrowserDeletePersonal(flags);
}

void SoftwarePage::closeResults() {
  if (m_state) m_state->setUninstallOutcomes({});
}

bool SoftwarePage::answered(const QString& bundleId) const { return m_answered.contains(bundleId); }

void SoftwarePage::checkUpdates() {
  if (m_isChecking || !m_state) return;
  setIsChecking(true);
  QList<AppcastChecker::Feed> feeds;
  for (const InstalledApp& app : updatableApps()) feeds.push_back({app.bundleId, QUrl(*app.feedURL)});
  AppcastChecker::checkAll(feeds).then(this, [this](const QHash<QString, AppcastChecker::Result>& results) {
    UpdateChecks checks;
    QSet<QString> answered;
    // The list may have changed while the feeds were read.
    for (const InstalledApp& app : updatableApps()) {
      auto r = results.constFind(app.bundleId);
      if (r == results.cend()) continue;
      answered.insert(app.bundleId);
      if (SoftwareState::isVersionNewer(r->latestVersion, app.version)) {
        checks.insert(app.bundleId, UpdateCheck{app.bundleId, app.name, r->latestVersion, app.version, r->pageURL});
      }
    }
    m_answered = answered;
    setUpdateChecks(checks);
    m_updateList->touch();
    setLastChecked(QDateTime::currentDateTime());
    setCheckedCount(results.size());
    setIsChecking(false);
    emit updatesChecked();
  });
}

void SoftwarePage::checkBrew() {
  if (m_isCheckingBrew || !m_state) return;
  setIsCheckingBrew(true);
  const BrewUpdates::Environment env = m_state->brewEnv();
  childLane().submit([env] { return std::make_pair(BrewUpdates::outdated(env), BrewUpdates::executable(env).has_value()); })
      .then(this, [this](const std::pair<Packages, bool>& listed) {
        setBrewPackages(listed.first);
        if (!listed.second) {
          setBrewMessage(L10n::t(QStringLiteral("未找到 brew 可执行文件")));
        } else if (listed.first.isEmpty()) {
          setBrewMessage(L10n::t(QStringLiteral("Homebrew 全部最新")));
        } else {
          setBrewMessage(std::nullopt);
        }
        setIsCheckingBrew(false);
      });
}

void SoftwarePage::upgradeBrew(const QString& name) {
  if (!m_state || m_brewingPackages.contains(name)) return;
  auto package = std::find_if(m_brewPackages.cbegin(), m_brewPackages.cend(),
                              [&](const BrewUpdates::Package& p) { return p.name == name; });
  if (package == m_brewPackages.cend()) return;
  const BrewUpdates::Package p = *package;
  modifyBrewingPackages([&](QSet<QString>& s) { s.insert(name); });
  const BrewUpdates::Environment env = m_state->brewEnv();
  childLane().submit([p, env] { return BrewUpdates::upgrade(p, env); })
      .then(this, [this, name, env](const BrewUpdates::Outcome& o) {
        setBrewMessage(o.ok ? kit::fillFormat(L10n::t(QStringLiteral("%@ 已升级")), {name})
                            : kit::fillFormat(L10n::t(QStringLiteral("%@ 升级失败：%@")), {name, L10n::tMessage(o.message)}));
        if (!o.ok) {
          modifyBrewingPackages([&](QSet<QString>& s) { s.remove(name); });
          return;
        }
        childLane().submit([env] { return BrewUpdates::outdated(env); }).then(this, [this, name](const Packages& packages) {
          setBrewPackages(packages);
          modifyBrewingPackages([&](QSet<QString>& s) { s.remove(name); });
        });
      });
}

void SoftwarePage::startupAppear() {
  if (m_startupItems.isEmpty() && !m_isScanningStartup) refreshStartup();
}

void SoftwarePage::refreshStartup() {
  // Only the latest scan is kept; an earlier one that ends later is dropped.
  const quint64 generation = ++m_startupScans;
  setIsScanningStartup(true);
  const StartupItem::Folders folders = StartupItem::Folders::fromEnvironment();
  childLane().submit([folders] { return StartupItem::scan(folders); })
      .then(this, [this, generation](const QList<StartupItem>& items) {
        if (generation != m_startupScans) return;
        setStartupItems(items);
        setIsScanningStartup(false);
        emit startupScanned();
      });
}

void SoftwarePage::toggleStartup(const QString& path, bool enabled) {
  auto it = std::find_if(m_startupItems.cbegin(), m_startupItems.cend(),
                         [&](const StartupItem& i) { return i.path == path; });
  if (it == m_startupItems.cend() || it->scope != StartupItem::Scope::user) return;
  if (m_startupToggleInFlight.contains(path)) return;
  const StartupItem item = *it;
  modifyStartupToggleInFlight([&](QSet<QString>& s) { s.insert(path); });
  vesk::platform::ProcessRunner* runner = m_state ? m_state->startupRunner() : nullptr;
  childLane().submit([item, enabled, runner] { return StartupControl::setEnabled(item, enabled, runner); })
      .then(this, [this, path, enabled](const StartupControl::Outcome& o) {
        modifyStartupToggleInFlight([&](QSet<QString>& s) { s.remove(path); });
        if (o.ok) {
          auto target = std::find_if(m_startupItems.begin(), m_startupItems.end(),
                                     [&](const StartupItem& i) { return i.path == path; });
          if (target != m_startupItems.end()) {
            modifyStartupItems([&](QList<StartupItem>& items) {
              for (StartupItem& i : items) {
                if (i.path == path) {
                  i.isEnabled = enabled;
                  break;
                }
              }
            });
          }
          return;
        }
        setStartupError(o.message);
        refreshStartup();
      });
}
