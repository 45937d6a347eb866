/*
 * Turns the shared software state into the lists, texts and button flags of the uninstall view,
 * and turns the view's actions into changes of that state. An action does not update the view
 * itself: it calls a setter on the state, whose change signal reaches the connections made in the
 * constructor, and these refilter, reorder or rebuild just what depends on the value. The set of
 * running applications takes another path: rows ask for it, get the last known set at once, and
 * are refreshed when a background reading brings a different one. The state is held by a guarded
 * pointer, so methods check it before use.
 */
#include "software/UninstallController.h"

#include <QCoreApplication>
#include <algorithm>
#include <limits>
#include <map>
#include <utility>

#include "services/EngineRecords.h"
#include "kit/TextFormat.h"
#include "kit/Theme.h"
#include "platform/app_folders.h"
#include "platform/running_apps.h"
#include "services/Lanes.h"
#include "software/BrowserProfiles.h"
#include "software/CollatedOrder.h"
#include "software/InstalledAppModel.h"
#include "software/SoftwareState.h"
#include "software/SoftwareTexts.h"

namespace {

// The running applications, read one reading at a time.
Lane& runningLane() { return Lane::of(lanes::softwareRunning); }

// Narrows the half-open range [b, e) from both ends: "  ab " has size 5, ends with b = 2 and e =
// 4, and gives "ab". A text of blanks alone leaves b equal to e and gives an empty string. Blanks
// inside the text stay.
QString trimBlanks(const QString& s) {
  qsizetype b = 0;
  qsizetype e = s.size();
  auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
  while (b < e && blank(s[b])) ++b;
  while (e > b && blank(s[e - 1])) --e;
  return s.mid(b, e - b);
}

// The text with each character's case folded as a case-insensitive
// comparison folds it, so that a plain search of the folded texts matches
// what a case-insensitive one would.
QString foldedCase(const QString& s) {
  QString out = s;
  // data() detaches the copy from `s`, so writing through the pointer leaves the caller's text
  // alone. Folding in place works because each code point folds to exactly one other and the
  // length never changes.
  QChar* c = out.data();
  const qsizetype n = out.size();
  for (qsizetype i = 0; i < n; ++i) {
    // A character beyond U+FFFF takes two units and has to be folded as one: U+10400, stored as
    // D801 DC00, becomes U+10428, stored as D801 DC28. The extra ++i steps over the low half. An
    // unpaired surrogate goes through the plain branch.
    if (c[i].isHighSurrogate() && i + 1 < n && c[i + 1].isLowSurrogate()) {
      const char32_t folded = QChar::toCaseFolded(QChar::surrogateToUcs4(c[i], c[i + 1]));
      c[i] = QChar::highSurrogate(folded);
      c[i + 1] = QChar::lowSurrogate(folded);
      ++i;
    } else {
      c[i] = c[i].toCaseFolded();
    }
  }
  return out;
}

}  // namespace

QString UninstallController::rawValue(AppFilter f) {
  switch (f) {
    case AppFilter::All: return QStringLiteral("全部");
    case AppFilter::Running: return QStringLiteral("运行中");
    case AppFilter::Homebrew: return QStringLiteral("Homebrew");
    case AppFilter::Outdated: return QStringLiteral("可更新");
    case AppFilter::UpToDate: return QStringLiteral("已最新");
    case AppFilter::Advisory: return QStringLiteral("有提醒");
  }
  return {};
}

// The column is an index into allAppSortColumns. The view passes a plain int, so the range is
// checked before indexing, and a value outside it gives an empty title.
QString UninstallController::sortTitle(int column) {
  if (column < 0 || column >= int(SoftwareState::allAppSortColumns.size())) return {};
  return L10n::t(SoftwareState::rawValue(SoftwareState::allAppSortColumns[size_t(column)]));
}

// The upper bound relies on Advisory being the last enumerator; a filter added after it would be
// refused here and in chooseAppFilter().
QString UninstallController::appFilterTitle(int filter) {
  if (filter < 0 || filter > int(AppFilter::Advisory)) return {};
  return L10n::t(rawValue(AppFilter(filter)));
}

UninstallController::UninstallController(SoftwareState& state, QObject* parent)
    : QObject(parent), m_state(&state), m_lastUsedKnown(state.services().inventory.folders->lastUsedDates()) {
  // The state may already hold a search when this controller is made. Both forms are set before
  // the list gets its accept function, because matchesSearch() reads them.
  m_search = trimBlanks(state.appSearch());
  m_foldedSearch = foldedCase(m_search);
  m_apps = new InstalledAppProxy(*state.appModel(), state.installedApps(), this);
  m_apps->setExtraRoles({{RunningRole, "running"}, {LastUsedTextRole, "lastUsedText"}},
                        [this](const InstalledApp& app, int role) -> QVariant {
                          // Asking for this role can start a background reading, by way of
                          // runningIds(); the answer given now comes from the last one.
                          if (role == RunningRole) return isRunning(app.bundleId);
                          return SoftwareTexts::lastUsedText(app, m_lastUsedKnown);
                        });
  m_apps->setOrder([this](const QList<InstalledApp>& apps) { return order(apps); });
  m_apps->setAccept([this](const InstalledApp& app, qsizetype row) { return accepts(app, row); });
  m_results = new SoftwareRows({{ResultIdRole, "outcomeId"},
                                {ResultAppNameRole, "appName"},
                                {ResultSuccessRole, "success"},
                                {ResultMessageRole, "message"},
                                {ResultSizeTextRole, "sizeText"}},
                               this);

  // What each value of the state changes, and nothing more.
  connect(&state, &SoftwareState::appSearchChanged, this, [this] {
    // Compared after trimming, so typing a space after "abc" changes the state's text but does not
    // filter the list again.
    const QString search = trimBlanks(m_state->appSearch());
    if (search == m_search) return;
    m_search = search;
    m_foldedSearch = foldedCase(search);
    m_apps->refilter();
  });
  for (auto signal : {&SoftwareState::sortColumnChanged, &SoftwareState::sortAscendingChanged,
                      &SoftwareState::installedAppsChanged}) {
    connect(&state, signal, m_apps, &InstalledAppProxy::reorder);
  }
  // The label names the column without its direction, so a change of direction alone does not
  // announce it.
  connect(&state, &SoftwareState::sortColumnChanged, this, &UninstallController::sortLabelChanged);
  connect(&state, &SoftwareState::brewInstalledChanged, this, [this] {
    // A filter no longer offered no longer narrows the list.
    if (!brewAvailable() && m_appFilter == AppFilter::Homebrew) setAppFilter(AppFilter::All);
    emit brewAvailableChanged();
  });
  for (auto signal : {&SoftwareState::appUpdatesChanged, &SoftwareState::appUpdatesCheckedAtChanged}) {
    connect(&state, signal, this, [this] {
      // Only these two filters look at the update results in accepts(); under another one the same
      // rows would pass again.
      if (m_appFilter == AppFilter::Outdated || m_appFilter == AppFilter::UpToDate) m_apps->refilter();
    });
  }
  for (auto signal : {&SoftwareState::isCheckingAppUpdatesChanged, &SoftwareState::updatableAppCountChanged,
                      &SoftwareState::appUpdatesChanged, &SoftwareState::appUpdatesCheckedAtChanged}) {
    connect(&state, signal, this, &UninstallController::softwareUpdateStatusChanged);
  }
  connect(&state, &SoftwareState::appSelectionChanged, this, [this] {
    // The title and count follow the selection itself, while both button flags also depend on
    // whether it is empty, so all three signals are needed.
    emit selectionChanged();
    emit canScanChanged();
    emit canUninstallChanged();
  });
  connect(&state, &SoftwareState::selectedAppBytesChanged, this, &UninstallController::selectionDetailChanged);
  for (auto signal : {&SoftwareState::isUninstallingChanged, &SoftwareState::uninstallStatusChanged}) {
    connect(&state, signal, this, &UninstallController::selectionDetailChanged);
  }
  connect(&state, &SoftwareState::isUninstallingChanged, this, &UninstallController::canUninstallChanged);
  connect(&state, &SoftwareState::isScanningAppChanged, this, [this] {
    emit canScanChanged();
    // The flag changes at the start and at the end of a scan; only the end is reported.
    if (!m_state->isScanningApp()) emit scanFinished();
  });
  m_residues = new SoftwareRows({{CardBundleIdRole, "bundleId"},
                                 {CardNameRole, "name"},
                                 {CardHeadlineRole, "headline"},
                                 {CardSkippedRole, "skipped"},
                                 {CardProgramNoteRole, "programNote"},
                                 {CardBrowserRole, "browser"},
                                 {CardDeletePersonalRole, "deletePersonal"},
                                 {CardItemsRole, "items"},
                                 {CardKindsRole, "kinds"}},
                                this);
  for (auto signal : {&SoftwareState::appScanResultsChanged, &SoftwareState::browserDeletePersonalChanged,
                      &SoftwareState::installedAppsChanged}) {
    connect(&state, signal, this, [this] {
      showResidues();
      emit residuesChanged();
    });
  }
  connect(&state, &SoftwareState::uninstallOutcomesChanged, this, [this] {
    showResults();
    emit resultsChanged();
  });
  // No signal has come yet for results the state already holds, so both lists are filled once
  // here.
  showResults();
  showResidues();
}

// The reading may use the state's running-apps service: it ends first.
UninstallController::~UninstallController() { runningLane().await(); }

// The filter is stored before refilter(), since accepts() reads it, and the signal comes last, so
// that listeners find the list already narrowed.
void UninstallController::setAppFilter(AppFilter filter) {
  if (filter == m_appFilter) return;
  m_appFilter = filter;
  m_apps->refilter();
  emit appFilterChanged();
}

bool UninstallController::brewAvailable() const { return m_state && m_state->brewInstalled(); }

void UninstallController::setLastUsedKnown(bool known) {
  if (known == m_lastUsedKnown) return;
  m_lastUsedKnown = known;
  // The flag decides both where undated applications sort and what the last-use text says, so the
  // order and that role are both refreshed.
  m_apps->reorder();
  m_apps->touch(LastUsedTextRole);
}

// A negative row means the application has no inventory position to keep folded texts under, so it
// is compared directly. Otherwise the folded copies kept for that row are searched, which spares
// folding every name again on each key.
bool UninstallController::matchesSearch(const InstalledApp& app, qsizetype row) const {
  if (m_search.isEmpty()) return true;
  if (row < 0) return app.name.contains(m_search, Qt::CaseInsensitive) || app.bundleId.contains(m_search, Qt::CaseInsensitive);
  if (size_t(row) >= m_folded.size()) m_folded.resize(size_t(row) + 1);
  Folded& f = m_folded[size_t(row)];
  // Sharing is tested instead of comparing characters. The entry holds its own reference to the
  // source texts, so their buffers cannot be freed and reused for another name while it stands; a
  // different application at this row, or a changed name, therefore fails the test and is folded
  // anew.
  if (!f.name.isSharedWith(app.name) || !f.bundleId.isSharedWith(app.bundleId)) {
    f = {app.name, app.bundleId, foldedCase(app.name), foldedCase(app.bundleId)};
  }
  return f.foldedName.contains(m_foldedSearch) || f.foldedBundleId.contains(m_foldedSearch);
}

// The search is tested first, so under the Running filter only rows that match it ask for the
// running set.
bool UninstallController::accepts(const InstalledApp& app, qsizetype row) const {
  if (!matchesSearch(app, row)) return false;
  switch (m_appFilter) {
    case AppFilter::All: return true;
    case AppFilter::Running: return isRunning(app.bundleId);
    case AppFilter::Homebrew: return app.brewToken.has_value();
    case AppFilter::Outdated: return m_state && m_state->appUpdates().contains(app.bundleId);
    case AppFilter::UpToDate:
      // Absence from the updates proves nothing by itself: a check must have been made, and the
      // application must have a feed to be checked against. One without a feed is in neither
      // Outdated nor UpToDate.
      return m_state && m_state->appUpdatesCheckedAt().has_value() && app.feedURL.has_value() &&
             !m_state->appUpdates().contains(app.bundleId);
    case AppFilter::Advisory: return !app.advisories.isEmpty();
  }
  return true;
}

// Returns positions, not applications: entry i is the inventory index of the row shown i-th. Sizes
// 30, 10, 20 in ascending order give 1, 2, 0. Without a state the inventory order is returned
// unchanged.
std::vector<qsizetype> UninstallController::order(const QList<InstalledApp>& apps) const {
  std::vector<qsizetype> out(size_t(apps.size()));
  for (size_t i = 0; i < out.size(); ++i) out[i] = qsizetype(i);
  if (!m_state) return out;
  const bool asc = m_state->sortAscending();
  const auto column = m_state->sortColumn();
  switch (column) {
    case SoftwareState::AppSortColumn::name:
      return collatedOrder(apps, [](const InstalledApp& a) { return a.name; }, asc);
    case SoftwareState::AppSortColumn::size:
      // Descending order swaps the comparison instead of reversing the result, so applications of
      // equal size keep their inventory order in both directions.
      std::stable_sort(out.begin(), out.end(), [&](qsizetype a, qsizetype b) {
        return asc ? apps[a].sizeBytes < apps[b].sizeBytes : apps[a].sizeBytes > apps[b].sizeBytes;
      });
      return out;
    case SoftwareState::AppSortColumn::lastUsed:
    case SoftwareState::AppSortColumn::installDate: {
      const bool byUse = column == SoftwareState::AppSortColumn::lastUsed;
      // An absent date is the earliest of all, where the platform records
      // dates; where it records none, an absent date is unknown and goes last.
      const bool unknownLast = byUse && !m_lastUsedKnown;
      // The spelled-out reference return type keeps the optional, and the date in it, from being
      // copied at each comparison.
      auto date = [byUse](const InstalledApp& a) -> const std::optional<QDateTime>& {
        return byUse ? a.lastUsed : a.installDate;
      };
      auto when = [&](const InstalledApp& a) {
        return date(a) ? date(a)->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
      };
      std::stable_sort(out.begin(), out.end(), [&](qsizetype ia, qsizetype ib) {
        const InstalledApp& a = apps[ia];
        const InstalledApp& b = apps[ib];
        const bool da = date(a).has_value();
        const bool db = date(b).has_value();
        // Decided before the direction is looked at, so undated applications come last both
        // ascending and descending. Two undated ones fall through to equal values and keep their
        // order.
        if (unknownLast && da != db) return da;
        return asc ? when(a) < when(b) : when(a) > when(b);
      });
      return out;
    }
  }
  return out;
}

// Never waits: before the first reading has arrived the set is empty. The timer is invalid until a
// reading has started, which makes the first call start one.
const QSet<QString>& UninstallController::runningIds() const {
  if (!m_runningAge.isValid() || m_runningAge.elapsed() >= 1000) readRunningIds();
  return m_running;
}

void UninstallController::readRunningIds() const {
  // One reading at a time: rows ask many times while one is under way, and each of those calls
  // ends here.
  if (m_readingRunning || !m_state) return;
  m_readingRunning = true;
  m_runningAge.start();
  // The pointer is fetched here so that the work on the lane captures it alone and touches no
  // member of the controller.
  vesk::platform::RunningApps* apps = m_state->services().runningApps;
  auto* self = const_cast<UninstallController*>(this);
  runningLane().run(
      self,
      [apps] {
        QSet<QString> ids;
        for (const auto& app : apps->regularApplications()) {
          // Rows are matched by bundle identifier, so a running application without one cannot
          // mark any row and is left out.
          if (app.bundleId) ids.insert(QString::fromStdString(*app.bundleId));
        }
        return ids;
      },
      [self](const QSet<QString>& ids) { self->takeRunningIds(ids); });
}

void UninstallController::takeRunningIds(const QSet<QString>& ids) {
  // Cleared before anything else, so that an unchanged result also allows the next reading, and so
  // that the refilter below may start one.
  m_readingRunning = false;
  if (ids == m_running) return;
  // Only the rows whose badge changes are told.
  const QSet<QString> changed = (ids - m_running) + (m_running - ids);
  // The difference has to be taken before this line and the rows refreshed after it, since
  // accepts() and the running role read m_running. Going from {a, b} to {b, c} touches the rows of
  // a and c only.
  m_running = ids;
  if (m_appFilter == AppFilter::Running) m_apps->refilter();
  m_apps->touch(RunningRole, [&](const InstalledApp& app) { return changed.contains(app.bundleId); });
}

void UninstallController::waitForRunningIds() {
  runningLane().await();
  // The lane being done is not enough: the result comes back as a posted call, which is delivered
  // here instead of waiting for the event loop. The null receiver delivers such calls for every
  // object of this thread.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

QString UninstallController::sortLabel() const {
  if (!m_state) return {};
  return L10n::t(QStringLiteral("排序")) + L10n::t(QStringLiteral("：")) +
         L10n::t(SoftwareState::rawValue(m_state->sortColumn()));
}

// The order of the tests matters: a check under way hides the older result, and having nothing to
// check is told even when no check was ever made. With three updates found, the line begins "发现 3
// 个更新".
QString UninstallController::softwareUpdateStatus() const {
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

int UninstallController::selectionCount() const { return m_state ? int(m_state->appSelection().size()) : 0; }

QString UninstallController::selectionTitle() const {
  return kit::fillFormat(L10n::t(QStringLiteral("已选 %d 个应用")), {selectionCount()});
}

QString UninstallController::selectionDetail() const {
  if (!m_state) return {};
  // During an uninstall its progress text takes the place of the size, which is why changes of
  // that status also announce this property.
  if (m_state->isUninstalling()) return m_state->uninstallStatus();
  return kit::fillFormat(L10n::t(QStringLiteral("%@ · 扫描可列出卸载后残留")),
                         {SoftwareTexts::sizeText(m_state->selectedAppBytes())});
}

QString UninstallController::uninstallTitle() const {
  return kit::fillFormat(L10n::t(QStringLiteral("卸载")) + QStringLiteral(" %d ") + L10n::t(QStringLiteral("个应用")),
                         {selectionCount()});
}

bool UninstallController::canScan() const { return m_state && selectionCount() > 0 && !m_state->isScanningApp(); }

bool UninstallController::canUninstall() const {
  return m_state && selectionCount() > 0 && !m_state->isUninstalling();
}

bool UninstallController::residueShown() const { return m_state && !m_state->appScanResults().isEmpty(); }

void UninstallController::toggleApp(const QString& bundleId) {
  if (!m_state) return;
  QSet<QString> selection = m_state->appSelection();
  // remove() returns false when the identifier was not selected, and then it is added. The change
  // is made on a copy and handed back whole, so the state's setter sees it.
  if (!selection.remove(bundleId)) selection.insert(bundleId);
  m_state->setAppSelection(selection);
}

void UninstallController::chooseSort(int column) {
  if (!m_state || column < 0 || column >= int(SoftwareState::allAppSortColumns.size())) return;
  m_state->setSortColumn(SoftwareState::allAppSortColumns[size_t(column)]);
  m_state->setSortAscending(!m_state->sortAscending());
}

void UninstallController::chooseAppFilter(int filter) {
  if (filter < 0 || filter > int(AppFilter::Advisory)) return;
  // Keeps a filter that is not offered from being chosen, as the constructor drops it when brew
  // goes away.
  if (AppFilter(filter) == AppFilter::Homebrew && !brewAvailable()) return;
  setAppFilter(AppFilter(filter));
}

void UninstallController::scan() {
  if (!m_state) return;
  // Read before the call, because starting a scan changes the flag canScan() tests. When no scan
  // can start, scanFinished is emitted at once, so a view waiting for it is not left waiting.
  const bool started = canScan();
  m_state->scanSelectedApps();
  if (!started) emit scanFinished();
}

void UninstallController::uninstall() {
  if (m_state) m_state->uninstallSelectedApps();
}

void UninstallController::closeResidues() {
  // Emptying the results is what closes the sheet: residueShown() is true only while there are
  // some.
  if (m_state) m_state->setAppScanResults({});
}

void UninstallController::closeResidueCard(const QString& bundleId) {
  // Removes one application's result; once the last is gone, residueShown() turns false as with
  // closeResidues().
  if (m_state) m_state->modifyAppScanResults([&](SoftwareState::PlanByBundle& r) { r.remove(bundleId); });
}

// The choice is kept in the state by bundle identifier; setting it twice has no further effect, as
// the flags are a set.
void UninstallController::setDeletePersonal(const QString& bundleId, bool on) {
  if (!m_state) return;
  QSet<QString> flags = m_state->browserDeletePersonal();
  if (on) {
    flags.insert(bundleId);
  } else {
    flags.remove(bundleId);
  }
  m_state->setBrowserDeletePersonal(flags);
}

void UninstallController::closeResults() {
  if (m_state) m_state->setUninstallOutcomes({});
}
