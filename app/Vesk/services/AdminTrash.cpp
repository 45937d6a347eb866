#include "services/AdminTrash.h"

#include <QDateTime>
#include <QDir>
#include <QUrl>
#include <unistd.h>

#include <filesystem>

#include "services/PrivilegedExecutor.h"
#include "platform/places.h"

namespace AdminTrash {

using PrivilegedExecutor::shellQuote;

std::string makeScript(const std::string& path, const std::string& trashFiles, const std::string& trashInfo,
                       const std::string& deletionDate, unsigned uid, unsigned gid) {
  std::string parent, name;
  const size_t slash = path.find_last_of('/');
  parent = slash == 0 ? std::string("/") : path.substr(0, slash);
  name = path.substr(slash + 1);
  const std::string encoded = QUrl::toPercentEncoding(QString::fromStdString(path), "/").toStdString();
  std::string s = "set -u\n";
  s += "src=" + shellQuote(path) + "\n";
  s += "name0=" + shellQuote(name) + "\n";
  s += "files=" + shellQuote(trashFiles) + "\n";
  s += "info=" + shellQuote(trashInfo) + "\n";
  s += "orig=" + shellQuote(encoded) + "\n";
  s += "when=" + shellQuote(deletionDate) + "\n";
  s += "owner=" + std::to_string(uid) + ":" + std::to_string(gid) + "\n";
  s +=
      // Both trash folders must be exactly where planned, without a link on
      // the way, or nothing happens. The "x" keeps trailing line feeds of
      // pwd's output, which command substitution would drop.
      "here() { ( cd -P -- \"$1\" 2>/dev/null && pwd -P && printf x ); }\n"
      "[ \"$(here \"$files\")\" = \"$files\n"
      "x\" ] || { echo 'trash folder moved' >&2; exit 3; }\n"
      "[ \"$(here \"$info\")\" = \"$info\n"
      "x\" ] || { echo 'trash info folder moved' >&2; exit 3; }\n"
      "[ -e \"$src\" ] || [ -L \"$src\" ] || { echo 'no such file' >&2; exit 4; }\n"
      // Inside info/, entered physically and checked, so that a swap of
      // its path afterwards cannot lead the writes elsewhere: the
      // description goes to a fresh file of our own (mktemp creates it
      // exclusively, a regular file), then is hard-linked under the reserved
      // name: ln fails on any name already there, a link, a FIFO or a
      // device included, so nothing is written through one. The subshell
      // prints the number of the name it reserved (a name itself could end
      // in a line feed, which a command substitution would drop).
      "n=$( cd -P -- \"$info\" 2>/dev/null && [ \"$(pwd -P; printf x)\" = \"$info\n"
      "x\" ] || exit 3\n"
      "  tmp=$(mktemp ./.vesk-trashinfo.XXXXXX) || exit 5\n"
      "  if ! printf '[Trash Info]\\nPath=%s\\nDeletionDate=%s\\n' \"$orig\" \"$when\" > \"$tmp\" ||\n"
      "     ! chown \"$owner\" \"$tmp\"; then rm -f -- \"$tmp\"; exit 5; fi\n"
      "  n=0\n"
      "  name=$name0\n"
      "  until [ ! -e \"$files/$name\" ] && [ ! -L \"$files/$name\" ] && ln -T -- \"$tmp\" \"./$name.trashinfo\" 2>/dev/null; do\n"
      "    n=$((n + 1))\n"
      "    [ \"$n\" -lt 10000 ] || { rm -f -- \"$tmp\"; exit 6; }\n"
      "    name=\"$name0.$n\"\n"
      "  done\n"
      "  rm -f -- \"$tmp\"\n"
      "  printf '%s' \"$n\" )\n"
      "case $? in\n"
      "  0) ;;\n"
      "  3) echo 'trash info folder moved' >&2; exit 3 ;;\n"
      "  6) echo 'no free name in the trash' >&2; exit 5 ;;\n"
      "  *) echo 'cannot write the trash info' >&2; exit 5 ;;\n"
      "esac\n"
      "if [ \"$n\" -eq 0 ]; then name=$name0; else name=\"$name0.$n\"; fi\n"
      "if ( cd -P -- \"$files\" && [ \"$(pwd -P; printf x)\" = \"$files\n"
      "x\" ] && mv -T -n -- \"$src\" \"./$name\" ) &&\n"
      "   [ ! -e \"$src\" ] && [ ! -L \"$src\" ]; then\n"
      "  printf 'MOVED\\t%s\\n' \"$n\"\n"
      "  exit 0\n"
      "fi\n"
      "( cd -P -- \"$info\" && [ \"$(pwd -P; printf x)\" = \"$info\n"
      "x\" ] && rm -f -- \"./$name.trashinfo\" )\n"
      "exit 1\n";
  return s;
}

Result moveItem(const QString& path, const vesk::platform::Places& places, vesk::platform::ProcessRunner& runner) {
  Result result;
  if (path.isEmpty() || !path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)) || path == QLatin1String("/")) {
    result.message = QStringLiteral("不是绝对路径");
    return result;
  }
  const QString files = QString::fromStdString(places.trashFiles());
  const QString info = QDir::cleanPath(files + QStringLiteral("/../info"));
  // Made by the user's own process, so the user owns them.
  if (!QDir().mkpath(files) || !QDir().mkpath(info)) {
    result.message = QStringLiteral("无法创建废纸篓文件夹");
    return result;
  }
  const QString clean = QDir::cleanPath(path);
  const std::string script = makeScript(clean.toStdString(), files.toStdString(), info.toStdString(),
                                        QDateTime::currentDateTime().toString(Qt::ISODate).left(19).toStdString(),
                                        ::getuid(), ::getgid());
  const PrivilegedExecutor::ScriptResult run = PrivilegedExecutor::runScript(QString::fromStdString(script), runner);
  if (!run.ok) {
    result.message = run.output;
    return result;
  }
  for (const QString& line : run.output.split(QLatin1Char('\n'))) {
    if (line.startsWith(QLatin1String("MOVED\t"))) {
      bool isNumber = false;
      const int n = line.mid(6).toInt(&isNumber);
      if (!isNumber) continue;
      result.moved = true;
      const std::string name = std::filesystem::path(clean.toStdString()).filename().string();
      result.trashedTo = files + QLatin1Char('/') +
                         QString::fromStdString(n == 0 ? name : name + "." + std::to_string(n));
    }
  }
  if (!result.moved) result.message = QStringLiteral("执行未返回结果");
  return result;
}

bool move(const QString& path) { return moveItem(path, vesk::platform::Places::system()).moved; }

}  // namespace AdminTrash
