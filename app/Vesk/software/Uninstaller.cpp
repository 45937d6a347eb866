#include "software/Uninstaller.h"

#include <errno.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <cstring>
#include <set>

#include "L10n.h"
#include "TextFormat.h"
#include "services/FileWalk.h"
#include "platform/desktop_entries.h"
#include "software/BrowserProfiles.h"
#include "software/SoftwareOutcome.h"
#include "software/StartupItem.h"
#include "platform/running_copies.h"

namespace {

bool isUnder(const QString& path, const QString& folder) {
  return !folder.isEmpty() && path.startsWith(folder + QLatin1Char('/'));
}

bool lexists(const QString& path) {
  struct stat st {};
  return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Letters and digits only, lower case: "Foo Bar", "foo-bar" and "FooBar" meet.
QString squash(const QString& s) {
  QString out;
  for (QChar c : s) {
    if (c.isLetterOrNumber()) out.push_back(c.toLower());
  }
  return out;
}

bool isAppImage(const QString& file) {
  if (file.endsWith(QLatin1String(".appimage"), Qt::CaseInsensitive)) return true;
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QByteArray head = f.read(11);
  // ELF with the AppImage magic "AI" and its type byte at offset 8.
  return head.size() == 11 && head.startsWith("\x7f" "ELF") && head[8] == 'A' && head[9] == 'I' &&
         (head[10] == 1 || head[10] == 2);
}

// The person's own places: the XDG user folders, where they are set, and
// the usual names under the home folder.
QSet<QString> personalPlaces(const QString& home) {
  QSet<QString> out;
  for (const char* name : {"Desktop", "Documents", "Downloads", "Music", "Pictures", "Videos", "Movies", "Public",
                           "Templates"}) {
    out.insert(home + QLatin1Char('/') + QLatin1String(name));
  }
  for (QStandardPaths::StandardLocation l :
       {QStandardPaths::DesktopLocation, QStandardPaths::DocumentsLocation, QStandardPaths::DownloadLocation,
        QStandardPaths::MusicLocation, QStandardPaths::MoviesLocation, QStandardPaths::PicturesLocation,
        QStandardPaths::PublicShareLocation, QStandardPaths::TemplatesLocation}) {
    const QString place = QStandardPaths::writableLocation(l);
    if (!place.isEmpty()) out.insert(Uninstaller::canonicalHome(place));
  }
  return out;
}

// A folder under version control, or inside a tree that is (the home
// folder itself is not looked at: a home kept in a repository of its own
// would otherwise make every folder one).
bool isVersionControlled(const QString& folder, const QString& home) {
  for (QString f = folder; isUnder(f, home); f = QFileInfo(f).absolutePath()) {
    for (const char* marker : {".git", ".hg", ".svn", ".bzr", "_darcs", "CVS", ".fslckout", "_FOSSIL_"}) {
      if (lexists(f + QLatin1Char('/') + QLatin1String(marker))) return true;
    }
  }
  return false;
}

// A folder that may be an application's own, by where it lies: below the
// home folder, not directly in it nor in a personal place, not such a place,
// not under version control.
bool isOwnFolder(const QString& folder, const QString& home, const QSet<QString>& personal) {
  const QString parent = QFileInfo(folder).absolutePath();
  return isUnder(folder, home) && parent != home && !personal.contains(folder) && !personal.contains(parent) &&
         !isVersionControlled(folder, home);
}

// The entries of `folder`, opened below `base` when it lies there (the base
// may lie behind a link, as a home folder does on some systems), else with
// no link on its way; none when it cannot be listed.
std::vector<FileWalk::Entry> listFolder(const QString& folder, const QString& base) {
  std::vector<FileWalk::Entry> out;
  const std::string f = QFile::encodeName(folder).toStdString();
  const std::string b = QFile::encodeName(base).toStdString();
  if (isUnder(folder, base)) {
    FileWalk::listBelow(b, f.substr(b.size() + 1), out);
  } else {
    FileWalk::list(f, out);
  }
  return out;
}

// Adds the items whose path `items` does not hold yet.
void appendNew(std::vector<ScanItem>& items, std::vector<ScanItem> more) {
  std::set<std::string> paths;
  for (const ScanItem& i : items) paths.insert(i.path);
  for (ScanItem& i : more) {
    if (paths.insert(i.path).second) items.push_back(std::move(i));
  }
}

// The application stays: `kind` and `reason` say why, `message` tells.
UninstallOutcome failed(const InstalledApp& app, OutcomeKind kind, QString reason, QString message, int error = 0) {
  UninstallOutcome o;
  o.id = QUuid::createUuid();
  o.appName = app.name;
  o.bundleId = app.bundleId;
  o.outcome = softwareOutcome(kind, std::move(message), std::move(reason), error, app.path);
  return o;
}

}  // namespace

namespace Uninstaller {

Outcome asMove(const TrashService::Outcome& answer) {
  int error = answer.error;
  if (answer.kind == OutcomeKind::vanished) error = ENOENT;
  if (answer.kind == OutcomeKind::refused) error = 0;
  Outcome move = softwareOutcome(answer.kind, answer.message, {}, error, answer.path);
  move.bytes = answer.bytes;
  move.destination = answer.trashedTo;
  return move;
}

Outcome trashListed(const QString& path, const std::optional<Identity>& listed,
                    const std::function<TrashService::Outcome(const ExecutionRequest&)>& trashOne) {
  if (!listed) return softwareOutcome(OutcomeKind::vanished, {}, {}, ENOENT, path);
  return asMove(trashOne(ExecutionRequest{QFile::encodeName(path).toStdString(), 0, RiskLevel::safe, listed}));
}

QString friendlyError(const Outcome& move) {
  switch (move.error) {
    case ENOENT: return L10n::t(QStringLiteral("文件不存在"));
    case EACCES:
    case EPERM: return L10n::t(QStringLiteral("权限不足"));
    case EROFS: return L10n::t(QStringLiteral("所在卷只读"));
    case 0: return move.message;
    default: return move.message.isEmpty() ? QString::fromLocal8Bit(std::strerror(move.error)) : move.message;
  }
}

std::optional<OwnedProgram> ownedProgram(const InstalledApp& app, const QHash<QString, QStringList>& launched,
                                         const QString& home) {
  if (app.path.isEmpty() || home.isEmpty() || !isUnder(app.path, home)) return std::nullopt;
  const QStringList names = {squash(app.bundleId), squash(app.bundleId.section(QLatin1Char('.'), -1)),
                             squash(app.name)};
  auto named = [&](const QString& n) { return !squash(n).isEmpty() && names.contains(squash(n)); };
  std::optional<OwnedProgram> unit;
  const QFileInfo info(app.path);
  if (info.isFile() && isAppImage(app.path)) {
    unit = OwnedProgram{app.path, OwnedProgram::Kind::wholeFile};
  } else {
    // The folders that hold the program's files: its own, and the one
    // above when the program lies in that folder's "bin".
    QStringList folders;
    if (info.isDir()) {
      folders << app.path;
    } else {
      const QString own = info.absolutePath();
      folders << own;
      if (QFileInfo(own).fileName() == QLatin1String("bin")) folders << QFileInfo(own).absolutePath();
    }
    const QSet<QString> personal = personalPlaces(home);
    for (const QString& folder : folders) {
      if (named(QFileInfo(folder).fileName()) && isOwnFolder(folder, home, personal)) {
        unit = OwnedProgram{folder, OwnedProgram::Kind::folder};
        break;
      }
    }
    if (!unit && info.isFile() && (named(info.fileName()) || named(info.baseName()))) {
      unit = OwnedProgram{app.path, OwnedProgram::Kind::programAlone};
    }
  }
  if (!unit) return std::nullopt;
  for (auto it = launched.cbegin(); it != launched.cend(); ++it) {
    if (it.key() != unit->path && !isUnder(it.key(), unit->path)) continue;
    for (const QString& id : it.value()) {
      if (id != app.bundleId) return std::nullopt;  // shared with another application
    }
  }
  return unit;
}

std::vector<ScanItem> entryLeftovers(const InstalledApp& app, const std::optional<OwnedProgram>& program,
                                     const EntryUses& uses, const QString& home, const QString& dataHome) {
  std::vector<ScanItem> out;
  std::set<std::string> seen;
  auto take = [&](const FileWalk::Entry& e, const char* kind) {
    if (!e.status.isRegular() || !seen.insert(e.path).second) return;
    ScanItem item;
    item.path = e.path;
    // Counted as the application's own parts are: the space it takes.
    item.bytes = InstalledApp::bundleSize(QFile::decodeName(QByteArray::fromStdString(e.path)));
    item.kind = kind;
    item.identity = e.status.identity;
    out.push_back(std::move(item));
  };

  // Icons, unless another entry names the same one.
  bool iconShared = false;
  for (const QString& id : uses.icons.value(app.icon)) iconShared = iconShared || id != app.bundleId;
  const QString icons = dataHome + QStringLiteral("/icons");
  if (!app.icon.isEmpty() && !iconShared) {
    if (app.icon.startsWith(QLatin1Char('/'))) {
      if (isUnder(app.icon, icons)) {
        const QString folder = QFileInfo(app.icon).path();
        for (const FileWalk::Entry& e : listFolder(folder, dataHome)) {
          if (e.name == QFile::encodeName(QFileInfo(app.icon).fileName()).toStdString()) take(e, "app_support");
        }
      }
    } else if (InstalledApp::isOneComponent(app.icon)) {
      auto isIcon = [&](const std::string& name) {
        for (const char* ext : {".png", ".svg", ".svgz", ".xpm"}) {
          if (name == QFile::encodeName(app.icon).toStdString() + ext) return true;
        }
        return false;
      };
      QStringList folders = {icons};
      for (const FileWalk::Entry& size : listFolder(icons + QStringLiteral("/hicolor"), dataHome)) {
        if (size.status.isDir()) folders << QFile::decodeName(QByteArray::fromStdString(size.path)) + QStringLiteral("/apps");
      }
      for (const QString& folder : folders) {
        for (const FileWalk::Entry& e : listFolder(folder, dataHome)) {
          if (isIcon(e.name)) take(e, "app_support");
        }
      }
    }
  }

  // Autostart entries that would start what goes, or carry the entry's name.
  const QString entryName = QFileInfo(app.entryPath).fileName();
  const QString autostart = StartupItem::Folders::fromEnvironment().userAutostart;
  const QString searchPath = qEnvironmentVariable("PATH");
  for (const FileWalk::Entry& e : listFolder(autostart, home)) {
    if (!e.status.isRegular() || !QString::fromStdString(e.name).endsWith(QLatin1String(".desktop"))) continue;
    if (!entryName.isEmpty() && QFile::decodeName(QByteArray::fromStdString(e.name)) == entryName) {
      take(e, "login_item");
      continue;
    }
    if (!program) continue;
    vesk::platform::DesktopKeyFile kf;
    if (!kf.loadFile(e.path) || !kf.hasEntryGroup()) continue;
    const QString starts = InstalledApp::execProgram(QString::fromStdString(kf.string("Exec")), searchPath);
    if (starts.isEmpty()) continue;
    if (starts == program->path || starts == app.path ||
        (program->kind == OwnedProgram::Kind::folder && isUnder(starts, program->path))) {
      take(e, "login_item");
    }
  }
  return out;
}

Plan scanLeftovers(const InstalledApp& app, const UninstallServices& s) {
  Plan plan = s.scanApp ? s.scanApp(app.bundleId.toStdString(), app.name.toStdString()) : Plan{};
  if (app.source != InstalledApp::Source::home || app.brewToken) return plan;
  const EntryUses uses = s.entryUses ? s.entryUses() : EntryUses{};
  const QString home = canonicalHome(s.home);
  appendNew(plan.items, entryLeftovers(app, ownedProgram(app, uses.programs, home), uses, s.home, s.dataHome));
  return plan;
}

QString programNote(const InstalledApp& app) {
  if (app.source != InstalledApp::Source::home || app.path.isEmpty() || app.brewToken) return {};
  if (!app.owned) return kit::fillFormat(L10n::t(QStringLiteral("程序 %@ 可能与其他软件共用，卸载时保留")), {app.path});
  if (app.owned->kind == OwnedProgram::Kind::programAlone) {
    return kit::fillFormat(L10n::t(QStringLiteral("只移走程序文件 %@，它所在的文件夹不是它独有的，保留")), {app.path});
  }
  return {};
}

QString canonicalHome(const QString& home) {
  const QString resolved = QFileInfo(home).canonicalFilePath();
  return resolved.isEmpty() ? home : resolved;
}

UninstallOutcome performUninstall(const InstalledApp& app, bool deletePersonal, const UninstallServices& s) {
  // 1. Protection, failing closed: without an answer nothing is removed.
  const std::optional<Protection> protection =
      s.protection ? s.protection(app.bundleId.toStdString()) : std::nullopt;
  if (!protection) {
    return failed(app, OutcomeKind::refused, QStringLiteral("unverified"), L10n::t(QStringLiteral("无法确认保护状态，未卸载")));
  }
  if (protection->isProtected) {
    const QString level = protection->level ? QString::fromStdString(*protection->level) : QStringLiteral("system");
    return failed(app, OutcomeKind::refused, QStringLiteral("protected"),
                  L10n::t(QStringLiteral("受保护应用（%1），不允许卸载")).arg(level));
  }

  // 2. What is not the user's to remove here.
  if (app.path.startsWith(QLatin1String("/System/"))) {
    return failed(app, OutcomeKind::refused, QStringLiteral("system-volume"),
                  L10n::t(QStringLiteral("位于系统卷，macOS 不允许卸载")));
  }
  const bool isEntry = app.source != InstalledApp::Source::bundle;
  const QString home = canonicalHome(s.home);
  if (isEntry && (app.source != InstalledApp::Source::home || !isUnder(app.entryPath, home) ||
                  (!app.path.isEmpty() && !isUnder(app.path, home)))) {
    return failed(app, OutcomeKind::refused, QStringLiteral("not-ours"),
                  L10n::t(QStringLiteral("系统或软件包管理器安装的应用，请用安装它的工具卸载")));
  }

  // 3. Running copies of what is about to go end first.
  std::optional<OwnedProgram> owned;
  std::optional<QString> program;
  // The files the entry names outside the program: listed while the
  // program is still there to be matched against.
  std::vector<ScanItem> entryFiles;
  if (isEntry) {
    const EntryUses uses = s.entryUses ? s.entryUses() : EntryUses{};
    owned = ownedProgram(app, uses.programs, home);
    if (owned) program = owned->path;
    if (!app.brewToken) entryFiles = entryLeftovers(app, owned, uses, s.home, s.dataHome);
  } else {
    program = app.path;
  }
  // What goes is listed now, with its identity and size: a path swapped
  // after this (while running copies end, say) is refused as replaced at
  // the move.
  QList<std::pair<QString, std::optional<Identity>>> listedParts;
  quint64 listedBytes = 0;
  if (!app.brewToken) {
    QStringList parts;
    if (program) parts << *program;
    if (isEntry) parts << app.entryPath;
    for (const QString& part : parts) {
      const std::optional<FileWalk::Status> st =
          FileWalk::statusNow(QFile::encodeName(part).toStdString(), QFile::encodeName(home).toStdString());
      listedParts.push_back({part, st ? std::optional<Identity>(st->identity) : std::nullopt});
      if (st) listedBytes += InstalledApp::bundleSize(part);
    }
  }
  if (program && s.running != nullptr) {
    const std::string where = QFile::encodeName(*program).toStdString();
    const std::vector<int32_t> copies = s.running->under(where);
    if (!copies.empty()) s.running->end(copies, where, s.quitGrace);
  }

  // 4. The application itself.
  bool programKept = false;
  if (app.brewToken) {
    const Outcome brew = s.uninstallCask ? s.uninstallCask(*app.brewToken)
                                         : softwareOutcome(OutcomeKind::failed, L10n::t(QStringLiteral("Homebrew 不可用")),
                                                           QStringLiteral("no-brew"));
    if (!brew.succeeded()) return failed(app, brew.kind, brew.reason, brew.message, brew.error);
    if (lexists(app.path)) {
      return failed(app, OutcomeKind::failed, QStringLiteral("still-present"),
                    L10n::t(QStringLiteral("操作后 App 仍留在磁盘上")));
    }
  } else {
    programKept = isEntry && !program && !app.path.isEmpty();
    for (const auto& [part, identity] : listedParts) {
      const Outcome move = s.trashPath ? s.trashPath(part, identity)
                                       : softwareOutcome(OutcomeKind::failed, L10n::t(QStringLiteral("废纸篓不可用")), {}, 0, part);
      if (!move.succeeded()) {
        // The application stays installed: none of its leftovers move.
        return failed(app, move.kind, move.reason, L10n::t(QStringLiteral("应用本体未移除：%1")).arg(friendlyError(move)),
                      move.error);
      }
    }
  }

  // 5. Leftovers, as the engine finds them.
  const Plan plan = s.scanApp(app.bundleId.toStdString(), app.name.toStdString());

  // 6. A browser keeps the user's profile unless asked otherwise.
  Plan passed;
  passed.skipped = plan.skipped;
  int preserved = 0;
  const bool browser = BrowserProfiles::isBrowser(app.bundleId, app.name, app.path);
  for (const ScanItem& item : plan.items) {
    if (browser) {
      const BrowserProfiles::Kind kind = BrowserProfiles::classify(QString::fromStdString(item.path), true);
      if (kind != BrowserProfiles::Kind::cache && (!BrowserProfiles::isUserSelectable(kind) || !deletePersonal)) {
        ++preserved;
        continue;
      }
    }
    passed.items.push_back(item);
  }
  appendNew(passed.items, std::move(entryFiles));

  // 7-8. The engine's plan, each request re-checked and moved.
  const ExecutionPlan exec = s.executionPlan(passed);
  UninstallOutcome o = failed(app, OutcomeKind::moved, QString(), QString());  // filled in below
  for (const ExecutionRequest& request : exec.requests) {
    if (s.trashRequest && s.trashRequest(request).succeeded()) {
      ++o.residueCount;
      o.residueBytes += request.bytes;
    }
  }

  // 9. The application went: moved to the Trash, or removed by Homebrew.
  o.outcome.kind = app.brewToken ? OutcomeKind::deleted : OutcomeKind::moved;
  // A home application's parts: what moved, as measured when listed.
  o.appBytes = isEntry && !app.brewToken ? listedBytes : app.sizeBytes;
  o.outcome.bytes = o.appBytes + o.residueBytes;
  const int notMoved = exec.count() - o.residueCount;
  QString& message = o.outcome.message;
  message = notMoved == 0
                  ? kit::fillFormat(L10n::t(QStringLiteral("已移入废纸篓，清理 %d 项残留")), {o.residueCount})
                  : kit::fillFormat(L10n::t(QStringLiteral("已移入废纸篓，%d 项残留未处理")), {notMoved});
  if (programKept) message += kit::fillFormat(L10n::t(QStringLiteral("；程序 %@ 可能与其他软件共用，已保留")), {app.path});
  if (owned && owned->kind == OwnedProgram::Kind::programAlone) {
    message += kit::fillFormat(L10n::t(QStringLiteral("；只移走了程序文件，它所在的文件夹 %@ 不是它独有的，已保留")),
                                 {QFileInfo(owned->path).absolutePath()});
  }
  o.preservedCount = preserved;
  if (preserved >= 1) message += kit::fillFormat(L10n::t(QStringLiteral("；已保留 %d 项浏览器个人资料")), {preserved});
  return o;
}

}  // namespace Uninstaller
