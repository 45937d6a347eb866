// The gate's exports through the C interface, against a temporary macOS-like
// home: verdicts, protection, name variants, execution plans and re-checks.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "fixture.h"
#include "reply.h"
#include "vesk.h"

namespace {

using vesk::testing::FakeHome;
using vesk::testing::ScopedEnv;
using vesk::testing::run_as_nobody;
using vesk::testing::write_file;

using vesk::testing::take;

// A JSON string literal for a path of this test (ASCII only, no escapes needed).
std::string q(const std::string& s) { return "\"" + s + "\""; }

// Device and inode together name a file independently of its path; the plan and re-check requests
// carry this pair to tell a replaced file from the one scanned.
struct Stat {
  uint64_t dev = 0;
  uint64_t ino = 0;
};

// Uses lstat, so a link yields its own identity and not its target's. If the call fails, the test
// is marked failed and the zeroed st gives 0 and 0.
Stat stat_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// Writes both numbers as plain decimal integers, so all 64 bits appear digit for digit.
std::string identity_json(const Stat& s) {
  return R"({"dev":)" + std::to_string(s.dev) + R"(,"ino":)" + std::to_string(s.ino) + "}";
}

// Builds one item as a scan would list it. bytes and risk are whatever the caller claims, not
// taken from the disk. identity is ready-made JSON; when it is empty the member is left out
// altogether, not written as null.
std::string item_json(const std::string& path, uint64_t bytes, const char* risk,
                      const std::string& identity = "") {
  std::string out = R"({"path":)" + q(path) + R"(,"bytes":)" + std::to_string(bytes) +
                    R"(,"kind":"cache","root":"user","risk":")" + risk + R"(","note":"ok")";
  if (!identity.empty()) out += R"(,"identity":)" + identity;
  return out + "}";
}

constexpr char kEmptyVerdict[] = R"({"deletable":false,"risk":"dangerous","reason":"路径为空"})";

TEST(ValidatePathExport, EmptyArguments) {
  EXPECT_EQ(take(vesk_validate_path(nullptr)), kEmptyVerdict);
  EXPECT_EQ(take(vesk_validate_path("")), kEmptyVerdict);
  // Text that is not UTF-8 gets the verdict of an empty path, even though it begins with a
  // readable /tmp/.
  EXPECT_EQ(take(vesk_validate_path("/tmp/\xff\xfe")), kEmptyVerdict);
}

TEST(ValidatePathExport, JudgesAgainstHome) {
  FakeHome h;
  ScopedEnv home("HOME", h.home());
  EXPECT_EQ(take(vesk_validate_path((h.app_cache() + "/data.bin").c_str())),
            R"({"deletable":true,"risk":"safe","reason":"ok"})");
  EXPECT_EQ(take(vesk_validate_path((h.home() + "/Library").c_str())),
            R"({"deletable":false,"risk":"dangerous","reason":"禁止删除 ~/Library 本身"})");
  // Personal data stays deletable but is marked caution, which leaves the decision to the caller:
  // plan execution refuses such items unless includeCaution is set.
  EXPECT_EQ(take(vesk_validate_path(h.path(".ssh/id_ed25519").c_str())),
            R"({"deletable":true,"risk":"caution","reason":"可能包含个人数据（SSH 私钥），请确认后再删除"})");
  EXPECT_EQ(take(vesk_validate_path("/etc/hosts")),
            R"({"deletable":false,"risk":"dangerous","reason":"受保护的系统路径：/etc/hosts"})");
}

// Without a usable HOME the password database's home folder guards the user's
// files; the home checks are never silently skipped. "/" is no home: every
// path would lie in it.
TEST(ValidatePathExport, UnusableHomeFallsBackToPasswordDatabase) {
  const passwd* pw = ::getpwuid(::getuid());
  // The expected verdicts need an entry that itself qualifies as a home, absolute and not the root
  // folder; without one the test is skipped, not failed.
  if (pw == nullptr || pw->pw_dir == nullptr || pw->pw_dir[0] != '/' ||
      std::string(pw->pw_dir) == "/") {
    GTEST_SKIP() << "no usable home folder in the password database";
  }
  // Copied because getpwuid returns static storage that a later lookup in this process may
  // overwrite.
  const std::string pw_home = pw->pw_dir;
  // HOME missing, empty and relative, then three spellings of the root folder: "//" and "/./"
  // differ from "/" as text but must be turned down like it.
  for (const std::optional<std::string>& value :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("relative/home"), std::optional<std::string>("/"),
        std::optional<std::string>("//"), std::optional<std::string>("/./")}) {
    ScopedEnv home("HOME", value);
    EXPECT_EQ(take(vesk_validate_path((pw_home + "/Library").c_str())),
              R"({"deletable":false,"risk":"dangerous","reason":"禁止删除 ~/Library 本身"})");
    EXPECT_EQ(take(vesk_validate_path((pw_home + "/.gnupg/x").c_str())),
              R"({"deletable":true,"risk":"caution","reason":"可能包含个人数据（GPG 密钥），请确认后再删除"})");
  }
}

// A user with no HOME and no password entry: nothing may be deleted.
TEST(ValidatePathExport, NoHomeAtAllRefusesEverything) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become a user without a password entry";
  // Runs in a child process, since root cannot be regained after all three user ids are given up
  // and the change of environment must not reach other tests. The child answers by exit status: 0
  // for the right reply, 1 for a wrong one, 2 when the uid has an entry, 3 when the ids could not
  // be changed. 100 means it did not exit normally.
  const int rc = [] {
    // Empties the stdio buffers before the fork; otherwise the child's own flush would print the
    // inherited text a second time.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const uid_t ghost = 54321;
      if (::getpwuid(ghost) != nullptr) ::_exit(2);
      // The group ids go first: once the user id is no longer root, the process may not change
      // them.
      if (::setresgid(ghost, ghost, ghost) != 0 || ::setresuid(ghost, ghost, ghost) != 0) ::_exit(3);
      ::unsetenv("HOME");
      // No EXPECT from here on, as a failure noted in the child's memory would never reach the
      // parent's test result.
      char* r = vesk_validate_path("/tmp/vesk-anything/x");
      const std::string reply = r != nullptr ? r : "";
      vesk_free_string(r);
      const bool ok = reply == R"({"deletable":false,"risk":"dangerous","reason":"无法确定用户主目录，拒绝删除"})";
      if (!ok) std::fprintf(stderr, "reply: %s\n", reply.c_str());
      std::fflush(nullptr);
      ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
  }();
  if (rc == 2) GTEST_SKIP() << "uid 54321 has a password entry here";
  EXPECT_EQ(rc, 0);
}

TEST(ProtectionCheckExport, Replies) {
  // A missing or empty id means not protected; it is no error.
  EXPECT_EQ(take(vesk_protection_check(nullptr)), R"({"protected":false,"level":null,"vendor":null})");
  EXPECT_EQ(take(vesk_protection_check("")), R"({"protected":false,"level":null,"vendor":null})");
  // Here vendor is filled for the vendor_managed level; the two replies below carry null.
  EXPECT_EQ(take(vesk_protection_check("com.crowdstrike.falcon.Agent")),
            R"({"protected":true,"level":"vendor_managed","vendor":"CrowdStrike"})");
  EXPECT_EQ(take(vesk_protection_check("com.apple.finder")),
            R"({"protected":true,"level":"system_critical","vendor":null})");
  EXPECT_EQ(take(vesk_protection_check("com.1password.1password")),
            R"({"protected":true,"level":"sensitive_data","vendor":null})");
}

TEST(NameVariantsExport, Replies) {
  EXPECT_EQ(take(vesk_name_variants(nullptr)), "[]");
  EXPECT_EQ(take(vesk_name_variants(" \t \t")), "[]");
  EXPECT_EQ(take(vesk_name_variants("\xff")), "[]");
  // Surrounding blanks are trimmed. With no inner space the four spacings are the same word, and
  // it is listed once, followed by its lower-case form.
  EXPECT_EQ(take(vesk_name_variants("  Slack ")), R"(["Slack","slack"])");
  // Ten names in a fixed order: four spacings (kept, removed, underscore, hyphen), the same four
  // in lower case, then the name without "Nightly" in both cases. "Say "Hi"" below gives only
  // eight, so not just any last word is dropped.
  EXPECT_EQ(take(vesk_name_variants("Firefox Nightly")),
            R"(["Firefox Nightly","FirefoxNightly","Firefox_Nightly","Firefox-Nightly",)"
            R"("firefox nightly","firefoxnightly","firefox_nightly","firefox-nightly","Firefox","firefox"])");
  EXPECT_EQ(take(vesk_name_variants("Say \"Hi\"")),
            R"(["Say \"Hi\"","Say\"Hi\"","Say_\"Hi\"","Say-\"Hi\"","say \"hi\"","say\"hi\"","say_\"hi\"","say-\"hi\""])");
}

TEST(PlanExecutionExport, EmptyAndInvalidRequests) {
  EXPECT_EQ(take(vesk_plan_execution_json(R"({"plan":{"items":[],"skipped":[]}})")),
            R"({"requests":[],"refused":[],"vanished":0,"total_bytes":0})");
  // Null, empty text, a missing plan in two forms, text after a complete object, and a stray byte.
  // The last is an ordinary literal because a raw string would hold the characters \xff and not
  // the byte. The cast gives all the list elements one type.
  for (const char* bad : {static_cast<const char*>(nullptr), "", "{}", R"({"includeCaution":true})",
                          R"({"plan":{"items":[],"skipped":[]}}x)", "{\"plan\":\xff}"}) {
    const std::string reply = take(vesk_plan_execution_json(bad));
    // rfind from position 0 can match only at the start, so this is a prefix test; the detail
    // after the colon is left open.
    EXPECT_EQ(reply.rfind(R"({"error":"invalid request: )", 0), 0u) << reply;
  }
}

// The whole selection-to-plan path after the disk changed under the scan.
TEST(PlanExecutionExport, DiskChangedAfterScan) {
  FakeHome h;
  const std::string keep = h.app_cache() + "/data.bin";
  const std::string gone = h.path("Library/Logs/app.log");
  const std::string replaced = h.path("Library/Caches/com.other.tool/cache.db");
  const std::string linked = h.app_cache() + "/sub/more.bin";
  // This file goes into the plan without an identity. It must still become a request, and its
  // request then carries no identity either.
  const std::string no_id = h.path("Library/Application Support/App/state.json");
  const std::string doc = h.path("Documents/report.pdf");

  // What the scan saw.
  const Stat keep_id = stat_of(keep), gone_id = stat_of(gone), replaced_id = stat_of(replaced),
             linked_id = stat_of(linked), doc_id = stat_of(doc);

  // What happened since: one file deleted, one replaced by a new file (made
  // before the old one goes, so the inode cannot be reused), one turned into
  // a link to a protected place.
  ASSERT_EQ(::unlink(gone.c_str()), 0);
  write_file(replaced + ".new", 10);
  ASSERT_EQ(::rename((replaced + ".new").c_str(), replaced.c_str()), 0);
  ASSERT_EQ(::unlink(linked.c_str()), 0);
  ASSERT_EQ(::symlink("/usr/bin", linked.c_str()), 0);

  // The sizes are invented and all differ, so total_bytes shows which items were counted: 100 + 5
  // = 105 without cautions, and 19 more for the document makes 124. None of 7, 11, 13 or 17 may
  // enter the sum.
  const std::string items = item_json(keep, 100, "safe", identity_json(keep_id)) + "," +
                            item_json(gone, 7, "safe", identity_json(gone_id)) + "," +
                            item_json(replaced, 11, "safe", identity_json(replaced_id)) + "," +
                            item_json(linked, 13, "safe", identity_json(linked_id)) + "," +
                            item_json(no_id, 5, "safe") + "," +
                            item_json("/nonexistent/danger", 17, "dangerous") + "," +
                            item_json(doc, 19, "caution", identity_json(doc_id));
  // Left without its closing brace, so that each call below can end it with or without
  // includeCaution.
  const std::string plan = R"({"plan":{"items":[)" + items + R"(],"skipped":[]},"home":)" + q(h.home());

  // Refusals keep the order of the items. The reasons also show which check wins: the link has a
  // new inode too, yet is refused for the place it leads to, and the dangerous item is refused for
  // its risk although its path does not exist, so it is not counted as vanished.
  const std::string refused_common =
      R"({"path":)" + q(replaced) + R"(,"reason":"路径在扫描后被替换（文件身份不一致），已跳过"},)" +
      R"({"path":)" + q(linked) + R"(,"reason":"受保护的系统路径：/usr/bin"},)" +
      R"({"path":"/nonexistent/danger","reason":"风险等级为「禁止删除」，不予执行"})";
  const std::string ready_common =
      R"({"path":)" + q(keep) + R"(,"bytes":100,"risk":"safe","identity":)" + identity_json(keep_id) + "}," +
      R"({"path":)" + q(no_id) + R"(,"bytes":5,"risk":"safe"})";

  // The deleted file shows up only as a number in vanished, with no path; the document is refused
  // for lack of includeCaution.
  EXPECT_EQ(take(vesk_plan_execution_json((plan + "}").c_str())),
            R"({"requests":[)" + ready_common + R"(],"refused":[)" + refused_common + "," +
                R"({"path":)" + q(doc) + R"(,"reason":"需确认的条目，未启用「包含需确认项」"}],)" +
                R"("vanished":1,"total_bytes":105})");

  EXPECT_EQ(take(vesk_plan_execution_json((plan + R"(,"includeCaution":true})").c_str())),
            R"({"requests":[)" + ready_common + "," + R"({"path":)" + q(doc) +
                R"(,"bytes":19,"risk":"caution","identity":)" + identity_json(doc_id) +
                R"(}],"refused":[)" + refused_common + R"(],"vanished":1,"total_bytes":124})");
}

// The process's home always guards; a home named in the request only adds.
TEST(PlanExecutionExport, ProcessHomeGuardsWhateverTheRequestNames) {
  FakeHome h;
  ScopedEnv home("HOME", h.home());
  // The request calls ~/Library safe, but the gate judges the path again and refuses it. The text
  // stops after "home": so that each call can supply its own value.
  const std::string req = R"({"plan":{"items":[)" + item_json(h.home() + "/Library", 1, "safe") +
                          R"(],"skipped":[]},"home":)";
  const std::string expected = R"({"requests":[],"refused":[{"path":)" + q(h.home() + "/Library") +
                               R"(,"reason":"禁止删除 ~/Library 本身"}],"vanished":0,"total_bytes":0})";
  EXPECT_EQ(take(vesk_plan_execution_json((req + "null}").c_str())), expected);
  EXPECT_EQ(take(vesk_plan_execution_json((req + "\"\"}").c_str())), expected);
  EXPECT_EQ(take(vesk_plan_execution_json((req + "\"relative/home\"}").c_str())), expected);
  EXPECT_EQ(take(vesk_plan_execution_json((req + "\"/nonexistent\"}").c_str())), expected);
  EXPECT_EQ(take(vesk_plan_execution_json((req + "\"/\"}").c_str())), expected);

  // The re-check follows the same rule: the request names another home, and the process's own home
  // folder is still refused.
  const std::string home_req = R"({"path":)" + q(h.home()) + R"(,"home":"/nonexistent"})";
  EXPECT_EQ(take(vesk_recheck_json(home_req.c_str())),
            R"({"state":"refused","reason":"禁止删除用户主目录本身"})");
  const std::string config_req = R"({"path":)" + q(h.path(".config")) + R"(,"home":"/nonexistent"})";
  EXPECT_EQ(take(vesk_recheck_json(config_req.c_str())),
            R"({"state":"refused","reason":"禁止删除 ~/.config 本身"})");
}

// ~/.ssh is a link into ~/.cache: the folder it leads to is personal data
// however it is reached, so a children scan offers it only as caution and a
// plan without cautions refuses it.
TEST(PlanExecutionExport, PersonalDataBehindALinkNeedsConfirmation) {
  FakeHome h;
  ScopedEnv home("HOME", h.home());
  // The real folder moves, with the files in it, to .cache/keys; the name .ssh has to be free
  // before the link can take it.
  ASSERT_EQ(::rename(h.path(".ssh").c_str(), h.path("keys-tmp").c_str()), 0);
  vesk::testing::make_dirs(h.path(".cache"));
  ASSERT_EQ(::rename(h.path("keys-tmp").c_str(), h.path(".cache/keys").c_str()), 0);
  ASSERT_EQ(::symlink(h.path(".cache/keys").c_str(), h.path(".ssh").c_str()), 0);

  // Nothing in this path mentions .ssh, so the verdict can only come from following ~/.ssh to the
  // folder it leads to.
  EXPECT_EQ(take(vesk_validate_path(h.path(".cache/keys").c_str())),
            R"({"deletable":true,"risk":"caution","reason":"可能包含个人数据（SSH 私钥），请确认后再删除"})");
  const std::string scan_req = R"({"root":)" + q(h.path(".cache")) + R"(,"computeSizes":false})";
  const std::string plan = take(vesk_scan_children_json(scan_req.c_str()));
  // Risk and note are searched as one piece of text, so both must belong to the same item.
  EXPECT_NE(plan.find(R"("risk":"caution","note":"可能包含个人数据（SSH 私钥），请确认后再删除")"),
            std::string::npos)
      << plan;
  // The scan's reply goes in unchanged as the plan, which also checks that one export's output is
  // valid input for the other.
  const std::string exec_req = R"({"plan":)" + plan + "}";
  EXPECT_EQ(take(vesk_plan_execution_json(exec_req.c_str())),
            R"({"requests":[],"refused":[{"path":)" + q(h.path(".cache/keys")) +
                R"(,"reason":"需确认的条目，未启用「包含需确认项」"}],"vanished":0,"total_bytes":0})");
}

TEST(RecheckExport, States) {
  FakeHome h;
  const std::string file = h.app_cache() + "/data.bin";
  const Stat id = stat_of(file);
  const std::string home = R"(,"home":)" + q(h.home());
  const auto recheck = [](const std::string& req) { return take(vesk_recheck_json(req.c_str())); };
  constexpr char kReady[] = R"({"state":"ready","reason":""})";
  constexpr char kReplaced[] = R"({"state":"refused","reason":"路径在扫描后被替换（文件身份不一致），已跳过"})";

  // Without dev and ino there is no identity to compare, so a path that exists and passes the gate
  // is ready.
  EXPECT_EQ(recheck(R"({"path":)" + q(file) + home + "}"), kReady);
  EXPECT_EQ(recheck(R"({"path":)" + q(file) + R"(,"dev":)" + std::to_string(id.dev) +
                    R"(,"ino":)" + std::to_string(id.ino) + home + "}"),
            kReady);
  // The inode is off by one while the device is right, as if another file now had this path.
  EXPECT_EQ(recheck(R"({"path":)" + q(file) + R"(,"dev":)" + std::to_string(id.dev) +
                    R"(,"ino":)" + std::to_string(id.ino + 1) + home + "}"),
            kReplaced);
  // A device number above 2^53 that differs from the real one only in its
  // lowest bits must not be rounded onto it.
  const uint64_t big = (uint64_t{1} << 60) | id.dev;
  // The inode sent is the true one and only the device differs, so a matching inode alone must not
  // be enough.
  EXPECT_EQ(recheck(R"({"path":)" + q(file) + R"(,"dev":)" + std::to_string(big) +
                    R"(,"ino":)" + std::to_string(id.ino) + home + "}"),
            kReplaced);
  // Only one half of an identity: nothing to compare.
  EXPECT_EQ(recheck(R"({"path":)" + q(file) + R"(,"dev":1,"ino":null)" + home + "}"), kReady);
  // A member left out counts like one that is null: the lone inode 1 is not compared, otherwise
  // the answer would be a refusal.
  EXPECT_EQ(recheck(R"({"path":)" + q(file) + R"(,"ino":1)" + home + "}"), kReady);

  EXPECT_EQ(recheck(R"({"path":)" + q(file + ".gone") + home + "}"),
            R"({"state":"vanished","reason":"路径已不存在"})");
  EXPECT_EQ(recheck(R"({"path":"/etc/hosts")" + home + "}"),
            R"({"state":"refused","reason":"受保护的系统路径：/etc/hosts"})");
  // A request without a path, or none at all, gets an error object and no state.
  EXPECT_EQ(take(vesk_recheck_json(R"({"dev":1})")).rfind(R"({"error":"invalid request: )", 0), 0u);
  EXPECT_EQ(take(vesk_recheck_json(nullptr)).rfind(R"({"error":"invalid request: )", 0), 0u);
}

// Permission failures only show to an unprivileged user; CI runs as root.
TEST(RecheckExport, UnreadableParentIsRefused) {
  FakeHome h;
  const std::string hidden = h.locked() + "/secret/hidden.bin";
  const std::string req = R"({"path":)" + q(hidden) + R"(,"home":)" + q(h.home()) + "}";
  const std::string plan_req = R"({"plan":{"items":[)" + item_json(hidden, 12, "safe") +
                               R"(],"skipped":[]},"home":)" + q(h.home()) + "}";
  // Both replies are compared inside the callback, which returns 0 or 1 for the check after it and
  // prints the two texts on a mismatch.
  const int rc = run_as_nobody([&] {
    const std::string reply = take(vesk_recheck_json(req.c_str()));
    const std::string plan = take(vesk_plan_execution_json(plan_req.c_str()));
    // Permission denied must lead to a refusal, not to vanished: a path that cannot be looked at
    // is not known to be gone, so the count stays 0. The J delimiter is needed because the text
    // holds a parenthesis followed by a quote, which would end a plain raw string early.
    const bool ok =
        reply == R"J({"state":"refused","reason":"无法读取路径：Permission denied (os error 13)"})J" &&
        plan == R"({"requests":[],"refused":[{"path":)" + q(hidden) +
                    R"J(,"reason":"无法读取路径：Permission denied (os error 13)"}],"vanished":0,"total_bytes":0})J";
    if (!ok) std::fprintf(stderr, "recheck: %s\nplan: %s\n", reply.c_str(), plan.c_str());
    return ok ? 0 : 1;
  });
  EXPECT_EQ(rc, 0);
}

}  // namespace
