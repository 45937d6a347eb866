#include "clean/ManualItems.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "L10n.h"
#include "TextFormat.h"
#include "services/DiskAnalyzer.h"

namespace ManualItems {

QList<Entry> entries(const QString& home) {
  const QString h = home.endsWith(QLatin1Char('/')) ? home : home + QLatin1Char('/');
  return {
      {L10n::t(QStringLiteral("照片图库")), h + QStringLiteral("Pictures/Photos Library.photoslibrary"),
       L10n::t(QStringLiteral("在「照片」里删除或优化图库")), true},
      {L10n::t(QStringLiteral("邮件数据")), h + QStringLiteral("Library/Mail"), L10n::t(QStringLiteral("在「邮件」里清理邮箱或重建索引")), false},
      {L10n::t(QStringLiteral("信息附件")), h + QStringLiteral("Library/Messages"), L10n::t(QStringLiteral("在「信息」里删除对话")), false},
      {L10n::t(QStringLiteral("iOS 设备备份")), h + QStringLiteral("Library/Application Support/MobileSync/Backup"),
       L10n::t(QStringLiteral("在访达 → 设备里删除旧备份")), false},
      {L10n::t(QStringLiteral("Docker 磁盘映像")), h + QStringLiteral("Library/Containers/com.docker.docker"),
       L10n::t(QStringLiteral("在 Docker 里执行清理或调小磁盘上限")), false},
      {L10n::t(QStringLiteral("虚拟机与容器")), h + QStringLiteral("Library/Group Containers/group.com.docker"),
       L10n::t(QStringLiteral("在各虚拟化 App 里删除不用的实例")), false},
  };
}

std::vector<ScanItem> scan(const std::optional<QList<Entry>>& list, double budgetPerEntry, const QString& home) {
  std::vector<ScanItem> items;
  for (const Entry& e : list ? *list : entries(home)) {
    ScanItem item;
    item.path = e.path.toStdString();
    item.kind = "manual";
    item.root = TargetRoot::user;
    item.risk = RiskLevel::caution;
    if (e.sensitive) {
      item.note = kit::fillFormat(L10n::t(QStringLiteral("%@ · 不在清理页读取，避免弹照片权限；%@")), {e.label, e.hint}).toStdString();
      items.push_back(std::move(item));
      continue;
    }
    struct stat st;
    if (::lstat(item.path.c_str(), &st) != 0) continue;
    DIR* dir = ::opendir(item.path.c_str());
    if (dir == nullptr) {
      item.note = kit::fillFormat(L10n::t(QStringLiteral("%@ · 读不到（需完全磁盘访问权限才能测量）")), {e.label}).toStdString();
      items.push_back(std::move(item));
      continue;
    }
    ::closedir(dir);
    item.bytes = DiskAnalyzer::walkTree(item.path, budgetPerEntry).bytes;
    item.note = (e.label + QStringLiteral(" · ") + e.hint).toStdString();
    items.push_back(std::move(item));
  }
  std::stable_sort(items.begin(), items.end(), [](const ScanItem& a, const ScanItem& b) { return a.bytes > b.bytes; });
  return items;
}

}  // namespace ManualItems
