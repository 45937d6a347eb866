// cleanableItems(under:): the clean results that lie under a folder, by
// category. Written once; the analyze page's count, the cleanable sheet and
// the clean page's focus banner all ask it.
//
// The whole-disk root ("/" or "/System/Volumes/Data") takes every item; a
// folder under "/System/Volumes/Data/" is read without that prefix; an item
// matches when its path is the folder or lies below it ("/Users/me" does
// not take "/Users/meadow/a"). Item paths are compared as raw bytes.
// Pure; any thread.
#ifndef VESK_APP_ANALYZE_CLEANABLEITEMS_H_
#define VESK_APP_ANALYZE_CLEANABLEITEMS_H_

#include <QList>
#include <QString>
#include <string>
#include <string_view>

#include "services/EngineRecords.h"

struct CleanableGroup {
  QString category;  // the category's title, as the clean results hold it
  QList<ScanItem> items;
};

namespace Cleanable {

// The folder the test compares with, as UTF-8 bytes: "/" for the whole disk.
inline std::string normalisedFolder(const QString& folder) {
  static const QString data = QStringLiteral("/System/Volumes/Data");
  if (folder == data) return "/";
  if (folder.startsWith(data + u'/')) return folder.mid(data.size()).toStdString();
  return folder.toStdString();
}

inline bool isUnder(std::string_view item, const std::string& folder) {
  if (folder == "/") return true;
  if (item == folder) return true;
  if (!folder.empty() && folder.back() == '/') return item.starts_with(folder);
  return item.size() > folder.size() && item.starts_with(folder) && item[folder.size()] == '/';
}

}  // namespace Cleanable

// `categories`: anything whose elements have `title` and `items` (the clean
// results). Categories without a match are left out; order is kept.
template <class Categories>
QList<CleanableGroup> cleanableItems(const Categories& categories, const QString& folder) {
  const std::string base = Cleanable::normalisedFolder(folder);
  QList<CleanableGroup> out;
  for (const auto& category : categories) {
    CleanableGroup group{category.title, {}};
    for (const ScanItem& item : category.items) {
      if (Cleanable::isUnder(item.path, base)) group.items.push_back(item);
    }
    if (!group.items.isEmpty()) out.push_back(std::move(group));
  }
  return out;
}

#endif  // VESK_APP_ANALYZE_CLEANABLEITEMS_H_
