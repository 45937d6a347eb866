/*
 * Builds the list of maintenance tasks shown to the user and scans the disk for the paths that the
 * Trash tasks would move. Each scan opens a folder through FileWalk, filters its entries and keeps
 * a path together with the identity seen in the listing, which OptimizeRunner later passes on with
 * the move. build() runs four of these scans while it fills in the rows, so the lists are as old
 * as the task that holds them. allTasks() keeps the first result, while thumbnailFolders() and
 * listedNow() look at the disk on each call.
 */
#include "optimize/OptimizeCatalog.h"

#include <QDateTime>
#include <QFile>
#include <dirent.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "platform/places.h"
#include "services/FileWalk.h"

namespace OptimizeCatalog {
namespace {

#ifdef VESK_TEST_REROOT
// Returns a reference so that setTestRoot() can assign through it. An empty root means paths are
// left as they are.
QString& testRoot() {
  static QString root;
  return root;
}
#endif

std::string home() { return vesk::platform::Places::system().home(); }

// Keeps the path text only and drops the identity, so the result is for display or comparison.
// Anything that moves files needs the ListedPath itself.
QStringList texts(const std::vector<ListedPath>& list) {
  QStringList out;
  for (const ListedPath& p : list) out.push_back(QString::fromStdString(p.path));
  return out;
}

// Takes the identity from the status read during the listing, without a second look at the disk,
// so path and identity belong to the same moment.
ListedPath listedOf(const FileWalk::Entry& e) { return {e.path, e.status.identity}; }

QColor rgb(int r, int g, int b) { return QColor::fromRgb(r, g, b); }

}  // namespace

// Plain concatenation, so the path must begin with a slash: with the root "/tmp/r",
// "/etc/cron.daily" becomes "/tmp/r/etc/cron.daily".
QString systemPath(const QString& path) {
#ifdef VESK_TEST_REROOT
  if (!testRoot().isEmpty()) return testRoot() + path;
#endif
  return path;
}

#ifdef VESK_TEST_REROOT
void setTestRoot(const QString& root) { testRoot() = root; }
#endif

// Where installed programs leave their command links on this system; the
// design's /opt/homebrew/bin is a macOS folder.
QStringList commandLinkFolders() { return {systemPath(QStringLiteral("/usr/local/bin"))}; }

// Empty input counts as unparsable, so an empty .plist that reads without error is listed as
// broken. The size is narrowed to 32 bits; callers stay far below that by reading at most
// kPlistLimit bytes.
bool parsesAsPlist(const QByteArray& bytes) {
  if (bytes.isEmpty()) return false;
  plist_t root = nullptr;
  // The outcome is judged by root, which stays null unless a tree was built. That tree belongs to
  // the caller and has to be freed, even though only its existence matters here.
  plist_from_memory(bytes.constData(), static_cast<uint32_t>(bytes.size()), &root);
  if (root == nullptr) return false;
  plist_free(root);
  return true;
}

// The same folder that brokenPlists() scans, written out a second time as text for the task's
// sources. The two spellings have to change together, as do those of the next two folders.
QString preferencesFolder() { return QString::fromStdString(home()) + QStringLiteral("/Library/Preferences"); }
QString sharedFileListFolder() {
  return QString::fromStdString(home()) + QStringLiteral("/Library/Application Support/com.apple.sharedfilelist");
}
QString savedStateFolder() { return QString::fromStdString(home()) + QStringLiteral("/Library/Saved Application State"); }

std::vector<ListedPath> brokenPlists() {
  std::vector<ListedPath> out;
  std::string folder;
  FileWalk::Fd dir = FileWalk::openBelow(home(), "Library/Preferences", folder);
  if (!dir.ok()) return out;
  std::vector<FileWalk::Entry> entries;
  FileWalk::list(dir.get(), folder, entries);
  for (const FileWalk::Entry& e : entries) {
    // The length test must come before the subtraction: size() is unsigned, so a shorter name
    // would wrap round and make compare() throw. For "a.plist" the size is 7 and the comparison
    // starts at 1. The match is case-sensitive.
    if (!e.status.isRegular() || e.name.size() < 6 || e.name.compare(e.name.size() - 6, 6, ".plist") != 0) continue;
    // Reads by name below the open folder rather than by full path, so the file comes from the
    // folder that was listed even if the path to it changes meanwhile.
    const FileWalk::Read r = FileWalk::readSmall(dir.get(), e.name, kPlistLimit);
    if (r.error != 0) continue;  // unreadable (or not a plain file) is not broken
    if (!parsesAsPlist(QByteArray::fromStdString(r.bytes))) out.push_back(listedOf(e));
  }
  return out;
}

// Takes every entry of the listing without judging type or content, which is why its task is built
// with Recheck::none: there is no condition to test again later.
std::vector<ListedPath> sharedFileLists() {
  std::vector<FileWalk::Entry> entries;
  FileWalk::listBelow(home(), "Library/Application Support/com.apple.sharedfilelist", entries);
  std::vector<ListedPath> out;
  for (const FileWalk::Entry& e : entries) out.push_back(listedOf(e));
  return out;
}

std::vector<ListedPath> brokenCommandLinkPaths() {
  std::vector<ListedPath> out;
  for (const QString& folderText : commandLinkFolders()) {
    const std::string folder = QFile::encodeName(folderText).toStdString();
    FileWalk::Fd dir = FileWalk::openFolder(folder);
    if (!dir.ok()) continue;
    std::vector<FileWalk::Entry> entries;
    FileWalk::list(dir.get(), folder, entries);
    for (const FileWalk::Entry& e : entries) {
      if (!e.status.isLink()) continue;
      // Followed only to see whether the target exists; nothing is opened.
      struct stat st {};
      // Flag 0 makes fstatat follow the link, and a relative target is resolved from the link's
      // own folder. Any failure counts as dangling, a loop of links included.
      if (::fstatat(dir.get(), e.name.c_str(), &st, 0) != 0) out.push_back(listedOf(e));
    }
  }
  return out;
}

// Compares whole seconds and excludes the cut-off itself. With a cut-off of 1000, an entry changed
// at 999.9 s becomes 999 and is listed, while one changed at 1000.0 s is not. The runner's recheck
// uses the exact opposite test, so the two must be changed together.
std::vector<ListedPath> staleSavedStatePaths(qint64 cutoff) {
  std::vector<FileWalk::Entry> entries;
  FileWalk::listBelow(home(), "Library/Saved Application State", entries);
  std::vector<ListedPath> out;
  for (const FileWalk::Entry& e : entries) {
    if (e.status.modifiedNs / 1000000000LL < cutoff) out.push_back(listedOf(e));
  }
  return out;
}

std::vector<ListedPath> thumbnailFolders() {
  std::string folder;
  // O_PATH is enough because the folder is only a starting point for looking up fixed names; its
  // contents are never listed.
  FileWalk::Fd dir = FileWalk::openBelow(vesk::platform::Places::system().caches(), "thumbnails", folder, O_PATH);
  std::vector<ListedPath> out;
  if (!dir.ok()) return out;
  for (const char* size : {"normal", "large", "x-large", "xx-large", "fail"}) {
    const std::optional<FileWalk::Status> st = FileWalk::statusAt(dir.get(), size);
    if (st && st->isDir()) out.push_back({folder + "/" + size, st->identity});
  }
  return out;
}

// The path comes back exactly as given; only the identity is taken from the disk.
std::optional<ListedPath> listedNow(const std::string& path) {
  const std::optional<FileWalk::Status> st = FileWalk::statusNow(path, home());
  if (!st) return std::nullopt;
  return ListedPath{path, st->identity};
}

QStringList brokenPlistPaths() { return texts(brokenPlists()); }
QStringList sharedFileListPaths() { return texts(sharedFileLists()); }
QStringList brokenCommandLinks() { return texts(brokenCommandLinkPaths()); }
QStringList staleSavedStates(qint64 cutoff) { return texts(staleSavedStatePaths(cutoff)); }
QStringList staleSavedStates() { return staleSavedStates(QDateTime::currentSecsSinceEpoch() - kStaleSeconds); }

// Titles are more than labels: OptimizeRunner looks up its Linux commands by the exact title, so a
// title changed here must be changed there too.
QList<OptimizeTask> build() {
  using A = OptimizeAction;
  using R = OptimizeAction::Recheck;
  // One cut-off serves both the scan and the action's later recheck, so both draw the same line.
  // At 1,700,000,000 it is 1,697,408,000.
  const qint64 cutoff = QDateTime::currentSecsSinceEpoch() - kStaleSeconds;
  const QString db = QStringLiteral("系统数据库");
  const QString boot = QStringLiteral("启动加速");
  const QString care = QStringLiteral("系统维护");
  const QString net = QStringLiteral("网络与搜索");
  const QString fix = QStringLiteral("修复小毛病");
  auto row = [](QString group, QString title, QString detail, QString symbol, QColor tint, bool needsRoot,
                OptimizeAction action) {
    OptimizeTask t;
    t.title = std::move(title);
    t.action = std::move(action);
    t.detail = std::move(detail);
    t.symbol = std::move(symbol);
    t.tint = tint;
    t.group = std::move(group);
    // Information for the task's reader; the runner decides on elevation from the prepared form's
    // own root flag.
    t.needsRoot = needsRoot;
    // A new id for each row and each build, so ids from two catalogues never match up.
    t.id = QUuid::createUuid();
    return t;
  };
  // The script text in a command row runs only when its action is native. Otherwise the runner
  // substitutes the form it holds for that title, or refuses the task. The last argument of a
  // Trash row names the folders that decide whether the row is offered.
  return {
      row(db, "压缩邮件和信息数据", "对 Mail / Messages 的 SQLite 执行 VACUUM，仅释放空闲页；需先退出对应 App",
          "cylinder.split.1x2", rgb(255, 207, 122), false, A::manual),
      row(db, "清理 30 天前的通知记录", "通知中心数据库（usernoted）里 30 天前的记录，删除后不影响新通知",
          "bell.slash", rgb(255, 176, 102), false, A::manual),
      row(db, "修复损坏配置文件", "扫描 ~/Library/Preferences 下解析失败的 plist，移入废纸篓",
          "doc.badge.gearshape", rgb(232, 147, 90), false, A::toTrash(brokenPlists(), R::stillUnparsable, 0, {preferencesFolder()})),
      row(db, "清理损坏的最近使用与边栏列表", "com.apple.sharedfilelist 缓存损坏会让「最近使用」「边栏」错乱",
          "list.bullet.rectangle", rgb(217, 123, 79), false, A::toTrash(sharedFileLists(), R::none, 0, {sharedFileListFolder()})),
      row(boot, "清理失效登录项", "已卸载 App 留下的登录项，到「软件 → 启动项」逐项关闭",
          "person.crop.circle.badge.xmark", rgb(255, 157, 138), false, A::manual),
      row(boot, "清理失效后台服务", "指向已删除可执行文件的 LaunchAgent / LaunchDaemon", "gearshape.2",
          rgb(255, 207, 122), false, A::shell("/bin/launchctl list >/dev/null 2>&1; true", false)),
      row(boot, "检查已删除 App 留下的命令", "/usr/local/bin 与 /opt/homebrew/bin 下指向不存在目标的符号链接",
          "terminal", rgb(255, 176, 102), false, A::toTrash(brokenCommandLinkPaths(), R::stillDangling, 0, commandLinkFolders())),
      row(boot, "弹出闲置磁盘镜像", "挂着但已无引用的 .dmg 会一直占用装载点，可在「磁盘工具」里推出",
          "externaldrive.badge.minus", rgb(232, 147, 90), false, A::manual),
      row(care, "执行系统例行维护", "periodic daily weekly monthly，清理系统维护脚本的积压任务",
          "clock.arrow.circlepath", rgb(122, 165, 255), true, A::shell("/usr/sbin/periodic daily weekly monthly", true)),
      row(care, "释放闲置物理内存", "purge 回收文件缓存；只影响可回收内存，不会动在用数据", "memorychip",
          rgb(92, 200, 255), true, A::shell("/usr/sbin/purge", true)),
      row(care, "修复磁盘读写权限", "diskutil resetUserPermissions 重置当前用户目录的 ACL", "lock.rotation",
          rgb(134, 224, 192), true, A::shell("/usr/sbin/diskutil resetUserPermissions / $(id -u)", true)),
      row(care, "清理 30 天前的窗口状态", "~/Library/Saved Application State 里长期没动的 .savedState",
          "macwindow.on.rectangle", rgb(154, 165, 177), false,
          A::toTrash(staleSavedStatePaths(cutoff), R::stillStale, cutoff, {savedStateFolder()})),
      row(care, "清空下载隔离记录", "LaunchServices 的 QuarantineEvents 只记来源，清空不影响已下载文件",
          "arrow.down.doc", rgb(176, 136, 255), false,
          A::shell("/usr/bin/sqlite3 \"$HOME/Library/Preferences/com.apple.LaunchServices.QuarantineEventsV2\"   "
                   "\"DELETE FROM LSQuarantineEvent;\" 2>/dev/null; true",
                   false)),
      row(care, "恢复 App 休眠与磁盘镜像校验默认值", "清理历史遗留的 defaults 覆盖项（App Nap / 镜像校验）",
          "slider.horizontal.3", rgb(255, 207, 122), false, A::manual),
      row(care, "清理已卸载 App 遗留的 Spotlight 规则", "mdutil 里仍保留的已删应用规则，需管理员权限",
          "magnifyingglass", rgb(255, 176, 102), true, A::manual),
      row(care, "清理系统共享与去重缓存", "CoreDuet / 共享缓存，释放后系统会按需重建", "square.stack.3d.up",
          rgb(232, 147, 90), false, A::manual),
      row(net, "重建快速预览缓存", "qlmanage -r，预览异常或空白时使用", "eye", rgb(134, 224, 192), false,
          A::shell("/usr/bin/qlmanage -r", false)),
      row(net, "刷新文件缩略图", "qlmanage -r cache，缩略图错乱或过期时使用", "photo.on.rectangle.angled",
          rgb(92, 200, 255), false, A::shell("/usr/bin/qlmanage -r cache", false)),
      row(fix, "输入法切换", "重启输入法菜单进程，切换卡住时使用", "keyboard", rgb(255, 207, 122), false,
          A::shell("/usr/bin/killall -HUP TextInputMenuAgent 2>/dev/null; true", false)),
      row(fix, "通知中心", "重启通知中心，横幅不消失或卡住时使用", "bell.badge", rgb(255, 176, 102), false,
          A::shell("/usr/bin/killall NotificationCenter 2>/dev/null; true", false)),
      row(fix, "聚焦搜索", "重启聚焦索引代理，搜索无结果时使用", "magnifyingglass", rgb(232, 147, 90), false,
          A::shell("/usr/bin/killall Spotlight 2>/dev/null; true", false)),
      row(fix, "通用剪贴板", "重启剪贴板服务，跨设备复制失效时使用", "doc.on.clipboard", rgb(217, 123, 79), false,
          A::shell("/usr/bin/killall pboard 2>/dev/null; true", false)),
  };
}

// The 30-day cut-off is frozen with the lists, since build() takes it from the clock once.
const QList<OptimizeTask>& allTasks() {
  static const QList<OptimizeTask> tasks = build();  // once, thread-safe
  return tasks;
}

}  // namespace OptimizeCatalog
