/*
 * Turns the tool reports held by an AIToolsState into rows and texts for a sheet, and passes the
 * sheet's presses back to that state. Rows are rebuilt from the state's reports at each read,
 * while the chosen ages, result messages and list under review are kept here. Results of listing,
 * moving and compacting come back through callbacks, which store what they brought and emit
 * changed. Cleaning sessions needs an age of at least one day, then a press that lists and a press
 * that moves. Without a state, reads give empty or zero results and actions do nothing.
 */
#include "aitools/AIToolsSheet.h"

#include "L10n.h"
#include "TextFormat.h"
#include "aitools/AIToolsState.h"
#include "platform/places.h"

namespace {

QString fill(const QString& format, const QVariantList& values) { return kit::fillFormat(format, values); }

// A path as the user knows it: the home folder written "~".
QString tildePath(const QString& path) {
  const QString home = QString::fromStdString(vesk::platform::Places::system().home());
  // The slash in the test keeps a sibling folder from matching: with home "/home/ann",
  // "/home/ann/x" becomes "~/x" but "/home/anna/x" stays as it is.
  if (!home.isEmpty() && (path == home || path.startsWith(home + u'/'))) return u'~' + path.mid(home.size());
  return path;
}

}  // namespace

AIToolsSheet::AIToolsSheet(QObject* parent) : QObject(parent) {}

void AIToolsSheet::setState(AIToolsState* state) {
  if (m_state == state) return;
  // The old state must be cut off first, or its text changes would go on refreshing a sheet that
  // shows another state.
  if (m_state) disconnect(m_state, nullptr, this, nullptr);
  m_state = state;
  if (m_state) connect(m_state, &AIToolsState::textsChanged, this, &AIToolsSheet::changed);
  emit stateChanged();
  emit changed();
}

// Null when there is no state or no report carries this id, so the result needs a check before
// use.
const AITools::Report* AIToolsSheet::report(const QString& toolId) const {
  if (!m_state) return nullptr;
  for (const AITools::Report& r : m_state->aiReports()) {
    if (r.tool.id == toolId) return &r;
  }
  return nullptr;
}

// Falls back to the id itself when the tool has no report, so a message still names something.
QString AIToolsSheet::toolName(const QString& toolId) const {
  const AITools::Report* r = report(toolId);
  return r != nullptr ? r->tool.name : toolId;
}

QString AIToolsSheet::subtitle() const {
  return fill(L10n::t(QStringLiteral("可清理 %@")), {AIToolsState::sizeText(m_state ? m_state->aiCleanableBytes() : 0)});
}

bool AIToolsSheet::empty() const { return !m_state || m_state->aiReports().isEmpty(); }

QList<AICacheRow> AIToolsSheet::cacheRows() const {
  QList<AICacheRow> out;
  if (!m_state) return out;
  for (const AITools::Report& r : m_state->aiReports()) {
    if (r.cacheBytes == 0) continue;
    out << AICacheRow{r.tool.id, r.tool.name, AIToolsState::sizeText(r.cacheBytes)};
  }
  return out;
}

bool AIToolsSheet::allCachesShown() const { return m_state && m_state->aiCleanableBytes() > 0; }

QList<AISessionRow> AIToolsSheet::sessionRows() const {
  QList<AISessionRow> out;
  if (!m_state) return out;
  for (const AITools::Report& r : m_state->aiReports()) {
    if (r.sessionCount < 1) continue;
    const int days = retention(r.tool.id);
    // The index follows the age: 90 gives 2, 30 gives 1, and other values, including the 0 of a
    // tool with no choice, give 0.
    out << AISessionRow{r.tool.id,
                        r.tool.name,
                        fill(L10n::t(QStringLiteral("%d 项 · %@")), {r.sessionCount, AIToolsState::sizeText(r.sessionBytes)}),
                        days,
                        days == 90 ? 2 : days == 30 ? 1 : 0,
                        days >= 1};
  }
  return out;
}

// Rows keep the order of m_review, because setTicked takes a row's position as its index into that
// list.
QList<AIReviewRow> AIToolsSheet::reviewRows() const {
  QList<AIReviewRow> out;
  for (const Pending& p : m_review) {
    out << AIReviewRow{tildePath(p.file.path), p.file.modified.toLocalTime().toString(QStringLiteral("yyyy-MM-dd")),
                       AIToolsState::sizeText(p.file.bytes), p.ticked};
  }
  return out;
}

QList<AIIdleRow> AIToolsSheet::idleRows() const {
  QList<AIIdleRow> out;
  if (!m_state) return out;
  for (const AITools::Report& r : m_state->aiReports()) {
    // The two tests are independent, so one tool can give two rows. An uninstalled tool with 2 GB
    // of models and 1 GB of caches shows 2 GB here and 3 GB as leftovers, counting the models in
    // both.
    if (r.modelBytes > 0) {
      // This platform has no string tables of the bundle: the text goes
      // through L10n like every other.
      out << AIIdleRow{AIToolsSheet::IdleKind::Model, r.tool.id, fill(L10n::t(QStringLiteral("%@ 本地模型")), {r.tool.name}),
                       AIToolsState::sizeText(r.modelBytes)};
    }
    if (!r.tool.installed) {
      out << AIIdleRow{AIToolsSheet::IdleKind::Leftover, r.tool.id,
                       fill(L10n::t(QStringLiteral("%@ 已卸载，仍有 %@ 残留")),
                            {r.tool.name, AIToolsState::sizeText(r.total())}),
                       QString()};
    }
  }
  return out;
}

QList<AICompactRow> AIToolsSheet::compactRows() const {
  QList<AICompactRow> out;
  if (!m_state) return out;
  for (const AITools::Report& r : m_state->aiReports()) {
    const AIToolsState::DatabaseSummary s = m_state->databaseSummary(r.tool.id);
    if (s.count == 0) continue;
    const QString detail = s.running ? fill(L10n::t(QStringLiteral("需先退出 %@")), {r.tool.name})
                                     : fill(L10n::t(QStringLiteral("%lld 个库 · %@ · 不删除任何会话")),
                                            {s.count, AIToolsState::sizeText(s.bytes)});
    out << AICompactRow{r.tool.id, fill(L10n::t(QStringLiteral("压缩 %@ 数据库")), {r.tool.name}), detail, s.running};
  }
  return out;
}

QString AIToolsSheet::footer() const {
  // The count is of a finished scan: "Scanning" would still read after it.
  return fill(L10n::t(QStringLiteral("已扫描 %d 个工具")), {m_state ? m_state->reportCount() : 0});
}

void AIToolsSheet::load() {
  if (m_state) m_state->loadAITools();
}

void AIToolsSheet::cleanCaches(const QString& toolId) {
  if (m_state) m_state->cleanAIToolCaches(toolId);
}

void AIToolsSheet::cleanAllCaches() {
  if (m_state) m_state->cleanAIToolCaches(std::nullopt);
}

void AIToolsSheet::setRetention(const QString& toolId, int days) {
  // The contains test lets a first explicit choice of 0 be stored and announced, although
  // retention already answers 0 for an absent tool.
  if (retention(toolId) == days && m_retention.contains(toolId)) return;
  m_retention.insert(toolId, days);
  if (m_reviewToolId == toolId) {
    m_reviewToolId.clear();
    m_review.clear();
    ++m_listGeneration;  // a listing still running is for the old age
  }
  emit changed();
}

void AIToolsSheet::cleanSessions(const QString& toolId) {
  const int days = retention(toolId);
  if (!m_state || days < 1) return;
  const QString name = toolName(toolId);
  QPointer<AIToolsSheet> self(this);
  // Both tool and age must match the list on show; otherwise the press counts as a first one and
  // starts a new listing.
  if (m_reviewToolId == toolId && m_reviewDays == days) {
    QList<AITools::SessionFile> chosen;
    for (const Pending& p : m_review) {
      if (p.ticked) chosen << p.file;
    }
    // The chosen files are copied by now, and emptying the list before the move starts means a
    // further press cannot submit the same list again.
    m_reviewToolId.clear();
    m_review.clear();
    emit changed();
    if (chosen.isEmpty()) return;  // everything unticked: nothing to confirm
    m_state->trashSessions(chosen, days, [self, toolId, name, days](int count, quint64 bytes) {
      if (self) self->finishSessions(toolId, name, days, count, bytes);
    });
    return;
  }
  // Each listing takes a new number, so just the latest may fill the review. If tool A starts as 1
  // and tool B as 2, A's late answer finds 2 and is dropped.
  const quint64 generation = ++m_listGeneration;
  m_state->listStaleSessions(toolId, days, [self, generation, toolId, name, days](const QList<AITools::SessionFile>& files) {
    if (!self || generation != self->m_listGeneration) return;
    if (files.isEmpty()) {
      // An empty listing ends the round at once with a count of 0, which selects the message that
      // nothing is older than the chosen days.
      self->finishSessions(toolId, name, days, 0, 0);
      return;
    }
    self->m_reviewToolId = toolId;
    self->m_reviewDays = days;
    self->m_review.clear();
    for (const AITools::SessionFile& f : files) self->m_review << Pending{f, true};
    emit self->changed();
  });
}

void AIToolsSheet::finishSessions(const QString& toolId, const QString& name, int days, int count, quint64 bytes) {
  m_sessionMessage = count >= 1 ? fill(L10n::t(QStringLiteral("%@ · 已清理 %d 项，释放 %@")),
                                     {name, count, AIToolsState::sizeText(bytes)})
                                : fill(L10n::t(QStringLiteral("%@ · 没有超过 %d 天的对话")), {name, days});
  // Back to 0 days, so the row cannot be cleaned again until an age is chosen anew.
  m_retention.insert(toolId, 0);
  emit changed();
}

void AIToolsSheet::setTicked(int index, bool ticked) {
  // A stale or negative index is ignored, and an unchanged tick emits nothing, which spares the
  // bound views a needless refresh.
  if (index < 0 || index >= m_review.size() || m_review[index].ticked == ticked) return;
  m_review[index].ticked = ticked;
  emit changed();
}

void AIToolsSheet::compact(const QString& toolId) {
  if (!m_state) return;
  const QString name = toolName(toolId);
  // The sheet may be destroyed before the compaction reports back; the guarded pointer then reads
  // null and the result is discarded.
  QPointer<AIToolsSheet> self(this);
  m_state->compactAIDatabases(toolId, [self, name](const AIToolsState::CompactResult& r) {
    if (!self) return;
    // The error text is used just when no database was compacted. With a count of 2 and a message,
    // the line reports the two and the space they freed.
    if (r.message && r.count == 0) {
      self->m_compactMessage = name + L10n::t(QStringLiteral("：")) + L10n::tMessage(*r.message);
    } else {
      self->m_compactMessage = fill(L10n::t(QStringLiteral("%@ · 压缩 %d 个库，释放 %@")),
                                    {name, r.count, AIToolsState::sizeText(r.freed)});
    }
    emit self->changed();
  });
}
