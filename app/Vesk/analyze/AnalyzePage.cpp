/*
 * Holds what the analyze page shows at the moment and derives its texts and lists from
 * AnalyzeState. A new current folder or new clean results run rebuild(), which refills the three
 * models and emits changed(); the other state signals only emit changed(), so that bindings read
 * the getters again. User actions mostly go on to the state, and their outcome returns through
 * those same signals or through showError(). The getters and actions accept a missing state, so
 * the page works before one is set.
 */
#include "analyze/AnalyzePage.h"

#include "L10n.h"
#include "TextFormat.h"
#include "analyze/AnalyzeLists.h"
#include "analyze/AnalyzeState.h"
#include "platform/workspace.h"

namespace {

// Serves both as the translation key and as the name by which shownName() recognizes the whole
// disk.
const QString kWholeDisk = QStringLiteral("整个磁盘");

// A folder's name as shown: the whole disk's in the interface's language,
// any other as the file system has it.
QString shownName(const QString& name) { return name == kWholeDisk ? L10n::t(kWholeDisk) : name; }

QString lastComponent(const QString& path) {
  const QString p = path.size() > 1 && path.endsWith(u'/') ? path.chopped(1) : path;
  return p == u"/" ? p : p.section(u'/', -1);
}

// The folder on screen, read in place: a large folder's node is not copied
// each time a text asks for its name.
const std::optional<DiskNode>& shownFolder(const AnalyzeState* state) {
  // Static, because the function returns a reference and needs an empty value that outlives the
  // call.
  static const std::optional<DiskNode> none;
  return state ? state->diskCurrent() : none;
}

}  // namespace

// The models are children of the page, so Qt deletes them with it. They exist from the start,
// which lets rebuild() use them without a check.
AnalyzePage::AnalyzePage(QObject* parent)
    : QObject(parent),
      m_rows(new DirectoryRowsModel(this)),
      m_largest(new LargestFilesModel(this)),
      m_cleanable(new CleanableItemsModel(this)) {}

void AnalyzePage::setState(AnalyzeState* state) {
  if (m_state == state) return;
  // The clean link is a sender of its own and has to be disconnected separately; otherwise the
  // former state's clean results would still rebuild this page.
  if (m_state) {
    disconnect(m_state, nullptr, this, nullptr);
    disconnect(&m_state->clean(), nullptr, this, nullptr);
  }
  m_state = state;
  if (state) {
    // The lists follow the node on screen; the root, the pending count and
    // the volume only change texts, which are read afresh.
    connect(state, &AnalyzeState::diskCurrentChanged, this, &AnalyzePage::rebuild);
    for (auto signal : {&AnalyzeState::diskRootChanged, &AnalyzeState::analysisPendingChanged,
                        &AnalyzeState::analyzeVolumeTotalChanged, &AnalyzeState::analyzeVolumeUsedChanged}) {
      connect(state, signal, this, &AnalyzePage::changed);
    }
    connect(&state->clean(), &CleanLink::resultsChanged, this, &AnalyzePage::rebuild);
    connect(state, &AnalyzeState::removalFailed, this, &AnalyzePage::showError);
  }
  emit stateChanged();
  // Runs for a null state too, which empties the lists.
  rebuild();
}

void AnalyzePage::rebuild() {
  const std::optional<DiskNode>& current = shownFolder(m_state);
  // Compared by path and not by node, so a folder that is listed again or gets new sizes keeps its
  // fold open.
  const std::optional<std::string> path = current ? std::optional(current->path) : std::nullopt;
  // Every newly shown folder starts folded.
  if (path != m_shownPath) {
    m_shownPath = path;
    m_showSmallItems = false;
  }
  std::vector<DiskNode> listed = AnalyzeLists::listedChildren(current);
  const size_t primary = AnalyzeLists::primaryCount(listed);
  // Counted before the cut below and whatever the fold, so the toggle knows its number both ways.
  // With 30 children and 12 primary ones it is 18, while the model gets 12 rows folded or 30
  // unfolded.
  m_hiddenCount = static_cast<int>(listed.size() - std::min(primary, listed.size()));
  if (!m_showSmallItems) listed.resize(std::min(primary, listed.size()));
  m_rows->setRows(std::move(listed), current);
  m_largest->setRows(AnalyzeLists::largestFiles(current));
  // Reads the folder fixed when the sheet opened, not the one on screen, and gives the model no
  // rows while the sheet is closed.
  m_cleanable->setGroups(m_state && m_showCleanable ? m_state->cleanableItems(m_sheetFolder) : QList<CleanableGroup>());
  emit changed();
}

void AnalyzePage::setSubTab(AnalyzeState::AnalyzeSubTab tab) {
  // A value other than these two sub-views is ignored without a signal, as is the current one.
  if (tab == m_subTab || (tab != AnalyzeState::AnalyzeSubTab::Directory && tab != AnalyzeState::AnalyzeSubTab::Largest)) return;
  m_subTab = tab;
  emit subTabChanged();
}

void AnalyzePage::setHoveredPath(const QString& path) {
  if (path == m_hoveredPath) return;
  m_hoveredPath = path;
  emit hoveredPathChanged();
}

int AnalyzePage::cleanableCount() const {
  int count = 0;
  if (!m_state) return count;
  // Counts every item, including those past the 40 per category that the sheet's list shows.
  for (const CleanableGroup& g : m_state->cleanableItems(cleanableFolder())) count += static_cast<int>(g.items.size());
  return count;
}

QString AnalyzePage::cleanableFolder() const {
  return m_state && m_state->diskCurrent() ? m_state->diskCurrent()->shownPath() : QStringLiteral("/");
}

QString AnalyzePage::cleanableSummary() const {
  int count = 0;
  quint64 bytes = 0;
  if (m_state) {
    // Sums the groups themselves, not the model's rows: a category of 55 items adds 55 to the
    // count and all their bytes, though 40 are listed.
    for (const CleanableGroup& g : m_state->cleanableItems(m_sheetFolder)) {
      count += static_cast<int>(g.items.size());
      for (const ScanItem& item : g.items) bytes += item.bytes;
    }
  }
  return kit::fillFormat(L10n::t(QStringLiteral("%@ 下有 %d 项 · %@")),
                         {lastComponent(m_sheetFolder), count, AnalyzeLists::sizeText(bytes)});
}

// Without a state or a check to ask, access counts as granted.
bool AnalyzePage::fullDiskAccess() const {
  // Asked afresh whenever the page's values are: a change made in the
  // system shows the next time the page changes.
  return !m_state || !m_state->services().fullDiskAccess || m_state->services().fullDiskAccess();
}

bool AnalyzePage::atRoot() const {
  if (!m_state) return true;
  const auto& current = m_state->diskCurrent();
  const auto& root = m_state->diskRoot();
  // With neither node the page counts as being at the root; with just one of them it does not.
  if (!current || !root) return !current && !root;
  return current->path == root->path;
}

QString AnalyzePage::title() const {
  const std::optional<DiskNode>& current = shownFolder(m_state);
  return L10n::t(current ? current->name : kWholeDisk);
}

QString AnalyzePage::sizeLabel() const {
  if (!m_state) return AnalyzeLists::directorySize(std::nullopt, true, 0);
  return AnalyzeLists::directorySize(m_state->diskCurrent(), atRoot(), m_state->analysisPending());
}

QString AnalyzePage::usageLine() const {
  // A volume total of 0 gives no line, rather than a usage out of nothing.
  if (!m_state || !atRoot() || m_state->analyzeVolumeTotal() == 0) return {};
  return kit::fillFormat(L10n::t(QStringLiteral("已用 %@ / %@")),
                         {AnalyzeLists::sizeText(m_state->analyzeVolumeUsed()),
                          AnalyzeLists::sizeText(m_state->analyzeVolumeTotal())});
}

QString AnalyzePage::pathLine() const {
  if (!m_state) return {};
  if (m_state->diskCurrent()) return m_state->diskCurrent()->shownPath();
  if (m_state->diskRoot()) return m_state->diskRoot()->shownPath();
  return {};
}

QString AnalyzePage::emptyText() const {
  const std::optional<DiskNode>& current = shownFolder(m_state);
  // A folder is on screen only once it is listed: no children is empty.
  if (!current || !current->isDir || !current->children.empty() || current->partial) return {};
  return L10n::t(QStringLiteral("空文件夹"));
}

QString AnalyzePage::toggleText() const {
  if (m_showSmallItems) return L10n::t(QStringLiteral("收起小项"));
  return L10n::t(QStringLiteral("其他")) + u' ' + QString::number(m_hiddenCount) + u' ' + L10n::t(QStringLiteral("项"));
}

QString AnalyzePage::largestAccessory() const {
  const std::optional<DiskNode>& current = shownFolder(m_state);
  return kit::fillFormat(L10n::t(QStringLiteral("来自当前目录 · %@")), {shownName(current ? current->name : kWholeDisk)});
}

void AnalyzePage::appear() {
  // An existing tree is kept, so coming back to the page does not start another analysis;
  // reanalyze() is the way to force one.
  if (!m_state || m_state->diskRoot()) return;
  ++m_analysesStarted;
  emit changed();
  m_state->analyzeDisk();
}

void AnalyzePage::warmUp() {
  if (!m_state) return;
  CleanLink& clean = m_state->clean();
  if (clean.hasResults() || clean.scanning()) return;
  clean.startScan();
}

void AnalyzePage::reanalyze(const QJSValue& finished) {
  if (!m_state) return;
  m_state->setDiskRoot(std::nullopt);
  m_state->setDiskCurrent(std::nullopt);
  ++m_analysesStarted;
  // The analysis may end after the page is gone. The guarded pointer then turns null and
  // `finished` is not called.
  QPointer<AnalyzePage> self(this);
  m_state->analyzeDisk([self, finished]() mutable {
    if (self && finished.isCallable()) finished.call();
  });
}

void AnalyzePage::drillInto(const QString& path) {
  // The text passed on is a row's key, which the state decodes and looks up among the current
  // folder's children; an unknown key does nothing.
  if (m_state) m_state->drillInto(path);
}

void AnalyzePage::drillUp() {
  if (m_state) m_state->drillUp();
}

void AnalyzePage::toggleSmallItems() {
  m_showSmallItems = !m_showSmallItems;
  // The path is unchanged here, so rebuild() keeps the new fold value instead of resetting it.
  rebuild();
}

void AnalyzePage::refreshFolder() {
  if (m_state) m_state->refreshDiskAnalysis();
}

void AnalyzePage::trashRow(const QString& path) {
  if (m_state) m_state->trashAnalyzedPath(path);
}

void AnalyzePage::askTrash(const QString& key) {
  const std::string path = DiskNode::pathOfKey(key);
  for (const DiskNode& n : m_largest->rows()) {
    if (!path.empty() && n.path == path) {
      // A copy, so the confirmation stays with the file that was asked about, with its listed size
      // and identity, even if the list is refilled meanwhile. A key that matches no row opens
      // nothing.
      m_trashTarget = n;
      emit changed();
      return;
    }
  }
}

void AnalyzePage::confirmTrash() {
  if (!m_trashTarget || !m_state) return;
  // The target is copied out and cleared before the move starts: the confirmation closes at once,
  // and a second call finds no target and returns.
  const DiskNode node = *m_trashTarget;
  m_trashTarget.reset();
  emit changed();
  QPointer<AnalyzePage> self(this);
  m_state->moveFileToTrash(node, [self](const QString& error) {
    // An empty text means the file was moved. The page may be gone by then, hence the guard.
    if (self && !error.isEmpty()) self->showError(error);
  });
}

void AnalyzePage::cancelTrash() {
  if (!m_trashTarget) return;
  m_trashTarget.reset();
  emit changed();
}

void AnalyzePage::showError(const QString& message) {
  // One message is kept at a time; a later error replaces one not yet dismissed.
  m_trashError = message;
  emit changed();
}

void AnalyzePage::dismissError() {
  if (!m_trashError) return;
  m_trashError.reset();
  emit changed();
}

void AnalyzePage::openCleanable() {
  if (cleanableCount() == 0 || m_showCleanable) return;
  // The folder and the flag are set before rebuild(), which reads both to fill the sheet's list.
  m_sheetFolder = cleanableFolder();
  m_showCleanable = true;
  rebuild();
}

void AnalyzePage::closeCleanable() {
  if (!m_showCleanable) return;
  m_showCleanable = false;
  rebuild();
}

void AnalyzePage::goToClean() {
  // The sheet's folder goes to the clean page first, then the sheet closes; without a state only
  // the closing happens.
  if (m_state) m_state->clean().focusCleanPage(m_sheetFolder);
  closeCleanable();
}

void AnalyzePage::reveal(const QString& key) {
  const std::string path = DiskNode::pathOfKey(key);
  if (!path.empty()) vesk::platform::Workspace::system().reveal(path);
}
