#include "safety.h"

#include "env.h"
#include "utf8.h"

#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::safety {
namespace {

// A form whose text is exactly one of these is refused. The Linux entries
// follow the macOS ones: a clean must never take a whole system tree.
constexpr std::string_view kRootFolders[] = {
    "/", "/opt", "/var", "/tmp", "/etc", "/usr", "/bin", "/sbin", "/Users",
    "/System", "/Library", "/Volumes", "/private", "/var/root", "/usr/local",
    "/private/var", "/private/tmp", "/private/etc", "/Applications",
    "/Library/Extensions", "/Library/Application Support",
    // Linux
    "/home", "/root", "/boot", "/dev", "/proc", "/sys", "/run", "/mnt",
    "/media", "/srv", "/snap", "/lib", "/lib32", "/lib64", "/libx32",
};

// A form at or below one of these is refused.
constexpr std::string_view kProtected[] = {
    "/System", "/bin", "/sbin", "/usr", "/etc", "/private/etc",
    "/Library/Extensions", "/var/db", "/private/var/db",
    // Linux
    "/boot", "/dev", "/proc", "/sys", "/run", "/lib", "/lib32", "/lib64",
    "/libx32", "/var/lib", "/var/spool",
};

// Diagnostics logs live under the protected /var/db but are meant to be
// cleaned; a form below them skips the protected and personal-data layers.
constexpr std::string_view kDiagnostics[] = {
    "/private/var/db/diagnostics",
    "/var/db/diagnostics",
};

struct PersonalRow {
  std::string_view location;  // relative to the home folder
  std::string_view label;
};

// First matching row wins for a form.
constexpr PersonalRow kPersonal[] = {
    {"Documents", "文稿"},
    {"Desktop", "桌面"},
    {"Downloads", "下载"},
    {"Movies", "影片"},
    {"Music", "音乐"},
    {"Pictures", "图片"},
    {"Library/Keychains", "钥匙串"},
    {"Library/Mail", "邮件数据"},
    {"Library/Messages", "信息数据"},
    {"Library/Safari", "Safari 数据"},
    {"Library/Application Support/AddressBook", "通讯录"},
    {"Library/Accounts", "账户数据"},
    {".ssh", "SSH 私钥"},
    {".gnupg", "GPG 密钥"},
    {".aws", "AWS 凭据"},
    {".kube", "Kubernetes 配置"},
    {".docker/config.json", "Docker 凭据"},
    // Linux
    {".local/share/keyrings", "密钥环"},
    {".password-store", "密码库"},
    {".mozilla", "Firefox 数据"},
    {".thunderbird", "Thunderbird 邮件数据"},
    {".config/google-chrome", "Chrome 数据"},
    {".pki", "证书数据库"},
};

Verdict refuse(std::string reason) {
  return Verdict{false, RiskLevel::dangerous, std::move(reason)};
}

// Unlike utf8::to_valid, every stray byte and every broken-off prefix gives
// its own U+FFFD (an overlong form gives several).
std::string lossy_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const utf8::Decoded d = utf8::decode(s, i);
    utf8::append(out, d.code_point);
    i += d.length;
  }
  return out;
}

// Components with repeated slashes and "." dropped.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < path.size()) {
    const size_t j = path.find('/', i);
    const size_t end = j == std::string_view::npos ? path.size() : j;
    const std::string_view c = path.substr(i, end - i);
    if (!c.empty() && c != ".") out.push_back(c);
    i = end + 1;
  }
  return out;
}

// "/" + components joined by single slashes, as raw bytes.
std::string normal_bytes(const std::vector<std::string_view>& parts) {
  if (parts.empty()) return "/";
  std::string out;
  for (const auto& c : parts) {
    out.push_back('/');
    out.append(c);
  }
  return out;
}

std::optional<std::string> resolve(const std::string& path) {
  // realpath() would stop at an embedded NUL and resolve another path.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  char* r = ::realpath(path.c_str(), nullptr);
  if (r == nullptr) return std::nullopt;
  std::string out(r);
  std::free(r);
  return out;
}

bool at_or_below(std::string_view p, std::string_view base) {
  if (p.size() < base.size() || p.compare(0, base.size(), base) != 0) return false;
  return p.size() == base.size() || p[base.size()] == '/';
}

std::string join(std::string_view a, std::string_view b) {
  std::string out(a);
  out.append(b);
  return out;
}

}  // namespace

std::string request_home(const std::optional<std::string>& requested) {
  if (requested && !requested->empty() && requested->front() == '/') return *requested;
  return home_folder().value_or(std::string());
}

Verdict allow() { return Verdict{true, RiskLevel::safe, "ok"}; }

Verdict validate_with_home(std::string_view path, std::string_view home) {
  // Layer 1: the text.
  if (path.empty()) return refuse("路径为空");
  if (path.front() != '/') return refuse("路径必须是绝对路径");
  if (utf8::has_control(path)) return refuse("路径包含控制字符");

  // Layer 2: ".." steps could walk out of anything the text seems to say.
  const std::vector<std::string_view> parts = components(path);
  for (const auto& c : parts) {
    if (c == "..") return refuse("路径包含 .. 遍历");
  }

  // Without a home folder the personal-data and home checks cannot run, and
  // a clean that cannot tell the user's own folder from its caches must not
  // delete anything.
  if (home.empty()) return refuse(std::string(kNoHomeReason));

  // Layer 3: forms. Kept as normalised bytes so forms compare component by
  // component; tested as text with invalid UTF-8 replaced.
  std::vector<std::string> forms;
  forms.push_back(normal_bytes(parts));
  const std::string raw(path);
  if (!parts.empty()) {
    // Where the entry itself lies when a folder on its way is a symlink,
    // without following the entry if it is a link.
    std::vector<std::string_view> parent(parts.begin(), parts.end() - 1);
    if (auto p = resolve(normal_bytes(parent))) {
      std::string f = *p;
      if (f.empty() || f.back() != '/') f.push_back('/');
      f.append(parts.back());
      if (f != forms[0]) forms.push_back(std::move(f));
    }
  }
  // Where a symlink at the end leads.
  if (auto r = resolve(raw)) {
    bool seen = false;
    for (const auto& f : forms) seen = seen || f == *r;
    if (!seen) forms.push_back(std::move(*r));
  }

  std::vector<std::string> homes;
  homes.emplace_back(home);
  if (auto h = resolve(std::string(home)); h && *h != home) homes.push_back(std::move(*h));

  std::string_view label;
  for (const auto& form_bytes : forms) {
    const std::string text = lossy_utf8(form_bytes);

    // Layer 4: root folders and the home folder itself.
    for (const auto& root : kRootFolders) {
      if (text == root) return refuse(join("禁止删除根目录本身：", text));
    }
    for (const auto& h : homes) {
      if (text == h) return refuse("禁止删除用户主目录本身");
    }
    for (const auto& h : homes) {
      if (text == join(h, "/Library")) return refuse("禁止删除 ~/Library 本身");
      if (text == join(h, "/Library/Application Support")) {
        return refuse("禁止删除 ~/Library/Application Support 本身");
      }
    }

    // Layer 5: protected system locations.
    bool diagnostics = false;
    for (const auto& d : kDiagnostics) diagnostics = diagnostics || at_or_below(text, d);
    if (diagnostics) continue;
    for (const auto& p : kProtected) {
      if (!at_or_below(text, p)) continue;
      if (p == "/usr" && at_or_below(text, "/usr/local")) continue;
      return refuse(join("受保护的系统路径：", text));
    }

    // Layer 6: personal data. The last form that lies in such a place
    // decides the label, so a link's target speaks over the link.
    bool found = false;
    for (const auto& h : homes) {
      for (const auto& row : kPersonal) {
        std::string loc = join(h, "/");
        loc.append(row.location);
        if (at_or_below(text, loc)) {
          label = row.label;
          found = true;
          break;
        }
      }
      if (found) break;
    }
  }

  if (!label.empty()) {
    std::string reason = "可能包含个人数据（";
    reason.append(label);
    reason.append("），请确认后再删除");
    return Verdict{true, RiskLevel::caution, std::move(reason)};
  }
  return allow();
}

}  // namespace vesk::safety
