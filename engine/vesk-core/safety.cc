#include "safety.h"

#include "env.h"
#include "utf8.h"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <utility>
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
    "/var/tmp", "/var/log", "/var/cache", "/var/mail", "/lost+found", "/swapfile",
};

// A place below the home folder and the text that goes with it.
struct HomeLocation {
  std::string_view location;  // relative to the home folder
  std::string_view text;      // refusal reason, or personal-data label
};

// Refused themselves. The XDG folders are refused as ~/Library is: each holds
// every application's settings or data, while what lies inside them is
// judged like anything else.
constexpr HomeLocation kHomeFolders[] = {
    {"Library", "禁止删除 ~/Library 本身"},
    {"Library/Application Support", "禁止删除 ~/Library/Application Support 本身"},
    {".config", "禁止删除 ~/.config 本身"},
    {".local", "禁止删除 ~/.local 本身"},
    {".local/share", "禁止删除 ~/.local/share 本身"},
    {".local/state", "禁止删除 ~/.local/state 本身"},
    {".cache", "禁止删除 ~/.cache 本身"},
};

// Vesk's own data (its file index, its settings, the snapshots and scan
// results it keeps): never a clean item, however it is reached. Relative to
// the home folder; the XDG bases below are tried as well when they are set.
constexpr std::string_view kOwnData[] = {
    ".cache/ai.vesk.app", ".cache/com.veskco.app", ".cache/Vesk",
    ".local/share/com.veskco.app", ".local/share/Vesk", ".config/Vesk",
};
// An XDG base variable and Vesk's folders inside it.
struct OwnBase {
  const char* variable;
  std::string_view folders[2];
};
constexpr OwnBase kOwnBases[] = {
    {"XDG_CACHE_HOME", {"ai.vesk.app", "com.veskco.app"}},
    {"XDG_DATA_HOME", {"com.veskco.app", "Vesk"}},
    {"XDG_CONFIG_HOME", {"Vesk", {}}},
};
constexpr std::string_view kOwnDataReason = "Vesk 自己的数据，不作清理项";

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

// Personal data, labelled; the first matching row wins for a form.
constexpr HomeLocation kPersonal[] = {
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

// `rel` below the folder `dir`, joined by components: below "/" the
// location is "/.ssh", never "//.ssh", which no normal form could equal.
std::string under(std::string_view dir, std::string_view rel) {
  std::string out(dir);
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(rel);
  return out;
}

// Whether a form (normal bytes) lies in one of Vesk's own folders under any
// of `homes` or of the XDG bases the environment names.
bool is_own_data(std::string_view form, const std::vector<std::string>& homes) {
  for (const std::string& h : homes) {
    for (std::string_view rel : kOwnData) {
      if (at_or_below(form, under(h, rel))) return true;
    }
  }
  for (const OwnBase& base : kOwnBases) {
    const std::optional<std::string> value = env_text(base.variable);
    if (!value || value->empty() || value->front() != '/') continue;
    const std::string folder = normal_bytes(components(*value));
    for (std::string_view name : base.folders) {
      if (!name.empty() && at_or_below(form, under(folder, name))) return true;
    }
  }
  return false;
}

// Every personal-data location with its label, in the order they are tried:
// home by home, row by row, each location followed by the place it resolves
// to when that differs. A personal folder that is a link (~/.ssh pointing
// into ~/.cache) thus keeps its target from passing as a cache. The resolved
// home is the same folder as the given one, so only the first home's
// locations are resolved.
using PersonalLocations = std::vector<std::pair<std::string, std::string_view>>;

PersonalLocations resolve_personal_locations(const std::vector<std::string>& homes) {
  PersonalLocations out;
  for (size_t i = 0; i < homes.size(); ++i) {
    for (const auto& row : kPersonal) {
      std::string location = under(homes[i], row.location);
      std::optional<std::string> resolved;
      if (i == 0) resolved = resolve(location);
      out.emplace_back(std::move(location), row.text);
      if (resolved && *resolved != out.back().first) {
        out.emplace_back(lossy_utf8(*resolved), row.text);
      }
    }
  }
  return out;
}

// Resolving every location walks each of its components (a deep home costs
// hundreds of failing readlink calls), and a clean re-checks thousands of
// paths in a row under the same home. So the list is kept per home for a
// moment: long enough that a run resolves it a handful of times, short
// enough that a link planted since is seen by the next run's checks. The
// layer only lowers a verdict to caution; every act still goes through the
// descriptor-based identity check.
constexpr std::chrono::milliseconds kPersonalLocationsLifetime{1000};

std::shared_ptr<const PersonalLocations> personal_locations(const std::vector<std::string>& homes) {
  struct Kept {
    std::vector<std::string> homes;
    std::chrono::steady_clock::time_point at;
    std::shared_ptr<const PersonalLocations> locations;
  };
  static std::mutex mutex;
  static std::optional<Kept> kept;
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (kept && kept->homes == homes && now - kept->at < kPersonalLocationsLifetime) return kept->locations;
  }
  auto fresh = std::make_shared<const PersonalLocations>(resolve_personal_locations(homes));
  std::lock_guard<std::mutex> lock(mutex);
  kept = Kept{homes, now, fresh};
  return fresh;
}

}  // namespace

std::vector<std::string> request_homes(const std::optional<std::string>& requested) {
  std::vector<std::string> homes;
  std::optional<std::string> own = home_folder();
  if (!own) return homes;
  homes.push_back(std::move(*own));
  // A relative home could never match a path; it adds nothing.
  if (requested && !requested->empty() && requested->front() == '/' &&
      *requested != homes.front()) {
    homes.push_back(*requested);
  }
  return homes;
}

Verdict validate_with_homes(std::string_view path, std::span<const std::string> homes) {
  if (homes.empty()) return validate_with_home(path, "");
  std::optional<Verdict> lowered;
  for (const std::string& home : homes) {
    Verdict v = validate_with_home(path, home);
    if (!v.deletable) return v;
    if (v.risk != RiskLevel::safe && !lowered) lowered = std::move(v);
  }
  return lowered ? std::move(*lowered) : allow();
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

  // The home in its normal form, so that a trailing slash or a home of "/"
  // still lines up with the forms, then its resolved form.
  std::vector<std::string> homes;
  homes.push_back(normal_bytes(components(home)));
  if (auto h = resolve(std::string(home)); h && *h != homes.front()) homes.push_back(std::move(*h));

  std::string_view label;
  std::shared_ptr<const PersonalLocations> personal;  // taken when first needed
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
      for (const HomeLocation& f : kHomeFolders) {
        if (text == under(h, f.location)) return refuse(std::string(f.text));
      }
    }

    if (is_own_data(text, homes)) return refuse(std::string(kOwnDataReason));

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
    if (!personal) personal = personal_locations(homes);
    for (const auto& [location, row_label] : *personal) {
      if (at_or_below(text, location)) {
        label = row_label;
        break;
      }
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
