// --clean-selftest and --trash-selftest: the clean flow's last stretch run
// end to end on files the test makes itself (plan, re-check and move to the
// Trash, report, put back), in a new private folder under the temporary
// folder that every way out removes. Whatever went to the Trash is put back
// and its Trash record removed, so a passed run leaves nothing behind.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QUuid>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include "services/VeskEngine.h"
#include "clean/CleanReport.h"
#include "services/TrashService.h"
#include "cli/Reports.h"
#include "services/FileWalk.h"

namespace cli {

namespace {

std::string errorText(int error) { return std::strerror(error); }

// A fresh folder, made here and nowhere else: an existing one (even an
// empty one of ours) is refused, so a planted folder or link is never used.
int makeFixtureFolder(const std::string& temp, const char* prefix, std::string* folder) {
  std::string base = temp.empty() ? selfTestTemporaryFolder(std::getenv("TMPDIR")) : temp;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  *folder = base + "/" + prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
  return ::mkdir(folder->c_str(), 0700) == 0 ? 0 : errno;
}

// Writes `size` bytes of `fill` to a new file in the folder.
int writeFile(const std::string& path, size_t size, char fill) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  const std::string block(64 * 1024, fill);
  size_t left = size;
  int error = 0;
  while (left > 0 && error == 0) {
    const ssize_t n = ::write(fd, block.data(), std::min(left, block.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      break;
    }
    left -= static_cast<size_t>(n);
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

// The size of the regular file at `path` (links not followed); 0 otherwise.
uint64_t sizeOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<uint64_t>(st.st_size);
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

void removeFolder(const std::string& folder) {
  if (!folder.empty()) QDir(QString::fromStdString(folder)).removeRecursively();
}

// The Trash record of an entry in a Trash's files/ folder.
std::string trashInfoOf(const std::string& trashedTo) {
  const size_t slash = trashedTo.rfind('/');
  if (slash == std::string::npos || slash < 6) return {};
  const std::string dir = trashedTo.substr(0, slash);
  if (dir.size() < 6 || dir.compare(dir.size() - 6, 6, "/files") != 0) return {};
  return dir.substr(0, dir.size() - 5) + "info/" + trashedTo.substr(slash + 1) + ".trashinfo";
}

// Moves a trashed entry back to where it was and drops its Trash record;
// 0 or the errno of the failed move.
int putBack(const std::string& trashedTo, const std::string& path) {
  if (::rename(trashedTo.c_str(), path.c_str()) != 0) return errno;
  const std::string info = trashInfoOf(trashedTo);
  if (!info.empty()) ::unlink(info.c_str());
  return 0;
}

// The item as a listing records it, identity included: nothing is moved
// without the identity it had when it was listed, the test's own files
// neither.
ScanItem fixtureItem(const std::string& path, uint64_t bytes) {
  ScanItem item;
  if (const std::optional<FileWalk::Status> st = FileWalk::statusNow(path)) item.identity = st->identity;
  item.path = path;
  item.bytes = bytes;
  item.kind = "cache";
  item.root = TargetRoot::user;
  item.risk = RiskLevel::safe;
  item.note = "自检";
  return item;
}

std::string reasonTitle(CleanOutcomeReason reason) {
  switch (reason) {
    case CleanOutcomeReason::trashed: return "已移到废纸篓";
    case CleanOutcomeReason::deletedPermanently: return "已永久删除";
    case CleanOutcomeReason::missing: return "跳过：不存在";
    case CleanOutcomeReason::permission: return "跳过：权限不足";
    case CleanOutcomeReason::m_protected: return "跳过：保护路径";
    case CleanOutcomeReason::running: return "跳过：运行中";
    case CleanOutcomeReason::failed: return "失败";
    case CleanOutcomeReason::unknown: return "跳过：未知原因";
  }
  return {};
}

class Checks {
 public:
  explicit Checks(const Frame& f) : m_f(f) {}
  void check(const std::string& label, bool pass) {
    if (!pass) ++m_failed;
    m_f.line(std::string(pass ? "ok  " : "FAIL") + " " + label);
  }
  int failed() const { return m_failed; }

 private:
  const Frame& m_f;
  int m_failed = 0;
};

int setupFailure(const Frame& f, const std::string& folder, int error) {
  f.line("自检异常：" + errorText(error));
  removeFolder(folder);
  return 1;
}

}  // namespace

std::string selfTestTemporaryFolder(const char* tmpdir) {
  // Qt's temporary path of a TMPDIR that names no folder is empty, and an
  // empty base put the fixture at the file system's root.
  struct stat st {};
  if (tmpdir != nullptr && tmpdir[0] == '/' && ::stat(tmpdir, &st) == 0 && S_ISDIR(st.st_mode)) return tmpdir;
  return "/tmp";
}

int cleanSelfTest(const Frame& f, const std::string& tempFolder) {
  EngineScope engine(f);
  std::string folder;
  if (const int e = makeFixtureFolder(tempFolder, "vesk-clean-selftest-", &folder)) return setupFailure(f, {}, e);
  const std::string a = folder + "/a.bin", b = folder + "/b.bin", c = folder + "/c.bin";
  const std::tuple<std::string, size_t, char> files[] = {{a, 1000000, '\x01'}, {b, 500000, '\x02'}, {c, 100000, '\x03'}};
  for (const auto& [path, size, fill] : files) {
    if (const int e = writeFile(path, size, fill)) return setupFailure(f, folder, e);
  }
  f.line("fixture: 3 个文件（1 MB + 500 KB + 100 KB）");

  Checks checks(f);
  Plan plan;
  plan.items = {fixtureItem(a, 1000000), fixtureItem(b, 500000), fixtureItem(c, 100000)};
  const ExecutionPlan execution = VeskEngine::executionPlan(plan, true);
  const int requests = static_cast<int>(execution.requests.size());
  checks.check("扫描 → 执行计划 3 条（实际 " + std::to_string(requests) + "）", requests == 3);

  if (::unlink(c.c_str()) != 0) return setupFailure(f, folder, errno);

  TrashService::Summary summary;
  for (const ExecutionRequest& request : execution.requests) summary.outcomes.push_back(TrashService::trashOne(request));
  const int trashed = summary.trashed();
  checks.check("执行：2 条移入废纸篓（实际 " + std::to_string(trashed) + "）", trashed == 2);
  const int skipped = static_cast<int>(summary.outcomes.size()) - trashed;
  checks.check("执行：1 条因已消失跳过（实际 " + std::to_string(skipped) + "）", skipped == 1);
  const uint64_t freed = summary.freedBytes();
  checks.check("释放字节数 1.5 MB（实际 " + std::to_string(freed) + "）", freed == 1500000);

  const QList<CleanReport::Group> groups = CleanReport(summary, std::nullopt).groups();
  auto hasGroup = [&](CleanOutcomeReason r) {
    return std::any_of(groups.begin(), groups.end(), [r](const CleanReport::Group& g) { return g.reason == r; });
  };
  checks.check("报告含「已移到废纸篓」分组", hasGroup(CleanOutcomeReason::trashed));
  checks.check("报告含「跳过：不存在」分组", hasGroup(CleanOutcomeReason::missing));
  checks.check("分组数 2（实际 " + std::to_string(groups.size()) + "）", groups.size() == 2);
  for (const CleanReport::Group& g : groups) {
    uint64_t bytes = 0;
    for (const CleanReport::Row& row : g.rows) bytes += row.bytes;
    f.line("     " + reasonTitle(g.reason) + " · " + std::to_string(g.rows.size()) + " 项 · " + byteCountText(bytes));
  }

  int restored = 0;
  for (const TrashService::Outcome& o : summary.outcomes) {
    if (!o.success || o.trashedTo.isEmpty()) continue;
    const std::string path = o.path.toStdString();
    ::unlink(path.c_str());
    if (putBack(o.trashedTo.toStdString(), path) == 0) ++restored;
  }
  checks.check("两条都能从废纸篓还原（实际 " + std::to_string(restored) + "）", restored == 2);
  const uint64_t size = sizeOf(a);
  checks.check("还原后内容完整（" + std::to_string(size) + " 字节）", size == 1000000);

  removeFolder(folder);
  if (checks.failed() > 0) {
    f.line("清理全链路自检失败（" + std::to_string(checks.failed()) + " 项）");
    return 1;
  }
  f.line("清理全链路自检通过");
  return 0;
}

int trashSelfTest(const Frame& f, const std::string& tempFolder) {
  EngineScope engine(f);
  std::string folder;
  if (const int e = makeFixtureFolder(tempFolder, "vesk-trash-selftest-", &folder)) return setupFailure(f, {}, e);
  const std::string junk = folder + "/junk.bin";
  if (const int e = writeFile(junk, 2000000, '\x42')) return setupFailure(f, folder, e);
  f.line("fixture: " + junk + " · 2 MB");

  Checks checks(f);
  Plan plan;
  plan.items = {fixtureItem(junk, 2000000)};
  const ExecutionPlan execution = VeskEngine::executionPlan(plan, true);
  checks.check("生成执行计划（1 条请求）", execution.requests.size() == 1);
  if (execution.requests.empty()) {
    f.line("没有生成执行请求，中止");
    removeFolder(folder);
    return 1;
  }
  const TrashService::Outcome outcome = TrashService::trashOne(execution.requests.front());
  checks.check("移入废纸篓：" + outcome.message.toStdString(), outcome.success);
  checks.check("原路径已消失", !exists(junk));
  if (outcome.trashedTo.isEmpty()) {
    checks.check("没有拿到废纸篓落点", false);
    removeFolder(folder);
    return 1;
  }
  const std::string trashedTo = outcome.trashedTo.toStdString();
  checks.check("废纸篓中存在：" + trashedTo, exists(trashedTo));
  if (const int e = putBack(trashedTo, junk)) return setupFailure(f, folder, e);
  checks.check("已还原到原路径", exists(junk));
  const uint64_t size = sizeOf(junk);
  checks.check("内容完整（" + std::to_string(size) + " 字节）", size == 2000000);
  removeFolder(folder);
  f.line(checks.failed() == 0 ? "清理链路自检通过" : "清理链路自检失败");
  return checks.failed() == 0 ? 0 : 1;
}

}  // namespace cli
