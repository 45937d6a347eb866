/*
 * Feeds three list models that turn analyzed folder contents, largest files and cleanable items
 * into values a view can show. Each setter replaces the stored rows and then calls the inherited
 * refresh(), so the new rows must be in place before that call. currentKeys() gives the base class
 * one string per row, in row order, and data() works out names, kinds and sizes on request from
 * the stored nodes.
 */
#include "analyze/AnalyzeModels.h"

#include <algorithm>

#include "analyze/AnalyzeLists.h"
#include "analyze/FileKind.h"
#include "L10n.h"
#include "services/Risk.h"

namespace {

// Drops one trailing slash first, because the section after it would be empty: "/a/b/" becomes
// "/a/b" and gives "b". The root "/" is returned whole for the same reason.
QString lastComponent(const QString& path) {
  const QString p = path.size() > 1 && path.endsWith(u'/') ? path.chopped(1) : path;
  return p == u"/" ? p : p.section(u'/', -1);
}

// Uses key() rather than the path's plain text, since callers turn a key back into the exact path
// with DiskNode::pathOfKey().
QStringList pathKeys(const std::vector<DiskNode>& rows) {
  QStringList keys;
  keys.reserve(static_cast<qsizetype>(rows.size()));
  for (const DiskNode& n : rows) keys.push_back(n.key());
  return keys;
}

// Cuts at the last slash: "/a/b.txt" gives "/a". A file directly under the root has its slash at
// 0, where the cut would leave nothing, so it gives "/", as does a path with no slash.
QString folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? QStringLiteral("/") : QString::fromStdString(path.substr(0, slash));
}

}  // namespace

void DirectoryRowsModel::setRows(std::vector<DiskNode> rows, const std::optional<DiskNode>& current) {
  m_rows = std::move(rows);
  m_current.reset();
  // Only the path and size are copied, which spares a copy of the folder's whole subtree. Without
  // a folder, the reset above leaves no earlier head for data() to measure against.
  if (current) {
    DiskNode head;
    head.path = current->path;
    head.size = current->size;
    m_current = std::move(head);
  }
  refresh();
}

QStringList DirectoryRowsModel::currentKeys() const { return pathKeys(m_rows); }

QVariant DirectoryRowsModel::data(const QModelIndex& index, int role) const {
  // The row is also checked against m_rows, as the lines below index the vector directly; anything
  // outside it gets an invalid QVariant.
  if (!isRow(index) || static_cast<size_t>(index.row()) >= m_rows.size()) return {};
  const DiskNode& n = m_rows[static_cast<size_t>(index.row())];
  switch (role) {
    case PathRole: return n.key();
    case Qt::DisplayRole:
    // A row with `other` set carries a text to be translated; the rest show their file name
    // unchanged.
    case NameRole: return n.other ? L10n::t(n.name) : n.name;
    case IsDirRole: return n.isDir;
    case KindSymbolRole: return FileKind::classify(n.name, n.isDir).symbol();
    case KindBadgeRole: {
      const FileKind kind = FileKind::classify(n.name, n.isDir);
      return kind == FileKind::folder || n.other ? QString() : kind.rawValue();
    }
    case SizeTextRole: return AnalyzeLists::rowSize(n, m_current).text;
    case SizeStyleRole:
      // Mapped case by case instead of cast, so a reordered enum cannot silently change what the
      // views compare.
      switch (AnalyzeLists::rowSize(n, m_current).style) {
        case AnalyzeLists::SizeText::strong: return int(SizeStyle::Strong);
        case AnalyzeLists::SizeText::computing: return int(SizeStyle::Computing);
        case AnalyzeLists::SizeText::dim: return int(SizeStyle::Dim);
      }
      return {};
    // A child can be larger than the total recorded for its folder, for example 150 bytes against
    // 100; the bar then stops at 1.0.
    case BarRole: return std::min(1.0, AnalyzeLists::share(n.size, m_current));
    case IsCurrentRole: return m_current && m_current->path == n.path;
    default: return {};
  }
}

QHash<int, QByteArray> DirectoryRowsModel::roleNames() const {
  // These names replace the default ones, so Qt::DisplayRole has no name here though data()
  // answers it.
  return {{PathRole, "path"},           {NameRole, "name"},           {IsDirRole, "isDir"},
          {KindSymbolRole, "kindSymbol"}, {KindBadgeRole, "kindBadge"}, {SizeTextRole, "sizeText"},
          {SizeStyleRole, "sizeStyle"},   {BarRole, "bar"},             {IsCurrentRole, "isCurrent"}};
}

void LargestFilesModel::setRows(std::vector<DiskNode> rows) {
  m_rows = std::move(rows);
  refresh();
}

QStringList LargestFilesModel::currentKeys() const { return pathKeys(m_rows); }

QVariant LargestFilesModel::data(const QModelIndex& index, int role) const {
  if (!isRow(index) || static_cast<size_t>(index.row()) >= m_rows.size()) return {};
  const DiskNode& n = m_rows[static_cast<size_t>(index.row())];
  switch (role) {
    case PathRole: return n.key();
    case Qt::DisplayRole:
    case NameRole: return n.name;
    // The list holds no folders, hence the fixed false for isDir.
    case KindSymbolRole: return FileKind::classify(n.name, false).symbol();
    case KindBadgeRole: return FileKind::classify(n.name, false).rawValue();
    case FolderRole: return folderOf(n.path);
    case SizeTextRole: return AnalyzeLists::sizeText(n.size);
    default: return {};
  }
}

QHash<int, QByteArray> LargestFilesModel::roleNames() const {
  return {{PathRole, "path"},           {NameRole, "name"},     {KindSymbolRole, "kindSymbol"},
          {KindBadgeRole, "kindBadge"}, {FolderRole, "folder"}, {SizeTextRole, "sizeText"}};
}

void CleanableItemsModel::setGroups(const QList<CleanableGroup>& groups) {
  m_rows.clear();
  for (const CleanableGroup& g : groups) {
    // The cap applies to each group by itself: groups of 55 and 3 items give 40 and 3 rows, in the
    // order they came.
    const qsizetype shown = std::min<qsizetype>(g.items.size(), kShownPerCategory);
    for (qsizetype i = 0; i < shown; ++i) m_rows.push_back({g.category, g.items[i]});
  }
  refresh();
}

QStringList CleanableItemsModel::currentKeys() const {
  QStringList keys;
  // The category is part of the key, so one path listed under two categories still gives two
  // distinct keys.
  for (const Row& r : m_rows) keys.push_back(r.category + u'\n' + QString::fromStdString(r.item.path));
  return keys;
}

QVariant CleanableItemsModel::data(const QModelIndex& index, int role) const {
  if (!isRow(index) || static_cast<size_t>(index.row()) >= m_rows.size()) return {};
  const Row& r = m_rows[static_cast<size_t>(index.row())];
  switch (role) {
    case CategoryRole: return r.category;
    case Qt::DisplayRole:
    case NameRole: return lastComponent(QString::fromStdString(r.item.path));
    case PathRole: return QString::fromStdString(r.item.path);
    case SizeTextRole: return AnalyzeLists::sizeText(r.item.bytes);
    case RiskRole: return int(Risk::of(r.item.risk));
    default: return {};
  }
}

QHash<int, QByteArray> CleanableItemsModel::roleNames() const {
  return {{CategoryRole, "category"}, {NameRole, "name"}, {PathRole, "path"}, {SizeTextRole, "sizeText"},
          {RiskRole, "risk"}};
}
