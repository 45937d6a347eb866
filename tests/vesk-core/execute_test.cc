/*
 * Checks the stage between a scan and a deletion: which selected paths may go ahead, and whether a
 * path is still the file that was scanned. Items with a recorded identity (device, inode and,
 * where known, birth time) go into plan_execution, which sorts them into requests and refusals;
 * recheck later compares a path on disk with that identity and answers ready, vanished or refused.
 * The same values also cross a JSON border in both directions, so the readers and writers are
 * tested for exact numbers and for absent fields. Tests that touch the disk build their own
 * FakeHome.
 */
#include "execute.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "fixture.h"
#include "scan.h"

namespace vesk {
namespace {

using execute::RecheckState;
using testing::FakeHome;

// Uses lstat, so a link is identified as itself and not as its target. The birth time is left out,
// which limits comparisons to device and inode. The check is EXPECT because a fatal ASSERT cannot
// be used in a function that returns a value; on failure the zeroed struct gives an identity of 0
// and 0.
Identity identity_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return Identity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), std::nullopt};
}

TEST(Recheck, OutcomesOnDisk) {
  FakeHome h;
  const std::string file = h.app_cache() + "/data.bin";
  const Identity id = identity_of(file);

  EXPECT_EQ(execute::recheck(file, h.home(), id).state, RecheckState::ready);
  // Without an identity there is nothing to compare, and an allowed path that exists is ready.
  EXPECT_EQ(execute::recheck(file, h.home(), std::nullopt).state, RecheckState::ready);

  // Same device, other inode; and same inode on another device.
  for (const Identity other : {Identity{id.dev, id.ino + 1, std::nullopt}, Identity{id.dev + 1, id.ino, std::nullopt}}) {
    // Device and inode have to match together, since an inode number is unique only within its own
    // file system.
    const auto r = execute::recheck(file, h.home(), other);
    EXPECT_EQ(r.state, RecheckState::refused);
    EXPECT_EQ(r.reason, execute::kReplacedRefusal);
  }

  // A missing path is a separate outcome, even though an identity was given that can no longer be
  // checked.
  EXPECT_EQ(execute::recheck(h.app_cache() + "/gone.bin", h.home(), id).state,
            RecheckState::vanished);

  // The gate speaks first: a protected or personal place never reaches lstat.
  const auto home_itself = execute::recheck(h.home(), h.home(), std::nullopt);
  EXPECT_EQ(home_itself.state, RecheckState::refused);
  EXPECT_EQ(home_itself.reason, "禁止删除用户主目录本身");
  // Caution is still deletable at re-check time.
  EXPECT_EQ(execute::recheck(h.path("Documents/report.pdf"), h.home(), std::nullopt).state,
            RecheckState::ready);
}

// The scan records the birth time where the file system keeps one, and the
// re-check compares it: a new file that took a freed inode number under the
// scanned name is refused, not moved as if it were the scanned one.
TEST(Recheck, ABirthTimeTellsANewFileUnderAReusedInodeApart) {
  FakeHome h;
  const std::string dir = h.app_cache() + "/reuse";
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  const std::string file = dir + "/entry";
  testing::write_file(file, 100);
  ScanOptions options = ScanOptions::defaults();
  options.home = h.home();
  // Sizes are not needed here; the test uses just the identity the scan records.
  options.compute_sizes = false;
  const Plan plan = scan_paths({file}, TargetKind::cache, options);
  ASSERT_EQ(plan.items.size(), 1u);
  ASSERT_TRUE(plan.items[0].identity);
  const Identity scanned = *plan.items[0].identity;
  struct statx sx {};
  ASSERT_EQ(::statx(AT_FDCWD, file.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx), 0);
  // statx succeeds even when it has no birth time, and the mask tells whether the field was
  // filled. This has to come before the assertion on `born`, which would otherwise fail on such a
  // file system.
  if ((sx.stx_mask & STATX_BTIME) == 0) GTEST_SKIP() << "this file system keeps no birth time";
  ASSERT_TRUE(scanned.born) << "the scan recorded no birth time";
  // Birth times are nanoseconds since the epoch in one 64-bit number: 1700000000 s and 123456789
  // ns become 1700000000123456789.
  EXPECT_EQ(*scanned.born, static_cast<uint64_t>(sx.stx_btime.tv_sec) * 1000000000ull + sx.stx_btime.tv_nsec);
  EXPECT_EQ(execute::recheck(file, h.home(), scanned).state, RecheckState::ready);

  // The same device and inode born at another time, given in the plan and
  // in a recheck request.
  Identity other = scanned;
  *other.born += 1;
  // One nanosecond of difference is enough to refuse, with device and inode unchanged.
  EXPECT_EQ(execute::recheck(file, h.home(), other).reason, execute::kReplacedRefusal);
  RecheckRequest request{file, other.dev, other.ino, other.born, h.home()};
  EXPECT_EQ(execute::recheck(request).state, "refused");
  Plan selection;
  selection.items = plan.items;
  selection.items[0].identity = other;
  // Caution is allowed in this call, so the refusal cannot be about risk and must come from the
  // identity.
  EXPECT_EQ(execute::plan_execution(selection, true, h.home()).refused.size(), 1u);

  // A real replacement: the scanned file removed, new files made until one
  // takes its inode number (ext4 hands freed numbers out again), renamed
  // under the scanned name.
  ASSERT_EQ(::unlink(file.c_str()), 0);
  // Candidates that miss are left in place, so their inode numbers stay taken and the next file
  // has to get another one.
  for (int attempt = 0; attempt < 5000; ++attempt) {
    const std::string candidate = dir + "/new" + std::to_string(attempt);
    testing::write_file(candidate, 10);
    struct stat st {};
    ASSERT_EQ(::lstat(candidate.c_str(), &st), 0);
    if (st.st_ino != scanned.ino || static_cast<uint64_t>(st.st_dev) != scanned.dev) continue;
    // A rename keeps inode and birth time, so the path now agrees with the scan in name, device
    // and inode and differs just in when the file was born.
    ASSERT_EQ(::rename(candidate.c_str(), file.c_str()), 0);
    const execute::RecheckOutcome r = execute::recheck(file, h.home(), scanned);
    EXPECT_EQ(r.state, RecheckState::refused) << "a new file under a reused inode number passed for the scanned one";
    EXPECT_EQ(r.reason, execute::kReplacedRefusal);
    return;
  }
  // Whether a freed number is reused is up to the file system, so running out of attempts is
  // recorded and not counted as a failure.
  RecordProperty("reuse", "no inode number came round");
}

// The text for a vanished path is supplied by the conversion, as the outcome's own reason is
// empty. A refusal keeps its reason, and a quote in it is escaped in the JSON.
TEST(Recheck, ResultTexts) {
  EXPECT_EQ(execute::recheck_result({RecheckState::ready, {}}).state, "ready");
  EXPECT_EQ(execute::recheck_result({RecheckState::ready, {}}).reason, "");
  EXPECT_EQ(execute::recheck_result({RecheckState::vanished, {}}).reason, "路径已不存在");
  EXPECT_EQ(to_json(execute::recheck_result({RecheckState::refused, "x\"y"})),
            R"({"state":"refused","reason":"x\"y"})");
}

// Device numbers above 2^53 are where a double-based JSON layer would
// silently round; they must come back byte for byte.
TEST(ExecuteJson, LargeDeviceNumbersSurvive) {
  // 9007199254740993 is 2^53 + 1, which a double would round to ...992. The inode is the largest
  // 64-bit value, so both ends of the problem are covered.
  const std::string request =
      R"({"plan":{"items":[)"
      R"({"path":"/a","bytes":1,"kind":"cache","root":"user","risk":"safe","note":"ok","identity":{"dev":9007199254740993,"ino":18446744073709551615}},)"
      R"({"path":"/b","bytes":2,"kind":"log","root":"user","risk":"caution","note":"ok","identity":null}],)"
      R"("skipped":["x"]},"includeCaution":true,"home":null})";
  json::Reader r(request);
  ExecRequest req;
  ASSERT_TRUE(read_value(r, r.root(), req)) << r.error();
  ASSERT_EQ(req.plan.items.size(), 2u);
  EXPECT_TRUE(req.includeCaution);
  EXPECT_FALSE(req.home.has_value());
  ASSERT_TRUE(req.plan.items[0].identity.has_value());
  EXPECT_EQ(req.plan.items[0].identity->dev, 9007199254740993ull);
  EXPECT_EQ(req.plan.items[0].identity->ino, 18446744073709551615ull);

  // Filled by hand, because /a and /b are not real files and planning them would look at the disk.
  // An item without an identity must leave the key out of the output, not write null.
  ExecutionPlan plan;
  for (const ScanItem& item : req.plan.items) {
    plan.requests.push_back({item.path, item.bytes, item.risk, item.identity});
  }
  plan.refused.push_back({"/c", "因为"});
  plan.vanished = 3;
  plan.total_bytes = 3;
  EXPECT_EQ(to_json(plan),
            R"({"requests":[{"path":"/a","bytes":1,"risk":"safe","identity":{"dev":9007199254740993,"ino":18446744073709551615}},)"
            R"({"path":"/b","bytes":2,"risk":"caution"}],"refused":[{"path":"/c","reason":"因为"}],"vanished":3,"total_bytes":3})");
}

TEST(ExecuteJson, RequestReaders) {
  const struct {
    const char* text;
    bool ok;
  } exec_cases[] = {
      {R"({"plan":{"items":[],"skipped":[]}})", true},
      {R"({"plan":{"items":[],"skipped":[]},"includeCaution":false,"home":"/h","extra":[1]})", true},
      {R"({"includeCaution":true})", false},                                    // no plan
      {R"({"plan":{"items":[]}})", false},                                      // no skipped
      {R"({"plan":{"items":[],"skipped":[]},"includeCaution":null})", false},   // null for a defaulted bool
      {R"({"plan":{"items":[],"skipped":[]},"home":7})", false},
      {R"({"plan":{"items":[{"path":"/a","bytes":-1,"kind":"cache","root":"user","risk":"safe","note":""}],"skipped":[]}})", false},
      {R"({"plan":{"items":[{"path":"/a","bytes":1,"kind":"cache","root":"user","risk":"safe","note":"","identity":{"dev":1}}],"skipped":[]}})", false},
  };
  // Success is read from the reader, which keeps the error however deep in the request it arose.
  // Unknown keys are ignored, while a negative size or an identity without its inode fails the
  // whole request.
  for (const auto& c : exec_cases) {
    json::Reader r(c.text);
    ExecRequest req;
    read_value(r, r.root(), req);
    EXPECT_EQ(r.ok(), c.ok) << c.text;
  }

  // Null is accepted for an optional number and reads as absent, unlike the defaulted bool above,
  // where it is an error.
  json::Reader r(R"({"path":"/p","dev":5,"ino":null,"home":"/h"})");
  RecheckRequest req;
  ASSERT_TRUE(read_value(r, r.root(), req)) << r.error();
  EXPECT_EQ(req.path, "/p");
  EXPECT_EQ(req.dev, 5u);
  EXPECT_FALSE(req.ino.has_value());
  EXPECT_EQ(req.home, "/h");

  json::Reader bad(R"({"dev":5})");
  RecheckRequest none;
  EXPECT_FALSE(read_value(bad, bad.root(), none));
}

// Two sizes of UINT64_MAX - 1 would wrap to UINT64_MAX - 3, which still looks like a believable
// total; the sum has to stop at the maximum. It also shows that the plan adds up the sizes it is
// given and does not measure the small files again.
TEST(PlanExecution, TotalSaturatesInsteadOfWrapping) {
  FakeHome h;
  Plan sel;
  for (const char* rel : {"/data.bin", "/sub/more.bin"}) {
    ScanItem item;
    item.path = h.app_cache() + rel;
    item.bytes = UINT64_MAX - 1;
    sel.items.push_back(item);
  }
  const ExecutionPlan plan = execute::plan_execution(sel, false, h.home());
  EXPECT_EQ(plan.requests.size(), 2u);
  EXPECT_EQ(plan.total_bytes, UINT64_MAX);
}

// The risk a caller declares never lowers the gate's own verdict: the plan
// goes by the higher of the two (a declaration can only add a refusal).
TEST(PlanExecution, TheGateJudgesWhateverRiskIsDeclared) {
  FakeHome h;
  testing::write_file(h.path(".ssh/id_ed25519"), 10);
  const std::string key = h.path(".ssh/id_ed25519");
  const std::string cache = h.app_cache() + "/data.bin";
  const struct {
    const char* what;
    std::string path;
    RiskLevel declared;
    bool include_caution;
    // The risk expected in the request, which is the higher of the declared and the judged one. A
    // cache file declared caution stays caution, and a key file declared safe is raised to
    // caution.
    std::optional<RiskLevel> planned;  // nothing: refused
    std::string_view reason;
  } cases[] = {
      {"safe declared, personal data judged", key, RiskLevel::safe, false, std::nullopt, execute::kCautionRefusal},
      {"safe declared, personal data, caution allowed", key, RiskLevel::safe, true, RiskLevel::caution, {}},
      {"caution declared, safe judged", cache, RiskLevel::caution, false, std::nullopt, execute::kCautionRefusal},
      {"caution declared, safe judged, allowed", cache, RiskLevel::caution, true, RiskLevel::caution, {}},
      {"dangerous declared, safe judged", cache, RiskLevel::dangerous, true, std::nullopt,
       execute::kDangerousRefusal},
      {"safe declared, safe judged", cache, RiskLevel::safe, false, RiskLevel::safe, {}},
      {"safe declared, the home folder itself", h.home(), RiskLevel::safe, true, std::nullopt,
       "禁止删除用户主目录本身"},
  };
  for (const auto& c : cases) {
    Plan sel;
    ScanItem item;
    item.path = c.path;
    item.risk = c.declared;
    sel.items.push_back(item);
    // One item per plan, so the outcome belongs to that case alone. Allowing caution lets caution
    // items through but not dangerous ones, and it does not open the home folder, which is refused
    // with the gate's own reason.
    const ExecutionPlan plan = execute::plan_execution(sel, c.include_caution, h.home());
    if (c.planned) {
      ASSERT_EQ(plan.requests.size(), 1u) << c.what;
      EXPECT_EQ(plan.requests[0].risk, *c.planned) << c.what;
      EXPECT_TRUE(plan.refused.empty()) << c.what;
    } else {
      EXPECT_TRUE(plan.requests.empty()) << c.what;
      ASSERT_EQ(plan.refused.size(), 1u) << c.what;
      EXPECT_EQ(plan.refused[0].reason, c.reason) << c.what;
    }
  }
}

// A caller's birth stamp travels through the plan unchanged; the engine's own
// records carry none.
TEST(ExecuteJson, ABirthStampSurvivesThePlan) {
  // The stamp is above 2^53, so any detour through a double would change its last digits.
  json::Reader r(R"({"dev":1,"ino":2,"born":1700000000123456789})");
  Identity id;
  ASSERT_TRUE(read_value(r, r.root(), id)) << r.error();
  ASSERT_TRUE(id.born.has_value());
  EXPECT_EQ(*id.born, 1700000000123456789ull);
  ExecutionPlan plan;
  plan.requests.push_back({"/a", 1, RiskLevel::safe, id});
  // No birth time, so the output has to omit `born`. The total stays 0 because these requests are
  // added by hand and nothing sums them.
  plan.requests.push_back({"/b", 1, RiskLevel::safe, Identity{3, 4, std::nullopt}});
  EXPECT_EQ(to_json(plan),
            R"({"requests":[{"path":"/a","bytes":1,"risk":"safe","identity":{"dev":1,"ino":2,"born":1700000000123456789}},)"
            R"({"path":"/b","bytes":1,"risk":"safe","identity":{"dev":3,"ino":4}}],"refused":[],"vanished":0,"total_bytes":0})");
}

}  // namespace
}  // namespace vesk
