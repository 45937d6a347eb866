#include "clean/CleanTaxonomy.h"

#include <QStringList>

namespace CleanTaxonomy {
namespace {

// Substrings of a path that name a messaging application's data, tested in
// this order, case-sensitive.
constexpr std::array<const char*, 10> kMessagingBundleIds{
    "com.tencent.xinWeChat", "com.tencent.qq",   "com.electron.lark",         "com.tencent.wecom",
    "ru.keepcoder.Telegram", "com.hnc.Discord",  "com.tinyspeck.slackmacgap", "net.whatsapp.WhatsApp",
    "us.zoom.xos",           "com.microsoft.teams"};

QStringView lastComponent(QStringView p) {
  const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? p : p.mid(slash + 1);
}

// The path without its last component and the slashes before it.
QStringView parentOf(QStringView p) {
  while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
  const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
  if (slash <= 0) return slash == 0 ? p.left(1) : QStringView();
  p = p.left(slash);
  while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
  return p;
}

QStringView trimmedName(QStringView p) {
  while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
  return lastComponent(p);
}

}  // namespace

QString rawValue(Bucket bucket) {
  switch (bucket) {
    case Bucket::app: return QStringLiteral("app");
    case Bucket::comm: return QStringLiteral("comm");
    case Bucket::design: return QStringLiteral("design");
    case Bucket::developer: return QStringLiteral("developer");
  }
  return {};
}

const QSet<QString>& commAppNames() {
  static const QSet<QString> names{
      QStringLiteral("微信"),     QStringLiteral("WeChat"),    QStringLiteral("QQ"),
      QStringLiteral("钉钉"),     QStringLiteral("DingTalk"),  QStringLiteral("飞书"),
      QStringLiteral("Lark"),     QStringLiteral("企业微信"),  QStringLiteral("Telegram"),
      QStringLiteral("Discord"),  QStringLiteral("Slack"),     QStringLiteral("WhatsApp"),
      QStringLiteral("Signal"),   QStringLiteral("Line"),      QStringLiteral("Messenger"),
      QStringLiteral("Zoom"),     QStringLiteral("Teams"),     QStringLiteral("腾讯会议"),
      QStringLiteral("Skype"),    QStringLiteral("Mattermost"), QStringLiteral("Rocket.Chat"),
      QStringLiteral("Telegram Desktop"), QStringLiteral("Element"), QStringLiteral("Matrix"),
      QStringLiteral("Threema"),  QStringLiteral("Wire"),      QStringLiteral("Session")};
  return names;
}

const QSet<QString>& designAppNames() {
  static const QSet<QString> names{
      QStringLiteral("Figma"),   QStringLiteral("Sketch"),   QStringLiteral("Affinity"),
      QStringLiteral("Principle"), QStringLiteral("Pixelmator"), QStringLiteral("Adobe"),
      QStringLiteral("Blender"), QStringLiteral("Cinema 4D"), QStringLiteral("DaVinci Resolve"),
      QStringLiteral("Final Cut Pro"), QStringLiteral("Motion"), QStringLiteral("Logic")};
  return names;
}

QString appName(const QString& path) {
  const QStringView folder = lastComponent(parentOf(path));
  // ".cache" is where Linux keeps what macOS keeps in Caches.
  if (folder == u"Caches" || folder == u"Logs" || folder == u"Application Support" || folder == u"Preferences" ||
      folder == u".cache") {
    return trimmedName(path).toString();
  }
  return folder.toString();
}

const QSet<QString>& developerCacheNames() {
  // Package managers, build tools, compilers, language servers and test
  // browsers: what a rebuild or a reinstall fetches again.
  static const QSet<QString> names{
      QStringLiteral("pip"),          QStringLiteral("pipenv"),        QStringLiteral("pypoetry"),
      QStringLiteral("uv"),           QStringLiteral("pre-commit"),    QStringLiteral("mypy"),
      QStringLiteral("ruff"),         QStringLiteral("black"),         QStringLiteral("pylint"),
      QStringLiteral("jedi"),         QStringLiteral("go-build"),      QStringLiteral("golangci-lint"),
      QStringLiteral("gopls"),        QStringLiteral("bazel"),         QStringLiteral("ccache"),
      QStringLiteral("sccache"),      QStringLiteral("clangd"),        QStringLiteral("cmake"),
      QStringLiteral("node-gyp"),     QStringLiteral("npm"),           QStringLiteral("yarn"),
      QStringLiteral("pnpm"),         QStringLiteral("deno"),          QStringLiteral("bun"),
      QStringLiteral("typescript"),   QStringLiteral("electron"),      QStringLiteral("electron-builder"),
      QStringLiteral("ms-playwright"), QStringLiteral("Cypress"),      QStringLiteral("puppeteer"),
      QStringLiteral("cargo"),        QStringLiteral("rust-analyzer"), QStringLiteral("composer"),
      QStringLiteral("JetBrains"),    QStringLiteral("vscode-cpptools"), QStringLiteral("zig"),
      QStringLiteral("coursier"),     QStringLiteral("maven"),         QStringLiteral("gradle"),
      QStringLiteral("nix"),          QStringLiteral("huggingface"),   QStringLiteral("torch")};
  return names;
}

Bucket bucket(const QString& kind, const QString& path) {
  // An entry of the home cache folder that no target row names is some
  // application's cache (a browser's, the thumbnails); other dot-folder
  // items are tools' stores.
  if (kind == u"dot_config" && lastComponent(parentOf(path)) != u".cache") return Bucket::developer;
  if (path.contains(u"/Library/Developer/")) return Bucket::developer;
  const QString name = appName(path);
  // A developer tool's name says so whichever stage found the folder
  // (~/.cache/go-build is a table row, ~/.cache/pip an unlisted entry).
  if (developerCacheNames().contains(name)) return Bucket::developer;
  if (commAppNames().contains(name)) return Bucket::comm;
  for (const char* id : kMessagingBundleIds) {
    if (path.contains(QLatin1String(id))) return Bucket::comm;
  }
  if (designAppNames().contains(name)) return Bucket::design;
  return Bucket::app;
}

}  // namespace CleanTaxonomy
