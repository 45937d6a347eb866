/*
 * Keeps the list of startup items and feeds it to the view through a row model with a filter on
 * top. Scans and switch commands run on a child-process lane, and their results come back into the
 * item list, the set of paths being switched and the error. A change to the list or that set
 * rebuilds the rows, while a change of filter only re-evaluates which rows pass. A successful
 * switch patches the one item in place; a failed one records the message and scans again.
 */
#include "software/StartupController.h"

#include <algorithm>

#include "L10n.h"
#include "kit/TextFormat.h"
#include "services/Lanes.h"
#include "software/SoftwareState.h"

namespace {

// The startup tools answer through child processes, each waited for on this
// lane's own threads.
Lane& childLane() { return Lane::of(lanes::softwareChildren); }

}  // namespace

QString StartupController::rawValue(StartupFilter f) {
  switch (f) {
    case StartupFilter::All: return QStringLiteral("全部");
    case StartupFilter::Enabled: return QStringLiteral("已开启");
    case StartupFilter::Disabled: return QStringLiteral("已停用");
    case StartupFilter::UserLevel: return QStringLiteral("用户级");
  }
  return {};
}

// The number is checked before the cast, so one outside the enum gives an empty title. The upper
// bound relies on UserLevel staying the last enumerator.
QString StartupController::startupFilterTitle(int filter) {
  if (filter < 0 || filter > int(StartupFilter::UserLevel)) return {};
  return L10n::t(rawValue(StartupFilter(filter)));
}

StartupController::StartupController(SoftwareState& state, QObject* parent) : QObject(parent), m_state(&state) {
  m_rows = new SoftwareRows({{LabelRole, "label"},
                             {ProgramRole, "program"},
                             {RunAtLoadRole, "runAtLoad"},
                             {UserLevelRole, "user"},
                             {PathRole, "path"},
                             {EnabledRole, "isEnabled"},
                             {BusyRole, "busy"},
                             {SwitchableRole, "switchable"}},
                            this);
  m_filtered = new SoftwareRowFilter(*m_rows, this);
  // The filter reads m_startupItems, not the row model, so row numbers must match list positions.
  // The rows catch up with a changed list only in showItems, and the size check covers a row
  // beyond the end of a list that has just shrunk.
  m_filtered->setAccept([this](int row) { return row < m_startupItems.size() && keeps(m_startupItems.at(row)); });
  connect(this, &StartupController::startupFilterChanged, m_filtered, &SoftwareRowFilter::refilter);
  for (auto signal : {&StartupController::startupItemsChanged, &StartupController::startupToggleInFlightChanged}) {
    connect(this, signal, this, &StartupController::showItems);
  }
}

bool StartupController::keeps(const StartupItem& item) const {
  switch (m_startupFilter) {
    case StartupFilter::All: return true;
    case StartupFilter::Enabled: return item.isEnabled;
    case StartupFilter::Disabled: return !item.isEnabled;
    case StartupFilter::UserLevel: return item.scope == StartupItem::Scope::user;
  }
  return true;
}

void StartupController::showItems() {
  // The lambda keeps its own copies, so the rows go on answering from the list and count they were
  // shown with, even once the members have changed.
  const QList<StartupItem> items = m_startupItems;
  const QSet<QString> busy = m_startupToggleInFlight;
  m_rows->show(int(items.size()), [items, busy](int row, int role) -> QVariant {
    const StartupItem& item = items.at(row);
    switch (role) {
      case LabelRole: return item.label;
      case ProgramRole: return item.program;
      case RunAtLoadRole: return item.runAtLoad;
      case UserLevelRole: return item.scope == StartupItem::Scope::user;
      case PathRole: return item.path;
      case EnabledRole: return item.isEnabled;
      case BusyRole: return busy.contains(item.path);
      case SwitchableRole: return item.switchable();
      default: return {};
    }
  });
}

// Uses the same test as the row filter, so this list and the visible rows agree.
QList<StartupItem> StartupController::filteredStartupItems() const {
  QList<StartupItem> out;
  for (const StartupItem& item : m_startupItems) {
    if (keeps(item)) out.push_back(item);
  }
  return out;
}

QString StartupController::startupTitle() const {
  return kit::fillFormat(L10n::t(QStringLiteral("%@ 个启动项")), {qlonglong(m_startupItems.size())});
}

QString StartupController::startupErrorText() const {
  if (!m_startupError) return {};
  return kit::fillFormat(L10n::t(QStringLiteral("无法修改启动项：%@")), {*m_startupError});
}

void StartupController::chooseStartupFilter(int filter) {
  if (filter < 0 || filter > int(StartupFilter::UserLevel)) return;
  setStartupFilter(StartupFilter(filter));
}

// An empty list counts as not yet read, so a scan that found nothing is repeated at the next
// showing.
void StartupController::appear() {
  if (m_startupItems.isEmpty() && !m_isScanningStartup) refresh();
}

void StartupController::refresh() {
  // Only the latest scan is kept; an earlier one that ends later is dropped.
  const quint64 generation = ++m_scans;
  setIsScanningStartup(true);
  const StartupItem::Folders folders = StartupItem::Folders::fromEnvironment();
  // The work captures only the folders, so it touches no member of the controller from the lane's
  // threads.
  childLane().run(this, [folders] { return StartupItem::scan(folders); }, [this, generation](const QList<StartupItem>& items) {
    // With two scans started, m_scans is 2, so the result numbered 1 returns here. It leaves the
    // scanning flag set as well, because the second scan still has to clear it.
    if (generation != m_scans) return;
    setStartupItems(items);
    setIsScanningStartup(false);
    emit startupScanned();
  });
}

void StartupController::toggle(const QString& path, bool enabled) {
  auto it = std::find_if(m_startupItems.cbegin(), m_startupItems.cend(), [&](const StartupItem& i) { return i.path == path; });
  if (it == m_startupItems.cend() || !it->switchable()) return;
  if (m_startupToggleInFlight.contains(path) || !m_state) return;
  // The job gets a copy, since a scan that ends while the command runs replaces the list the
  // iterator points into.
  const StartupItem item = *it;
  // Marked before the command starts, so a second toggle of the same path is turned away above
  // until the result arrives. Other paths can be switched meanwhile.
  modifyStartupToggleInFlight([&](QSet<QString>& s) { s.insert(path); });
  vesk::platform::ProcessRunner* runner = m_state->services().startupRunner;
  childLane().run(
      this, [item, enabled, runner] { return StartupControl::setEnabled(item, enabled, *runner); },
      [this, path, enabled](const Outcome& o) {
        // Cleared before the outcome is examined, so a failed switch frees the item too.
        modifyStartupToggleInFlight([&](QSet<QString>& s) { s.remove(path); });
        if (o.succeeded()) {
          // A scan may have dropped the item while the command ran; the list is then left
          // unmodified.
          const bool listed = std::any_of(m_startupItems.cbegin(), m_startupItems.cend(),
                                          [&](const StartupItem& i) { return i.path == path; });
          if (listed) {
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
        // The list still holds the state from before the attempt, so it is read again from disk.
        refresh();
      });
}
