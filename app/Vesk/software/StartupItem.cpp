#include "software/StartupItem.h"

#include <errno.h>
#include <glib.h>
#include <string.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>
#include <optional>

#include "L10n.h"
#include "TextFormat.h"
#include "platform/desktop_entries.h"
#include "platform/process_runner.h"
#include "software/CollatedOrder.h"
#include "software/SoftwareOutcome.h"

namespace {

#ifdef VESK_TEST_REROOT
QString& rootPrefix() {
  static QString prefix;
  return prefix;
}
QString rerooted(const QString& path) { return rootPrefix() + path; }
#else
QString rerooted(const QString& path) { return path; }
#endif

// File names of a folder that end in `suffix`, in name order, so a scan
// lists the same folder the same way each time.
QStringList namesEndingIn(const QString& folder, const QString& suffix) {
  QStringList out;
  QDir dir(folder);
  if (!dir.exists()) return out;
  for (const QString& name : dir.entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name)) {
    if (name.endsWith(suffix) && name.size() > suffix.size()) out.push_back(name);
  }
  return out;
}

// What a command line starts, for display: its first word, and " …" when
// more follow. Quoting follows the shell's rules, which both desktop entries
// and units use for their commands.
QString programOf(const QString& command) {
  const QString trimmed = command.trimmed();
  if (trimmed.isEmpty()) return QStringLiteral("—");
  gint argc = 0;
  gchar** argv = nullptr;
  QStringList words;
  const QByteArray utf8 = trimmed.toUtf8();
  if (g_shell_parse_argv(utf8.constData(), &argc, &argv, nullptr)) {
    for (gint i = 0; i < argc; ++i) words << QString::fromUtf8(argv[i]);
    g_strfreev(argv);
  } else {
    words = trimmed.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
  }
  if (words.isEmpty()) return QStringLiteral("—");
  return words.size() > 1 ? words.first() + QStringLiteral(" …") : words.first();
}

struct KeyFile {
  vesk::platform::DesktopKeyFile file;
  bool load(const QString& path) { return file.loadFile(QFile::encodeName(path).toStdString()) && file.hasEntryGroup(); }
  QString get(const char* key) const { return QString::fromStdString(file.string(key)); }
  // Absent or not a Boolean: `fallback`.
  bool flag(const char* key, bool fallback) const { return file.boolean(key, fallback); }
};

std::optional<StartupItem> readAutostart(const QString& path, StartupItem::Scope scope) {
  KeyFile kf;
  if (!kf.load(path)) return std::nullopt;
  StartupItem item;
  item.kind = StartupItem::Kind::autostart;
  item.label = QFileInfo(path).fileName().chopped(int(sizeof(".desktop") - 1));
  item.program = programOf(kf.get("Exec"));
  item.runAtLoad = true;
  item.scope = scope;
  item.path = path;
  item.isEnabled = !kf.flag("Hidden", false) && kf.flag("X-GNOME-Autostart-enabled", true);
  return item;
}

// The parts of a unit file the list shows. Units are not key files in
// GLib's sense (repeated keys, ';' comments, continued lines), so they are
// read line by line.
struct UnitFile {
  bool hasInstall = false;
  bool wantedBy = false;
  QString execStart;
};

std::optional<UnitFile> readUnit(const QString& path) {
  // A unit folder is the user's to fill: a FIFO there must not stall the
  // list, nor a sparse giant fill the memory.
  std::string bytes;
  if (!vesk::platform::readPlantedFile(QFile::encodeName(path).toStdString(), bytes)) return std::nullopt;
  const QString text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
  UnitFile unit;
  QString section;
  QString pending;
  for (const QString& raw : text.split(QLatin1Char('\n'))) {
    QString line = raw.trimmed();
    if (pending.isEmpty() && (line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))) continue;
    if (line.endsWith(QLatin1Char('\\'))) {
      pending += line.chopped(1) + QLatin1Char(' ');
      continue;
    }
    line = pending + line;
    pending.clear();
    if (line.isEmpty()) continue;
    if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
      section = line.mid(1, line.size() - 2);
      if (section == QLatin1String("Install")) unit.hasInstall = true;
      continue;
    }
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq <= 0) continue;
    const QString key = line.left(eq).trimmed();
    const QString value = line.mid(eq + 1).trimmed();
    if (section == QLatin1String("Install") && key == QLatin1String("WantedBy") && !value.isEmpty()) {
      unit.wantedBy = true;
    } else if (section == QLatin1String("Service") && key == QLatin1String("ExecStart") && unit.execStart.isEmpty()) {
      // "-", "@", "+", "!" and ":" in front only tell systemd how to run it.
      qsizetype i = 0;
      while (i < value.size() && QStringLiteral("-@+!:").contains(value[i])) ++i;
      unit.execStart = value.mid(i);
    }
  }
  return unit;
}

bool isMask(const QString& path) {
  const QFileInfo info(path);
  return info.isSymLink() && info.symLinkTarget() == QLatin1String("/dev/null");
}

// Names of the units linked from the `*.wants` and `*.requires` folders of
// one unit folder.
QSet<QString> linkedUnits(const QString& folder) {
  QSet<QString> out;
  QDir dir(folder);
  if (!dir.exists()) return out;
  for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    if (!sub.endsWith(QLatin1String(".wants")) && !sub.endsWith(QLatin1String(".requires"))) continue;
    for (const QString& name : QDir(dir.filePath(sub)).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
      out.insert(name);
    }
  }
  return out;
}

QString trimmedOutput(const vesk::platform::ProcessResult& r) {
  return (QString::fromUtf8(r.out) + QString::fromUtf8(r.err)).trimmed();
}

}  // namespace

#ifdef VESK_TEST_REROOT
void StartupItem::setTestRootPrefix(const QString& prefix) { rootPrefix() = prefix; }
#endif

StartupItem::Folders StartupItem::Folders::fromEnvironment() {
  Folders f;
  QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (configHome.isEmpty() || !QDir::isAbsolutePath(configHome)) configHome = QDir::homePath() + "/.config";
  f.userAutostart = configHome + "/autostart";
  f.userUnits = configHome + "/systemd/user";
  QStringList dirs = qEnvironmentVariable("XDG_CONFIG_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
  dirs.erase(std::remove_if(dirs.begin(), dirs.end(), [](const QString& d) { return !QDir::isAbsolutePath(d); }),
             dirs.end());
  if (dirs.isEmpty()) dirs = {rerooted(QStringLiteral("/etc/xdg"))};
  for (const QString& d : dirs) f.systemAutostart << d + "/autostart";
  f.systemUnits = {rerooted(QStringLiteral("/etc/systemd/user")), rerooted(QStringLiteral("/usr/lib/systemd/user"))};
  return f;
}

QList<StartupItem> StartupItem::scan(const Folders& folders) {
  QList<StartupItem> items;

  const QString desktop = QStringLiteral(".desktop");
  QSet<QString> seenEntries;
  auto addEntries = [&](const QString& folder, Scope scope) {
    for (const QString& name : namesEndingIn(folder, desktop)) {
      if (seenEntries.contains(name)) continue;
      seenEntries.insert(name);
      if (auto item = readAutostart(folder + QLatin1Char('/') + name, scope)) items.push_back(*item);
    }
  };
  addEntries(folders.userAutostart, Scope::user);
  for (const QString& folder : folders.systemAutostart) addEntries(folder, Scope::system);

  const QSet<QString> userLinks = linkedUnits(folders.userUnits);
  QSet<QString> allLinks = userLinks;
  for (const QString& folder : folders.systemUnits) allLinks.unite(linkedUnits(folder));

  const QString service = QStringLiteral(".service");
  QSet<QString> seenUnits;
  QSet<QString> masked;
  auto addUnits = [&](const QString& folder, bool userFolder) {
    for (const QString& name : namesEndingIn(folder, service)) {
      if (seenUnits.contains(name)) continue;
      const QString path = folder + QLatin1Char('/') + name;
      if (isMask(path)) {
        // The mask hides the unit; the file it hides, further down, is listed as off.
        masked.insert(name);
        continue;
      }
      seenUnits.insert(name);
      const std::optional<UnitFile> unit = readUnit(path);
      if (!unit || !unit->hasInstall) continue;
      StartupItem item;
      item.kind = Kind::unit;
      item.label = name.chopped(int(service.size()));
      item.program = programOf(unit->execStart);
      item.runAtLoad = unit->wantedBy;
      item.scope = userFolder || userLinks.contains(name) ? Scope::user : Scope::system;
      item.path = path;
      item.isEnabled = allLinks.contains(name) && !masked.contains(name);
      items.push_back(item);
    }
  };
  addUnits(folders.userUnits, true);
  for (const QString& folder : folders.systemUnits) addUnits(folder, false);

  const std::vector<qsizetype> order = collatedOrder(items, [](const StartupItem& i) { return i.label; });
  QList<StartupItem> sorted;
  sorted.reserve(items.size());
  for (qsizetype i : order) sorted.push_back(items[i]);
  return sorted;
}

namespace StartupControl {

QSet<QString> disabledLabels(const StartupItem::Folders& folders) {
  QSet<QString> out;
  for (const StartupItem& item : StartupItem::scan(folders)) {
    if (item.scope == StartupItem::Scope::user && !item.isEnabled) out.insert(item.label);
  }
  return out;
}

namespace {

Outcome failure(QString message, int error = 0) {
  return softwareOutcome(error != 0 ? kindOfError(error) : OutcomeKind::failed, std::move(message), {}, error);
}

Outcome switched(bool enabled) {
  return softwareOutcome(OutcomeKind::done, enabled ? L10n::t(QStringLiteral("已启用")) : L10n::t(QStringLiteral("已停用")));
}

// Reads the entry at `source`, switches it and writes it to `target`.
Outcome switchEntry(const QString& source, const QString& target, bool enabled) {
  vesk::platform::DesktopKeyFile kf;
  std::string error;
  if (!kf.loadFile(QFile::encodeName(source).toStdString(), true, &error)) return failure(QString::fromStdString(error));
  if (enabled) {
    kf.removeKey("Hidden");
    kf.removeKey("X-GNOME-Autostart-enabled");
  } else {
    kf.setBoolean("Hidden", true);
  }
  const std::string data = kf.toData();
  // A new file renamed over the old one: a crash mid-write never leaves a
  // cut entry behind.
  QSaveFile out(target);
  bool written = out.open(QIODevice::WriteOnly) && out.write(data.data(), qint64(data.size())) == qint64(data.size());
  written = written && out.commit();
  if (!written) return failure(out.errorString());
  return switched(enabled);
}

Outcome switchUnit(const StartupItem& item, bool enabled, vesk::platform::ProcessRunner& runner,
                   std::chrono::milliseconds timeout) {
  vesk::platform::ProcessRequest request;
  request.argv = {"systemctl", "--user", enabled ? "enable" : "disable",
                  QFileInfo(item.path).fileName().toStdString()};
  request.timeout = timeout;
  const vesk::platform::ProcessResult r = runner.run(request);
  // systemctl tells what it did on standard error, so only the exit status
  // says whether it worked.
  if (r.ok()) return switched(enabled);
  if (r.status == vesk::platform::ProcessResult::Status::failedToStart) {
    // systemctl missing or not runnable: the switch failed, whatever the number.
    return softwareOutcome(OutcomeKind::failed, QString::fromLocal8Bit(strerror(r.startError)), {}, r.startError);
  }
  QString message = trimmedOutput(r);
  if (message.isEmpty()) message = QString::fromStdString(r.describe());
  return failure(message);
}

}  // namespace

Outcome setEnabled(const StartupItem& item, bool enabled, vesk::platform::ProcessRunner& runner,
                   std::chrono::milliseconds timeout, const StartupItem::Folders& folders) {
  if (!item.switchable()) {
    return softwareOutcome(OutcomeKind::refused,
                           L10n::t(QStringLiteral("系统级启动项需要管理员权限，请到「系统设置 → 通用 → 登录项」处理")),
                           QStringLiteral("needs-admin"));
  }
  if (item.kind == StartupItem::Kind::autostart) {
    if (item.scope == StartupItem::Scope::user) return switchEntry(item.path, item.path, enabled);
    // The user's copy of a system entry hides the system one: the system
    // file is never written. A copy made by an earlier switch is changed.
    const QString copy = folders.userAutostart + QLatin1Char('/') + QFileInfo(item.path).fileName();
    if (!QDir().mkpath(folders.userAutostart)) return failure(QString::fromLocal8Bit(strerror(errno)), errno);
    return switchEntry(QFileInfo(copy).isFile() ? copy : item.path, copy, enabled);
  }
  return switchUnit(item, enabled, runner, timeout);
}

}  // namespace StartupControl
