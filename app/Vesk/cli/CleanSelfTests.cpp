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
#include <optional>
#include <tuple>
#include <vector>

#include "services/VeskEngine.h"
#include "clean/CleanReport.h"
#include "services/TrashService.h"
#include "cli/Reports.h"
#include "services/FileWalk.h"

namespace cli {

namespace {

std::string errorText(int error) { return std::strerror(error); }

// The fixture folder: made fresh here and nowhere else (an existing one,
// even an empty one of ours, is refused, so a planted folder or link is
// never used), and reached only through its descriptor from then on: files
// are made, read, put back and removed by name inside it, never through a
// path that a link could redirect.
class Fixture {
 public:
  // 0 or the errno of the failure.
  int make(const std::string& temp, const char* prefix) {
    std::string base = temp.empty() ? selfTestTemporaryFolder(std::getenv("TMPDIR")) : temp;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string opened;
    m_temp = FileWalk::openBelow(base, {}, opened, O_PATH);
    if (!m_temp.ok()) return errno;
    m_name = prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    m_path = (base == "/" ? std::string() : base) + "/" + m_name;
    if (::mkdirat(m_temp.get(), m_name.c_str(), 0700) != 0) return errno;
    m_made = true;
    m_dir = FileWalk::openChildFolder(m_temp.get(), m_name, O_PATH);
    return m_dir.ok() ? 0 : errno;
  }
  ~Fixture() { remove(); }

  std::string path(const std::string& name) const { return m_path + "/" + name; }
  int dir() const { return m_dir.get(); }

  // Writes `size` bytes of `fill` to the new file `name`.
  int write(const std::string& name, size_t size, char fill) {
    const int fd = ::openat(m_dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    m_names.push_back(name);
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

  // The size of the regular file `name` (links not followed); 0 otherwise.
  uint64_t sizeOf(const std::string& name) const {
    const std::optional<FileWalk::Status> st = FileWalk::statusAt(m_dir.get(), name);
    return st && st->isRegular() ? st->size : 0;
  }
  bool exists(const std::string& name) const { return FileWalk::statusAt(m_dir.get(), name).has_value(); }
  int unlink(const std::string& name) const { return ::unlinkat(m_dir.get(), name.c_str(), 0) == 0 ? 0 : errno; }

  // Moves the trashed entry at `trashedTo` back as `name` and drops its
  // Trash record, all under descriptors of the trash opened without links;
  // only the file that was moved (`moved`) comes back: anything else found
  // under its Trash name stays where it is. 0 or an errno.
  int putBack(const std::string& trashedTo, const std::string& name, const Identity& moved) const {
    std::string files, entry, trashDir, filesName;
    if (!FileWalk::splitPath(trashedTo, files, entry) || !FileWalk::splitPath(files, trashDir, filesName) ||
        filesName != "files") {
      return EINVAL;
    }
    FileWalk::Fd trash = FileWalk::openFolder(trashDir, O_PATH);
    if (!trash.ok()) return errno;
    FileWalk::Fd filesFd = FileWalk::openChildFolder(trash.get(), "files", O_PATH);
    FileWalk::Fd infoFd = FileWalk::openChildFolder(trash.get(), "info", O_PATH);
    if (!filesFd.ok() || !infoFd.ok()) return errno;
    if (::renameat2(filesFd.get(), entry.c_str(), m_dir.get(), name.c_str(), RENAME_NOREPLACE) != 0) return errno;
    const std::optional<FileWalk::Status> back = FileWalk::statusAt(m_dir.get(), name);
    if (!back || back->identity.dev != moved.dev || back->identity.ino != moved.ino) {
      ::renameat2(m_dir.get(), name.c_str(), filesFd.get(), entry.c_str(), RENAME_NOREPLACE);
      return EXDEV;
    }
    ::unlinkat(infoFd.get(), (entry + ".trashinfo").c_str(), 0);
    return 0;
  }

  // Removes the files this fixture made, then the folder itself.
  void remove() {
    if (!m_made) return;
    m_made = false;
    if (m_dir.ok()) {
      for (const std::string& name : m_names) ::unlinkat(m_dir.get(), name.c_str(), 0);
    }
    ::unlinkat(m_temp.get(), m_name.c_str(), AT_REMOVEDIR);
  }

 private:
  FileWalk::Fd m_temp, m_dir;
  std::string m_name, m_path;
  std::vector<std::string> m_names;
  bool m_made = false;
};

// Run as root with a home that another user owns (sudo keeps the caller's
// HOME), the Trash work would follow what that user can change under root's
// feet: refused. Answers the refusal, or "" when the run may go on.
std::string foreignHome() {
  if (::geteuid() != 0) return {};
  const char* home = std::getenv("HOME");
  struct stat st {};
  if (home == nullptr || home[0] != '/' || ::stat(home, &st) != 0) return {};
  if (st.st_uid == 0) return {};
  return std::string("以管理员身份运行时，HOME（") + home + "）属于另一个用户（uid " + std::to_string(st.st_uid) +
         "），不使用它的废纸篓";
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

int setupFailure(const Frame& f, int error) {
  f.line("自检异常：" + errorText(error));
  return 1;
}

// The moved files' identities as listed, by name in the fixture.
Identity identityOf(const ExecutionPlan& plan, const std::string& path) {
  for (const ExecutionRequest& r : plan.requests) {
    if (r.path == path && r.identity) return *r.identity;
  }
  return {};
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
  if (const std::string why = foreignHome(); !why.empty()) {
    f.line("自检异常：" + why);
    return 1;
  }
  EngineScope engine(f);
  Fixture fixture;
  if (const int e = fixture.make(tempFolder, "vesk-clean-selftest-")) return setupFailure(f, e);
  const std::tuple<std::string, size_t, char> files[] = {
      {"a.bin", 1000000, '\x01'}, {"b.bin", 500000, '\x02'}, {"c.bin", 100000, '\x03'}};
  for (const auto& [name, size, fill] : files) {
    if (const int e = fixture.write(name, size, fill)) return setupFailure(f, e);
  }
  f.line("fixture: 3 个文件（1 MB + 500 KB + 100 KB）");

  Checks checks(f);
  Plan plan;
  plan.items = {fixtureItem(fixture.path("a.bin"), 1000000), fixtureItem(fixture.path("b.bin"), 500000),
                fixtureItem(fixture.path("c.bin"), 100000)};
  const ExecutionPlan execution = VeskEngine::executionPlan(plan, true);
  const int requests = static_cast<int>(execution.requests.size());
  checks.check("扫描 → 执行计划 3 条（实际 " + std::to_string(requests) + "）", requests == 3);

  if (const int e = fixture.unlink("c.bin")) return setupFailure(f, e);

  TrashService::Summary summary;
  for (const ExecutionRequest& request : execution.requests) summary.outcomes.push_back(TrashService::trashOne(request));
  const int trashed = summary.trashed();
  checks.check("执行：2 条移入废纸篓（实际 " + std::to_string(trashed) + "）", trashed == 2);
  const int skipped = static_cast<int>(summary.outcomes.size()) - trashed;
  checks.check("执行：1 条因已消失跳过（实际 " + std::to_string(skipped) + "）", skipped == 1);
  const uint64_t freed = summary.freedBytes();
  checks.check("释放字节数 1.5 MB（实际 " + std::to_string(freed) + "）", freed == 1500000);

  const QString trashFiles = QString::fromStdString(TrashService::homeTrashFolder() + "/files/");
  const QList<CleanReport::Group> groups = CleanReport(CleanOutcomes::of(summary), std::nullopt, trashFiles).groups();
  auto hasGroup = [&](CleanOutcomeReason r) {
    return std::any_of(groups.begin(), groups.end(), [r](const CleanReport::Group& g) { return g.reason == r; });
  };
  checks.check("报告含「已移到废纸篓」分组", hasGroup(CleanOutcomeReason::trashed));
  checks.check("报告含「跳过：不存在」分组", hasGroup(CleanOutcomeReason::missing));
  checks.check("分组数 2（实际 " + std::to_string(groups.size()) + "）", groups.size() == 2);
  for (const CleanReport::Group& g : groups) {
    uint64_t bytes = 0;
    for (const CleanReport::Row& row : g.rows) bytes += row.outcome.bytes;
    f.line("     " + reasonTitle(g.reason) + " · " + std::to_string(g.rows.size()) + " 项 · " + byteCountText(bytes));
  }

  int restored = 0;
  for (const TrashService::Outcome& o : summary.outcomes) {
    if (!o.success || o.trashedTo.isEmpty()) continue;
    const std::string path = o.path.toStdString();
    const std::string name = path.substr(path.rfind('/') + 1);
    fixture.unlink(name);
    if (fixture.putBack(o.trashedTo.toStdString(), name, identityOf(execution, path)) == 0) ++restored;
  }
  checks.check("两条都能从废纸篓还原（实际 " + std::to_string(restored) + "）", restored == 2);
  const uint64_t size = fixture.sizeOf("a.bin");
  checks.check("还原后内容完整（" + std::to_string(size) + " 字节）", size == 1000000);

  fixture.remove();
  if (checks.failed() > 0) {
    f.line("清理全链路自检失败（" + std::to_string(checks.failed()) + " 项）");
    return 1;
  }
  f.line("清理全链路自检通过");
  return 0;
}

int trashSelfTest(const Frame& f, const std::string& tempFolder) {
  if (const std::string why = foreignHome(); !why.empty()) {
    f.line("自检异常：" + why);
    return 1;
  }
  EngineScope engine(f);
  Fixture fixture;
  if (const int e = fixture.make(tempFolder, "vesk-trash-selftest-")) return setupFailure(f, e);
  const std::string junk = fixture.path("junk.bin");
  if (const int e = fixture.write("junk.bin", 2000000, '\x42')) return setupFailure(f, e);
  f.line("fixture: " + junk + " · 2 MB");

  Checks checks(f);
  Plan plan;
  plan.items = {fixtureItem(junk, 2000000)};
  const ExecutionPlan execution = VeskEngine::executionPlan(plan, true);
  checks.check("生成执行计划（1 条请求）", execution.requests.size() == 1);
  if (execution.requests.empty()) {
    f.line("没有生成执行请求，中止");
    return 1;
  }
  const TrashService::Outcome outcome = TrashService::trashOne(execution.requests.front());
  checks.check("移入废纸篓：" + outcome.message.toStdString(), outcome.success);
  checks.check("原路径已消失", !fixture.exists("junk.bin"));
  if (outcome.trashedTo.isEmpty()) {
    checks.check("没有拿到废纸篓落点", false);
    return 1;
  }
  const std::string trashedTo = outcome.trashedTo.toStdString();
  checks.check("废纸篓中存在：" + trashedTo, FileWalk::statusNow(trashedTo).has_value());
  if (const int e = fixture.putBack(trashedTo, "junk.bin", identityOf(execution, junk))) return setupFailure(f, e);
  checks.check("已还原到原路径", fixture.exists("junk.bin"));
  const uint64_t size = fixture.sizeOf("junk.bin");
  checks.check("内容完整（" + std::to_string(size) + " 字节）", size == 2000000);
  fixture.remove();
  f.line(checks.failed() == 0 ? "清理链路自检通过" : "清理链路自检失败");
  return checks.failed() == 0 ? 0 : 1;
}

}  // namespace cli
