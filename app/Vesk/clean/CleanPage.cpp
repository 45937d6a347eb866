/*
 * Turns the clean state into the texts, flags and rows a page shows, and passes the page's actions
 * on to the state. Getters work their answer out at each call and keep nothing, so setState()
 * joins the signals of the state, its exclusions and its run into the single `changed` that tells
 * the page to read again. Actions go the other way, to the selection, exclusions and run objects,
 * and their effect returns through those signals. Without a state the getters answer with zero,
 * empty or neutral values and the actions do nothing.
 */
#include "clean/CleanPage.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <limits>

#include "services/EngineRecords.h"
#include "services/FullDiskAccess.h"
#include "L10n.h"
#include "VeskIcons.h"
#include "services/CleanableItems.h"
#include "clean/CleanReport.h"
#include "clean/CleanState.h"
#include "services/TrashScan.h"
#include "platform/places.h"
#include "platform/workspace.h"

namespace {

using Category = CleanState::CleanCategory;

// Fills the placeholders %d and %@ of a localised pattern in order.
QString fill(const QString& pattern, const QStringList& args) {
  QString out;
  out.reserve(pattern.size() + 16);
  qsizetype next = 0;
  for (qsizetype i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == u'%' && i + 1 < pattern.size() && (pattern[i + 1] == u'd' || pattern[i + 1] == u'@')) {
      // A lacking argument leaves its place empty, and surplus ones are ignored. Inserted text is
      // not searched for placeholders, so a folder name holding "%d" cannot use up the next
      // argument. "%@ · %d 项" with "1 GB" and "3" becomes "1 GB · 3 项".
      out += next < args.size() ? args[next] : QString();
      ++next;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return L10n::countedNouns(out);
}

QString n(qint64 v) { return QString::number(v); }

QString size(quint64 bytes) { return CleanPage::sizeText(QVariant::fromValue(bytes)); }

}  // namespace

CleanPage::CleanPage(QObject* parent) : QObject(parent), m_shownItems(new CleanShownItems(this)) {}

// The exclusions and the run emit signals of their own, so they must be disconnected along with
// the old state; otherwise it would go on refreshing a page that no longer shows it. The item
// model is exchanged before anything is announced, so listeners already find the new rows.
void CleanPage::setState(CleanState* state) {
  if (m_state == state) return;
  if (m_state) {
    disconnect(m_state, nullptr, this, nullptr);
    disconnect(m_state->exclusions(), nullptr, this, nullptr);
    disconnect(m_state->run(), nullptr, this, nullptr);
  }
  m_state = state;
  m_shownItems->setSourceModel(state ? state->itemModel() : nullptr);
  if (state) {
    for (auto signal : {&CleanState::categoriesChanged, &CleanState::cacheHoldersChanged,
                        &CleanState::cleanFocusPathChanged, &CleanState::systemRuleByPathChanged,
                        &CleanState::phaseChanged, &CleanState::resultsChanged}) {
      connect(state, signal, this, &CleanPage::changed);
    }
    connect(state->exclusions(), &CleanExclusionsState::changed, this, &CleanPage::changed);
    connect(state->run(), &CleanRun::reportChanged, this, &CleanPage::changed);
  }
  emit stateChanged();
  emit changed();
}

// Script numbers can arrive as doubles, and converting one outside the integer's range is
// undefined, so the range is tested first. The negated comparison sends NaN to 0 together with
// zero and negative values; from 2^63 upwards the result is held at the largest qint64. Integers
// skip the detour through double and keep their exact value up to that same limit.
QString CleanPage::sizeText(const QVariant& bytes) {
  constexpr quint64 kMax = static_cast<quint64>(std::numeric_limits<qint64>::max());
  quint64 v = 0;
  if (bytes.typeId() == QMetaType::Double || bytes.typeId() == QMetaType::Float) {
    const double d = bytes.toDouble();
    v = !(d > 0) ? 0 : (d >= 9.2233720368547758e18 ? kMax : static_cast<quint64>(d));
  } else {
    v = bytes.toULongLong();
  }
  return QString::fromStdString(byteCountText(std::min(v, kMax)));
}

// NaN and infinity, as a division by zero would give, read as 0%. Other values are rounded but not
// clamped: 0.456 gives 46%, and 1.2 gives 120%.
QString CleanPage::percentText(double progress) {
  const double p = std::isfinite(progress) ? progress : 0.0;
  return QString::number(static_cast<qint64>(std::round(p * 100.0))) + u'%';
}

QString CleanPage::itemFilesText(qint64 removed, qint64 entries) {
  return fill(L10n::t(QStringLiteral("已删除 %d / %d 个文件")), {n(removed), n(entries)});
}

// A system item goes by its translated note, unless the note is empty or contains a slash and so
// may be a path; everything else goes by the last component of its path.
QString CleanPage::displayName(const QString& kind, const QString& note, const QString& path) {
  if (kind == u"system" && !note.isEmpty() && !note.contains(u'/')) return L10n::tMessage(note);
  return lastComponent(path);
}

// Trailing slashes are dropped first, so "/a/b/" gives "b" and not an empty name. The loop spares
// the last character, which means "/" alone survives it and then yields an empty string.
QString CleanPage::lastComponent(const QString& path) {
  QString p = path;
  while (p.size() > 1 && p.endsWith(u'/')) p.chop(1);
  return p.mid(p.lastIndexOf(u'/') + 1);
}

QString CleanPage::categoryIcon(const QString& id) { return VeskIcons::category(id); }

QString CleanPage::shortPath(const QString& path) const {
  // A folder beside the home folder with a longer name (/home/u2 beside
  // /home/u) is not below it, so it keeps its full path.
  const QString home = m_state ? QString::fromStdString(m_state->services().places->home()) : QDir::homePath();
  return CleanState::abbreviated(path, home);
}

CleanState::ScanPhase CleanPage::phase() const {
  return m_state ? m_state->phase() : CleanState::ScanPhase::Idle;
}

bool CleanPage::hasCategories() const { return m_state && !m_state->categories().isEmpty(); }

// An invalid QVariant stands for "no notice", which the page can tell apart from an empty text;
// systemScanError() does the same.
QVariant CleanPage::notice() const {
  return m_state && m_state->run()->notice() ? QVariant(L10n::tMessage(*m_state->run()->notice())) : QVariant();
}

// The permissions card is for a Trash that could not be read; a Trash that
// is a link is not a matter of rights, and its own row says why.
bool CleanPage::trashIssue() const {
  return m_state && m_state->trashIssue().has_value() &&
         *m_state->trashIssue() != QString::fromUtf8(TrashScan::kLinkedTrash);
}

QVariant CleanPage::systemScanError() const {
  return m_state && m_state->systemScanError() ? QVariant(*m_state->systemScanError()) : QVariant();
}

bool CleanPage::fullDiskAccess() const { return FullDiskAccess::granted(); }

bool CleanPage::hasHolders() const { return m_state && !m_state->cacheHolders().isEmpty(); }

int CleanPage::selectedSystemCount() const { return m_state ? m_state->selection()->selectedSystemCount() : 0; }
int CleanPage::reportTrashed() const { return m_state ? m_state->run()->reportTrashed() : 0; }
int CleanPage::reportFailed() const { return m_state ? m_state->run()->reportFailed() : 0; }
QString CleanPage::reportFreedText() const { return size(m_state ? m_state->run()->reportFreedBytes() : 0); }
QString CleanPage::reportMovedText() const { return size(m_state ? m_state->run()->reportMovedBytes() : 0); }
QString CleanPage::reportDeletedText() const { return size(m_state ? m_state->run()->reportDeletedBytes() : 0); }
bool CleanPage::reportMovedAny() const { return m_state && m_state->run()->reportMovedBytes() > 0; }
bool CleanPage::reportDeletedAny() const { return m_state && m_state->run()->reportDeletedBytes() > 0; }

// Names what the button will do. With 10 GB selected, 4 GB of it permanent, the title splits into
// 6 GB for the Trash and 4 GB deleted for good; if nothing or everything is permanent, one figure
// is enough.
QString CleanPage::cleanButtonTitle() const {
  quint64 all = 0;
  quint64 permanent = 0;
  if (m_state) {
    all = m_state->selection()->selectedBytes();
    const QList<Category>& list = m_state->categories();
    for (qsizetype i = 0; i < list.size(); ++i) {
      // Trash entries and the system rules' files cannot be put back.
      if (list[i].id == u"trash" || list[i].id == u"system") permanent += m_state->selection()->figures(i).selectedBytes;
    }
  }
  // Both sums are unsigned, so the subtraction in the split title would wrap to a huge size if the
  // permanent part were ever the larger.
  permanent = std::min(permanent, all);
  // The wording follows the number of items, not their bytes, so a permanent deletion of empty
  // files is still announced.
  const bool anyPermanent = permanentCount() > 0;
  const qint64 count = m_state ? m_state->selection()->selectedCount() : 0;
  if (!anyPermanent) return fill(L10n::t(QStringLiteral("移入废纸篓 · %@")), {size(all)});
  if (count <= permanentCount()) return fill(L10n::t(QStringLiteral("永久删除 · %@")), {size(all)});
  return fill(L10n::t(QStringLiteral("废纸篓 %@ · 永久删除 %@")), {size(all - permanent), size(permanent)});
}

bool CleanPage::authorizationCancelled() const {
  return m_state && m_state->run()->privilegedSummary() && m_state->run()->privilegedSummary()->cancelled;
}

void CleanPage::clearNotice() {
  if (m_state) m_state->run()->setNotice(std::nullopt);
}

// Locked means that a system category is listed but its results did not come from the
// administrator scan. Without such a category there is nothing to unlock, hence false.
bool CleanPage::systemLocked() const {
  if (!m_state) return false;
  for (const Category& c : m_state->categories()) {
    if (c.id == u"system") return !m_state->systemScanElevated();
  }
  return false;
}

QString CleanPage::summaryLine() const {
  if (!m_state) return {};
  return fill(L10n::t(QStringLiteral("%@ · %d 项 · %d 类")),
              {size(m_state->selection()->selectedBytes()), n(m_state->selection()->selectedCount()), n(m_state->selection()->selectedCategoryCount())});
}

// At most three names are written out. From four holders on, the total is added, not the
// remainder: five holders read as three names followed by 5.
QString CleanPage::holderLine() const {
  if (!m_state) return {};
  const QList<CleanState::CacheHolder>& holders = m_state->cacheHolders();
  QStringList names;
  for (qsizetype i = 0; i < holders.size() && i < 3; ++i) names << holders[i].name;
  const QString joined = names.join(L10n::t(QStringLiteral("、")));
  if (holders.size() < 4) return fill(L10n::t(QStringLiteral("%@ 占用缓存")), {joined});
  return fill(L10n::t(QStringLiteral("%@ 等 %d 个 App 占用缓存")), {joined, n(holders.size())});
}

namespace {

// The top consumers as people name them: applications by their own names,
// the Trash in the interface language.
QStringList placeNames(const CleanState* state) {
  QStringList names = state ? state->selection()->topAppNames() : QStringList();
  for (QString& name : names) {
    if (name == QString::fromUtf8(CleanSelectionState::kTrashPlace)) name = L10n::t(name);
  }
  return names;
}

}  // namespace

QString CleanPage::topAppValue() const {
  const QStringList names = placeNames(m_state);
  return names.isEmpty() ? QStringLiteral("—") : names.first();
}

// The leader is shown by topAppValue(), so this line starts at the second name and takes up to
// three; with fewer than two names it is empty.
QString CleanPage::topAppSub() const {
  const QStringList names = placeNames(m_state);
  if (names.size() < 2) return {};
  return fill(L10n::t(QStringLiteral("其次 %@")), {names.mid(1, 3).join(L10n::t(QStringLiteral("、")))});
}

QString CleanPage::selectionTitle() const {
  return fill(L10n::t(QStringLiteral("已选 %d 项")), {n(m_state ? m_state->selection()->selectedCount() : 0)});
}

int CleanPage::permanentTrashCount() const {
  if (!m_state) return 0;
  int count = 0;
  for (const Category& c : m_state->categories())
    if (c.id == u"trash") count += static_cast<int>(c.selectedPaths.size());
  return count;
}

// Counts the selected paths that a system rule found, in whichever category they lie. The Trash is
// left out because permanentTrashCount() already counts each of its selected paths, and
// permanentCount() adds the two together.
int CleanPage::permanentSystemCount() const {
  if (!m_state) return 0;
  int count = 0;
  const QList<Category>& list = m_state->categories();
  for (qsizetype i = 0; i < list.size(); ++i)
    if (list[i].id != u"trash") count += m_state->selection()->figures(i).selectedSystem;
  return count;
}

int CleanPage::permanentCount() const { return permanentTrashCount() + permanentSystemCount(); }

// Paths needing authorisation and Trash entries are counted apart because the two are worded
// differently; with neither selected the text is empty, so there is no warning to show.
QString CleanPage::permanentWarning() const {
  const int admin = permanentSystemCount();
  const int trash = permanentTrashCount();
  if (admin >= 1 && trash >= 1)
    return fill(L10n::t(QStringLiteral("%d 项需授权 · %d 项永久删除 · 不可恢复")), {n(admin), n(trash)});
  if (admin >= 1) return fill(L10n::t(QStringLiteral("%d 项需授权 · 不可恢复")), {n(admin)});
  if (trash >= 1) return fill(L10n::t(QStringLiteral("%d 项永久删除 · 不可恢复")), {n(trash)});
  return {};
}

// Chooses by counts, as the button does. Of 5 selected items, 0 permanent ones mention the Trash
// alone, 5 mention deletion alone, and 2 give the mixed title with the number 2.
QString CleanPage::cleaningTitle() const {
  const int permanent = permanentCount();
  if (permanent < 1) return L10n::t(QStringLiteral("正在移入废纸篓"));
  const qint64 all = m_state ? m_state->selection()->selectedCount() : 0;
  if (all <= permanent) return L10n::t(QStringLiteral("正在永久删除"));
  return fill(L10n::t(QStringLiteral("正在移入废纸篓 · %d 项永久删除")), {n(permanent)});
}

QString CleanPage::trashPromise() const {
  const int count = permanentCount();
  if (count < 1) return L10n::t(QStringLiteral("清理后可在 Finder 的废纸篓「放回原处」，全程可撤销"));
  // The Trash entries and the system paths are deleted for good: say so
  // rather than promise that everything can be put back.
  return fill(L10n::t(QStringLiteral("其余条目可在废纸篓「放回原处」；已选的 %d 项将永久删除，无法恢复")), {n(count)});
}

QString CleanPage::doneTitle() const {
  if (m_state && m_state->selection()->selectedSystemCount() >= 1) return L10n::t(QStringLiteral("已执行"));
  return L10n::t(QStringLiteral("已移入废纸篓"));
}

// The titles stay untranslated here because expandFocus() compares them with the categories' own
// titles; focusDetail() translates them for display. Each call gathers the groups anew, so a
// caller needing several figures should take one result and reuse it.
CleanPage::FocusGroups CleanPage::focusGroups() const {
  FocusGroups g;
  if (!m_state || !m_state->cleanFocusPath()) return g;
  for (const CleanableGroup& group : cleanableItems(m_state->categories(), *m_state->cleanFocusPath())) {
    for (const ScanItem& item : group.items) g.bytes += item.bytes;
    g.titles << group.category;
    g.count += static_cast<int>(group.items.size());
  }
  return g;
}

bool CleanPage::focusShown() const { return m_state && m_state->cleanFocusPath().has_value(); }

QString CleanPage::focusTitle() const {
  if (!focusShown()) return {};
  return fill(L10n::t(QStringLiteral("已从分析页定位：%@")), {lastComponent(*m_state->cleanFocusPath())});
}

QString CleanPage::focusDetail() const {
  if (!focusShown()) return {};
  const FocusGroups g = focusGroups();
  if (g.count < 1) return L10n::t(QStringLiteral("这个目录下没有登记在清理计划里的内容"));
  QStringList names;
  for (const QString& t : g.titles) names << L10n::t(t);
  return fill(L10n::t(QStringLiteral("%d 项在清理计划里 · %@ · 涉及 %@")),
              {n(g.count), size(g.bytes), names.join(L10n::t(QStringLiteral("、")))});
}

int CleanPage::focusItemCount() const { return focusShown() ? focusGroups().count : 0; }

// The rows must keep the order of the rules, since undoExclusion() takes a position in that same
// list. A path rule shows its last component with the full path below it, whereas a name rule has
// no path to show.
QList<ExclusionRow> CleanPage::exclusionRules() const {
  QList<ExclusionRow> out;
  if (!m_state) return out;
  for (const CleanExclusions::Rule& r : m_state->exclusions()->rules().rules) {
    const bool isName = r.kind == CleanExclusions::Rule::Kind::name;
    out.push_back({r.id(), r.value, isName ? QStringLiteral("folder.badge.minus") : QStringLiteral("doc"),
                   isName ? fill(L10n::t(QStringLiteral("所有「%@」目录")), {r.value}) : lastComponent(r.value),
                   isName ? QString() : r.value});
  }
  return out;
}

namespace {

QString groupTitle(CleanOutcomeReason reason) {
  switch (reason) {
    case CleanOutcomeReason::trashed: return L10n::t(QStringLiteral("已移到废纸篓"));
    case CleanOutcomeReason::deletedPermanently: return L10n::t(QStringLiteral("已永久删除"));
    case CleanOutcomeReason::missing: return L10n::t(QStringLiteral("跳过：不存在"));
    case CleanOutcomeReason::permission: return L10n::t(QStringLiteral("跳过：权限不足"));
    case CleanOutcomeReason::m_protected: return L10n::t(QStringLiteral("跳过：保护路径"));
    case CleanOutcomeReason::running: return L10n::t(QStringLiteral("跳过：运行中"));
    case CleanOutcomeReason::failed: return L10n::t(QStringLiteral("失败"));
    case CleanOutcomeReason::unknown: break;
  }
  return L10n::t(QStringLiteral("跳过：未知原因"));
}

}  // namespace

// Flattens the grouped report into one list, in group order. Every row repeats the reason, title
// and detail line of its group, so the page can draw headings without a second structure.
ReportSummary CleanPage::report() const {
  const std::optional<CleanOutcomes> trash = m_state ? m_state->run()->trashSummary() : std::nullopt;
  const std::optional<CleanOutcomes> privileged = m_state ? m_state->run()->privilegedSummary() : std::nullopt;
  const QString trashFolder =
      m_state ? QString::fromStdString(m_state->services().places->trashFiles()) + QLatin1Char('/') : QString();
  const CleanReport report(trash, privileged, trashFolder);
  const int handled = report.trashedCount();
  // Whatever the report does not count as handled falls here, whether skipped or failed: 12 rows
  // with 9 handled leave 3. The summary omits this part when it is zero.
  const int unhandled = static_cast<int>(report.rows().size()) - handled;
  QStringList parts{fill(L10n::t(QStringLiteral("已处理 %d 项")), {n(handled)}),
                    fill(L10n::t(QStringLiteral("释放 %@")), {size(report.freedBytes())})};
  if (privileged && privileged->succeeded() > 0) {
    parts << fill(L10n::t(QStringLiteral("其中 %d 项为系统级永久删除")), {n(privileged->succeeded())});
  }
  if (privileged && privileged->cancelled) parts << L10n::t(QStringLiteral("系统级授权已取消"));
  if (unhandled > 0) parts << fill(L10n::t(QStringLiteral("%d 项未处理")), {n(unhandled)});

  QList<ReportRow> rows;
  for (const CleanReport::Group& g : report.groups()) {
    quint64 bytes = 0;
    for (const CleanReport::Row& r : g.rows) bytes += r.outcome.bytes;
    const QString detail = fill(L10n::t(QStringLiteral("%d 项 · %@")), {n(g.rows.size()), size(bytes)});
    for (const CleanReport::Row& r : g.rows) {
      // The message is translated on a copy, which leaves the outcome held by the report with its
      // original text.
      Outcome shown = r.outcome;
      shown.message = L10n::tMessage(r.outcome.message);
      rows.push_back({CleanOutcome::rawValue(g.reason), groupTitle(g.reason), detail, CleanOutcome::isSuccess(g.reason),
                      std::move(shown), lastComponent(r.outcome.path), r.permanent, size(r.outcome.bytes)});
    }
  }
  return {handled,     unhandled, size(report.freedBytes()), parts.join(QStringLiteral(" · ")),
          L10n::t(CleanReport::permanentBadge()), rows};
}

void CleanPage::resetView() {
  if (m_state) m_state->setExpandedCategory(std::nullopt);
}

// The state holds a single expanded category, so opening one closes the other, and a second call
// with the same id closes it again.
void CleanPage::toggleExpand(const QString& id) {
  if (!m_state) return;
  if (m_state->expandedCategory() == id) {
    m_state->setExpandedCategory(std::nullopt);
  } else {
    m_state->setExpandedCategory(id);
  }
}

// Finds the position first because the change is described to the selection by index; an id that
// names no category changes nothing.
void CleanPage::selectCategory(const QString& id, bool on) {
  if (!m_state) return;
  const QList<Category>& list = m_state->categories();
  qsizetype at = -1;
  for (qsizetype i = 0; i < list.size(); ++i) {
    if (list[i].id == id) {
      at = i;
      break;
    }
  }
  if (at < 0) return;
  m_state->selection()->modifySelections([&](QList<Category>& cs) {
    cs[at].selectAll(on);
    // This has to follow selectAll(), so that items it ticked are also checked against the running
    // applications. As the release is given the whole list, it may untick items elsewhere too.
    // While there are holders, the change is therefore declared for every selection; declaring
    // just `at` could leave the figures of other categories outdated.
    m_state->selection()->releaseInUse(cs);
  }, m_state->cacheHolders().isEmpty() ? at : CleanSelectionState::kEverySelection);
}

void CleanPage::pickRecommended() {
  if (!m_state) return;
  m_state->selection()->modifySelections([&](QList<Category>& cs) {
    // A recommendation never ticks what goes for good (the system rules'
    // deletions, Trash entries): those stay as the person left them.
    for (Category& c : cs) {
      if (c.id != u"system" && c.id != u"trash") c.selectSafe();
    }
    // Comes after the loop for the same reason as in selectCategory(): the fresh ticks must pass
    // the check for items in use.
    m_state->selection()->releaseInUse(cs);
  });
}

void CleanPage::pickAll(bool on) {
  if (m_state) m_state->selection()->setAllSelected(on);
}

void CleanPage::neverClean(const QString& kind, const QString& value) {
  if (!m_state) return;
  if (kind == u"name") {
    m_state->exclusions()->neverCleanNamed(value);
  } else {
    m_state->exclusions()->neverClean(value);
  }
}

void CleanPage::undoExclusion(int index) {
  if (!m_state) return;
  const QList<CleanExclusions::Rule>& rules = m_state->exclusions()->rules().rules;
  if (index < 0 || index >= rules.size()) return;
  // Copied because undo() removes the rule from the very list `rules` refers to; a reference to
  // the element would not outlive that.
  const CleanExclusions::Rule rule = rules[index];
  m_state->exclusions()->undo(rule);
}

// Opens the first category that holds something under the focused path, matched by its title. If
// the path has no items or the title is not found, the expanded category stays as it was.
void CleanPage::expandFocus() {
  if (!m_state) return;
  const FocusGroups g = focusGroups();
  if (g.titles.isEmpty()) return;
  for (const Category& c : m_state->categories()) {
    if (c.title == g.titles.first()) {
      m_state->setExpandedCategory(c.id);
      return;
    }
  }
}

void CleanPage::clearFocus() {
  if (m_state) m_state->setCleanFocusPath(std::nullopt);
}

void CleanPage::copyPath(const QString& path) {
  if (QClipboard* clip = QGuiApplication::clipboard()) {
    clip->clear();
    clip->setText(path);
  }
}

void CleanPage::reveal(const QString& path) const {
  // The path is handed over in the encoding used for file names, not simply as the QString's text.
  if (m_state) m_state->services().workspace->reveal(QFile::encodeName(path).toStdString());
}
