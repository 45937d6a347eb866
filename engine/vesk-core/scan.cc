/*
 * Turns candidate paths into scan items and keeps each thread's running progress. Both scans take
 * a path's own status, drop identities already seen in that call, and pass the rest through
 * make_item, which joins prepare_item (gate, then size walk) and finish_item (item, birth time,
 * progress report). prepare_item may run on another thread, but finish_item belongs on the thread
 * whose sink should hear the bytes. The path comparisons work on text alone and never resolve
 * links.
 */
#include "scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>
#include <unordered_set>

#include "env.h"
#include "safety.h"
#include "size.h"
#include "utf8.h"

namespace vesk {

ScanOptions ScanOptions::defaults() {
  ScanOptions o;
  o.home = home_folder().value_or(std::string());
  return o;
}

std::chrono::nanoseconds budget_from_ms(uint64_t ms) {
  using std::chrono::nanoseconds;
  // The most whole milliseconds that fit in nanoseconds: 9223372036854 with a 64-bit count.
  // Anything above would overflow the signed sum below, so it saturates; 1500 gives 1 s + 500 ms.
  constexpr uint64_t kMaxMs =
      static_cast<uint64_t>(std::numeric_limits<nanoseconds::rep>::max()) / 1000000;
  if (ms > kMaxMs) return nanoseconds::max();
  return std::chrono::seconds(ms / 1000) + std::chrono::milliseconds(ms % 1000);
}

bool over_budget(ScanClock::time_point start, std::chrono::nanoseconds budget) {
  return ScanClock::now() - start > budget;
}

Identity identity_of(const struct stat& st) {
  return Identity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), std::nullopt};
}

std::optional<Identity> with_birth(const std::string& path, std::optional<Identity> identity) {
  // A NUL would cut the path short in c_str(), and statx would look at a different file.
  if (!identity || identity->born || path.find('\0') != std::string::npos) return identity;
  struct statx sx {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &sx) != 0) return identity;
  // Only for the very file the caller's own status described: another one
  // now under the path lends it nothing (the re-check refuses it anyway).
  if ((sx.stx_mask & STATX_BTIME) == 0 || sx.stx_ino != identity->ino ||
      static_cast<uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor)) != identity->dev) {
    return identity;
  }
  identity->born = static_cast<uint64_t>(sx.stx_btime.tv_sec) * 1000000000ull + sx.stx_btime.tv_nsec;
  return identity;
}

bool lstat_path(const std::string& path, struct stat& st) {
  if (path.find('\0') != std::string::npos) return false;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string normal_path(std::string_view path) {
  std::string out;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    const size_t start = i;
    while (i < path.size() && path[i] != '/') ++i;
    // Only "." and empty components go, so "//a/./b/" gives "/a/b"; ".." stays as ordinary text,
    // and a relative "a" comes out as "/a".
    if (i > start && !(i - start == 1 && path[start] == '.')) {
      out.push_back('/');
      out.append(path.substr(start, i - start));
    }
  }
  if (out.empty()) out = "/";
  return out;
}

bool path_within(std::string_view path, std::string_view base) {
  const std::string p = normal_path(path);
  const std::string b = normal_path(base);
  // Needs its own case: the test below would look for a second slash at index 1 and refuse "/a".
  if (b == "/") return true;
  // The length test comes first so that p[b.size()] is a real character; for "/ab" against "/a" it
  // is 'b', so the shared prefix is not enough.
  return p == b || (p.size() > b.size() && p.compare(0, b.size(), b) == 0 && p[b.size()] == '/');
}

std::optional<std::string> unreadable_home_line(const std::string& home) {
  if (home.empty() || home.find('\0') != std::string::npos) return std::nullopt;
  if (::access(home.c_str(), X_OK) == 0 || (errno != EACCES && errno != EPERM)) return std::nullopt;
  return "无法读取主目录 " + home + "：权限不足";
}

// ---- Per-thread progress -----------------------------------------------------

namespace {

struct ProgressState {
  std::optional<ProgressSink> sink;
  std::unordered_set<std::string> emitted;  // normal forms
};

ProgressState& progress_state() {
  thread_local ProgressState state;
  return state;
}

}  // namespace

void set_progress_sink(std::optional<ProgressSink> sink) {
  ProgressState& s = progress_state();
  s.sink = std::move(sink);
  s.emitted.clear();
  s.emitted.rehash(0);  // give the memory back, not just the entries
}

void report_progress(std::string_view path, uint64_t bytes) {
  ProgressState& s = progress_state();
  const std::string form = normal_path(path);
  bool covered = false;
  // Starting at 1 skips the leading slash. For "/a/b/c" this looks up "/a" and "/a/b"; the path
  // itself is left to the insert below.
  for (size_t slash = form.find('/', 1); slash != std::string::npos;
       slash = form.find('/', slash + 1)) {
    if (s.emitted.count(form.substr(0, slash)) != 0) {
      covered = true;
      break;
    }
  }
  // The loop never tries "/", since no prefix it cuts is that short.
  if (!covered && form != "/" && s.emitted.count("/") != 0) covered = true;
  // Recorded before the sink runs, so a report of the same path from inside the sink finds it and
  // stays quiet.
  const bool is_new = s.emitted.insert(form).second;
  if (covered || !is_new) return;
  if (env_text("VESK_SCAN_DEBUG")) {
    std::string line = "PROGRESS\t";
    line.append(std::to_string(bytes));
    line.push_back('\t');
    line.append(path);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  if (s.sink && *s.sink) (*s.sink)(bytes);
}

// ---- make_item -------------------------------------------------------------------

PreparedItem prepare_item(const std::string& path, const ScanOptions& options) {
  PreparedItem prepared;
  // Fail closed: without a known home the gate could not protect it.
  if (options.home.empty()) return prepared;
  prepared.verdict = validate_with_home(path, options.home);
  // A refused candidate costs no walk. Passing a budget also keeps dir_size on this thread.
  if (prepared.verdict.deletable && options.compute_sizes) {
    prepared.size = dir_size(path, options.item_budget);
  }
  return prepared;
}

std::optional<ScanItem> finish_item(std::string path, TargetKind kind, Root root,
                                    std::optional<Identity> identity, PreparedItem prepared,
                                    const ScanOptions& options) {
  if (options.home.empty() || !prepared.verdict.deletable) return std::nullopt;
  ScanItem item;
  // Must come before the move below, which takes the text out of path.
  item.identity = with_birth(path, identity);
  item.path = std::move(path);
  item.kind = kind;
  item.root = root;
  item.risk = prepared.verdict.risk;
  item.note = std::move(prepared.verdict.reason);
  if (!options.compute_sizes) return item;
  // A path that cannot travel in the reply is dropped before writing; its
  // bytes must not show up in the running total either.
  if (utf8::is_valid(item.path)) report_progress(item.path, prepared.size.bytes);
  item.bytes = prepared.size.bytes;
  // Replaces whatever risk the gate gave; the bytes counted from the readable part still stand.
  if (prepared.size.denied) {
    item.risk = RiskLevel::caution;
    item.note.append("（读不到内容，需权限）");
  }
  return item;
}

std::optional<ScanItem> make_item(const std::string& path, TargetKind kind, Root root,
                                  std::optional<Identity> identity,
                                  const ScanOptions& options) {
  return finish_item(path, kind, root, identity, prepare_item(path, options), options);
}

// ---- The two simple scans ------------------------------------------------------

Plan scan_paths(const std::vector<std::string>& paths, TargetKind kind,
                const ScanOptions& options) {
  Plan plan;
  const auto start = ScanClock::now();
  IdentitySet seen;
  for (const std::string& path : paths) {
    if (over_budget(start, options.budget)) {
      plan.skipped.push_back("扫描预算耗尽");
      break;
    }
    struct stat st;
    if (!lstat_path(path, st)) continue;
    const Identity id = identity_of(st);
    // Two spellings or hard links of one file give one item at most, under the first path listed.
    // The identity is claimed before the gate, so a later name of a refused file gets no skipped
    // line.
    if (!seen.insert(id).second) continue;
    std::optional<ScanItem> item = make_item(path, kind, Root::user, id, options);
    if (item) {
      plan.items.push_back(std::move(*item));
    } else {
      plan.skipped.push_back(path + ": 未通过安全校验");
    }
  }
  return plan;
}

Plan scan_children(const std::string& root, TargetKind kind, const ScanOptions& options) {
  Plan plan;
  if (root.empty()) {
    plan.skipped.push_back("root 为空");
    return plan;
  }
  const auto start = ScanClock::now();
  IdentitySet seen;
  DIR* dir = root.find('\0') == std::string::npos ? ::opendir(root.c_str()) : nullptr;
  if (dir == nullptr) {
    // With a NUL inside, opendir was never called and errno would be stale, hence the fixed
    // ENOENT.
    const int err = root.find('\0') == std::string::npos ? errno : ENOENT;
    plan.skipped.push_back("无法读取 " + root + "：" + std::error_code(err, std::generic_category()).message() +
                           " (os error " +
                           std::to_string(err) + ")");
    return plan;
  }
  // root is not empty here, so back() is valid; a root of "/" must not turn into "//".
  const std::string prefix = root.back() == '/' ? root : root + "/";
  while (const dirent* e = ::readdir(dir)) {
    const char* name = e->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    // Tested after the dot entries are passed over, so the line is added only when a real child is
    // left unchecked.
    if (over_budget(start, options.budget)) {
      plan.skipped.push_back("扫描预算耗尽，部分子项未检查");
      break;
    }
    // Copies the name, since the next readdir may overwrite the entry it points into.
    const std::string child = prefix + name;
    struct stat st;
    if (!lstat_path(child, st)) continue;
    const Identity id = identity_of(st);
    if (!seen.insert(id).second) continue;
    Root where = Root::user;
    if (!options.home.empty() && !path_within(child, options.home)) {
      if (!options.include_system) continue;
      where = Root::system;
    }
    std::optional<ScanItem> item = make_item(child, kind, where, id, options);
    // Unlike in scan_paths, a refused child leaves no skipped line.
    if (item) plan.items.push_back(std::move(*item));
  }
  ::closedir(dir);
  return plan;
}

}  // namespace vesk
