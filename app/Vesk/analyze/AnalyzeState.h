// AnalyzeState (AppState.analyze): the disk analyzer's size tree, the node
// on screen, the start-up volume's figures, and the flows that change them:
// the analysis driver (AnalysisDriver.cpp: the whole-disk root, sizing
// passes with one retry, the index listing, patches) and navigation
// (AnalyzeNavigation.cpp: drill in and up, refresh, removal to the Trash).
//
// Listings, walks, plans, checks and Trash moves run on the analyzer's
// lanes, never on the GUI thread; results come back as queued calls and
// are applied there. Every operation that starts work takes a new
// generation and records it against its folder. A result is dropped only
// when newer work started on the same folder or one above it, so drilling
// into a folder never throws away the sizing of its siblings;
// analysisPending counts only the folders whose results will still be
// applied. Only the newest navigation moves the view: work that finishes
// after the user went elsewhere is grafted into the tree, and diskCurrent
// stays where the user is.
//
// Announcements follow StateProperty.h. Main thread only.
#ifndef VESK_APP_ANALYZE_ANALYZESTATE_H_
#define VESK_APP_ANALYZE_ANALYZESTATE_H_

#include <QHash>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "services/DiskNode.h"
#include "services/EngineRecords.h"
#include "services/StateProperty.h"
#include "analyze/CleanLink.h"
#include "services/DiskAnalyzer.h"
#include "analyze/DiskNodeModel.h"
#include "analyze/VolumeUsage.h"
#include "services/TrashService.h"

namespace vesk::platform {
class FileProbe;
class Places;
}  // namespace vesk::platform

// One measured folder of a sizing pass; the children are there only when
// the file index answered.
struct SizedDir {
  std::string path;  // raw bytes
  quint64 bytes = 0;
  bool complete = false;
  std::optional<std::vector<DiskNode>> children;
  std::optional<std::vector<DiskNode>> largest;
};

class AnalyzeState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("reached through AppState.analyze")

 public:
  // Capitalised, so that QML reads the keys (AnalyzeState.Largest).
  enum class AnalyzeSubTab { Directory, Largest };
  Q_ENUM(AnalyzeSubTab)

  // Raw values are the Chinese labels; an unknown text gives nothing.
  static QString rawValue(AnalyzeSubTab v);
  static std::optional<AnalyzeSubTab> analyzeSubTabFromRawValue(const QString& raw);
  static constexpr std::array<AnalyzeSubTab, 2> allAnalyzeSubTabs{AnalyzeSubTab::Directory,
                                                                  AnalyzeSubTab::Largest};

  // What the flows reach outside the state; tests hand in fakes. Every
  // function but the pointers' is called on a worker thread.
  struct Services {
    // The file index's listing of a folder as a node; nothing when the index
    // has no answer. The running application sets none: the index keeps
    // logical lengths and counts each link, where the analyzer shows what
    // `du -x` shows.
    std::function<std::optional<DiskNode>(const std::string& path, const QString& name)> listing;
    std::function<DiskNode(const std::string& folder)> list;
    std::function<DiskAnalyzer::Walk(const std::string& folder, double budgetSeconds)> measureTree;
    std::function<DiskAnalyzer::Walk(const std::string& folder, double budgetSeconds)> walkTree;
    std::function<std::optional<VolumeFigures>(const std::string& path)> volume;
    // The whole disk's top folders (DiskAnalyzer::topFolders); when unset,
    // the places' list.
    std::function<std::vector<DiskNode>(const std::string& root)> topFolders;
    std::function<ExecutionPlan(const Plan& plan, bool includeCaution)> executionPlan;
    std::function<Verdict(const std::string& path)> validate;
    std::function<TrashService::Outcome(const ExecutionRequest& request)> trashOne;
    // Whether the protected folders of the home folder can be read (the
    // page warns when not). Called on the GUI thread.
    std::function<bool()> fullDiskAccess;
    const vesk::platform::FileProbe* probe = nullptr;
    const vesk::platform::Places* places = nullptr;
    static Services system();
  };

  // The analyzer reads the clean results and focuses the clean page through
  // `clean`.
  explicit AnalyzeState(CleanLink& clean, QObject* parent = nullptr);
  ~AnalyzeState() override;

  CleanLink& clean() const { return m_clean; }
  void setServices(Services services) { m_services = std::move(services); }
  const Services& services() const { return m_services; }

  VESK_ON_CHANGE(std::optional<DiskNode>, diskRoot, DiskRoot)
  VESK_ON_CHANGE(std::optional<DiskNode>, diskCurrent, DiskCurrent)
  VESK_ON_CHANGE_READONLY_PROPERTY(quint64, analyzeVolumeUsed, AnalyzeVolumeUsed)
  VESK_ON_CHANGE_READONLY_PROPERTY(quint64, analyzeVolumeTotal, AnalyzeVolumeTotal)
  VESK_ON_CHANGE_READONLY_PROPERTY(qint64, analysisGeneration, AnalysisGeneration)
  VESK_ON_CHANGE_READONLY_PROPERTY(qint64, analysisPending, AnalysisPending)
  VESK_ON_CHANGE_READONLY_PROPERTY(bool, isAnalyzing, IsAnalyzing)
  VESK_ON_CHANGE_PROPERTY(AnalyzeSubTab, analyzeSubTab, AnalyzeSubTab, AnalyzeSubTab::Directory)

  Q_PROPERTY(DiskNodeModel* nodeModel READ nodeModel CONSTANT)

 public:
  using Done = std::function<void()>;

  // The children of diskCurrent.
  DiskNodeModel* nodeModel() const { return m_nodeModel; }

  // ---- Analysis driver
  // The whole-disk root's path: "/System/Volumes/Data" when the probe finds
  // it, else "/".
  QString wholeDiskPath() const;
  // A fresh whole-disk root over the top folders, and those sized (12 s,
  // retry 40 s); once every one is sized, the volume's used bytes they do
  // not hold are one "other" child. `done` runs when both passes are over.
  void analyzeDisk(Done done = {});
  // The volume's capacity and used bytes (df's Used); a failed query
  // changes nothing.
  void recordVolumeUsage();
  // The top folders as unmeasured folder nodes.
  std::vector<DiskNode> veskDiskRoots() const;
  // Sizes the folder children of `node` for `generation`, then retries the
  // incomplete walks once with `retryBudget`.
  void sizeChildren(const DiskNode& node, qint64 generation, double budget, double retryBudget, Done done = {});
  // Writes one measured folder into diskRoot and diskCurrent.
  void patchChild(const SizedDir& result, const std::string& parentPath);

  // ---- Navigation, refresh and removal
  void drillInto(const DiskNode& node);
  // The child of the node on screen whose key is `key` (what a row or a
  // tile names).
  Q_INVOKABLE void drillInto(const QString& key);
  Q_INVOKABLE void drillUp();
  void refreshDiskAnalysis(Done done = {});
  Q_INVOKABLE void refresh() { refreshDiskAnalysis(); }
  // The node of the tree whose key is `key`: sizes it when unsized, asks
  // the engine for a plan (caution allowed), moves what it accepts to the
  // Trash, checked against the identity the node had when it was listed,
  // takes it out of the tree and refreshes; a refusal or a failed move is
  // announced through removalFailed.
  void trashAnalyzedPath(const QString& key, Done done = {});
  Q_INVOKABLE void trashPath(const QString& key) { trashAnalyzedPath(key); }
  // One file as it was listed, after the engine's verdict on it: `done`
  // gets the error text ("" when it was moved); a moved file leaves the
  // tree.
  void moveFileToTrash(const DiskNode& file, std::function<void(QString)> done);
  // The clean results under `folder`, without what this page moved away.
  QList<CleanableGroup> cleanableItems(const QString& folder) const;

  // ---- Pure parts, for tests and the views
  // The node a listing reply stands for; nothing when it is no answer.
  static std::optional<DiskNode> listingNode(const IndexListing& reply, const std::string& path, const QString& name);
  // `tree` with the result patched under the node at `parentPath`; nothing
  // when the tree has no such child.
  static std::optional<DiskNode> patched(const DiskNode& tree, const SizedDir& result, const std::string& parentPath);
  // `tree` without the node at `path`, which went to the Trash at
  // `trashedTo`: every folder above it that does not also hold the Trash
  // is smaller by its size, and no largest list names it or what was below
  // it. Nothing when the tree has no such node.
  static std::optional<DiskNode> without(const DiskNode& tree, const std::string& path, const std::string& trashedTo);
  // The whole-disk root with its "other" child set from `volumeUsed`.
  static void settleOther(DiskNode& root, quint64 volumeUsed);
  // The parent folder of a path ("/a/b" -> "/a", "/a" -> "/").
  static std::string parentPath(const std::string& path);

 signals:
  // A removal from a directory row was refused or failed: the text to show.
  void removalFailed(const QString& message);

 private:
  struct Pass {
    std::string parent;
    qint64 generation = 0;
    int outstanding = 0;
  };
  using Results = std::vector<SizedDir>;

  void measureDirectories(const std::vector<std::string>& paths, double budget, std::function<void(Results)> done);
  // Runs on a worker: only copies of the services, never the state.
  static SizedDir measureOne(const Services& services, const std::string& path, double budget);
  // Newer work than `generation` started on `path` or a folder above it.
  bool superseded(const std::string& path, qint64 generation) const;
  // A new generation whose work is on `path`.
  qint64 beginWork(const std::string& path);
  // A path left for the Trash: out of both trees and the cleanable list.
  void forget(const std::string& path, const std::string& trashedTo);
  void updatePending();
  // Puts a freshly listed node into the tree; makes it the current one when
  // `show`, else only where the current node holds it.
  void graft(const DiskNode& node, bool show);
  void adopt(const DiskNode& node) { graft(node, true); }

  CleanLink& m_clean;
  Services m_services;
  DiskNodeModel* m_nodeModel = nullptr;  // owned (child)
  std::map<std::string, qint64> m_workOn;  // folder -> newest generation working on it
  std::vector<std::string> m_movedAway;     // what this page sent to the Trash
  std::map<int, Pass> m_passes;          // running sizing passes
  int m_nextPass = 0;
  qint64 m_navigation = 0;  // counts the moves of the view the user made
};

#endif  // VESK_APP_ANALYZE_ANALYZESTATE_H_
