// Navigation, refresh and removal of AnalyzeState: moving the view through
// the tree, listing folders again, and moving a path to the Trash after the
// engine's check.
#include "analyze/AnalyzeState.h"
#include "services/Lanes.h"

namespace {

// A folder listed again: from the file index (sizes included), else one
// level deep by the walker (subfolders still to be sized).
struct Listed {
  DiskNode node;
  bool fromIndex = false;
};

Listed listFolder(const AnalyzeState::Services& services, const std::string& path, const QString& name) {
  if (services.listing) {
    if (auto node = services.listing(path, name)) return {std::move(*node), true};
  }
  return {services.list(path), false};
}

struct Removal {
  ExecutionPlan plan;
  QList<TrashService::Outcome> outcomes;
};

// Where the moved path went, when it went.
std::optional<std::string> trashedTo(const QList<TrashService::Outcome>& outcomes) {
  for (const TrashService::Outcome& o : outcomes) {
    if (o.success) return o.trashedTo.toStdString();
  }
  return std::nullopt;
}

Lane& listLane() { return Lane::of(lanes::analyzeList); }
// One file action at a time, in the order asked.
Lane& trashLane() { return Lane::of(lanes::analyzeTrash); }

const char* kRefusedPrefix = "安全闸拦下了该文件：";
const char* kNoAnswer = "引擎未返回结果";
// The engine's checks take UTF-8 only: a path that is not is never moved
// (what its text reads as may be another file).
const char* kNotUtf8 = "路径不是有效的 UTF-8，已跳过";

// Bytes that are not UTF-8 come back changed from text.
bool isUtf8(const std::string& raw) { return QString::fromUtf8(raw).toStdString() == raw; }

// What a refused or failed removal shows; empty when everything moved.
QString removalError(const Removal& r) {
  if (!r.plan.refused.empty()) {
    return QString::fromUtf8(kRefusedPrefix) + QString::fromStdString(r.plan.refused.front().reason);
  }
  for (const TrashService::Outcome& o : r.outcomes) {
    if (!o.success) return o.message;
  }
  if (r.plan.requests.empty()) {
    if (r.plan.vanished > 0) return QString::fromUtf8(TrashService::kVanished);
    // The engine gave no plan at all: nothing moved, and that is no success.
    return QString::fromUtf8(kRefusedPrefix) + QString::fromUtf8(kNoAnswer);
  }
  return {};
}

}  // namespace

void AnalyzeState::graft(const DiskNode& node, bool show) {
  if (show) setDiskCurrent(node);
  if (diskRoot()) {
    if (diskRoot()->path == node.path) {
      setDiskRoot(node);
    } else if (auto tree = diskRoot()->replacing(node)) {
      setDiskRoot(std::move(*tree));
    }
  }
  if (!show && diskCurrent()) {
    if (auto current = diskCurrent()->replacing(node)) setDiskCurrent(std::move(*current));
  }
}

void AnalyzeState::drillInto(const QString& key) {
  const std::string path = DiskNode::pathOfKey(key);
  if (diskCurrent() && !path.empty()) {
    for (const DiskNode& c : diskCurrent()->children) {
      if (c.path == path) {
        drillInto(c);
        return;
      }
    }
  }
}

void AnalyzeState::drillInto(const DiskNode& node) {
  if (!node.isDir) return;
  if (!node.children.empty()) {
    ++m_navigation;
    setDiskCurrent(node);
    return;
  }
  const qint64 generation = beginWork(node.path);
  const qint64 navigation = ++m_navigation;
  listLane().run(
      this, [services = m_services, path = node.path, name = node.name] { return listFolder(services, path, name); },
      [this, generation, navigation, path = node.path](Listed listed) {
        if (superseded(path, generation)) return;
        graft(listed.node, navigation == m_navigation);
        if (!listed.fromIndex) sizeChildren(listed.node, generation, 3.0, 20.0);
      });
}

void AnalyzeState::drillUp() {
  if (!diskCurrent() || !diskRoot() || diskCurrent()->path == diskRoot()->path) return;
  const std::string current = diskCurrent()->path;
  if (auto parent = diskRoot()->find(parentPath(current))) {
    ++m_navigation;
    setDiskCurrent(std::move(*parent));
    return;
  }
  // The top folders' own parents are not in the tree.
  for (const DiskNode& c : diskRoot()->children) {
    if (c.path == current) {
      ++m_navigation;
      setDiskCurrent(*diskRoot());
      return;
    }
  }
}

void AnalyzeState::refreshDiskAnalysis(Done done) {
  if (!diskCurrent()) {
    if (done) done();
    return;
  }
  const DiskNode current = *diskCurrent();
  const qint64 generation = beginWork(current.path);
  const qint64 navigation = m_navigation;
  if (diskRoot() && diskRoot()->path == current.path) {
    DiskNode root;
    root.path = current.path;
    root.name = current.name;
    root.isDir = current.isDir;
    root.size = current.size;  // the old total stays until sizes come in
    root.children = veskDiskRoots();
    adopt(root);
    sizeChildren(root, generation, 12.0, 40.0, std::move(done));
    return;
  }
  listLane().run(
      this,
      [services = m_services, path = current.path, name = current.name] { return listFolder(services, path, name); },
      [this, generation, navigation, path = current.path, done](Listed listed) {
        if (superseded(path, generation)) {
          if (done) done();
          return;
        }
        graft(listed.node, navigation == m_navigation);
        if (listed.fromIndex) {
          if (done) done();
          return;
        }
        sizeChildren(listed.node, generation, 4.0, 25.0, done);
      });
}

void AnalyzeState::trashAnalyzedPath(const QString& key, Done done) {
  const std::string path = DiskNode::pathOfKey(key);
  // Only a node of the tree can go, as it was listed: its identity decides
  // what the Trash takes, whatever is at its path by now.
  std::optional<DiskNode> node;
  if (!path.empty() && diskCurrent()) node = diskCurrent()->find(path);
  if (!node && !path.empty() && diskRoot()) node = diskRoot()->find(path);
  if (!node || node->other || !isUtf8(node->path)) {
    const char* why = node && !node->other ? kNotUtf8 : TrashService::kNoIdentity;
    emit removalFailed(QString::fromUtf8(kRefusedPrefix) + QString::fromUtf8(why));
    if (done) done();
    return;
  }
  trashLane().run(
      this,
      [services = m_services, row = *node] {
        quint64 bytes = row.size;
        if (bytes == 0) {
          if (auto listed = services.listing ? services.listing(row.path, QString()) : std::nullopt) {
            bytes = listed->size;
          } else {
            bytes = services.walkTree(row.path, 3.0).bytes;
          }
        }
        ScanItem item;
        item.path = row.path;
        item.bytes = bytes;
        item.kind = "cache";
        item.root = TargetRoot::user;
        item.risk = RiskLevel::caution;
        item.note = "分析页移除";
        item.identity = row.identity;
        Plan plan;
        plan.items.push_back(std::move(item));
        Removal r;
        r.plan = services.executionPlan(plan, true);
        for (const ExecutionRequest& request : r.plan.requests) {
          if (Lane::stopping()) break;
          r.outcomes.push_back(services.trashOne(request));
        }
        return r;
      },
      [this, done, path](Removal r) {
        const QString error = removalError(r);
        if (!error.isEmpty()) emit removalFailed(error);
        if (const auto to = trashedTo(r.outcomes)) forget(path, *to);
        refreshDiskAnalysis(done);
      });
}

void AnalyzeState::moveFileToTrash(const DiskNode& file, std::function<void(QString)> done) {
  trashLane().run(
      this,
      [services = m_services, file] {
        Removal r;
        if (!isUtf8(file.path)) {
          r.plan.refused.push_back({file.path, kNotUtf8});
          return r;
        }
        const Verdict verdict = services.validate(file.path);
        if (verdict.risk == RiskLevel::dangerous || !verdict.deletable) {
          r.plan.refused.push_back({file.path, verdict.reason});
          return r;
        }
        ExecutionRequest request;
        request.path = file.path;
        request.bytes = file.size;
        request.risk = verdict.risk;
        request.identity = file.identity;
        r.plan.requests.push_back(request);
        r.outcomes.push_back(services.trashOne(request));
        return r;
      },
      [this, path = file.path, done = std::move(done)](Removal r) {
        if (const auto to = trashedTo(r.outcomes)) forget(path, *to);
        if (done) done(removalError(r));
      });
}

void AnalyzeState::forget(const std::string& path, const std::string& trashedTo) {
  m_movedAway.push_back(path);
  if (diskRoot()) {
    if (auto tree = without(*diskRoot(), path, trashedTo)) setDiskRoot(std::move(*tree));
  }
  if (diskCurrent()) {
    if (auto tree = without(*diskCurrent(), path, trashedTo)) setDiskCurrent(std::move(*tree));
  }
  // The sheet's list reads the clean results afresh.
  emit m_clean.resultsChanged();
}
