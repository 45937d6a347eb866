/*
 * Finds files that a fixed table of clean rules calls disposable and turns chosen paths into a
 * deletion plan, without deleting anything itself. A scan goes through scan_rules to run_rule,
 * which walks a rule's root, gathers candidates and passes them through verify_target.
 * plan_rule_execution later runs that same verify_target on the paths handed back, because the
 * file system may have changed in between. Scan and plan agree because they share this check, so a
 * new condition belongs there and not in the walks alone. The tables are constant; the one piece
 * of mutable shared state is the root prefix of test builds.
 */
#include "clean_rules.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "json.h"
#include "scan.h"
#include "size.h"
#include "targets.h"
#include "utf8.h"

namespace vesk::clean_rules {

namespace {

using std::string_view_literals::operator""sv;

// Extensions are written without the dot and compared byte for byte with the text after a name's
// last dot. NameMatch keeps a span over these arrays and copies nothing, so they must have static
// storage.
constexpr std::string_view kSystemCacheExt[] = {"cache"sv, "tmp"sv, "log"sv};
constexpr std::string_view kSystemLogExt[] = {"log"sv, "gz"sv, "asl"sv};
constexpr std::string_view kAdobeGcNames[] = {"adobegc.log"sv};
constexpr std::string_view kPackageExt[] = {"deb"sv};
// What log rotation leaves behind: the first rotated copy and the
// compressed older ones. A live log never carries either ending.
constexpr std::string_view kRotatedLogExt[] = {"1"sv, "gz"sv};

constexpr NameMatch kAny{};

// The depth counts path components below the root: 1 admits entries directly inside it, and
// nullopt sets no limit.
constexpr RuleMatcher tree(std::optional<uint32_t> depth, NameMatch name) {
  return RuleMatcher{RuleMatcher::Type::tree, depth, {}, name};
}
// The pattern describes the file's parent folder relative to the root, while the name test sees
// the file name alone. Both must hold.
constexpr RuleMatcher fixed(std::string_view pattern, NameMatch name) {
  return RuleMatcher{RuleMatcher::Type::fixed_path, std::nullopt, pattern, name};
}
constexpr NameMatch ext(std::span<const std::string_view> list) {
  return NameMatch{NameMatch::Type::extension, list, {}, {}};
}

const CleanRule kRules[] = {
    {tree(5, ext(kSystemCacheExt)), 7, "system-cache-files", "系统缓存文件", "/Library/Caches",
     std::nullopt, true},
    {tree(5, kAny), std::nullopt, "icon-services-store", "图标服务缓存",
     "/Library/Caches/com.apple.iconservices.store", "根目录本身即为可重建的图标缓存", true},
    {tree(8, kAny), std::nullopt, "coresimulator-caches", "iOS 模拟器缓存",
     "/Library/Developer/CoreSimulator/Caches", "模拟器未运行", true},
    {tree(std::nullopt, kAny), 7, "diagnostic-reports", "崩溃报告", "/Library/Logs/DiagnosticReports",
     std::nullopt, true},
    {tree(3, ext(kSystemLogExt)), 7, "system-logs", "系统日志", "/private/var/log", std::nullopt, true},
    {tree(std::nullopt, kAny), 7, "diagnostic-pipeline", "诊断流水线数据",
     "/private/var/db/DiagnosticPipeline", std::nullopt, true},
    {tree(5, kAny), 30, "memory-exception-reports", "内存异常报告",
     "/private/var/db/reportmemoryexception/MemoryLimitViolations", std::nullopt, true},
    {tree(5, kAny), 7, "adobe-logs", "Adobe 日志", "/Library/Logs/Adobe", std::nullopt, true},
    {tree(5, kAny), 7, "creative-cloud-logs", "Creative Cloud 日志", "/Library/Logs/CreativeCloud",
     std::nullopt, true},
    {tree(1, NameMatch{NameMatch::Type::exact, kAdobeGcNames, {}, {}}), 7, "adobe-gc-log",
     "Adobe GC 日志", "/Library/Logs", std::nullopt, true},
    {fixed("*/*/T/com.apple.idleassetsd",
           NameMatch{NameMatch::Type::prefix_suffix, {}, "CFNetworkDownload_", "tmp"}),
     7, "idleassetsd-downloads", "壁纸下载残留", "/private/var/folders", "路径形状必须严格匹配", true},
    {RuleMatcher{RuleMatcher::Type::whole_root, std::nullopt, {}, kAny}, 14, "macos-installer-data",
     "macOS 安装器数据", "/macOS Install Data", "安装器未运行 + 无待装更新 + 全部内容超过 14 天", true},
    {fixed("Install macOS*.app", kAny), std::nullopt, "install-macos-app", "macOS 安装器应用",
     "/Applications", "确认为安装器残留", true},
    {fixed("???????\?-???\?-???\?-???\?-????????????", kAny), std::nullopt, "adobe-installation-staging",
     "Adobe 安装暂存", "/System/Volumes/Data/.adobeTemp",
     "UUID 形状 + 属主 root + 无进程占用 + Bridge 签名校验", true},
};

// The Linux forms of the design's rules: where this system keeps the same
// kind of files, tested at least as strictly (the same ages, only files a
// package manager or log rotation already treats as disposable, never
// /var/lib). A design rule without a row here has no counterpart on Linux
// and is absent. The last row stands where the design's temporary-folder
// rule (idleassetsd-downloads) does: /var/tmp's files that systemd-tmpfiles
// would age out, directly inside it only (a service's private folder below
// may be in use).
const CleanRule kLinuxRules[] = {
    {tree(1, ext(kPackageExt)), 7, "system-cache-files", "下载的软件包", "/var/cache/apt/archives",
     std::nullopt, true},
    {tree(1, kAny), 7, "diagnostic-reports", "崩溃报告", "/var/crash", std::nullopt, true},
    {tree(3, ext(kRotatedLogExt)), 7, "system-logs", "已轮转的系统日志", "/var/log", std::nullopt, true},
    {tree(1, kAny), 30, "old-temp-files", "旧临时文件", "/var/tmp", std::nullopt, true},
};

#ifdef VESK_TEST_REROOT
// A test program that reaches the engine only through its C interface moves
// the roots with VESK_TEST_SYSTEM_ROOT, read at the first use.
std::string& test_root_prefix() {
  // The lambda runs once, at the first call, so later changes to the environment have no effect.
  // An unset variable gives an empty prefix, which leaves the roots as written.
  static std::string prefix = [] {
    const char* root = std::getenv("VESK_TEST_SYSTEM_ROOT");
    return root != nullptr ? std::string(root) : std::string();
  }();
  return prefix;
}
#endif

// Components of a path: repeated slashes count once, "." steps vanish.
std::vector<std::string_view> parts(std::string_view p) {
  // The views point into the caller's text, which must outlive the result. "/var//log/./x/" gives
  // var, log, x. A ".." step is kept, so callers have to deal with it, and whether the path was
  // absolute is lost.
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < p.size()) {
    while (i < p.size() && p[i] == '/') ++i;
    size_t j = i;
    while (j < p.size() && p[j] != '/') ++j;
    std::string_view c = p.substr(i, j - i);
    if (!c.empty() && c != ".") out.push_back(c);
    i = j;
  }
  return out;
}

// Trailing slashes do not matter: "/a/b/" gives "b". A path without components, such as "/", gives
// an empty view.
std::string_view last_component(std::string_view path) {
  auto p = parts(path);
  return p.empty() ? std::string_view() : p.back();
}

std::optional<WallTime> to_wall(const struct timespec& ts) {
  int64_t ns = 0;
  // Nanoseconds in 64 bits reach about 292 years either side of 1970. A file time beyond that
  // would wrap to a plausible but wrong age, so it becomes "no time", which age_matches rejects
  // whenever a rule has an age limit.
  if (__builtin_mul_overflow(static_cast<int64_t>(ts.tv_sec), int64_t{1000000000}, &ns) ||
      __builtin_add_overflow(ns, static_cast<int64_t>(ts.tv_nsec), &ns)) {
    return std::nullopt;
  }
  return WallTime(ns);
}

std::string os_error_text(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

std::optional<std::string> real_path(const std::string& path) {
  // With a null buffer realpath allocates the result itself, and it must be released with free. On
  // failure verify_target still reads errno to tell a vanished folder from other errors.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

// "/" followed by the components joined by single slashes.
std::string normal_text(const std::vector<std::string_view>& comps, size_t count) {
  // Taking fewer components than there are yields an ancestor: for /var/log/a.gz a count of 2
  // gives "/var/log", and a count of 0 gives "/".
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    out.push_back('/');
    out.append(comps[i]);
  }
  return out.empty() ? std::string("/") : out;
}

}  // namespace

std::span<const CleanRule> design_rules() { return kRules; }

std::span<const CleanRule> rules() { return kLinuxRules; }

// Searches the Linux table alone, so a design id without a row there, such as "adobe-logs", gives
// nullptr. The pointer refers to the static table and stays valid.
const CleanRule* find_rule(std::string_view id) {
  for (const CleanRule& rule : rules()) {
    if (rule.id == id) return &rule;
  }
  return nullptr;
}

// File system work must use this text and not rule.root, since the two differ once a test prefix
// is set. Refusal texts in verify_target name rule.root instead.
std::string rule_root(const CleanRule& rule) {
#ifdef VESK_TEST_REROOT
  return test_root_prefix() + std::string(rule.root);
#else
  return std::string(rule.root);
#endif
}

#ifdef VESK_TEST_REROOT
void set_test_root_prefix(std::string prefix) { test_root_prefix() = std::move(prefix); }
#endif

// A root that exists but may not be listed counts as unavailable too. opendir follows links, so a
// linked root can be available here although run_rule skips it.
bool root_available(const CleanRule& rule) {
  DIR* d = ::opendir(rule_root(rule).c_str());
  if (d == nullptr) return false;
  ::closedir(d);
  return true;
}

// Ages are compared with file times, which needs the system clock; the walks' deadlines use the
// steady clock instead.
WallTime wall_now() {
  return std::chrono::duration_cast<WallTime>(
      std::chrono::system_clock::now().time_since_epoch());
}

// ---- Tests of one path ------------------------------------------------------------

bool glob_matches(std::string_view pattern, std::string_view text) {
  // Each call settles the first pattern character and recurses on the rest. An exhausted pattern
  // matches only exhausted text, which is what forces the whole text to be used up.
  if (pattern.empty()) return text.empty();
  char p = pattern.front();
  if (p == '*') {
    // The star first takes nothing, then one byte more per round until the rest matches. For
    // "Install macOS*.app" against "Install macOS Sonoma.app" it succeeds after taking the 7 bytes
    // of " Sonoma".
    for (size_t taken = 0;; ++taken) {
      if (glob_matches(pattern.substr(1), text.substr(taken))) return true;
      // Stopping at the end of the text keeps substr in range, and stopping at a slash confines
      // the star to one component.
      if (taken >= text.size() || text[taken] == '/') return false;
    }
  }
  if (text.empty()) return false;
  if (p == '?') {
    return text.front() != '/' && glob_matches(pattern.substr(1), text.substr(1));
  }
  return p == text.front() && glob_matches(pattern.substr(1), text.substr(1));
}

bool name_matches(const NameMatch& test, std::string_view path) {
  std::string_view name = last_component(path);
  // An empty name means the path had no components. Bytes that are not valid UTF-8 fail even the
  // "any" test.
  if (name.empty() || name == ".." || !utf8::is_valid(name)) return false;
  switch (test.type) {
    case NameMatch::Type::any:
      return true;
    case NameMatch::Type::exact:
      for (std::string_view n : test.names) {
        if (name == n) return true;
      }
      return false;
    case NameMatch::Type::extension: {
      size_t dot = name.rfind('.');
      // A leading dot marks a hidden file, not an extension: ".log" has none, while "syslog.2.gz"
      // has "gz".
      if (dot == std::string_view::npos || dot == 0) return false;
      std::string_view e = name.substr(dot + 1);
      for (std::string_view n : test.names) {
        if (e == n) return true;
      }
      return false;
    }
    case NameMatch::Type::prefix_suffix: {
      // For suffix "tmp" the tail is 4 bytes, so "CFNetworkDownload_ab.tmp", 24 bytes long, must
      // have its dot at index 20. The size test has to come before the subtraction, which would
      // wrap on a shorter name.
      const size_t tail = test.suffix.size() + 1;  // "." + suffix
      return name.starts_with(test.prefix) && name.size() >= tail &&
             name[name.size() - tail] == '.' && name.ends_with(test.suffix);
    }
  }
  return false;
}

bool age_matches(std::optional<uint32_t> age_days, std::optional<WallTime> time, WallTime now) {
  if (!age_days) return true;
  if (!time) return false;
  // A time in the future says nothing about age, so it fails. This also keeps the elapsed count
  // non-negative for the unsigned cast below.
  if (*time > now) return false;
  auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - *time);
  // Seconds are truncated before comparing: a 7-day rule needs 604800, so 604799.9 seconds is
  // still too young. The product is 64-bit because from 49711 days on it would no longer fit 32
  // bits.
  return static_cast<uint64_t>(elapsed.count()) >= uint64_t{*age_days} * 86400u;
}

std::optional<WallTime> newest_mtime(const std::string& folder) {
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0) return std::nullopt;
  std::optional<WallTime> newest = to_wall(st.st_mtim);
  auto consider = [&](const struct stat& s) {
    std::optional<WallTime> t = to_wall(s.st_mtim);
    // A time that cannot be represented is passed over and does not replace a valid one already
    // found.
    if (t && (!newest || *t > *newest)) newest = t;
  };
  // Pending folders are kept on an explicit stack, so a deep tree does not consume call stack. The
  // order of visits does not affect a maximum.
  std::vector<std::string> stack{folder};
  std::vector<targets::DirEntry> entries;
  while (!stack.empty()) {
    std::string dir = std::move(stack.back());
    stack.pop_back();
    if (!targets::list_dir(dir, entries)) continue;
    for (const targets::DirEntry& entry : entries) {
      std::string path = targets::join(dir, entry.name);
      struct stat es;
      // Entries that vanish during the walk are passed over. Links are dropped before their time
      // is considered and before they could be pushed as folders.
      if (::lstat(path.c_str(), &es) != 0 || S_ISLNK(es.st_mode)) continue;
      consider(es);
      if (S_ISDIR(es.st_mode)) stack.push_back(std::move(path));
    }
  }
  return newest;
}

// ---- Walks --------------------------------------------------------------------------

namespace {
bool reached(Deadline deadline) { return std::chrono::steady_clock::now() >= deadline; }
std::string budget_line(const std::string& folder) { return "预算耗尽，" + folder + " 未完全遍历"; }
}  // namespace

namespace {
// Hands each entry of `folder` and, depth first, of the folders below it to
// `visit` (path and lstat status; links are not followed), down to
// `max_depth` levels (nullopt: no limit). Once the deadline is reached the
// folder being listed gets the budget line and the walk ends.
template <typename Visit>
void walk(const std::string& folder, std::optional<uint32_t> max_depth, uint32_t depth,
          Deadline deadline, std::vector<std::string>& skipped, const Visit& visit) {
  // depth is how far `folder` lies below the starting folder. With a limit of 1 the start, at
  // depth 0, is listed, and its subfolders are visited as entries but return here without being
  // listed.
  if (reached(deadline) || (max_depth && depth >= *max_depth)) return;
  std::vector<targets::DirEntry> entries;
  if (!targets::list_dir(folder, entries)) return;
  for (const targets::DirEntry& entry : entries) {
    // Checked before each entry, so a large folder cannot overrun the budget by much. After a cut
    // deep down, each enclosing folder that still has entries left stops here too and adds its own
    // line.
    if (reached(deadline)) {
      skipped.push_back(budget_line(folder));
      return;
    }
    std::string path = targets::join(folder, entry.name);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;
    // A folder is visited before its contents. lstat reports a link as a link, so the S_ISDIR test
    // below never descends through one.
    visit(path, st);
    if (S_ISDIR(st.st_mode)) walk(path, max_depth, depth + 1, deadline, skipped, visit);
  }
}
}  // namespace

void walk_files(const std::string& folder, std::optional<uint32_t> max_depth, uint32_t depth,
                Deadline deadline, std::vector<std::string>& files,
                std::vector<std::string>& skipped) {
  // Results are appended, which lets run_rule gather several folders into one list. Links,
  // sockets, pipes and devices are left out.
  walk(folder, max_depth, depth, deadline, skipped,
       [&](const std::string& path, const struct stat& st) {
         if (S_ISREG(st.st_mode)) files.push_back(path);
       });
}

void collect_dirs(const std::string& folder, uint32_t max_depth, uint32_t depth,
                  Deadline deadline, std::vector<std::string>& dirs,
                  std::vector<std::string>& skipped) {
  // The starting folder itself is not reported, only folders found below it.
  walk(folder, max_depth, depth, deadline, skipped,
       [&](const std::string& path, const struct stat& st) {
         if (S_ISDIR(st.st_mode)) dirs.push_back(path);
       });
}

// ---- Verification -------------------------------------------------------------------

Verification verify_target(const CleanRule& rule, std::string_view path, WallTime now) {
  auto refuse = [](std::string reason) { return Verification{false, 0, std::move(reason)}; };
  const std::string root = rule_root(rule);
  if (path.empty()) return refuse("路径为空");
  if (path.front() != '/') return refuse("路径必须是绝对路径");
  if (utf8::has_control(path)) return refuse("路径包含控制字符");
  // These views point into `path`, and root_comps below into the local `root`; both are used until
  // the function returns.
  const std::vector<std::string_view> comps = parts(path);
  for (std::string_view c : comps) {
    // Must come before the containment test on the text: /var/log/../../etc/x begins with the
    // root's text but names something elsewhere.
    if (c == "..") return refuse("路径包含 .. 遍历");
  }
  const std::vector<std::string_view> root_comps = parts(root);
  if (!path_within(path, root)) {
    return refuse("不在规则根 " + std::string(rule.root) + " 之下");
  }
  const std::string p(path);
  struct stat st;
  // lstat judges the entry itself, so a link is seen as a link and its target's size and age are
  // never used.
  if (::lstat(p.c_str(), &st) != 0) {
    // plan_rule_execution and run_rule recognise a vanished path by searching for "已不存在" in this
    // text. Rewording it, or using those characters in another refusal, would change how paths are
    // counted.
    if (errno == ENOENT) return refuse("路径已不存在");
    return refuse("无法读取：" + os_error_text(errno));
  }
  if (S_ISLNK(st.st_mode)) return refuse("是符号链接，已跳过");

  // The text lies under the root; make sure the file system agrees. A link on
  // the way (the root itself, a folder on the way to it, or a folder below
  // it swapped for a link since the scan) would otherwise let a root-owned
  // deletion land elsewhere. The root must resolve to its own text, and the
  // entry's resolved parent must lie under that literal root: resolving the
  // root through the same link would agree with whatever the link says.
  const std::string escaped = "父目录解析后不在规则根 " + std::string(rule.root) + " 之下";
  if (comps.empty()) return refuse(escaped);  // "/" itself; no rule root is "/"
  const std::string literal_root = normal_text(root_comps, root_comps.size());
  std::optional<std::string> real_root = real_path(root);
  // If /var/log were a link to /data/log, the root would resolve to a different text and the rule
  // would refuse all its paths. A test prefix is part of the compared text, so it must be free of
  // links as well.
  if (!real_root || *real_root != literal_root) return refuse(escaped);
  // The parent is resolved rather than the entry, since realpath would follow a last component
  // that had meanwhile become a link. The name is joined on again unresolved.
  std::optional<std::string> real_parent = real_path(normal_text(comps, comps.size() - 1));
  if (!real_parent) {
    // The entry existed at the lstat above, so its folder disappeared since then; that counts as
    // vanished, not as an escape.
    if (errno == ENOENT) return refuse("路径已不存在");
    return refuse(escaped);
  }
  const std::string resolved = targets::join(*real_parent, comps.back());
  // The path is already known to lie within the root, so an equal number of components means it is
  // the root.
  const bool is_root_itself = comps.size() == root_comps.size();
  // The root's own parent lies outside the root, so the usual parent test would refuse it.
  // Containment in both directions stands for equality instead; all other paths need their real
  // parent inside the root.
  if (is_root_itself ? !path_within(resolved, literal_root) ||
                           !path_within(literal_root, resolved)
                     : !path_within(*real_parent, literal_root)) {
    return refuse(escaped);
  }

  const std::optional<WallTime> mtime = to_wall(st.st_mtim);
  switch (rule.matcher.type) {
    case RuleMatcher::Type::tree: {
      if (S_ISDIR(st.st_mode)) return refuse("是目录（Tree 规则只收集文件）");
      if (!name_matches(rule.matcher.name, path)) return refuse("文件名不匹配规则");
      if (rule.age_days && !age_matches(rule.age_days, mtime, now)) return refuse("未达年龄门槛");
      // For root /var/log with a limit of 3, /var/log/a/b/c.gz has 5 - 2 = 3 components below the
      // root and passes; one folder deeper is refused. This is the same count that bounds
      // walk_files.
      if (rule.matcher.max_depth && comps.size() - root_comps.size() > *rule.matcher.max_depth) {
        return refuse("超出深度上限");
      }
      return Verification{true, static_cast<uint64_t>(st.st_size), {}};
    }
    case RuleMatcher::Type::fixed_path: {
      if (S_ISDIR(st.st_mode)) return refuse("是目录（FixedPath 规则只收集文件）");
      std::string parent;
      // Joins the components between the root and the file name. Under /private/var/folders the
      // file ab/cd/T/com.apple.idleassetsd/x.tmp gives "ab/cd/T/com.apple.idleassetsd"; a file
      // directly in the root gives an empty parent.
      for (size_t i = root_comps.size(); i + 1 < comps.size(); ++i) {
        if (!parent.empty()) parent.push_back('/');
        parent.append(comps[i]);
      }
      // An empty parent fails every fixed_path pattern in the tables, because each needs at least
      // some literal or "?" bytes.
      if (!utf8::is_valid(parent)) parent.clear();
      if (!glob_matches(rule.matcher.pattern, parent)) return refuse("父目录形状不匹配规则");
      if (!name_matches(rule.matcher.name, path)) return refuse("文件名不匹配规则");
      if (rule.age_days && !age_matches(rule.age_days, mtime, now)) return refuse("未达年龄门槛");
      return Verification{true, static_cast<uint64_t>(st.st_size), {}};
    }
    case RuleMatcher::Type::whole_root: {
      if (!is_root_itself) return refuse("WholeRoot 规则只允许根目录本身");
      // The root's own time is not enough, since changing a file deep inside leaves it untouched.
      // The newest time in the tree decides, and if none can be found the rule refuses.
      if (rule.age_days && !age_matches(rule.age_days, newest_mtime(root), now)) {
        return refuse("子树内仍有较新内容，已跳过");
      }
      return Verification{true, dir_size(root, std::nullopt).bytes, {}};
    }
  }
  return refuse("文件名不匹配规则");
}

ExecutionPlan plan_rule_execution(const CleanRule& rule, const std::vector<std::string>& paths) {
  // One instant serves the whole batch, so the age limit does not shift between the first path and
  // the last.
  const WallTime now = wall_now();
  const RiskLevel risk = rule.matcher.type == RuleMatcher::Type::whole_root ? RiskLevel::caution
                                                                            : RiskLevel::safe;
  ExecutionPlan plan;
  for (const std::string& path : paths) {
    Verification v = verify_target(rule, path, now);
    if (v.accepted) {
      plan.requests.push_back(ExecutionRequest{path, v.bytes, risk, std::nullopt});
      plan.total_bytes += v.bytes;
    } else if (v.refusal.find("已不存在") != std::string::npos) {
      plan.vanished += 1;
    } else {
      plan.refused.push_back(Refusal{path, std::move(v.refusal)});
    }
  }
  return plan;
}

// ---- System scan --------------------------------------------------------------------

namespace {

RuleSummary run_rule(const CleanRule& rule, std::chrono::milliseconds budget, WallTime now,
                     std::vector<SystemItem>& items) {
  RuleSummary summary;
  summary.rule = &rule;
  const std::string root = rule_root(rule);
  summary.available = root_available(rule);
  struct stat st;
  // stat follows links, so a missing root or one that is not a folder ends quietly, with no
  // skipped line. The lstat after it then picks out a link that leads to a folder, which is
  // reported.
  if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return summary;
  if (::lstat(root.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    summary.skipped.push_back(root + " 是符号链接，已跳过");
    return summary;
  }
  // The budget starts afresh for this rule and bounds the walks below; newest_mtime and
  // verify_target take no deadline.
  const Deadline deadline = std::chrono::steady_clock::now() + budget;

  std::vector<std::string> found;
  switch (rule.matcher.type) {
    case RuleMatcher::Type::tree:
      walk_files(root, rule.matcher.max_depth, 0, deadline, found, summary.skipped);
      break;
    case RuleMatcher::Type::fixed_path: {
      uint32_t slashes = 0;
      for (char c : rule.matcher.pattern) slashes += c == '/';
      std::vector<std::string> dirs;
      collect_dirs(root, slashes + 1, 0, deadline, dirs, summary.skipped);
      const size_t root_len = root.size();
      for (const std::string& dir : dirs) {
        std::string_view rel = std::string_view(dir).substr(root_len);
        while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
        if (!utf8::is_valid(rel) || !glob_matches(rule.matcher.pattern, rel)) continue;
        // Only files directly inside a matching folder: the plan refuses any
        // deeper file, so offering it would promise bytes that are never freed.
        walk_files(dir, 1, 0, deadline, found, summary.skipped);
      }
      break;
    }
    case RuleMatcher::Type::whole_root: {
      std::optional<WallTime> t = newest_mtime(root);
      // The candidate is the root itself, not its contents, matching the one path verify_target
      // accepts for this type.
      if (!rule.age_days || (t && age_matches(rule.age_days, t, now))) found.push_back(root);
      break;
    }
  }

  const RiskLevel risk = rule.matcher.type == RuleMatcher::Type::whole_root ? RiskLevel::caution
                                                                            : RiskLevel::safe;
  for (const std::string& path : found) {
    if (!utf8::is_valid(path)) {
      summary.skipped.push_back(json::unwritable_path_line(path));
      continue;
    }
    Verification v = verify_target(rule, path, now);
    if (!v.accepted) {
      // Gone since it was found: listed with 0 bytes, the plan counts it as
      // vanished. Anything the plan would refuse is not offered at all.
      if (v.refusal.find("已不存在") == std::string::npos) continue;
      v.bytes = 0;
    }
    items.push_back(SystemItem{path, v.bytes, risk, std::string(rule.id), std::string(rule.label)});
    summary.bytes += v.bytes;
    summary.count += 1;
  }
  return summary;
}

}  // namespace

SystemScan scan_system(const std::optional<std::vector<std::string>>& only,
                       std::chrono::milliseconds budget) {
  return scan_rules(rules(), only, budget);
}

SystemScan scan_rules(std::span<const CleanRule> table, const std::optional<std::vector<std::string>>& only,
                      std::chrono::milliseconds budget) {
  // A zero or negative budget is raised to 200 ms as well, so a rule does not start with its
  // deadline already past.
  budget = std::max(budget, std::chrono::milliseconds(200));
  const WallTime now = wall_now();
  SystemScan scan;
  for (const CleanRule& rule : table) {
    // An empty list differs from none: it selects no rule. Ids that are not in the table are
    // ignored, and results follow table order, not the order of the list.
    if (only && std::find(only->begin(), only->end(), rule.id) == only->end()) continue;
    RuleSummary summary = run_rule(rule, budget, now, scan.items);
    // The lines are copied, so they appear both in the rule's summary and in the overall list.
    // This and the byte total must come before the summary is moved away.
    scan.skipped.insert(scan.skipped.end(), summary.skipped.begin(), summary.skipped.end());
    scan.total_bytes += summary.bytes;
    scan.rules.push_back(std::move(summary));
  }
  return scan;
}

}  // namespace vesk::clean_rules
