#include "software/Uninstaller.h"

#include <errno.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>

#include "L10n.h"
#include "TextFormat.h"
#include "services/VeskEngine.h"
#include "services/TrashService.h"
#include "platform/places.h"
#include "services/FileWalk.h"
#include "software/BrowserProfiles.h"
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

// The Trash service's answer as a move, read from its kind and error number;
// a path gone before its move counts as ENOENT.
TrashMove asMove(const TrashService::Outcome& o) {
  switch (o.kind) {
    case OutcomeKind::moved:
    case OutcomeKind::deleted: return {true, 0, {}};
    case OutcomeKind::vanished: return {false, ENOENT, o.message};
    case OutcomeKind::refused: return {false, 0, o.message};
    case OutcomeKind::replaced:
    case OutcomeKind::permission:
    case OutcomeKind::failed: break;
  }
  return {false, o.error, o.message};
}

// A path of the application itself, re-checked and moved when it is still
// the file recorded when the uninstall decided what goes.
TrashMove trashListed(const QString& path, const std::optional<Identity>& listed) {
  if (!listed) return {false, ENOENT, {}};
  ExecutionRequest request{QFile::encodeName(path).toStdString(), 0, RiskLevel::safe, listed};
  return asMove(TrashService::trashOne(request));
}

UninstallOutcome failed(const InstalledApp& app, QString message) {
  UninstallOutcome o;
  o.id = QUuid::createUuid();
  o.appName = app.name;
  o.bundleId = app.bundleId;
  o.path = app.path;
  o.message = std::move(message);
  return o;
}

}  // namespace

namespace Uninstaller {

std::optional<Protection> engineProtection(const std::string& bundleId) {
  try {
    return VeskEngine::takeAndDecode<Protection>(VeskEngine::exports().protectionCheck(bundleId.c_str()));
  } catch (...) {
    return std::nullopt;
  }
}

QString friendlyError(const TrashMove& move) {
  switch (move.error) {
    case ENOENT: return L10n::t(QStringLiteral("文件不存在"));
    case EACCES:
    case EPERM: return L10n::t(QStringLiteral("权限不足"));
    case EROFS: return L10n::t(QStringLiteral("所在卷只读"));
    case 0: return move.message;
    default: return move.message.isEmpty() ? QString::fromLocal8Bit(std::strerror(move.error)) : move.message;
  }
}

std::optional<QString> ownedProgram(const InstalledApp& app, const QHash<QString, QStringList>& launched,
                                    const QString& home) {
  if (app.path.isEmpty() || home.isEmpty() || !isUnder(app.path, home)) return std::nullopt;
  const QStringList names = {squash(app.bundleId), squash(app.bundleId.section(QLatin1Char('.'), -1)),
                             squash(app.name)};
  auto named = [&](const QString& folder) {
    const QString n = squash(QFileInfo(folder).fileName());
    return !n.isEmpty() && names.contains(n);
  };
  std::optional<QString> unit;
  const QFileInfo info(app.path);
  if (info.isFile() && isAppImage(app.path)) {
    unit = app.path;
  } else {
    // The program's folder and the one above it, nearest first; never a
    // folder directly in the home folder, never the home folder itself.
    QString folder = info.isDir() ? app.path : info.absolutePath();
    for (int up = 0; up < 2 && isUnder(folder, home); ++up) {
      if (QFileInfo(folder).absolutePath() == home) break;
      if (named(folder)) {
        unit = folder;
        break;
      }
      folder = QFileInfo(folder).absolutePath();
    }
  }
  if (!unit) return std::nullopt;
  for (auto it = launched.cbegin(); it != launched.cend(); ++it) {
    if (it.key() != *unit && !isUnder(it.key(), *unit)) continue;
    for (const QString& id : it.value()) {
      if (id != app.bundleId) return std::nullopt;  // shared with another application
    }
  }
  return unit;
}

UninstallOutcome performUninstall(const InstalledApp& app, bool deletePersonal, const UninstallServices& s) {
  // 1. Protection, failing closed: without an answer nothing is removed.
  const std::optional<Protection> protection =
      s.protection ? s.protection(app.bundleId.toStdString()) : std::nullopt;
  if (!protection) return failed(app, L10n::t(QStringLiteral("无法确认保护状态，未卸载")));
  if (protection->isProtected) {
    const QString level = protection->level ? QString::fromStdString(*protection->level) : QStringLiteral("system");
    return failed(app, L10n::t(QStringLiteral("受保护应用（%1），不允许卸载")).arg(level));
  }

  // 2. What is not the user's to remove here.
  if (app.path.startsWith(QLatin1String("/System/"))) {
    return failed(app, L10n::t(QStringLiteral("位于系统卷，macOS 不允许卸载")));
  }
  const bool isEntry = app.source != InstalledApp::Source::bundle;
  const QString home = QFileInfo(s.home).canonicalFilePath().isEmpty() ? s.home : QFileInfo(s.home).canonicalFilePath();
  if (isEntry && (app.source != InstalledApp::Source::home || !isUnder(app.entryPath, home) ||
                  (!app.path.isEmpty() && !isUnder(app.path, home)))) {
    return failed(app, L10n::t(QStringLiteral("系统或软件包管理器安装的应用，请用安装它的工具卸载")));
  }

  // 3. Running copies of what is about to go end first.
  std::optional<QString> program;
  if (isEntry) {
    program = ownedProgram(app, s.launchedPrograms ? s.launchedPrograms() : QHash<QString, QStringList>{}, home);
  } else {
    program = app.path;
  }
  // What goes is listed now, with its identity: a path swapped after this
  // (while running copies end, say) is refused as replaced at the move.
  QList<std::pair<QString, std::optional<Identity>>> listedParts;
  if (!app.brewToken) {
    QStringList parts;
    if (program) parts << *program;
    if (isEntry) parts << app.entryPath;
    for (const QString& part : parts) {
      const std::optional<FileWalk::Status> st =
          FileWalk::statusNow(QFile::encodeName(part).toStdString(), QFile::encodeName(home).toStdString());
      listedParts.push_back({part, st ? std::optional<Identity>(st->identity) : std::nullopt});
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
    const BrewUpdates::Outcome brew =
        s.uninstallCask ? s.uninstallCask(*app.brewToken) : BrewUpdates::Outcome{false, L10n::t(QStringLiteral("Homebrew 不可用"))};
    if (!brew.ok) return failed(app, brew.message);
    if (lexists(app.path)) return failed(app, L10n::t(QStringLiteral("操作后 App 仍留在磁盘上")));
  } else {
    programKept = isEntry && !program && !app.path.isEmpty();
    for (const auto& [part, identity] : listedParts) {
      const TrashMove move =
          s.trashPath ? s.trashPath(part, identity) : TrashMove{false, 0, L10n::t(QStringLiteral("废纸篓不可用"))};
      if (!move.ok) {
        // The application stays installed: none of its leftovers move.
        return failed(app, L10n::t(QStringLiteral("应用本体未移除：%1")).arg(friendlyError(move)));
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

  // 7-8. The engine's plan, each request re-checked and moved.
  const ExecutionPlan exec = s.executionPlan(passed);
  UninstallOutcome o = failed(app, QString());  // filled in below
  for (const ExecutionRequest& request : exec.requests) {
    if (s.trashRequest && s.trashRequest(request).ok) {
      ++o.residueCount;
      o.residueBytes += request.bytes;
    }
  }

  // 9.
  o.success = true;
  o.appBytes = programKept ? 0 : app.sizeBytes;
  const int notMoved = exec.count() - o.residueCount;
  o.message = notMoved == 0
                  ? kit::fillFormat(L10n::t(QStringLiteral("已移入废纸篓，清理 %d 项残留")), {o.residueCount})
                  : kit::fillFormat(L10n::t(QStringLiteral("已移入废纸篓，%d 项残留未处理")), {notMoved});
  if (programKept) o.message += kit::fillFormat(L10n::t(QStringLiteral("；程序 %@ 可能与其他软件共用，已保留")), {app.path});
  o.preservedCount = preserved;
  if (preserved >= 1) o.message += kit::fillFormat(L10n::t(QStringLiteral("；已保留 %d 项浏览器个人资料")), {preserved});
  return o;
}

}  // namespace Uninstaller

UninstallServices UninstallServices::standard() {
  UninstallServices s;
  s.protection = Uninstaller::engineProtection;
  s.scanApp = [](const std::string& id, const std::string& name) { return VeskEngine::scanApp(id, name, false, true); };
  s.executionPlan = [](const Plan& plan) { return VeskEngine::executionPlan(plan, true); };
  s.uninstallCask = [](const QString& token) { return BrewUpdates::uninstallCask(token); };
  s.launchedPrograms = [] { return InstalledApp::launchedPrograms(); };
  s.trashPath = trashListed;
  s.trashRequest = [](const ExecutionRequest& request) { return asMove(TrashService::trashOne(request)); };
  s.running = &vesk::platform::RunningCopies::system();
  s.home = QString::fromStdString(vesk::platform::Places::system().home());
  return s;
}
