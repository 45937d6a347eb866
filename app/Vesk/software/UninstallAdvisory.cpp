/*
 * Works out which warnings fit an application about to be removed and gives each its wording
 * through L10n::t. detect() judges by the bundle identifier, the path, one property-list key and
 * one folder inside the bundle, and returns values that hold a kind alone. Title, text and hash
 * are derived from that kind when asked, so a new kind needs a case in every switch here.
 */
#include "software/UninstallAdvisory.h"

#include <QFileInfo>
#include <QHashFunctions>
#include <array>

#include "L10n.h"
#include "TextFormat.h"

namespace {

// Applications whose data people rarely want gone with them.
constexpr std::array<const char*, 30> kProtectedDataKeywords = {
    "1password", "bitwarden", "keepass", "lastpass",  "dashlane", "keychain", "vpn",     "wireguard",
    "tailscale", "openvpn",   "parallels", "vmware",  "utm",      "virtualbox", "docker", "orbstack",
    "podman",    "xcode",     "cursor",  "codex",     "claude",   "chatgpt",  "lmstudio", "ollama",
    "postgres",  "mysql",     "sqlite",  "tableplus", "dbeaver",  "mongodb",
};

}  // namespace

QString UninstallAdvisory::rawValue(Kind kind) {
  switch (kind) {
    case Kind::dataProtected: return QStringLiteral("dataProtected");
    case Kind::inputMethod: return QStringLiteral("inputMethod");
    case Kind::localNetwork: return QStringLiteral("localNetwork");
    case Kind::systemExtension: return QStringLiteral("systemExtension");
  }
  // Reached only by a value outside the enumeration, since each kind returns above; title() and
  // text() end the same way.
  return {};
}

QString UninstallAdvisory::title() const {
  switch (kind) {
    case Kind::dataProtected: return L10n::t(QStringLiteral("数据敏感 App"));
    case Kind::inputMethod: return L10n::t(QStringLiteral("输入法"));
    case Kind::localNetwork: return L10n::t(QStringLiteral("本地网络权限"));
    case Kind::systemExtension: return L10n::t(QStringLiteral("系统扩展"));
  }
  return {};
}

QString UninstallAdvisory::text() const {
  switch (kind) {
    case Kind::dataProtected:
      return L10n::t(QStringLiteral("这个 App 可能包含保险库、项目、VPN 配置、数据库或 AI 工作数据。移除前请先确认数据。"));
    case Kind::inputMethod:
      return L10n::t(QStringLiteral(
          "如果它是当前正在使用的输入法，建议先在系统设置中切换到其他输入法再卸载，否则卸载过程中可能短暂无法输入。"));
    case Kind::localNetwork:
      return L10n::t(QStringLiteral("这个 App 声明了本地网络服务。需要时可到 macOS 系统设置里移除旧权限记录。"));
    case Kind::systemExtension:
      return L10n::t(QStringLiteral("移除 App 后，系统扩展可能仍会保留。如果还显示，请到系统设置里停用。"));
  }
  return {};
}

QString UninstallAdvisory::tooltipLine() const { return title() + L10n::t(QStringLiteral("：")) + text(); }

QList<UninstallAdvisory> UninstallAdvisory::detect(const QString& path, const QString& bundleId,
                                                   const QVariantMap& info) {
  // The markers and keywords are written in lower case, so "/Applications/Docker.app" matches
  // "docker" only once folded. The original `path` is kept for the file test, where letter case
  // can matter.
  const QString id = bundleId.toLower();
  const QString lowerPath = path.toLower();
  QList<UninstallAdvisory> out;
  if (lowerPath.contains(QLatin1String("/input methods/")) || id.contains(QLatin1String("inputmethod")) ||
      id.contains(QLatin1String("ime.")) || id.endsWith(QLatin1String(".ime"))) {
    out.push_back({Kind::inputMethod});
  }
  if (info.contains(QStringLiteral("NSLocalNetworkUsageDescription"))) out.push_back({Kind::localNetwork});
  if (QFileInfo::exists(path + QStringLiteral("/Contents/Library/SystemExtensions"))) {
    out.push_back({Kind::systemExtension});
  }
  // One match is enough: an application matching both "docker" and "vpn" still gets a single
  // dataProtected entry, last in the list.
  for (const char* word : kProtectedDataKeywords) {
    const QLatin1String w(word);
    if (id.contains(w) || lowerPath.contains(w)) {
      out.push_back({Kind::dataProtected});
      break;
    }
  }
  return out;
}

// The kind is the only field equality compares, so equal advisories hash alike.
size_t qHash(const UninstallAdvisory& advisory, size_t seed) {
  return qHash(UninstallAdvisory::rawValue(advisory.kind), seed);
}
