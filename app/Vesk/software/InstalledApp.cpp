/*
 * Builds the application inventory from desktop entry files and bundle folders. readEntries lists
 * and parses the files in folder precedence, and scan keeps the first entry of an identifier, asks
 * dpkg-query who owns the system ones, then measures sizes, dates and advisories. Bundles join
 * afterwards, checked against the same set of identifiers, and the whole list is sorted last.
 * Parsing and measuring are spread over lane threads that write only to their own slot, so results
 * do not depend on timing. Programs are resolved to link-free paths, which lets entries that start
 * the same program be matched by path.
 */
#include "software/InstalledApp.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <fts.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QUrl>
#include <atomic>
#include <latch>
#include <functional>
#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "platform/app_folders.h"
#include "platform/desktop_entries.h"
#include "platform/process_runner.h"
#include "software/BrewUpdates.h"
#include "platform/places.h"
#include "services/Lanes.h"
#include "software/AppBundles.h"
#include "software/CollatedOrder.h"
#include "software/Uninstaller.h"

namespace {

using vesk::platform::AppFolders;
using vesk::platform::EntryFolder;
using vesk::platform::EntryOrigin;
using vesk::platform::ProcessRequest;
using vesk::platform::ProcessResult;
using vesk::platform::ProcessRunner;

const QString kEmDash = QStringLiteral("\u2014");
constexpr int kBundleEntryBudget = 50000;

// One desktop entry file as read from disk.
struct RawEntry {
  QString file;
  QString id;
  // Points into the folder vector that readEntries fills for its caller, so it holds only while
  // that vector lives and is not resized.
  const EntryFolder* folder = nullptr;
  bool visible = false;  // Type=Application, neither Hidden nor NoDisplay
  QString name;
  QString icon;
  QString path;
  InstalledApp::Source source = InstalledApp::Source::system;
};

// Runs work(i) for every i below n on the inventory lane, a few at once,
// and returns once each has. The reads are file-system bound: several
// overlap their waits, and none holds a thread of the pool painting uses.
void eachOnLane(qsizetype n, const std::function<void(qsizetype)>& work) {
  // No more parts than items: three items on a lane of eight threads start three jobs. With one
  // item or none the work stays on the calling thread.
  const qsizetype parts = std::min<qsizetype>(n, lanes::softwareInventory.threads);
  if (parts <= 1) {
    for (qsizetype i = 0; i < n; ++i) work(i);
    return;
  }
  std::atomic<qsizetype> next{0};
  std::latch done(parts);
  for (qsizetype p = 0; p < parts; ++p) {
    // The jobs capture this frame's locals by reference, which is sound only because done.wait()
    // keeps the frame alive until the last part has counted down.
    Lane::of(lanes::softwareInventory).start([&] {
      // The shared counter hands out an index once, so a slow item holds up one part while the
      // others take the rest. A part ends when it draws an index of n or more.
      for (qsizetype i = next++; i < n; i = next++) work(i);
      done.count_down();
    });
  }
  done.wait();
}

QString searchPathOf(const InstalledApp::Environment& env) {
  // A search path that is set but empty still counts; only an unset one falls back to PATH.
  if (env.searchPath) return *env.searchPath;
  return qEnvironmentVariable("PATH");
}

// The inventory's reading of one entry: absent keys read as empty or false.
struct KeyFile {
  vesk::platform::DesktopKeyFile file;
  QString get(const char* key) const { return QString::fromStdString(file.string(key)); }
  bool flag(const char* key) const { return file.boolean(key, false); }
};

// Canonical forms of folders, shared by the threads of one scan: a program
// that is no link itself costs one lstat, not a walk of its whole path.
class DirCache {
 public:
  QString canonical(const QString& dir) {
    QMutexLocker lock(&m_mutex);
    auto it = m_map.constFind(dir);
    if (it != m_map.cend()) return *it;
    // The lock is dropped during the slow file-system walk so that other threads can go on. Two
    // threads may then resolve the same folder; both insert the same answer, which costs time but
    // no correctness. An empty answer, for a folder that does not exist, is remembered too.
    lock.unlock();
    const QString c = QFileInfo(dir).canonicalFilePath();
    lock.relock();
    m_map.insert(dir, c);
    return c;
  }

 private:
  QMutex m_mutex;
  QHash<QString, QString> m_map;
};

// The path with every link resolved; empty when it does not exist.
QString resolveFile(const QString& path, DirCache& dirs) {
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return {};
  if (S_ISLNK(st.st_mode)) return QFileInfo(path).canonicalFilePath();
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  if (slash < 0) return {};
  // Only the folder part can still hold links here. Where /bin links to /usr/bin, "/bin/tool"
  // becomes "/usr/bin" plus "/tool".
  const QString dir = dirs.canonical(slash == 0 ? QStringLiteral("/") : path.left(slash));
  if (dir.isEmpty()) return {};
  // The root is left out of the join, or "/tool" would come back as "//tool".
  return (dir == QLatin1String("/") ? QString() : dir) + path.mid(slash);
}

QString execProgramWith(const QString& exec, const QString& searchPath, DirCache& dirs);

// Every parsable desktop entry of every folder, folder precedence first.
std::vector<RawEntry> readEntries(const InstalledApp::Environment& env, std::vector<EntryFolder>& folders) {
  // Filled once and not changed afterwards: the files and entries below keep pointers to its
  // elements.
  folders = env.folders->entryFolders();
  const QString snapRoot = QString::fromStdString(env.folders->snapRoot());
  const QString searchPath = searchPathOf(env);
  struct File {
    QString path;
    QString base;
    const EntryFolder* folder;
  };
  std::vector<File> files;
  for (const EntryFolder& folder : folders) {
    const QString base = QString::fromStdString(folder.path);
    QDirIterator it(base, {QStringLiteral("*.desktop")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    std::vector<QString> found;
    while (it.hasNext()) found.push_back(it.next());
    // Directory order is the file system's; sort so that results repeat.
    std::sort(found.begin(), found.end());
    for (QString& f : found) files.push_back({std::move(f), base, &folder});
  }
  DirCache dirs;
  auto parse = [&](const File& file) -> std::optional<RawEntry> {
    KeyFile kf;
    // A file that cannot be loaded or has no entry group leaves its slot empty and is dropped when
    // the slots are gathered.
    if (!kf.file.loadFile(QFile::encodeName(file.path).toStdString()) || !kf.file.hasEntryGroup()) return std::nullopt;
    const EntryFolder& folder = *file.folder;
    RawEntry e;
    e.file = file.path;
    // The identifier is the path below the folder, without the suffix and with dashes for slashes:
    // under /usr/share/applications, "kde/tool.desktop" loses its last 8 characters and becomes
    // "kde-tool". The +1 skips the slash after the base, so the base must not end in one.
    QString rel = file.path.mid(file.base.size() + 1);
    rel.chop(int(sizeof(".desktop") - 1));
    e.id = rel.replace(QLatin1Char('/'), QLatin1Char('-'));
    e.folder = file.folder;
    e.visible = kf.get("Type") == QLatin1String("Application") && !kf.flag("Hidden") && !kf.flag("NoDisplay");
    e.name = kf.get("Name");
    if (e.name.isEmpty()) e.name = e.id;
    e.icon = kf.get("Icon");
    const QString flatpak = kf.get("X-Flatpak");
    const QString snap = kf.get("X-SnapInstanceName");
    // The value comes from the entry file and goes into a path, so it must be a single component;
    // "../x" would lead out of the app folder. A value that fails the test is ignored, and the
    // entry is then judged by its snap key or its Exec line.
    if (!flatpak.isEmpty() && !folder.installation.empty() && InstalledApp::isOneComponent(flatpak)) {
      e.path = QString::fromStdString(folder.installation) + QStringLiteral("/app/") + flatpak;
      e.source = InstalledApp::Source::flatpak;
    } else if (!snap.isEmpty() && InstalledApp::isOneComponent(snap)) {
      e.path = snapRoot + QLatin1Char('/') + snap;
      e.source = InstalledApp::Source::snap;
    } else {
      // Ordinary entries take their program from Exec and their source from the folder they were
      // found in. The path stays empty when the program is not found, but the entry is kept.
      e.path = execProgramWith(kf.get("Exec"), searchPath, dirs);
      switch (folder.origin) {
        case EntryOrigin::user: e.source = InstalledApp::Source::home; break;
        case EntryOrigin::system: e.source = InstalledApp::Source::system; break;
        case EntryOrigin::flatpak: e.source = InstalledApp::Source::flatpak; break;
        case EntryOrigin::snap: e.source = InstalledApp::Source::snap; break;
      }
    }
    return e;
  };
  // Reading and resolving is file-system bound: spread over the lane.
  std::vector<std::optional<RawEntry>> parsed(files.size());
  eachOnLane(qsizetype(files.size()), [&](qsizetype i) { parsed[size_t(i)] = parse(files[size_t(i)]); });
  std::vector<RawEntry> out;
  for (const auto& e : parsed) {
    if (e) out.push_back(*e);
  }
  return out;
}

bool hasGlobCharacter(const QString& path) {
  return path.contains(QLatin1Char('*')) || path.contains(QLatin1Char('?')) || path.contains(QLatin1Char('[')) ||
         path.contains(QLatin1Char('\\'));
}

struct PackageInfo {
  QString version;
  quint64 bytes = 0;
};

// Which package owns each entry file, and that package's version and size:
// one `dpkg-query -S` over all files, one `-W` over all owners. Without
// dpkg, or when it fails, nothing is owned.
QHash<QString, PackageInfo> packageOwners(const QStringList& files, ProcessRunner& runner) {
  QHash<QString, PackageInfo> out;
  QStringList asked;
  for (const QString& f : files) {
    // dpkg-query reads its arguments as patterns; such a name could match
    // other files, so it is not asked about.
    if (!hasGlobCharacter(f)) asked.push_back(f);
  }
  if (asked.isEmpty()) return out;
  ProcessRequest search;
  search.argv = {"dpkg-query", "-S"};
  for (const QString& f : asked) search.argv.push_back(QFile::encodeName(f).toStdString());
  search.env = {{"LC_ALL", "C"}};
  search.timeout = std::chrono::seconds(30);
  const ProcessResult found = runner.run(search);
  // Unowned paths make it exit 1 after listing the owned ones.
  if (found.status != ProcessResult::Status::exited || found.exitCode > 1) return out;

  QHash<QString, QString> ownerOf;  // entry file → package (arch suffix kept)
  QStringList packages;
  const QSet<QString> askedSet(asked.begin(), asked.end());
  for (const QString& line : QString::fromUtf8(found.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    if (line.startsWith(QLatin1String("diversion "))) continue;
    // The first colon followed by a space ends the package list, so architecture suffixes do not
    // split it: "liba:amd64, liba:i386: /usr/share/x" gives that path and, as its first owner,
    // "liba:amd64".
    const qsizetype sep = line.indexOf(QLatin1String(": "));
    if (sep <= 0) continue;
    const QString path = line.mid(sep + 2);
    // Lines about other paths are ignored, and the first owner reported for a path stays.
    if (!askedSet.contains(path) || ownerOf.contains(path)) continue;
    const QString pkg = line.left(sep).section(QLatin1String(", "), 0, 0).trimmed();
    if (pkg.isEmpty()) continue;
    ownerOf.insert(path, pkg);
    if (!packages.contains(pkg)) packages.push_back(pkg);
  }
  if (packages.isEmpty()) return out;

  ProcessRequest show;
  // The doubled backslashes pass \t and \n on as written; dpkg-query itself expands them to the
  // tab and newline the parsing below splits on.
  show.argv = {"dpkg-query", "-W", "-f=${Package}\\t${Version}\\t${Installed-Size}\\n", "--"};
  for (const QString& p : packages) show.argv.push_back(p.toStdString());
  show.env = {{"LC_ALL", "C"}};
  show.timeout = std::chrono::seconds(30);
  const ProcessResult shown = runner.run(show);
  if (shown.status != ProcessResult::Status::exited || shown.exitCode > 1) return out;
  QHash<QString, PackageInfo> byName;
  for (const QString& line : QString::fromUtf8(shown.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QStringList f = line.split(QLatin1Char('\t'));
    if (f.size() < 3 || f[0].isEmpty()) continue;
    PackageInfo info;
    info.version = f[1].isEmpty() ? kEmDash : f[1];
    // Installed-Size counts units of 1024 bytes, so "1200" becomes 1,228,800. An empty or
    // non-numeric field reads as 0.
    info.bytes = f[2].trimmed().toULongLong() * 1024u;
    byName.insert(f[0], info);
  }
  for (auto it = ownerOf.cbegin(); it != ownerOf.cend(); ++it) {
    // ${Package} prints no architecture, so the suffix has to go before the lookup: "liba:amd64"
    // is found as "liba". If several architectures are listed, they share one record and the last
    // line read fills it.
    const QString name = it.value().section(QLatin1Char(':'), 0, 0);
    auto info = byName.constFind(name);
    if (info != byName.cend()) out.insert(it.key(), *info);
  }
  return out;
}


}  // namespace

bool InstalledApp::isOneComponent(const QString& s) {
  return !s.isEmpty() && s != QLatin1String(".") && s != QLatin1String("..") && !s.contains(QLatin1Char('/')) &&
         !s.contains(QChar(0));
}

QString InstalledApp::execProgram(const QString& exec, const QString& searchPath) {
  DirCache dirs;
  return execProgramWith(exec, searchPath, dirs);
}

namespace {

QString execProgramWith(const QString& exec, const QString& searchPath, DirCache& dirs) {
  if (exec.trimmed().isEmpty()) return {};
  gint argc = 0;
  gchar** argv = nullptr;
  const QByteArray utf8 = exec.toUtf8();
  // Splits by shell quoting rules without running a shell. Text it cannot parse, such as an
  // unclosed quote, yields no program.
  if (!g_shell_parse_argv(utf8.constData(), &argc, &argv, nullptr)) return {};
  std::unique_ptr<gchar*, void (*)(gchar**)> guard(argv, g_strfreev);
  gint i = 0;
  // Steps over env and its settings to the real program. In `env -u LANG A=1 /opt/x/run`, i goes
  // from 1 to 3 past the option and its value, to 4 past the assignment, and stops at /opt/x/run.
  if (argc > 0 && QFileInfo(QString::fromUtf8(argv[0])).fileName() == QLatin1String("env")) {
    i = 1;
    while (i < argc) {
      const QString a = QString::fromUtf8(argv[i]);
      if (a == QLatin1String("-u") || a == QLatin1String("--unset") || a == QLatin1String("-C") ||
          a == QLatin1String("--chdir")) {
        i += 2;
      } else if (a.startsWith(QLatin1Char('-')) || a.contains(QLatin1Char('='))) {
        ++i;
      } else {
        break;
      }
    }
  }
  if (i >= argc) return {};
  const QString program = QString::fromUtf8(argv[i]);
  if (program.contains(QLatin1Char('/'))) {
    // A relative path would depend on this process's working directory, so it is refused; relative
    // folders on the search path are skipped below for the same reason.
    if (!program.startsWith(QLatin1Char('/'))) return {};
    return resolveFile(program, dirs);
  }
  for (const QString& dir : searchPath.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
    if (!dir.startsWith(QLatin1Char('/'))) continue;
    const QString candidate = dir + QLatin1Char('/') + program;
    const QByteArray local = QFile::encodeName(candidate);
    struct stat st {};
    // stat follows links, so a link to an executable file counts while a folder of that name does
    // not. The first match on the search path wins.
    if (::stat(local.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::access(local.constData(), X_OK) == 0) {
      return resolveFile(candidate, dirs);
    }
  }
  return {};
}

}  // namespace

quint64 InstalledApp::bundleSize(const QString& path) {
  if (path.isEmpty()) return 0;
  const QByteArray local = QFile::encodeName(path);
  struct stat st {};
  if (::stat(local.constData(), &st) != 0) return 0;
  // st_blocks counts 512-byte units, so 8 blocks are 4096 bytes. A file with no blocks allocated
  // reports its logical size instead.
  if (!S_ISDIR(st.st_mode)) return st.st_blocks > 0 ? quint64(st.st_blocks) * 512u : quint64(st.st_size);

  char* roots[] = {const_cast<char*>(local.constData()), nullptr};
  // Links are counted as themselves rather than followed, so nothing outside the folder is added.
  // FTS_NOCHDIR matters because bundleSize runs on several threads at once and the working
  // directory belongs to the whole process.
  FTS* fts = fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR | FTS_XDEV, nullptr);
  if (fts == nullptr) return 0;
  quint64 total = 0;
  int budget = kBundleEntryBudget;
  while (FTSENT* e = fts_read(fts)) {
    // Folders are reported on entry and again on leaving; skipping the second visit keeps them
    // from using the budget twice.
    if (e->fts_level == 0 || e->fts_info == FTS_DP) continue;  // the folder itself; leaving a folder
    // When the budget runs out, the sum so far is returned, so a very large folder shows too small
    // a size rather than holding up the scan.
    if (--budget <= 0) break;
    switch (e->fts_info) {
      case FTS_D:
      case FTS_DC:
      case FTS_DNR:
        break;  // folders add nothing; an unreadable one is passed over
      case FTS_NS:
      case FTS_ERR:
        break;
      default:
        if (e->fts_statp != nullptr) {
          total += e->fts_statp->st_blocks > 0 ? quint64(e->fts_statp->st_blocks) * 512u
                                               : quint64(std::max<off_t>(e->fts_statp->st_size, 0));
        }
    }
  }
  fts_close(fts);
  return total;
}

namespace {

// Takes the entries before scan drops any, so an identifier appears twice under a program if two
// folders hold an entry of that name for it.
EntryUses usesOf(const std::vector<RawEntry>& entries) {
  EntryUses out;
  for (const RawEntry& e : entries) {
    if (!e.path.isEmpty()) out.programs[e.path].push_back(e.id);
    if (!e.icon.isEmpty()) out.icons[e.icon].push_back(e.id);
  }
  return out;
}

}  // namespace

EntryUses InstalledApp::entryUses(const Environment& env) {
  std::vector<EntryFolder> folders;
  return usesOf(readEntries(env, folders));
}

QList<InstalledApp> InstalledApp::scan(const QSet<QString>& casks, const QHash<QString, QString>& appMap,
                                       const Environment& env) {
  std::set<QString> seen;
  std::vector<EntryFolder> folders;
  std::vector<RawEntry> entries = readEntries(env, folders);

  // Pointers into entries, which must not grow or be reordered from here on.
  std::vector<const RawEntry*> chosen;
  for (const RawEntry& e : entries) {
    // The identifier is claimed before visibility is checked. If the user's "tool" is hidden and
    // the system's is visible, the second is skipped as a duplicate and neither is listed.
    if (!seen.insert(e.id).second) continue;
    if (e.visible) chosen.push_back(&e);
  }

  QStringList systemFiles;
  for (const RawEntry* e : chosen) {
    // Only entries from system folders are asked about; a dpkg match then changes their source
    // from system to package.
    if (e->source == Source::system) systemFiles.push_back(e->file);
  }
  const QHash<QString, PackageInfo> owners =
      env.details ? packageOwners(systemFiles, *env.runner) : QHash<QString, PackageInfo>{};

  QList<InstalledApp> result;
  for (const RawEntry* e : chosen) {
    InstalledApp app;
    app.name = e->name;
    app.bundleId = e->id;
    app.path = e->path;
    app.icon = e->icon;
    app.entryPath = e->file;
    app.source = e->source;
    if (auto owner = owners.constFind(e->file); owner != owners.cend()) {
      app.source = Source::package;
      app.version = owner->version;
      app.sizeBytes = owner->bytes;
    } else {
      app.version = kEmDash;
    }
    app.brewToken = BrewUpdates::caskToken(QFileInfo(app.path).fileName(), app.name, appMap, casks);
    result.push_back(std::move(app));
  }
  // What of a home application's program goes with it decides its size: the
  // size shown is the size an uninstall moves.
  const EntryUses uses = env.details ? usesOf(entries) : EntryUses{};
  const QString home = env.details ? Uninstaller::canonicalHome(QString::fromStdString(env.places->home())) : QString();
  // Dates, sizes and advisories touch the file system once or more per
  // application: spread over the lane.
  auto measure = [&uses, &home](InstalledApp& app) {
    struct statx stx {};
    const QByteArray local = QFile::encodeName(app.path);
    const bool known = !app.path.isEmpty() &&
                       ::statx(AT_FDCWD, local.constData(), 0, STATX_TYPE | STATX_BTIME | STATX_BLOCKS | STATX_SIZE,
                               &stx) == 0;
    // Not every file system records a creation time. Without this bit the field means nothing, and
    // installDate stays unset.
    if (known && (stx.stx_mask & STATX_BTIME)) {
      // Seconds and nanoseconds are joined to milliseconds: 10 s and 250,000,000 ns give 10,250.
      app.installDate = QDateTime::fromMSecsSinceEpoch(qint64(stx.stx_btime.tv_sec) * 1000 +
                                                       stx.stx_btime.tv_nsec / 1000000);
    }
    // (A home entry whose program lies elsewhere is not Vesk's to remove:
    // its program's size is shown.)
    if (app.source == Source::home && (app.path.isEmpty() || app.path.startsWith(home + QLatin1Char('/')))) {
      app.owned = Uninstaller::ownedProgram(app, uses.programs, home);
      // When no part of the program is owned, the entry file alone makes up the size.
      app.sizeBytes = (app.owned ? bundleSize(app.owned->path) : 0) + bundleSize(app.entryPath);
    } else if (app.source != Source::package && known) {
      if (S_ISDIR(stx.stx_mode)) {
        app.sizeBytes = bundleSize(app.path);
      } else {
        app.sizeBytes = stx.stx_blocks > 0 ? quint64(stx.stx_blocks) * 512u : quint64(stx.stx_size);
      }
    }
    app.advisories = UninstallAdvisory::detect(app.path, app.bundleId, {});
  };
  if (env.details) {
    InstalledApp* apps = result.data();  // detached once, here, not on the lane's threads
    eachOnLane(result.size(), [&](qsizetype i) { measure(apps[i]); });
  }

  // Bundles are added after the measuring step, so measure never runs on them. readBundle gets the
  // identifiers claimed so far.
  for (const std::string& folder : env.folders->bundleFolders()) {
    const QByteArray local = QByteArray::fromStdString(folder);
    DIR* dir = ::opendir(local.constData());
    if (dir == nullptr) continue;
    const QString base = QFile::decodeName(local);
    while (struct dirent* d = ::readdir(dir)) {
      const QString entryName = QFile::decodeName(d->d_name);
      if (!entryName.endsWith(QLatin1String(".app"))) continue;
      std::optional<InstalledApp> app = AppBundles::readBundle(base, entryName, seen);
      if (!app) continue;
      app->brewToken = BrewUpdates::caskToken(entryName, app->name, appMap, casks);
      result.push_back(std::move(*app));
    }
    ::closedir(dir);
  }

  // The order is worked out while the names are still in place. It holds each index once, so the
  // moves below take no element twice.
  const std::vector<qsizetype> order = collatedOrder(result, [](const InstalledApp& a) { return a.name; });
  QList<InstalledApp> sorted;
  sorted.reserve(result.size());
  for (qsizetype i : order) sorted.push_back(std::move(result[i]));
  return sorted;
}
