// The analysis driver of AnalyzeState: the whole-disk root, sizing passes,
// the index listing and the patches that write sizes into the tree.
#include <algorithm>
#include <memory>

#include "analyze/AnalyzeState.h"
#include "platform/file_probe.h"
#include "platform/places.h"
#include "services/Lanes.h"

namespace {

constexpr int kMeasuredAtOnce = 4;
const QString kWholeDiskName = QStringLiteral("整个磁盘");
// Work recorded on this path covers every other path, see covers(), because the folders of the
// whole-disk view need not have it as a prefix.
const std::string kDataVolume = "/System/Volumes/Data";

bool isDsStore(const QString& name) { return name.compare(QLatin1String(".DS_Store"), Qt::CaseInsensitive) == 0; }

DiskNode folderNode(const std::string& path, const QString& name) {
  DiskNode n;
  n.path = path;
  n.name = name;
  n.isDir = true;
  return n;
}

// Orders the children largest first and derives the folder's size and partial flag from them
// alone; the earlier size is dropped. Children of 5 and 9 bytes, the 9 partial, give 14, partial,
// with the 9 in front. Calling it on a folder whose children are not listed would set its size to
// 0.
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
bool patchInPlace(DiskNode& n, const SizedDir& result, const std::string& parent) {
  if (n.path == parent) {
    auto it = std::find_if(n.children.begin(), n.children.end(),
                           [&](const DiskNode& c) { return c.path == result.path; });
    if (it == n.children.end()) return false;
    it->size = result.bytes;
    it->measured = result.complete;
    // An incomplete result of 0 bytes is neither measured nor partial, so a folder goes on being
    // shown as computing instead of as at least zero.
    it->partial = !result.complete && result.bytes > 0;
    // A result without children or largest files, such as a plain walk gives, leaves those already
    // in the tree alone.
    if (result.children) it->children = *result.children;
    if (result.largest) it->largest = *result.largest;
    // Sorts the children, so `it` may point to another node afterwards and must not be used again.
    resum(n);
    return true;
  }
  bool changed = false;
  // The recursive call stands left of the `||` so that each child is visited even after a match.
  for (DiskNode& c : n.children) changed = patchInPlace(c, result, parent) || changed;
  // Only the folders above a match are summed again. The others keep their sizes, among them
  // folders that were walked and have a size but no children.
  if (changed) resum(n);
  return changed;
}

// Whether `path` is `folder` or lies below it.
bool atOrBelow(const std::string& path, const std::string& folder) {
  // "/" needs its own case, as the test below looks for a slash right after the folder's name.
  // That slash is what keeps /a/bc from counting as below /a/b.
  if (path == folder || folder == "/") return true;
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// Whether the work recorded on `folder` covers `path`: the folder itself,
// a folder above it, or the whole disk.
bool covers(const std::string& folder, const std::string& path) {
  return folder == kDataVolume || atOrBelow(path, folder);
}

// An index entry's path, name and size as a node.
DiskNode entryNode(const IndexChild& c) {
  // The type and the measured and partial flags are left to the caller, since children and largest
  // files set them differently.
  DiskNode n;
  n.path = c.path;
  n.name = QString::fromStdString(c.name);
  n.size = c.bytes;
  return n;
}

// Removes the node at `path` below `n`; true when it was there. `bytes`
// gets its size.
bool removeBelow(DiskNode& n, const std::string& path, const std::string& trashedTo, quint64& bytes) {
  // Done at each level on the way down, before it is known whether the node exists. The tree may
  // thus be changed even when false is returned, so callers pass a copy.
  std::erase_if(n.largest, [&](const DiskNode& f) { return atOrBelow(f.path, path); });
  bool removed = false;
  for (auto it = n.children.begin(); it != n.children.end(); ++it) {
    if (it->path == path) {
      bytes = it->size;
      n.children.erase(it);
      removed = true;
      break;
    }
    // Only one child can contain the path, so the search goes down into it and never on to its
    // siblings.
    if (atOrBelow(path, it->path)) {
      removed = removeBelow(*it, path, trashedTo, bytes);
      break;
    }
  }
  // On the way back up the removed bytes are subtracted, not the children summed again, so a size
  // that the listed children do not fully account for is kept. Taking 30 from 100 leaves 70, and
  // the result stops at 0 because the type is unsigned.
  if (!removed) return false;
  // A folder that also holds the Trash keeps what moved into it.
  if (trashedTo.empty() || !atOrBelow(trashedTo, n.path)) n.size = n.size > bytes ? n.size - bytes : 0;
  std::stable_sort(n.children.begin(), n.children.end(),
                   [](const DiskNode& a, const DiskNode& b) { return a.size > b.size; });
  return true;
}

}  // namespace

std::optional<DiskNode> AnalyzeState::listingNode(const IndexListing& reply, const std::string& path,
                                                  const QString& name) {
  // An error, an index still being built and a missing child list all give no node. A child list
  // that is present but empty does give one, of size 0.
  if (reply.error || reply.indexing.value_or(false) || !reply.children) return std::nullopt;
  DiskNode node = folderNode(path, name.isEmpty() ? DiskNode::shownName(path) : name);
  for (const IndexChild& c : *reply.children) {
    DiskNode child = entryNode(c);
    // Skipped before its size is added, so the folder's size is the sum of the children that are
    // kept.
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
  // The same rule as in patchInPlace: partial with nothing counted is neither measured nor
  // partial.
  node.measured = !partial;
  node.partial = partial && node.size > 0;
  return node;
}

std::optional<DiskNode> AnalyzeState::patched(const DiskNode& tree, const SizedDir& result, const std::string& parent) {
  // The patch is made on a copy; no value means that the tree holds no such child.
  DiskNode out = tree;
  if (!patchInPlace(out, result, parent)) return std::nullopt;
  return out;
}

std::optional<DiskNode> AnalyzeState::without(const DiskNode& tree, const std::string& path,
                                              const std::string& trashedTo) {
  // A tree cannot be returned without its own root, so this gives no value, just like a path that
  // is not in the tree.
  if (tree.path == path) return std::nullopt;
  DiskNode out = tree;
  quint64 bytes = 0;
  if (!atOrBelow(path, tree.path) || !removeBelow(out, path, trashedTo, bytes)) return std::nullopt;
  return out;
}

void AnalyzeState::settleOther(DiskNode& root, quint64 volumeUsed) {
  // The old share goes first, so that the new one is computed from the real children and there is
  // never more than one.
  std::erase_if(root.children, [](const DiskNode& c) { return c.other; });
  if (volumeUsed != 0) {
    if (auto other = DiskAnalyzer::otherShare(volumeUsed, root.children)) root.children.push_back(std::move(*other));
  }
  // Needed even when no share was added, since the size may still include the one just removed.
  resum(root);
}

QString AnalyzeState::wholeDiskPath() const {
  // Without a probe, or when the data volume is missing, the root is "/".
  const bool data =
      m_services.probe && m_services.probe->typeOf(kDataVolume) != vesk::platform::EntryType::kMissing;
  return QString::fromStdString(data ? kDataVolume : std::string("/"));
}

std::vector<DiskNode> AnalyzeState::veskDiskRoots() const {
  // When set, this service replaces the lookup by places and probe. If neither is available the
  // list is empty, and the analysis finishes at once.
  if (m_services.topFolders) return m_services.topFolders(wholeDiskPath().toStdString());
  std::vector<DiskNode> out;
  if (!m_services.places || !m_services.probe) return out;
  for (const auto& f : m_services.places->diskTopFolders(*m_services.probe)) {
    out.push_back(folderNode(f.path, QString::fromStdString(f.name)));
  }
  return out;
}

void AnalyzeState::recordVolumeUsage() {
  if (!m_services.volume) return;
  const auto figures = m_services.volume(wholeDiskPath().toStdString());
  // Without figures the values of an earlier call stay as they are.
  if (!figures) return;
  setAnalyzeVolumeTotal(figures->total);
  setAnalyzeVolumeUsed(figures->used());
}

void AnalyzeState::analyzeDisk(Done done) {
  const std::string rootPath = wholeDiskPath().toStdString();
  // Comes before the sizing because patchChild passes the used bytes to settleOther with each
  // patch of the root.
  recordVolumeUsage();
  DiskNode root = folderNode(rootPath, kWholeDiskName);
  root.children = veskDiskRoots();
  // The root and the current folder must be in place before sizing starts, as patchChild looks for
  // the parent in these two trees and drops a result that fits neither.
  setDiskRoot(root);
  setDiskCurrent(root);
  ++m_navigation;
  const qint64 generation = beginWork(rootPath);
  // Each folder gets a budget of 12 first; the ones that do not complete get one more attempt with
  // 40.
  sizeChildren(root, generation, 12.0, 40.0, std::move(done));
}

qint64 AnalyzeState::beginWork(const std::string& path) {
  const qint64 generation = analysisGeneration() + 1;
  setAnalysisGeneration(generation);
  // Only the newest generation per folder is kept. From here on, older passes on this folder or
  // below it are superseded, and updatePending takes them out of the count at once.
  m_workOn[path] = generation;
  updatePending();
  return generation;
}

bool AnalyzeState::superseded(const std::string& path, qint64 generation) const {
  for (const auto& [folder, newest] : m_workOn) {
    // Strictly newer, so work never supersedes itself. With work 3 on /Users and work 5 on
    // /Users/a, a pass of generation 3 on /Users/a is superseded, while one on /Users is not,
    // because /Users/a does not cover it.
    if (newest > generation && covers(folder, path)) return true;
  }
  return false;
}

void AnalyzeState::updatePending() {
  // Summed afresh from the passes each time. A superseded pass runs to its end but no longer
  // counts.
  qint64 pending = 0;
  for (const auto& [id, pass] : m_passes) {
    if (!superseded(pass.parent, pass.generation)) pending += pass.outstanding;
  }
  setAnalysisPending(pending);
}

void AnalyzeState::sizeChildren(const DiskNode& node, qint64 generation, double budget, double retryBudget,
                                Done done) {
  // Folders already measured (a listing's) are not walked again.
  std::vector<std::string> folders;
  for (const DiskNode& c : node.children) {
    if (c.isDir && !c.measured) folders.push_back(c.path);
  }
  // Nothing to measure: no pass is recorded, and `done` runs before this call returns.
  if (folders.empty()) {
    updatePending();
    if (done) done();
    return;
  }
  const int id = m_nextPass++;
  // Recorded before the measuring starts, because the callback below looks the pass up by its id.
  m_passes[id] = Pass{node.path, generation, static_cast<int>(folders.size())};
  updatePending();
  const std::string parent = node.path;

  auto finish = [this, id, done] {
    // Erased first, so that the pending count is already right when `done` runs.
    m_passes.erase(id);
    updatePending();
    if (done) done();
  };
  measureDirectories(folders, budget, [=, this](Results results) {
    // Judged when the results arrive, not when the pass began. Results of a superseded pass are
    // counted off but not written into the tree.
    const bool stale = superseded(parent, generation);
    std::vector<std::string> retry;
    // This reference ends with finish(), which erases the pass, so it must not be used after that.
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
        // The incomplete size is shown as a lower bound while the folder waits for its second
        // attempt, and it stays in `outstanding`. Of ten folders with eight complete, two remain
        // pending.
        if (!stale) patchChild(r, parent);
        retry.push_back(r.path);
      }
    }
    if (stale || retry.empty()) {
      finish();
      return;
    }
    updatePending();
    // The second answer is final, complete or not; there is no third attempt.
    measureDirectories(retry, retryBudget, [=, this](Results again) {
      const bool staleNow = superseded(parent, generation);
      for (const SizedDir& r : again) {
        if (!staleNow) patchChild(r, parent);
      }
      finish();
    });
  });
}

void AnalyzeState::patchChild(const SizedDir& result, const std::string& parent) {
  const std::optional<std::string> rootPath = diskRoot() ? std::optional(diskRoot()->path) : std::nullopt;
  auto settle = [&](DiskNode& tree) {
    // The share of the rest of the volume belongs only to the whole-disk root. The current folder
    // may be that same root or a folder further down, so both trees go through this test.
    if (tree.path == rootPath && tree.path == wholeDiskPath().toStdString()) settleOther(tree, analyzeVolumeUsed());
  };
  if (diskRoot()) {
    DiskNode copy = *diskRoot();
    if (patchInPlace(copy, result, parent)) {
      settle(copy);
      setDiskRoot(std::move(copy));
    }
  }
  if (diskCurrent()) {
    DiskNode copy = *diskCurrent();
    if (patchInPlace(copy, result, parent)) {
      settle(copy);
      setDiskCurrent(std::move(copy));
    }
  }
}

SizedDir AnalyzeState::measureOne(const Services& services, const std::string& path, double budget) {
  if (services.listing) {
    auto node = services.listing(path, QString());
    // An empty answer may only mean the index has not seen the folder yet:
    // a folder is walked before it is called empty.
    if (node && (node->size > 0 || !node->children.empty())) {
      // A listing brings children even when it is not complete. sizeChildren tells it from an
      // unfinished walk by that and does not retry it.
      return SizedDir{path, node->size, node->measured, std::move(node->children), std::move(node->largest)};
    }
  }
  DiskAnalyzer::Walk walk = services.measureTree(path, budget);
  std::optional<std::vector<DiskNode>> largest;
  if (!walk.largest.empty()) largest = std::move(walk.largest);
  // A walk knows no children, so that field stays empty; together with an incomplete flag this is
  // what leads to a retry.
  return SizedDir{path, walk.bytes, walk.complete, std::nullopt, std::move(largest)};
}

void AnalyzeState::measureDirectories(const std::vector<std::string>& paths, double budget,
                                      std::function<void(Results)> done) {
  struct Run {
    std::vector<std::string> paths;
    size_t next = 0;
    int running = 0;
    Results results;
    std::function<void(Results)> done;
  };
  // Shared by all callbacks of this call, which outlive the function itself.
  auto run = std::make_shared<Run>(Run{paths, 0, 0, {}, std::move(done)});
  if (run->paths.empty()) {
    run->done({});
    return;
  }
  // Started in input order, at most kMeasuredAtOnce at a time; each result
  // is kept in the order it finished.
  auto startNext = std::make_shared<std::function<void()>>();
  *startNext = [this, run, budget, services = m_services, weak = std::weak_ptr<std::function<void()>>(startNext)] {
    // Fills the free places, at the start and again after each result. With ten paths four start
    // at once, and each one that ends lets the next begin.
    while (run->running < kMeasuredAtOnce && run->next < run->paths.size()) {
      const std::string path = run->paths[run->next++];
      ++run->running;
      Lane::of(lanes::analyzeMeasure)
          .run(
              this, [services, path, budget] { return measureOne(services, path, budget); },
              [run, weak](SizedDir result) {
                run->results.push_back(std::move(result));
                --run->running;
                // The starter's own callbacks hold it weakly, so that it does not keep itself
                // alive.
                if (auto again = weak.lock()) (*again)();
                // The last result is the one that leaves nothing running and nothing to start.
                // `done` is moved out and cleared before the call, so it runs once.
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
  // The run holds the starter through `done`, and the starter holds the run. This cycle keeps both
  // alive between results, and the reset breaks it before the caller's callback runs; without it
  // they would never be freed.
  run->done = [keep, inner = std::move(run->done)](Results r) mutable {
    keep.reset();
    inner(std::move(r));
  };
  (*startNext)();
}
