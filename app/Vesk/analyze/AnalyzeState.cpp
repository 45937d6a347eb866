/*
 * Wires the disk analyzer's state to its real services and holds its small path and label helpers.
 * The constructor fills the service table and then builds the row model on top of the state. The
 * cleanable list is read afresh from the clean link on each call and filtered against the paths
 * this page has moved away, so trashed items stay hidden even while the clean results still name
 * them.
 */
#include "analyze/AnalyzeState.h"

#include "services/FullDiskAccess.h"
#include "services/RawEnum.h"
#include "services/VeskEngine.h"
#include "platform/file_probe.h"
#include "platform/places.h"

QString AnalyzeState::rawValue(AnalyzeSubTab v) {
  switch (v) {
    case AnalyzeSubTab::Directory: return QStringLiteral("当前的目录");
    case AnalyzeSubTab::Largest: return QStringLiteral("最大文件");
  }
  return {};
}

std::optional<AnalyzeState::AnalyzeSubTab> AnalyzeState::analyzeSubTabFromRawValue(const QString& raw) {
  return enumFromRaw<AnalyzeSubTab>(raw, allAnalyzeSubTabs, &AnalyzeState::rawValue);
}

AnalyzeState::Services AnalyzeState::Services::system() {
  Services s;
  // No index listing: see Services::listing.
  s.list = &DiskAnalyzer::list;
  s.measureTree = &DiskAnalyzer::measureTree;
  s.walkTree = [](const std::string& folder, double budget) { return DiskAnalyzer::walkTree(folder, budget); };
  s.volume = &volumeFigures;
  s.topFolders = &DiskAnalyzer::topFolders;
  s.executionPlan = &VeskEngine::executionPlan;
  s.validate = &VeskEngine::validate;
  s.trashOne = &TrashService::trashOne;
  s.fullDiskAccess = [] { return FullDiskAccess::granted(); };
  s.probe = &vesk::platform::FileProbe::system();
  s.places = &vesk::platform::Places::system();
  return s;
}

AnalyzeState::AnalyzeState(CleanLink& clean, QObject* parent)
    : QObject(parent), m_clean(clean), m_services(Services::system()) {
  // The model calls refresh() on this state from its own constructor, so it is made in the body,
  // once all members are initialised.
  m_nodeModel = new DiskNodeModel(*this, this);
}

AnalyzeState::~AnalyzeState() = default;

std::string AnalyzeState::parentPath(const std::string& path) {
  // Trailing slashes go first, so "/a/b/" gives "/a" and not "/a/b". Empty text or a name without
  // a slash gives "/".
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return p.substr(0, slash);
}

QList<CleanableGroup> AnalyzeState::cleanableItems(const QString& folder) const {
  QList<CleanableGroup> groups = m_clean.cleanableItems(folder);
  if (m_movedAway.empty()) return groups;
  auto gone = [this](const std::string& item) {
    for (const std::string& moved : m_movedAway) {
      // A prefix match must end at a component boundary: with "/a/b" moved, "/a/b/c" is gone but
      // "/a/bc" stays.
      if (item == moved || (item.size() > moved.size() && item.compare(0, moved.size(), moved) == 0 &&
                            (moved.back() == '/' || item[moved.size()] == '/'))) {
        return true;
      }
    }
    return false;
  };
  QList<CleanableGroup> out;
  for (CleanableGroup& g : groups) {
    g.items.removeIf([&](const ScanItem& item) { return gone(item.path); });
    // A group left without items is dropped whole.
    if (!g.items.isEmpty()) out.push_back(std::move(g));
  }
  return out;
}
