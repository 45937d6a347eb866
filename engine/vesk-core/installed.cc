/*
 * Turns each installed application's name variants and bundle identifier into candidate folders,
 * tests them on disk, and gathers the survivors into one Plan. scan_installed keeps a single Scan
 * for the whole request and passes it to scan_app for one application at a time. scan_app first
 * collects two lists, folders offered whole and folders searched for known cache subfolders, then
 * sends both through push_candidate, where items are added. Because the `seen` set is shared, the
 * first application to reach a folder decides its note and risk.
 */
#include "installed.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <unordered_set>

#include "naming.h"
#include "safety.h"
#include "size.h"
#include "targets.h"
#include "utf8.h"

namespace vesk::installed {

namespace {

// The size must equal the number of entries: spare slots would be empty texts, and is_messaging
// would find an empty text in every name.
constexpr std::array<std::string_view, 14> kMessagingNames = {
    "WeChat", "微信", "Lark", "飞书", "QQ", "DingTalk", "钉钉",
    "Telegram", "Discord", "Slack", "WhatsApp", "Zoom", "Teams", "腾讯会议",
};

// Paths relative to an application's own folder, some of them two levels deep. The text of an
// entry also becomes the label in the item's note.
constexpr std::array<std::string_view, 20> kCacheSubfolders = {
    "Cache", "Caches", "Code Cache", "GPUCache", "GPUPersistentCache",
    "DawnCache", "DawnGraphiteCache", "DawnWebGPUCache", "GraphiteDawnCache", "GrShaderCache",
    "ShaderCache", "CachedData", "Crashpad/completed", "Crashpad/pending", "Shared Dictionary/cache",
    "Partitions", "component_crx_cache", "extensions_crx_cache", "blob_storage",
    "Service Worker/CacheStorage",
};

struct Scan {
  // Held by reference, so the options must outlive the Scan.
  const ScanOptions& options;
  Plan plan;
  std::unordered_set<std::string> seen;
};

// An unreadable folder lists as empty.
std::vector<std::string> list_names(const std::string& dir) {
  std::vector<targets::DirEntry> entries;
  targets::list_dir(dir, entries);
  std::vector<std::string> out;
  out.reserve(entries.size());
  for (targets::DirEntry& entry : entries) out.push_back(std::move(entry.name));
  return out;
}

// realpath fails for a missing or unreachable path; the path as written is then the key, so
// repeats of the same spelling are still caught.
std::string canonical_key(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : path;
}

// Whether the folder holding `path`, resolved, lies inside the home folder
// (itself resolved). An application-support folder or a group container
// linked to a place outside home must not lead the scan there: what lies
// there is not this user's cache, and "user" would be a false root.
bool parent_stays_in_home(const std::string& path, const std::string& home) {
  // For "/home/a/Library/Caches/Foo" the parent is "/home/a/Library/Caches". A slash at position 0
  // would leave an empty parent, so it is refused along with a path that has no slash.
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0 || home.empty()) return false;
  const std::string parent = path.substr(0, slash);
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(parent.c_str(), nullptr), &std::free);
  return real != nullptr && path_within(real.get(), canonical_key(home));
}

void push_candidate(const std::string& path, std::string_view label, Scan& scan, const AppDto& app,
                    RiskLevel base_risk) {
  // The key is recorded before any check, so a folder that fails one is not tested again for a
  // later application.
  if (!scan.seen.insert(canonical_key(path)).second) return;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    // Only permission failures are reported: many templates name folders that do not exist, and a
    // line for each would swamp the list.
    if (errno == EACCES || errno == EPERM) {
      scan.plan.skipped.push_back("权限不足：" + path);
      ++scan.plan.unreadable;
    }
    return;
  }
  // lstat describes a link itself rather than its target, so links stop here together with plain
  // files.
  if (!S_ISDIR(st.st_mode)) return;
  if (!parent_stays_in_home(path, scan.options.home)) return;
  if (!validate_with_home(path, scan.options.home).deletable) return;
  uint64_t bytes = 0;
  bool unreadable = false;
  if (scan.options.compute_sizes) {
    SizeResult size = dir_size(path, scan.options.item_budget);
    bytes = size.bytes;
    // A folder that could not be read in full is still offered, but its size may be too low, so it
    // is raised to caution and the note says why.
    if (size.denied) {
      scan.plan.skipped.push_back("权限不足：" + path);
      ++scan.plan.unreadable;
      unreadable = true;
    }
  }
  ScanItem item;
  item.path = path;
  item.bytes = bytes;
  item.kind = TargetKind::cache;
  item.root = Root::user;
  item.risk = (base_risk == RiskLevel::caution || unreadable) ? RiskLevel::caution : RiskLevel::safe;
  item.note = app.name + " · " + std::string(label);
  if (unreadable) item.note += " · 读不到（权限不足）";
  // Built from the same lstat whose type was checked above, so a later comparison refers to the
  // folder judged here.
  item.identity = with_birth(path, identity_of(st));
  scan.plan.items.push_back(std::move(item));
}

void scan_app(const std::string& home, const AppDto& app, Scan& scan) {
  using targets::is_one_component;
  using targets::join;
  const RiskLevel base_risk = is_messaging(app) ? RiskLevel::caution : RiskLevel::safe;
  const std::vector<std::string> variants = naming::variants(app.name);
  // A variant or identifier that is not one path component would walk its
  // template out of the folder it names, so it fills no template at all.
  auto variant = [&](size_t i) -> const std::string* {
    // The pointer leads into `variants` and is valid only while that vector lives unchanged; null
    // covers both a missing variant and an unusable one.
    return i < variants.size() && is_one_component(variants[i]) ? &variants[i] : nullptr;
  };
  const bool use_bundle = naming::is_reverse_dns(app.bundleId);
  const std::string& b = app.bundleId;

  std::vector<std::string> whole;
  // Name-based cache folders need only a non-empty identifier, not a reverse-DNS one, since the
  // identifier is not part of the path here.
  if (!b.empty()) {
    for (size_t i = 0; i < 2; ++i) {
      if (const std::string* v = variant(i)) whole.push_back(join(home, "Library/Caches/" + *v));
    }
  }
  if (use_bundle) {
    whole.push_back(join(home, "Library/HTTPStorages/" + b));
    whole.push_back(join(home, "Library/WebKit/" + b));
    whole.push_back(join(home, "Library/Saved Application State/" + b + ".savedState"));
    const std::string groups = join(home, "Library/Group Containers");
    for (const std::string& name : list_names(groups)) {
      // Group folders carry a prefix before the identifier: "group.com.example.app" matches
      // "com.example.app".
      if (!utf8::to_valid(name).ends_with(b)) continue;
      std::string caches = join(join(groups, name), "Library/Caches");
      struct stat st;
      // stat follows links, so a linked Caches folder passes this test and is dropped later by the
      // lstat in push_candidate.
      if (::stat(caches.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) whole.push_back(caches);
    }
  }
  for (size_t i = 0; i < 2; ++i) {
    const std::string* v = variant(i);
    if (v == nullptr) continue;
    for (const char* folder : {"Library/Application Support", "Library/Preferences"}) {
      const std::string dir = join(home, folder);
      for (const std::string& name : list_names(dir)) {
        std::string text = utf8::to_valid(name);
        // The separator is required: for "Foo", "Foo-data" and "Foo_1" match but "Foobar" does
        // not. The repaired text serves only the comparison; the path keeps the raw name so that
        // it still opens.
        if (text.starts_with(*v + "_") || text.starts_with(*v + "-")) whole.push_back(join(dir, name));
      }
    }
  }

  std::vector<std::string> app_dirs;
  for (size_t i = 0; i < 3; ++i) {
    if (const std::string* v = variant(i)) {
      app_dirs.push_back(join(home, "Library/Application Support/" + *v));
    }
  }
  if (use_bundle) {
    app_dirs.push_back(join(home, "Library/Application Support/" + b));
    app_dirs.push_back(join(home, "Library/Caches/" + b));
    app_dirs.push_back(join(home, "Library/Containers/" + b + "/Data/Library/Caches"));
  }

  for (const std::string& path : whole) push_candidate(path, "缓存目录", scan, app, base_risk);
  for (const std::string& dir : app_dirs) {
    std::string_view d = dir;
    const size_t slash = d.rfind('/');
    std::string_view last = d.substr(slash + 1);
    std::string_view before = d.substr(0, slash);
    before = before.substr(before.rfind('/') + 1);
    // Folders named Caches, or directly inside one, are offered whole:
    // "Library/Caches/com.example.app" has "Caches" before its last part, and a container's path
    // ends in it. "Library/Application Support/Foo" matches neither way and may hold the user's
    // data, so only its known cache subfolders are tried.
    if (last == "Caches" || before == "Caches") {
      push_candidate(dir, "缓存目录", scan, app, base_risk);
      continue;
    }
    for (std::string_view sub : kCacheSubfolders) {
      push_candidate(join(dir, sub), sub, scan, app, base_risk);
    }
  }
}

}  // namespace

bool is_messaging(const AppDto& app) {
  for (std::string_view m : kMessagingNames) {
    // The match is case-sensitive and may fall anywhere in the text, so "Slack" is not found in an
    // all-lower-case identifier.
    if (app.name.find(m) != std::string::npos || app.bundleId.find(m) != std::string::npos) {
      return true;
    }
  }
  return false;
}

Plan scan_installed(const std::vector<AppDto>& apps, const ScanOptions& options) {
  Scan scan{options, {}, {}};
  // An unreadable home ends the scan with one line, so the caller can tell it from a home without
  // caches.
  if (std::optional<std::string> line = unreadable_home_line(options.home)) {
    scan.plan.skipped.push_back(std::move(*line));
    return std::move(scan.plan);
  }
  const auto start = ScanClock::now();
  for (const AppDto& app : apps) {
    // An application once started is finished even past the budget, and items found before the
    // stop stay in the plan.
    if (over_budget(start, options.budget)) {
      scan.plan.skipped.emplace_back("已安装 App 模板扫描超出预算");
      break;
    }
    scan_app(options.home, app, scan);
  }
  // The explicit move is needed: a member of a local is not moved implicitly on return, and the
  // whole plan would be copied.
  return std::move(scan.plan);
}

}  // namespace vesk::installed
