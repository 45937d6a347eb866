/*
 * Queries and changes to Homebrew both work by locating the brew executable afresh, running it
 * through one shared helper and interpreting what it printed. A missing brew, a failed run or
 * unexpected JSON leaves the queries with an empty or partial result, while the two changing calls
 * report a failed Outcome instead. The set from installedCasks() drives the per-cask lookups of
 * caskAppMap(), and caskToken() matches an application against both results, so they are gathered
 * before it is called. Its answer is the kind of token uninstallCask() passes to brew.
 */
#include "software/BrewUpdates.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>

#include "L10n.h"
#include "TextFormat.h"
#include "platform/process_runner.h"
#include "software/SoftwareOutcome.h"

namespace BrewUpdates {
namespace {

using nlohmann::json;
using vesk::platform::ProcessRequest;
using vesk::platform::ProcessResult;
using vesk::platform::ProcessRunner;
using namespace std::chrono_literals;

const QString kEmDash = QStringLiteral("\u2014");
const char* const kFixedPath = "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin";

// stat() follows links, so a brew that is a link to a regular file counts. The regular-file test
// is needed because a folder can carry the execute permission too.
bool isExecutableFile(const QString& path) {
  const QByteArray local = QFile::encodeName(path);
  struct stat st {};
  return ::stat(local.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::access(local.constData(), X_OK) == 0;
}

// When the process could not be started, output holds the system's error text, so only
// result.status tells that apart from something brew printed.
struct Run {
  ProcessResult result;
  QString output;  // standard output, then standard error
};

Run run(const QString& brew, const std::vector<std::string>& args,
        std::vector<std::pair<std::string, std::string>> extraEnv, std::chrono::milliseconds timeout,
        const Environment& env) {
  ProcessRequest request;
  request.argv.push_back(QFile::encodeName(brew).toStdString());
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  // brew's own folder first, so the tools it installed beside itself are
  // the ones it finds.
  const std::string path = QFile::encodeName(QFileInfo(brew).absolutePath()).toStdString() + ":" + kFixedPath;
  // For /usr/local/bin/brew this gives /usr/local/bin, then the whole fixed list, which names that
  // folder again; the repeat changes nothing, since the first match wins. A linked brew
  // contributes the folder of the link, not of its target.
  request.env.emplace_back("PATH", path);
  for (auto& kv : extraEnv) request.env.push_back(std::move(kv));
  request.timeout = env.timeout.value_or(timeout);
  Run r;
  r.result = env.runner->run(request);
  if (r.result.status == ProcessResult::Status::failedToStart) {
    r.output = QString::fromLocal8Bit(std::strerror(r.result.startError));
  } else {
    r.output = QString::fromUtf8(r.result.out) + QString::fromUtf8(r.result.err);
  }
  return r;
}

// What went wrong when brew left nothing to say.
QString failureText(const ProcessResult& r) {
  // Used when the output is empty. There is no default label, so a compiler that checks switches
  // can point out a status added later.
  switch (r.status) {
    case ProcessResult::Status::timedOut: return L10n::t(QStringLiteral("brew 运行超时，已停止"));
    case ProcessResult::Status::cancelled: return L10n::t(QStringLiteral("brew 已取消"));
    case ProcessResult::Status::signalled: return L10n::t(QStringLiteral("brew 被信号 %1 终止")).arg(r.termSignal);
    case ProcessResult::Status::failedToStart: return QString::fromLocal8Bit(std::strerror(r.startError));
    case ProcessResult::Status::exited: return L10n::t(QStringLiteral("brew 退出码 %1")).arg(r.exitCode);
  }
  return {};
}

// Blanks other than line breaks: spaces, tabs and the Unicode space separators.
bool isBlank(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

// Narrows the half-open range [b, e) from both ends; a string of blanks alone ends with b == e and
// comes back empty.
QString trimBlanks(const QString& s) {
  qsizetype b = 0, e = s.size();
  while (b < e && isBlank(s[b])) ++b;
  while (e > b && isBlank(s[e - 1])) --e;
  return s.mid(b, e - b);
}

// With exceptions off, malformed text yields a discarded value instead of a throw. Requiring an
// object here lets callers look up members straight away.
std::optional<json> parseObject(const QString& text) {
  json doc = json::parse(text.toStdString(), nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  return doc;
}

// An empty array passes and simply gives the caller's loop nothing to do; a single element that is
// not an object rejects the whole array.
bool isArrayOfObjects(const json& v) {
  return v.is_array() && std::all_of(v.begin(), v.end(), [](const json& e) { return e.is_object(); });
}

// The value must already be known to be a string: get() throws on any other JSON type.
QString str(const json& v) { return QString::fromStdString(v.get<std::string>()); }

// Plain code point order of the composed text, independent of the locale.
bool codePointLess(const QString& a, const QString& b) {
  // QString's own comparison goes by UTF-16 units, where U+1F600 starts with 0xD83D and would sort
  // before U+FF21. UCS-4 puts them in true code point order, and composing first makes both
  // spellings of an accented letter equal.
  const QList<uint> x = a.normalized(QString::NormalizationForm_C).toUcs4();
  const QList<uint> y = b.normalized(QString::NormalizationForm_C).toUcs4();
  return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}

}  // namespace

std::optional<QString> executable(const Environment& env) {
  // A search path that is set but empty is used as it is; only an unset one falls back to the
  // process's PATH.
  const QString searchPath = env.searchPath ? *env.searchPath : qEnvironmentVariable("PATH");
  const std::string onPath = vesk::platform::findExecutable("brew", QFile::encodeName(searchPath).toStdString());
  if (!onPath.empty()) return QFile::decodeName(QByteArray::fromStdString(onPath));
  const QString& home = env.home;
  QStringList fixed = {QStringLiteral("/home/linuxbrew/.linuxbrew/bin/brew")};
  // Without this test an empty home would turn into /.linuxbrew at the root of the disk.
  if (!home.isEmpty()) fixed.push_back(home + QStringLiteral("/.linuxbrew/bin/brew"));
  fixed << QStringLiteral("/opt/homebrew/bin/brew") << QStringLiteral("/usr/local/bin/brew");
  for (const QString& p : fixed) {
    if (isExecutableFile(p)) return p;
  }
  return std::nullopt;
}

QSet<QString> installedCasks(const Environment& env) {
  const std::optional<QString> brew = executable(env);
  if (!brew) return {};
  const Run r = run(*brew, {"list", "--cask"}, {{"HOMEBREW_NO_AUTO_UPDATE", "1"}}, 60s, env);
  if (!r.result.ok()) return {};
  QSet<QString> out;
  for (const QString& line : r.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QString t = trimBlanks(line);
    // Standard error is part of the output, so message lines must be kept from passing as tokens.
    if (t.isEmpty() || t.contains(QLatin1String("Error"))) continue;
    out.insert(t);
  }
  return out;
}

QHash<QString, QString> caskAppMap(const Environment& env) {
  QHash<QString, QString> out;
  const std::optional<QString> brew = executable(env);
  if (!brew) return out;
  // With 20 casks this makes 21 runs, the listing included, each with its own 60 s limit unless
  // env.timeout replaces it.
  for (const QString& token : installedCasks(env)) {
    const Run r = run(*brew, {"info", "--cask", token.toStdString(), "--json=v2"}, {{"HOMEBREW_NO_AUTO_UPDATE", "1"}},
                      60s, env);
    if (!r.result.ok()) continue;
    const std::optional<json> doc = parseObject(r.output);
    if (!doc) continue;
    const auto casks = doc->find("casks");
    if (casks == doc->end() || !isArrayOfObjects(*casks)) continue;
    for (const json& element : *casks) {
      const auto t = element.find("token");
      const QString owner = (t != element.end() && t->is_string()) ? str(*t) : token;
      const auto artifacts = element.find("artifacts");
      if (artifacts == element.end() || !isArrayOfObjects(*artifacts)) continue;
      for (const json& artifact : *artifacts) {
        const auto app = artifact.find("app");
        if (app == artifact.end() || !app->is_array()) continue;
        for (const json& name : *app) {
          // An entry claimed by two casks keeps the owner inserted last, and the set being walked
          // has no fixed order.
          if (name.is_string()) out.insert(str(name), owner);
        }
      }
    }
  }
  return out;
}

std::optional<QString> caskToken(const QString& fileName, const QString& appName,
                                 const QHash<QString, QString>& appMap, const QSet<QString>& casks) {
  // The map comes first because it rests on what the casks declare; the steps below merely guess
  // from names.
  if (auto it = appMap.constFind(fileName); it != appMap.cend()) return *it;
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  const QString stem = dot > 0 ? fileName.left(dot) : fileName;
  // "Foo Bar.app" becomes "foo-bar". A guess counts only if that cask is installed.
  for (const QString& candidate : {stem.toLower().replace(QLatin1Char(' '), QLatin1Char('-')),
                                   appName.toLower().replace(QLatin1Char(' '), QLatin1Char('-'))}) {
    if (casks.contains(candidate)) return candidate;
  }
  // Catches names written without a space: "FooBar.app" gives "foobar", which equals the token
  // "foo-bar" once its hyphen is dropped.
  const QString squashed = stem.toLower().remove(QLatin1Char(' '));
  for (const QString& token : casks) {
    if (QString(token).remove(QLatin1Char('-')) == squashed) return token;
  }
  return std::nullopt;
}

QList<Package> outdated(const Environment& env) {
  const std::optional<QString> brew = executable(env);
  if (!brew) return {};
  const Run r = run(*brew, {"outdated", "--json=v2"},
                    {{"HOMEBREW_NO_AUTO_UPDATE", "1"}, {"HOMEBREW_NO_ENV_HINTS", "1"}}, 90s, env);
  // `brew outdated` exits 1 whenever something is outdated.
  if (r.result.status != ProcessResult::Status::exited || (r.result.exitCode != 0 && r.result.exitCode != 1)) {
    return {};
  }
  const std::optional<json> doc = parseObject(r.output);
  if (!doc) return {};
  QList<Package> out;
  // A missing or malformed list skips only its own half, so casks can still be reported without
  // formulae.
  for (const auto& [member, isCask] : {std::pair{"formulae", false}, std::pair{"casks", true}}) {
    const auto list = doc->find(member);
    if (list == doc->end() || !isArrayOfObjects(*list)) continue;
    for (const json& e : *list) {
      const auto name = e.find("name");
      if (name == e.end() || !name->is_string()) continue;
      Package p;
      p.name = str(*name);
      p.isCask = isCask;
      p.installed = kEmDash;
      const auto iv = e.find("installed_versions");
      // One entry that is not a string leaves the dash in place, and the emptiness test must
      // precede back(). For ["1.2", "1.3"] the version shown is "1.3".
      if (iv != e.end() && iv->is_array() && !iv->empty() &&
          std::all_of(iv->begin(), iv->end(), [](const json& v) { return v.is_string(); })) {
        p.installed = str(iv->back());
      }
      const auto cv = e.find("current_version");
      p.latest = (cv != e.end() && cv->is_string()) ? str(*cv) : kEmDash;
      out.push_back(std::move(p));
    }
  }
  // Stability keeps a formula ahead of a cask of the same name, as they were appended in that
  // order.
  std::stable_sort(out.begin(), out.end(), [](const Package& a, const Package& b) { return codePointLess(a.name, b.name); });
  return out;
}

namespace {

Outcome failure(QString message, QString reason = {}) {
  return softwareOutcome(OutcomeKind::failed, std::move(message), std::move(reason));
}

}  // namespace

Outcome upgrade(const Package& package, const Environment& env) {
  const std::optional<QString> brew = executable(env);
  if (!brew) return failure(L10n::t(QStringLiteral("未找到 brew 可执行文件")), QStringLiteral("no-brew"));
  const Run r = run(*brew, {"upgrade", package.name.toStdString()}, {{"HOMEBREW_NO_ENV_HINTS", "1"}}, 600s, env);
  const bool failed = r.output.contains(QLatin1String("error"), Qt::CaseInsensitive) || !r.result.ok();
  QStringList lines;
  for (const QString& line : r.output.split(QLatin1Char('\n'))) {
    if (!line.isEmpty()) lines.push_back(line);
  }
  // Of five non-empty lines, the last three are kept; with fewer than three the start is held at
  // 0. Standard error was appended last, so its lines are the ones most likely to remain.
  const QString message = lines.mid(std::max<qsizetype>(0, lines.size() - 3)).join(QLatin1Char('\n'));
  // No text at all means the run's own result decides, and failureText() supplies the words for a
  // failure.
  if (message.isEmpty()) {
    if (!r.result.ok()) return failure(failureText(r.result));
    return softwareOutcome(OutcomeKind::done, L10n::t(QStringLiteral("已升级")));
  }
  return failed ? failure(message) : softwareOutcome(OutcomeKind::done, message);
}

Outcome uninstallCask(const QString& token, const Environment& env) {
  const std::optional<QString> brew = executable(env);
  if (!brew) return failure(L10n::t(QStringLiteral("这台 Mac 上找不到 Homebrew")), QStringLiteral("no-brew"));
  const Run r = run(*brew, {"uninstall", "--cask", token.toStdString()}, {{"HOMEBREW_NO_AUTO_UPDATE", "1"}}, 600s, env);
  // Tested before the general error check, which could match the same output and lose the
  // "not-installed" reason.
  if (r.output.contains(QLatin1String("is not installed"))) {
    return failure(L10n::t(QStringLiteral("Homebrew 未安装 %1")).arg(token), QStringLiteral("not-installed"));
  }
  if (r.output.contains(QLatin1String("Error")) || r.output.contains(QLatin1String("error:")) || !r.result.ok()) {
    QString detail = r.output.trimmed();
    if (detail.isEmpty()) detail = failureText(r.result);
    return failure(L10n::t(QStringLiteral("Homebrew 无法卸载 %1：%2")).arg(token, detail));
  }
  return softwareOutcome(OutcomeKind::deleted);
}

}  // namespace BrewUpdates
