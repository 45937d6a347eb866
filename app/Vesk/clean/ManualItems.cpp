/*
 * Builds the list of places to show from a home folder and measures those that are present. Each
 * entry passes through a chain of early exits (sensitive, missing, unlistable) before the size
 * walk, and the survivors are sorted once at the end. Nothing here changes the disk.
 */
#include "clean/ManualItems.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "L10n.h"
#include "TextFormat.h"
#include "services/DiskAnalyzer.h"

namespace ManualItems {

QList<Entry> entries(const QString& home) {
  // Without a home folder these places have no meaning; "/" is one.
  if (home.isEmpty()) return {};
  // Exactly one slash joins home and place: "/home/u" and "/home/u/" both give
  // "/home/u/.thunderbird", and "/" gives "/.thunderbird".
  const QString h = home.endsWith(QLatin1Char('/')) ? home : home + QLatin1Char('/');
  const QString mail = L10n::t(QStringLiteral("邮件数据"));
  const QString machines = L10n::t(QStringLiteral("虚拟机与容器"));
  const QString machinesHint = L10n::t(QStringLiteral("在各虚拟化 App 里删除不用的实例"));
  // Where this system's applications keep such data; the design's macOS
  // places (the Photos library, Mail, Messages, device backups, Docker's
  // container) have no Linux form and are not listed.
  return {
      {mail, h + QStringLiteral(".thunderbird"), L10n::t(QStringLiteral("在 Thunderbird 里压缩文件夹或删除旧邮件")), false},
      {mail, h + QStringLiteral(".local/share/evolution/mail"), L10n::t(QStringLiteral("在 Evolution 里删除旧邮件")), false},
      {L10n::t(QStringLiteral("Docker 磁盘映像")), h + QStringLiteral(".docker/desktop/vms"),
       L10n::t(QStringLiteral("在 Docker 里执行清理或调小磁盘上限")), false},
      {machines, h + QStringLiteral("VirtualBox VMs"), machinesHint, false},
      {machines, h + QStringLiteral(".local/share/gnome-boxes/images"), machinesHint, false},
      {machines, h + QStringLiteral(".local/share/libvirt/images"), machinesHint, false},
      {machines, h + QStringLiteral(".local/share/containers/storage"), machinesHint, false},
  };
}

std::vector<ScanItem> scan(const std::optional<QList<Entry>>& list, double budgetPerEntry, const QString& home) {
  std::vector<ScanItem> items;
  // A given but empty list is used as it is and yields no items; only an absent one falls back to
  // entries(home).
  for (const Entry& e : list ? *list : entries(home)) {
    ScanItem item;
    item.path = e.path.toStdString();
    item.kind = "manual";
    item.root = TargetRoot::user;
    item.risk = RiskLevel::caution;
    // This branch must stay ahead of lstat and opendir, because a sensitive place may not be
    // touched at all.
    if (e.sensitive) {
      item.note = kit::fillFormat(L10n::t(QStringLiteral("%@ · 不在清理页读取，避免弹照片权限；%@")), {e.label, e.hint}).toStdString();
      items.push_back(std::move(item));
      continue;
    }
    struct stat st;
    if (::lstat(item.path.c_str(), &st) != 0) continue;
    // Opened only to learn whether the folder can be listed; without this test an unreadable place
    // would go to the walk and lose its own note.
    DIR* dir = ::opendir(item.path.c_str());
    if (dir == nullptr) {
      item.note = kit::fillFormat(L10n::t(QStringLiteral("%@ · 读不到（需完全磁盘访问权限才能测量）")), {e.label}).toStdString();
      items.push_back(std::move(item));
      continue;
    }
    ::closedir(dir);
    // The budget applies to each place separately, so the seven built-in places at 2 seconds each
    // can take about 14 seconds.
    item.bytes = DiskAnalyzer::walkTree(item.path, budgetPerEntry).bytes;
    item.note = (e.label + QStringLiteral(" · ") + e.hint).toStdString();
    items.push_back(std::move(item));
  }
  std::stable_sort(items.begin(), items.end(), [](const ScanItem& a, const ScanItem& b) { return a.bytes > b.bytes; });
  return items;
}

}  // namespace ManualItems
