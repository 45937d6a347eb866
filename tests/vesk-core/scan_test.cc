/*
 * Checks how paths become scan items, how measured sizes are reported while a scan runs, and what
 * the exported JSON calls answer. Most tests build a FakeHome and either hand it over through
 * options_for or point HOME at it, since the exports look the home folder up themselves. The
 * progress sink and the set of paths already reported are kept per thread and outlive a single
 * call, so a test that depends on them first installs a Recorder or clears the sink. Replies from
 * the exports mostly pass through call, which copies the text and releases the original.
 */
#include "scan.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "env.h"
#include "fixture.h"
#include "json.h"
#include "size.h"
#include "vesk.h"

namespace vesk {
namespace {

using testing::allocated_bytes;
using testing::FakeHome;
using testing::ScopedEnv;
using testing::TempDir;

// Takes over the reply: the text is copied before vesk_free_string runs, so the pointer must not
// be used afterwards. A null reply fails the test without stopping it, and the caller gets an
// empty string to compare.
std::string call(char* reply) {
  EXPECT_NE(reply, nullptr);
  std::string s = reply != nullptr ? reply : "";
  vesk_free_string(reply);
  return s;
}

// Sets the home folder alone and leaves the other options as a plain ScanOptions has them. It does
// not go through ScanOptions::defaults(), so HOME need not be set.
ScanOptions options_for(const FakeHome& h) {
  ScanOptions o;
  o.home = h.home();
  return o;
}

// Collects sink calls for the lifetime of the object.
struct Recorder {
  // Must stay declared before scope: members are built in order and destroyed in reverse, so the
  // vector exists for as long as the sink can push into it.
  std::vector<uint64_t> calls;
  // The callback holds this, so a Recorder has to stay where it was built; a copy's callback would
  // still write to the first object.
  ProgressSinkScope scope{[this](uint64_t b) { calls.push_back(b); }};
};

TEST(ScanOptions, DefaultsAndBudgets) {
  FakeHome h;
  // defaults() takes the home folder from HOME, so the variable has to be in place before the
  // call.
  ScopedEnv home("HOME", h.home());
  const ScanOptions o = ScanOptions::defaults();
  EXPECT_EQ(o.home, h.home());
  EXPECT_EQ(o.budget, std::chrono::seconds(30));
  EXPECT_EQ(o.item_budget, std::chrono::seconds(3));
  EXPECT_FALSE(o.include_system);
  EXPECT_TRUE(o.compute_sizes);
  EXPECT_EQ(budget_from_ms(1500), std::chrono::milliseconds(1500));
  EXPECT_EQ(budget_from_ms(0), std::chrono::nanoseconds(0));
  // This many milliseconds does not fit in a nanosecond count, so the conversion has to stop at
  // the maximum; wrapping round could turn a huge budget into a tiny or negative one.
  EXPECT_EQ(budget_from_ms(UINT64_MAX), std::chrono::nanoseconds::max());
}

TEST(MakeItem, VerdictSizeAndNotes) {
  FakeHome h;
  const ScanOptions o = options_for(h);
  Recorder rec;

  // The identity need not match the folder: it is expected back unchanged, so make_item passes on
  // what its caller recorded.
  auto item = make_item(h.app_cache(), TargetKind::cache, Root::user, Identity{1, 2, std::nullopt}, o);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->risk, RiskLevel::safe);
  EXPECT_EQ(item->note, "ok");
  EXPECT_EQ(item->bytes, dir_size(h.app_cache()).bytes);
  EXPECT_EQ(item->identity, (Identity{1, 2, std::nullopt}));
  // One call with the folder's total, not one for each file inside it.
  EXPECT_EQ(rec.calls, std::vector<uint64_t>{item->bytes});

  // Personal data keeps the gate's caution and reason.
  auto doc = make_item(h.path("Documents/report.pdf"), TargetKind::unknown, Root::user,
                       std::nullopt, o);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->risk, RiskLevel::caution);
  EXPECT_EQ(doc->note, "可能包含个人数据（文稿），请确认后再删除");
  EXPECT_FALSE(doc->identity);

  // Refused paths give nothing; without a home folder everything is refused.
  EXPECT_FALSE(make_item("/etc/hosts", TargetKind::cache, Root::system, std::nullopt, o));
  // Paths below the home folder can pass, but the home folder itself is refused.
  EXPECT_FALSE(make_item(h.home(), TargetKind::cache, Root::user, std::nullopt, o));
  ScanOptions no_home = o;
  no_home.home.clear();
  EXPECT_FALSE(make_item(h.app_cache(), TargetKind::cache, Root::user, std::nullopt, no_home));
}

TEST(MakeItem, WithoutSizesNothingIsMeasuredOrReported) {
  FakeHome h;
  ScanOptions o = options_for(h);
  o.compute_sizes = false;
  Recorder rec;
  auto item = make_item(h.app_cache(), TargetKind::log, Root::user, std::nullopt, o);
  ASSERT_TRUE(item);
  // Zero here means not measured, so it cannot be told apart from an empty folder by this field
  // alone.
  EXPECT_EQ(item->bytes, 0u);
  EXPECT_EQ(item->kind, TargetKind::log);
  EXPECT_TRUE(rec.calls.empty());
}

TEST(MakeItem, UnreadableFolderTurnsToCaution) {
  FakeHome h;
  // Taken before the switch of user, since root would read past the permission bits that the test
  // relies on.
  const uint64_t readable = allocated_bytes(h.path("Library/Caches/locked/readable.bin"));
  // Each check returns its own number, so a failing rc tells which one went wrong.
  const int rc = testing::run_as_nobody([&] {
    auto item = make_item(h.locked(), TargetKind::cache, Root::user, std::nullopt, options_for(h));
    if (!item) return 1;
    if (item->risk != RiskLevel::caution) return 2;
    // The reason is added after the gate's own note instead of replacing it, and the part that
    // could be read still counts in bytes.
    if (item->note != "ok（读不到内容，需权限）") return 3;
    if (item->bytes != readable) return 4;
    return 0;
  });
  EXPECT_EQ(rc, 0);
}

TEST(Progress, AncestorsCoverDescendantsButNotTheOtherWay) {
  {
    Recorder rec;
    report_progress("/h/a", 10);
    report_progress("/h/a/b", 5);     // inside a reported folder
    report_progress("/h//a/", 10);    // the same path spelled otherwise
    report_progress("/h/./a", 10);
    report_progress("/h/ab", 3);      // a sibling, not a descendant
    // Five reports lead to two calls. Paths are compared by component after extra slashes and dots
    // are dropped, so /h/ab is not taken as lying under /h/a although the text begins the same.
    EXPECT_EQ(rec.calls, (std::vector<uint64_t>{10, 3}));
  }
  {
    Recorder rec;  // a new sink starts with an empty set
    report_progress("/h/a/b", 5);
    report_progress("/h/a", 10);  // outer after inner: still reported in full
    EXPECT_EQ(rec.calls, (std::vector<uint64_t>{5, 10}));
  }
  // Without a sink only the set grows; a new sink makes the path new again.
  set_progress_sink(std::nullopt);
  report_progress("/h/a", 1);
  Recorder rec;
  report_progress("/h/a", 1);
  EXPECT_EQ(rec.calls, std::vector<uint64_t>{1});
}

TEST(Progress, EachThreadHasItsOwnSinkAndSet) {
  Recorder here;
  report_progress("/h/a", 7);
  std::vector<uint64_t> there;
  std::thread t([&] {
    report_progress("/h/a", 1);  // no sink on this thread: nothing to call
    ProgressSinkScope scope([&](uint64_t b) { there.push_back(b); });
    report_progress("/h/a", 2);  // not covered by the other thread's report
  });
  // The join has to come before there is read, because the other thread fills it without a lock.
  t.join();
  report_progress("/h/a/b", 3);  // still covered on this thread
  EXPECT_EQ(here.calls, std::vector<uint64_t>{7});
  EXPECT_EQ(there, std::vector<uint64_t>{2});
}

TEST(Progress, DebugLineOnStandardError) {
  ScopedEnv debug("VESK_SCAN_DEBUG", std::string());
  // Also empties the set, so a path reported earlier on this thread cannot suppress the line
  // expected below.
  set_progress_sink(std::nullopt);
  ::testing::internal::CaptureStderr();
  report_progress("/h/x", 4096);
  report_progress("/h/x/y", 1);
  // The line is written even with no sink installed, and it obeys the same set: /h/x/y is covered
  // by /h/x and adds nothing.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "PROGRESS\t4096\t/h/x\n");
}

// Only installing or clearing the sink (the progress export does both)
// empties the set: another export on the same thread leaves it as it is, so
// a path sized again is not written again.
TEST(Progress, OnlyTheProgressExportEmptiesTheSet) {
  FakeHome h;
  ScopedEnv home("HOME", h.home());
  ScopedEnv debug("VESK_SCAN_DEBUG", std::string("1"));
  set_progress_sink(std::nullopt);
  const std::string req = "{\"paths\":[\"" + h.app_cache() + "\"]}";
  // Matches the end of a debug line, so the byte count before the path need not be known.
  const std::string line = "\t" + h.app_cache() + "\n";
  struct Step {
    bool progress_export_first;  // run the progress export before the scan
    bool written;
  } steps[] = {{false, true}, {false, false}, {true, true}, {false, false}};
  // The set carries over from step to step. The first scan writes the path, the second finds it
  // covered, the progress export empties the set so the third writes again, and the fourth is
  // covered once more.
  for (const Step& step : steps) {
    // Runs before the capture starts, so its own output cannot be mistaken for the scan's.
    if (step.progress_export_first) call(vesk_scan_targets_with_progress("{\"app\":\"none\"}", nullptr, nullptr));
    ::testing::internal::CaptureStderr();
    call(vesk_scan_json(req.c_str()));
    EXPECT_EQ(::testing::internal::GetCapturedStderr().find(line) != std::string::npos, step.written);
  }
}

// The identity a scan records for `p` in its JSON form: device, inode and,
// where the file system keeps one, the birth time.
std::string identity_json(const std::string& p) {
  struct statx sx {};
  // Describes a link itself, not its target. On failure the question mark is no valid identity, so
  // the comparison fails instead of matching by chance.
  if (::statx(AT_FDCWD, p.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &sx) != 0) return "?";
  std::string out = "{\"dev\":" + std::to_string(makedev(sx.stx_dev_major, sx.stx_dev_minor)) +
                    ",\"ino\":" + std::to_string(sx.stx_ino);
  // The mask tells whether the kernel filled the field in; without the bit the key is left out,
  // not written as zero.
  if ((sx.stx_mask & STATX_BTIME) != 0) {
    // Seconds are scaled to nanoseconds before the rest is added: 2 s and 5 ns give 2000000005.
    out += ",\"born\":" + std::to_string(static_cast<uint64_t>(sx.stx_btime.tv_sec) * 1000000000ull + sx.stx_btime.tv_nsec);
  }
  return out + "}";
}

TEST(ScanJson, ItemsSkippedLinesAndIdentity) {
  FakeHome h;
  ScopedEnv home("HOME", h.home());
  struct stat st;
  ASSERT_EQ(::lstat(h.app_cache().c_str(), &st), 0);
  const std::string req = "{\"paths\":[\"" + h.app_cache() + "\",\"" + h.app_cache() +
                          "/.\",\"/etc/hosts\",\"" + h.path("nothing-here") + "\",\"" +
                          h.path("Library/Logs") + "\"],\"kind\":\"log\"}";
  const std::string reply = call(vesk_scan_json(req.c_str()));
  // Library/Logs must follow the app cache directly, which shows that the spelling with "/." was
  // dropped as a duplicate and that the missing path gave no item.
  const std::string first = "{\"items\":[{\"path\":\"" + h.app_cache() + "\",\"bytes\":" +
                            std::to_string(dir_size(h.app_cache()).bytes) +
                            ",\"kind\":\"log\",\"root\":\"user\",\"risk\":\"safe\",\"note\":\"ok\","
                            "\"identity\":" + identity_json(h.app_cache()) + "},{\"path\":\"" +
                            h.path("Library/Logs") + "\"";
  EXPECT_EQ(reply.rfind(first, 0), 0u) << reply;
  // The refused path is the only one with a skipped line; the duplicate and the missing path leave
  // none.
  EXPECT_NE(reply.find("\"skipped\":[\"/etc/hosts: 未通过安全校验\"]}"), std::string::npos) << reply;
}

TEST(ScanJson, DefaultsWithoutSizesAndBudget) {
  FakeHome h;
  ScopedEnv home("HOME", h.home());
  const std::string p = h.path("Library/Logs/app.log");
  // The capital letter in the kind is no error, and the identity is recorded even when sizes are
  // off.
  EXPECT_EQ(call(vesk_scan_json(("{\"paths\":[\"" + p + "\"],\"computeSizes\":false,\"kind\":\"Cache\"}").c_str())),
            "{\"items\":[{\"path\":\"" + p + "\",\"bytes\":0,\"kind\":\"cache\",\"root\":\"user\","
            "\"risk\":\"safe\",\"note\":\"ok\",\"identity\":" + identity_json(p) + "}],\"skipped\":[]}");
  // A spent budget is a normal reply with a skipped line, not an error.
  EXPECT_EQ(call(vesk_scan_json(("{\"paths\":[\"" + p + "\"],\"budgetMs\":0}").c_str())),
            "{\"items\":[],\"skipped\":[\"扫描预算耗尽\"]}");
}

TEST(HomeFolder, EnvironmentThenPasswordDatabaseElseNothing) {
  const passwd* pw = ::getpwuid(::getuid());
  ASSERT_NE(pw, nullptr);
  // Copied at once, because getpwuid returns static storage that a later lookup may overwrite.
  const std::string db_home = pw->pw_dir;
  {
    ScopedEnv home("HOME", std::string("/some/where"));
    EXPECT_EQ(home_folder(), "/some/where");
  }
  // Unset, empty, relative and not UTF-8: each falls back to the password database.
  for (std::optional<std::string> unusable :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("relative/home"), std::optional<std::string>("/bad\xff")}) {
    ScopedEnv home("HOME", unusable);
    EXPECT_EQ(home_folder(), db_home);
  }
}

TEST(HomeFolder, NoHomeAnywhereRefusesEveryPath) {
  // Only a privileged process can switch to another user id.
  if (::geteuid() != 0) GTEST_SKIP() << "needs to switch to a user the password database lacks";
  const std::optional<uid_t> uid = testing::unknown_uid();
  ASSERT_TRUE(uid);
  FakeHome h;
  const int rc = testing::run_as(*uid, *uid, [&] {
    ::unsetenv("HOME");
    if (home_folder()) return 1;
    const std::string req = "{\"paths\":[\"" + h.app_cache() + "\"]}";
    char* reply = vesk_scan_json(req.c_str());
    // Copied before the reply is freed, since the comparison comes after.
    const std::string text = reply;
    vesk_free_string(reply);
    if (text != "{\"items\":[],\"skipped\":[\"" + h.app_cache() + ": 未通过安全校验\"]}") return 2;
    return 0;
  });
  EXPECT_EQ(rc, 0);
}

TEST(ScanJson, InvalidRequests) {
  const char* bad[] = {nullptr, "", "{}", "{\"paths\":\"/x\"}", "{\"paths\":[],\"budgetMs\":\"30000\"}",
                       "{\"paths\":[]}x", "{\"paths\":[],\"computeSizes\":null}", "\xff"};
  for (const char* req : bad) {
    const std::string reply = call(vesk_scan_json(req));
    // Only the start is compared, so the detail after it may differ from case to case.
    EXPECT_EQ(reply.rfind("{\"error\":\"invalid request: ", 0), 0u) << (req ? req : "NULL");
  }
  // Unknown keys are ignored even when repeated with different types, and trailing white space is
  // accepted, unlike the x after the object above.
  EXPECT_EQ(call(vesk_scan_json("{\"paths\":[],\"zz\":1,\"zz\":{}} \n")),
            "{\"items\":[],\"skipped\":[]}");
}

TEST(ScanChildren, RootClassesAndRefusals) {
  FakeHome h;
  ScopedEnv home("HOME", h.home());
  const std::string reply =
      call(vesk_scan_children_json(("{\"root\":\"" + h.caches() + "\",\"computeSizes\":false}").c_str()));
  for (const char* name : {"com.example.app", "com.other.tool", "locked"}) {
    EXPECT_NE(reply.find("\"path\":\"" + h.caches() + "/" + name + "\""), std::string::npos) << reply;
  }
  // The name that is not UTF-8 costs only its own item.
  EXPECT_NE(reply.find("bad\xEF\xBF\xBD\xEF\xBF\xBDname: 路径不是有效的 UTF-8，已跳过"),
            std::string::npos)
      << reply;

  // Children of the home folder itself: personal data is caution, nothing is
  // refused silently with a skipped line.
  const std::string top = call(vesk_scan_children_json(("{\"root\":\"" + h.home() + "\",\"computeSizes\":false}").c_str()));
  EXPECT_NE(top.find("可能包含个人数据（文稿）"), std::string::npos) << top;
  EXPECT_NE(top.find("\"skipped\":[]"), std::string::npos) << top;

  // Outside the home folder: dropped, unless includeSystem.
  TempDir outside;
  testing::write_file(outside.path("thing/x"), 10);
  // Left without its closing brace so that includeSystem can be appended for the second call.
  const std::string req = "{\"root\":\"" + outside.path() + "\",\"computeSizes\":false";
  EXPECT_EQ(call(vesk_scan_children_json((req + "}").c_str())), "{\"items\":[],\"skipped\":[]}");
  const std::string sys = call(vesk_scan_children_json((req + ",\"includeSystem\":true}").c_str()));
  EXPECT_NE(sys.find("\"path\":\"" + outside.path("thing") + "\",\"bytes\":0,\"kind\":\"cache\",\"root\":\"system\""),
            std::string::npos)
      << sys;
}

TEST(ScanChildren, EmptyMissingAndBudget) {
  FakeHome h;
  ScopedEnv home("HOME", h.home());
  EXPECT_EQ(call(vesk_scan_children_json("{\"root\":\"\"}")),
            "{\"items\":[],\"skipped\":[\"root 为空\"]}");
  EXPECT_EQ(call(vesk_scan_children_json(("{\"root\":\"" + h.path("none") + "\"}").c_str())),
            "{\"items\":[],\"skipped\":[\"无法读取 " + h.path("none") +
                "：No such file or directory (os error 2)\"]}");
  EXPECT_EQ(call(vesk_scan_children_json(("{\"root\":\"" + h.caches() + "\",\"budgetMs\":0}").c_str())),
            "{\"items\":[],\"skipped\":[\"扫描预算耗尽，部分子项未检查\"]}");
  // A root that cannot be read is answered with a skipped line, but a value of the wrong type
  // makes the whole request invalid.
  EXPECT_EQ(call(vesk_scan_children_json("{\"root\":null}")).rfind("{\"error\":\"invalid request: ", 0), 0u);
  EXPECT_EQ(call(vesk_scan_children_json("{\"root\":\"/x\",\"includeSystem\":null}"))
                .rfind("{\"error\":\"invalid request: ", 0),
            0u);
}

}  // namespace
}  // namespace vesk
