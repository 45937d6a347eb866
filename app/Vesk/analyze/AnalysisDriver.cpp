// The analysis driver of AnalyzeState: the whole-disk root, sizing passes,
// the index listing and the patches that write sizes into the tree.
#include <algorithm>
#include <memory>

#include "analyze/AnalyzeState.h"
#include "platform/file_probe.h"
#include "platform/places.h"
#include "services/Lane.h"

namespace {

constexpr int kMeasuredAtOnce = 4;
const QString kWholeDiskName = QStringLiteral("整个磁盘");
const QString kDataVolume = QStringLiteral("/System/Volumes/Data");

bool isDsStore(const QString& name) { return name.compare(QLatin1String(".DS_Store"), Qt::CaseInsensitive) == 0; }

QString lastComponent(const QString& path) {
  QString p = path;
  while (p.size() > 1 && p.endsWith(u'/')) p.chop(1);
  if (p == u"/") return p;
  return p.section(u'/', -1);
}

DiskNode folderNode(const QString& path, const QString& name) {
  DiskNode n;
  n.path = path;
  n.name = name;
  n.isDir = true;
  return n;
}

void resum(DiskNode& n) {
  std::stable_sort(n.children.begin(), n.children.end(),
                   [](const DiskNode& a, const DiskNode& b) { return a.size > b.size; });
  quint64 size = 0;
  bool partial = false;
  for (const DiskNode& c : n.children) {
    size += c.size;
    partial = partial || c.partial;
  }
  n.size = size;
  n.partial = partial;
}

// Patches `n` in place; false when it holds no child at `result.path` under
// `parent` (and is then unchanged).
bool patchInPlace(DiskNode& n, const SizedDir& result, const QString& parent) {
  if (n.path == parent) {
    auto it = std::find_if(n.children.begin(), n.children.end(),
                           [&](const DiskNode& c) { return c.path == result.path; });
    if (it == n.children.end()) return false;
    it->size = result.bytes;
    it->measured = result.complete;
    it->partial = !result.complete && result.bytes > 0;
    if (result.children) it->children = *result.children;
    if (result.largest) it->largest = *result.largest;
    resum(n);
    return true;
  }
  bool changed = false;
  for (DiskNode& c : n.children) changed = patchInPlace(c, result, parent) || changed;
  if (changed) resum(n);
  return changed;
}

// Whether the work recorded on `folder` covers `path`: the folder itself,
// a folder above it, or the whole disk.
bool covers(const QString& folder, const QString& path) {
  if (folder == path || folder == u"/" || folder == kDataVolume) return true;
  return path.startsWith(folder) && path.size() > folder.size() && path[folder.size()] == u'/';
}

// An index entry's path, name and size as a node.
DiskNode entryNode(const IndexChild& c) {
  DiskNode n;
  n.path = QString::fromStdString(c.path);
  n.name = QString::fromStdString(c.name);
  n.size = c.bytes;
  return n;
}

}  // namespace

std::optional<DiskNode> AnalyzeState::listingNode(const IndexListing& reply, const QString& path, const QString& name) {
  if (reply.error || reply.indexing.value_or(false) || !reply.children) return std::nullopt;
  DiskNode node = folderNode(path, name.isEmpty() ? lastComponent(path) : name);
  for (const IndexChild& c : *reply.children) {
    DiskNode child = entryNode(c);
    if (isDsStore(child.name)) continue;
    child.isDir = c.dir;
    child.measured = !c.partial;
    child.partial = c.partial;
    node.size += child.size;
    node.children.push_back(std::move(child));
  }
  if (reply.largest) {
    for (const IndexChild& c : *reply.largest) {
      DiskNode file = entryNode(c);
      if (isDsStore(file.name)) continue;
      file.measured = true;
      node.largest.push_back(std::move(file));
    }
  }
  const bool partial = reply.partial.value_or(false);
  node.measured = !partial;
  node.partial = partial && node.size > 0;
  return node;
}

std::optional<DiskNode> AnalyzeState::patched(const DiskNode& tree, const SizedDir& result, const QString& parent) {
  DiskNode out = tree;
  if (!patchInPlace(out, result, parent)) return std::nullopt;
  return out;
}

QString AnalyzeState::wholeDiskPath() const {
  const bool data = m_services.probe && m_services.probe->typeOf(kDataVolume.toStdString()) !=
                                            vesk::platform::EntryType::kMissing;
  return data ? kDataVolume : QStringLiteral("/");
}

std::vector<DiskNode> AnalyzeState::veskDiskRoots() const {
  std::vector<DiskNode> out;
  if (!m_services.places || !m_services.probe) return out;
  for (const auto& f : m_services.places->diskTopFolders(*m_services.probe)) {
    out.push_back(folderNode(QString::fromStdString(f.path), QString::fromStdString(f.name)));
  }
  return out;
}

void AnalyzeState::recordVolumeUsage() {
  if (!m_services.volume) return;
  const auto figures = m_services.volume(wholeDiskPath().toStdString());
  if (!figures) return;
  setAnalyzeVolumeTotal(figures->total);
  setAnalyzeVolumeUsed(figures->used());
}

void AnalyzeState::analyzeDisk(Done done) {
  const QString rootPath = wholeDiskPath();
  recordVolumeUsage();
  DiskNode root = folderNode(rootPath, kWholeDiskName);
  root.children = veskDiskRoots();
  setDiskRoot(root);
  setDiskCurrent(root);
  ++m_navigation;
  const qint64 generation = beginWork(rootPath);
  sizeChildren(root, generation, 12.0, 40.0, std::move(done));
}

qint64 AnalyzeState::beginWork(const QString& path) {
  const qint64 generation = analysisGeneration() + 1;
  setAnalysisGeneration(generation);
  m_workOn.insert(path, generation);
  updatePending();
  return generation;
}

bool AnalyzeState::superseded(const QString& path, qint64 generation) const {
  for (auto it = m_workOn.cbegin(); it != m_workOn.cend(); ++it) {
    if (it.value() > generation && covers(it.key(), path)) return true;
  }
  return false;
}

void AnalyzeState::updatePending() {
  qint64 pending = 0;
  for (const auto& [id, pass] : m_passes) {
    if (!superseded(pass.parent, pass.generation)) pending += pass.outstanding;
  }
  setAnalysisPending(pending);
}

void AnalyzeState::sizeChildren(const DiskNode& node, qint64 generation, double budget, double retryBudget,
                                Done done) {
  std::vector<QString> folders;
  for (const DiskNode& c : node.children) {
    if (c.isDir) folders.push_back(c.path);
  }
  if (folders.empty()) {
    updatePending();
    if (done) done();
    return;
  }
  const int id = m_nextPass++;
  m_passes[id] = Pass{node.path, generation, static_cast<int>(folders.size())};
  updatePending();
  const QString parent = node.path;

  auto finish = [this, id, done] {
    m_passes.erase(id);
    updatePending();
    if (done) done();
  };
  measureDirectories(folders, budget, [=, this](Results results) {
    const bool stale = superseded(parent, generation);
    std::vector<QString> retry;
    Pass& pass = m_passes[id];
    for (const SizedDir& r : results) {
      if (r.complete) {
        if (!stale) patchChild(r, parent);
        --pass.outstanding;
      } else if (r.children) {
        // A partial index listing: as much as the index knows; not walked.
        if (!stale) patchChild(r, parent);
        --pass.outstanding;
      } else {
        if (!stale) patchChild(r, parent);
        retry.push_back(r.path);
      }
    }
    if (stale || retry.empty()) {
      finish();
      return;
    }
    updatePending();
    measureDirectories(retry, retryBudget, [=, this](Results again) {
      const bool staleNow = superseded(parent, generation);
      for (const SizedDir& r : again) {
        if (!staleNow) patchChild(r, parent);
      }
      finish();
    });
  });
}

void AnalyzeState::patchChild(const SizedDir& result, const QString& parent) {
  if (diskRoot()) {
    DiskNode copy = *diskRoot();
    if (patchInPlace(copy, result, parent)) setDiskRoot(std::move(copy));
  }
  if (diskCurrent()) {
    DiskNode copy = *diskCurrent();
    if (patchInPlace(copy, result, parent)) setDiskCurrent(std::move(copy));
  }
}

SizedDir AnalyzeState::measureOne(const Services& services, const QString& path, double budget) {
  if (services.listing) {
    if (auto node = services.listing(path, QString())) {
      return SizedDir{path, node->size, node->measured, std::move(node->children), std::move(node->largest)};
    }
  }
  const DiskAnalyzer::Walk walk = services.measureTree(path.toStdString(), budget);
  return SizedDir{path, walk.bytes, walk.complete, std::nullopt, std::nullopt};
}

void AnalyzeState::measureDirectories(const std::vector<QString>& paths, double budget,
                                      std::function<void(Results)> done) {
  struct Run {
    std::vector<QString> paths;
    size_t next = 0;
    int running = 0;
    Results results;
    std::function<void(Results)> done;
  };
  auto run = std::make_shared<Run>(Run{paths, 0, 0, {}, std::move(done)});
  if (run->paths.empty()) {
    run->done({});
    return;
  }
  // Started in input order, at most kMeasuredAtOnce at a time; each result
  // is kept in the order it finished.
  auto startNext = std::make_shared<std::function<void()>>();
  *startNext = [this, run, budget, services = m_services, weak = std::weak_ptr<std::function<void()>>(startNext)] {
    while (run->running < kMeasuredAtOnce && run->next < run->paths.size()) {
      const QString path = run->paths[run->next++];
      ++run->running;
      Lane::named("analyze.measure", Lane::Order::concurrent)
          .run(
              this, [services, path, budget] { return measureOne(services, path, budget); },
              [run, weak](SizedDir result) {
                run->results.push_back(std::move(result));
                --run->running;
                if (auto again = weak.lock()) (*again)();
                if (run->running == 0 && run->next == run->paths.size() && run->done) {
                  auto done = std::move(run->done);
                  run->done = nullptr;
                  done(std::move(run->results));
                }
              });
    }
  };
  // Kept alive by the run until every measurement is back.
  auto keep = startNext;
  run->done = [keep, inner = std::move(run->done)](Results r) mutable {
    keep.reset();
    inner(std::move(r));
  };
  (*startNext)();
}
