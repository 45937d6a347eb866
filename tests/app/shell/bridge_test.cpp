// The engine bridge: what it sends, what it reads, and the fallback it gives
// for no reply, an error reply and text that does not decode, with every
// reply freed exactly once.
#include <QSettings>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "services/EngineRecords.h"
#include "services/VeskEngine.h"
#include "fake_engine.h"

namespace {

using nlohmann::json;

// Parsed rather than compared as text, so the order of the members does not matter. There must
// have been at least one request.
json lastRequest() { return json::parse(FakeEngine::requests.back()); }

// Exactly once takes both checks: nothing outstanding means each reply was freed, and no double
// free means none was freed again.
void expectAllFreed() {
  EXPECT_TRUE(FakeEngine::outstanding.empty());
  EXPECT_EQ(FakeEngine::doubleFrees, 0);
}

// Sets just what the merge and request tests look at; the other members keep their defaults, so
// the identity is absent unless a test adds one.
ScanItem item(const std::string& path, uint64_t bytes = 1) {
  ScanItem i;
  i.path = path;
  i.bytes = bytes;
  i.kind = "cache";
  return i;
}

// Keeps the order of the items, so comparing the result checks their order as well as their
// presence.
std::vector<std::string> paths(const Plan& p) {
  std::vector<std::string> out;
  for (const auto& i : p.items) out.push_back(i.path);
  return out;
}

// None of these is a plan: the error object has neither list, the array is not an object, and the
// last one lacks `skipped`, which is therefore a required member.
const char* const kBadReplies[] = {R"({"error":"internal"})", "not json", "", "[1,2]", R"({"items":[]})"};

TEST(BridgeFallbacks, PlanScans) {
  // Until a test sets FakeEngine::reply the fake answers with nothing, which is the no-reply case
  // tested first.
  UseFakeEngine fake;
  // No reply: the empty plan, nothing freed.
  EXPECT_EQ(VeskEngine::scanTargets(std::nullopt, false, false, 30000), Plan::empty());
  EXPECT_EQ(FakeEngine::frees, 0);
  // Anything that does not decode: one skipped line holding the whole reply.
  for (const char* bad : kBadReplies) {
    FakeEngine::reply = bad;
    // The six scans that return a plan must all share one fallback. The list is built in full
    // before the loop body runs, so each of them got the same bad reply.
    for (const Plan& p : {VeskEngine::scanTargets(std::nullopt, false, false, 1),
                          VeskEngine::scan({"/a"}, "cache", true, 1), VeskEngine::scanApp("b", "A", false, true),
                          VeskEngine::scanChildren("/r", "cache", true, 1, false),
                          VeskEngine::scanInstalledCaches({}, true, 1),
                          VeskEngine::scanTargetsWithProgress(std::nullopt, false, 1, nullptr)}) {
      EXPECT_TRUE(p.items.empty());
      // Fatal, because the next line reads the first skipped entry.
      ASSERT_EQ(p.skipped.size(), 1u) << bad;
      EXPECT_EQ(p.skipped[0], bad);
    }
  }
  // Five bad replies through six scans make thirty replies. A failed decode must still free its
  // reply.
  expectAllFreed();
}

// Without an answer each operation falls back to the cautious side: a recheck is refused, a
// validation is not deletable and dangerous, and lists and plans are empty.
TEST(BridgeFallbacks, OtherOperations) {
  UseFakeEngine fake;
  // No reply at all.
  EXPECT_EQ(VeskEngine::scanSystem(2500, std::nullopt), SystemScan::empty());
  EXPECT_EQ(VeskEngine::executionPlan(Plan{}, false), ExecutionPlan::empty());
  EXPECT_EQ(VeskEngine::ruleExecutionPlan("r", {"/x"}), ExecutionPlan::empty());
  // Two sources of the reason: a fixed sentence when there was no reply, and further down the raw
  // reply when it did not decode.
  EXPECT_EQ(VeskEngine::recheck("/x", std::nullopt), (RecheckResult{RecheckState::refused, "引擎未返回结果"}));
  EXPECT_EQ(VeskEngine::validate("/x"), (Verdict{false, RiskLevel::dangerous, "引擎未返回结果"}));
  EXPECT_EQ(VeskEngine::protection("b"), Protection{});
  EXPECT_TRUE(VeskEngine::candidatePaths("b", "A").empty());
  EXPECT_TRUE(VeskEngine::nameVariants("A").empty());
  EXPECT_TRUE(VeskEngine::targetApps().empty());
  EXPECT_TRUE(VeskEngine::systemRules().empty());
  EXPECT_FALSE(VeskEngine::indexList("/").has_value());
  EXPECT_EQ(VeskEngine::version(), "unknown");
  // A missing reply must not be handed to the engine's free function.
  EXPECT_EQ(FakeEngine::frees, 0);

  // An error object or text that is not JSON.
  for (const char* bad : {R"({"error":"internal"})", "{{{"}) {
    FakeEngine::reply = bad;
    EXPECT_EQ(VeskEngine::scanSystem(2500, std::nullopt), SystemScan::empty());
    EXPECT_EQ(VeskEngine::executionPlan(Plan{}, true), ExecutionPlan::empty());
    EXPECT_EQ(VeskEngine::ruleExecutionPlan("r", {}), ExecutionPlan::empty());
    EXPECT_EQ(VeskEngine::recheck("/x", Identity{1, 2, std::nullopt}), (RecheckResult{RecheckState::refused, bad}));
    EXPECT_EQ(VeskEngine::validate("/x"), (Verdict{false, RiskLevel::dangerous, bad}));
    EXPECT_EQ(VeskEngine::protection("b"), Protection{});
    EXPECT_TRUE(VeskEngine::candidatePaths("b", "A").empty());
    EXPECT_TRUE(VeskEngine::nameVariants("A").empty());
    EXPECT_TRUE(VeskEngine::targetApps().empty());
    EXPECT_TRUE(VeskEngine::systemRules().empty());
  }
  // The listing's members are all optional: an error object is a listing.
  FakeEngine::reply = R"({"error":"index not started"})";
  // An empty optional means no listing could be read at all. A listing that carries an error is a
  // value, so callers have to look at `error` as well.
  auto listing = VeskEngine::indexList("/");
  ASSERT_TRUE(listing.has_value());
  EXPECT_EQ(listing->error, "index not started");
  EXPECT_FALSE(listing->children.has_value());
  FakeEngine::reply = "garbage";
  EXPECT_FALSE(VeskEngine::indexList("/").has_value());
  // version is not decoded.
  EXPECT_EQ(VeskEngine::version(), "garbage");
  expectAllFreed();
}

// JSON text has to be UTF-8, and the bytes 0xFF and 0xFE never occur in it. A path with such bytes
// is legal on Linux, so the bridge has to give its fallback instead of failing.
TEST(BridgeFallbacks, RequestThatCannotBeEncodedNeverReachesTheEngine) {
  UseFakeEngine fake;
  // This reply would decode to an empty plan too, so it is the check on the recorded requests that
  // proves the engine was not called.
  FakeEngine::reply = R"({"items":[],"skipped":[]})";
  const std::string notUtf8 = "/tmp/\xff\xfe";
  EXPECT_EQ(VeskEngine::scan({notUtf8}, "cache", false, 1), Plan::empty());
  EXPECT_EQ(VeskEngine::recheck(notUtf8, std::nullopt), (RecheckResult{RecheckState::refused, "无法构造请求"}));
  EXPECT_TRUE(FakeEngine::requests.empty());
}

// How many paths the scan could not read is the engine's count, whatever
// its lines for people say; a reply without it has none.
TEST(BridgeReplies, UnreadablePathsAreTheEnginesCountNotItsLines) {
  UseFakeEngine fake;
  // Two lines but a count of 3: the number cannot have been worked out from the lines.
  FakeEngine::reply = R"({"items":[],"skipped":["权限不足：/a","扫描预算耗尽"],"unreadable":3})";
  EXPECT_EQ(VeskEngine::scan({"/tmp/x"}, "cache", false, 1).unreadable, 3u);
  FakeEngine::reply = R"({"items":[],"skipped":["权限不足：/a"]})";
  EXPECT_EQ(VeskEngine::scan({"/tmp/x"}, "cache", false, 1).unreadable, 0u);
  FakeEngine::reply = R"({"items":[],"skipped":[],"unreadable":-1})";
  const Plan bad = VeskEngine::scan({"/tmp/x"}, "cache", false, 1);  // undecodable: one line, nothing counted
  EXPECT_EQ(bad.unreadable, 0u);
  // The reply's own `skipped` is empty, so the single line here is the raw reply put there by the
  // fallback.
  EXPECT_EQ(bad.skipped.size(), 1u);
}

// The reason text becomes an enum value, so callers need not compare the sentence themselves. It
// counts as a replacement only when the state is refused and the whole reason is equal to that
// sentence.
TEST(BridgeReplies, ARecheckRefusalIsReadAsAKindOnce) {
  UseFakeEngine fake;
  struct Case {
    const char* reply;
    RecheckState state;
    RecheckRefusal refusal;
  };
  const Case cases[] = {
      {R"({"state":"refused","reason":"路径在扫描后被替换（文件身份不一致），已跳过"})", RecheckState::refused,
       RecheckRefusal::replaced},
      // Another refusal, the same words inside a longer reason, and a reply
      // that is not a refusal at all carry no replacement.
      {R"({"state":"refused","reason":"路径已不存在"})", RecheckState::refused, RecheckRefusal::unnamed},
      {R"({"state":"refused","reason":"x 路径在扫描后被替换（文件身份不一致），已跳过"})", RecheckState::refused,
       RecheckRefusal::unnamed},
      {R"({"state":"vanished","reason":"路径在扫描后被替换（文件身份不一致），已跳过"})", RecheckState::vanished,
       RecheckRefusal::unnamed},
      {R"({"state":"ready","reason":""})", RecheckState::ready, RecheckRefusal::unnamed},
      // A reply that does not decode keeps its text as the reason, unnamed.
      {R"({"state":"replaced","reason":"路径在扫描后被替换（文件身份不一致），已跳过"})", RecheckState::refused,
       RecheckRefusal::unnamed},
  };
  for (const Case& c : cases) {
    // The last row has a state name that does not exist, so the whole reply fails to decode and
    // comes back as refused.
    FakeEngine::reply = c.reply;
    const RecheckResult r = VeskEngine::recheck("/x", std::nullopt);
    EXPECT_EQ(r.state, c.state) << c.reply;
    EXPECT_EQ(r.refusal, c.refusal) << c.reply;
  }
  expectAllFreed();
}

// An absent optional is left out of the request, not sent as null. Most checks compare the whole
// object, which also shows that no unexpected member is sent.
TEST(BridgeRequests, OptionalMembersAreLeftOut) {
  UseFakeEngine fake;
  FakeEngine::reply = R"({"state":"ready","reason":""})";
  VeskEngine::recheck("/p", std::nullopt);
  EXPECT_EQ(lastRequest(), json::parse(R"({"path":"/p"})"));
  VeskEngine::recheck("/p", Identity{18446744073709551615ull, 7, std::nullopt});
  // The largest 64-bit value: passed through a double it would be rounded up to 2^64 and no longer
  // name the same device.
  EXPECT_EQ(lastRequest()["dev"].get<uint64_t>(), 18446744073709551615ull);  // u64-exact

  // The two flags differ on purpose, so swapping them on the way into the request would be
  // noticed.
  VeskEngine::scanTargets(std::nullopt, true, false, 30000);
  EXPECT_EQ(lastRequest(), json::parse(R"({"includeSystem":true,"computeSizes":false,"budgetMs":30000})"));
  VeskEngine::scanTargets("Foo", false, true, 5);
  EXPECT_EQ(lastRequest()["app"], "Foo");

  VeskEngine::scanSystem(2500, std::nullopt);
  EXPECT_EQ(lastRequest(), json::parse(R"({"budgetMs":2500})"));
  VeskEngine::scanSystem(20000, std::vector<std::string>{"a", "b"});
  EXPECT_EQ(lastRequest()["only"], json::parse(R"(["a","b"])"));

  // An empty list is still sent, as []. Only an absent optional drops its member.
  VeskEngine::scanInstalledCaches({}, true, 20000);
  EXPECT_EQ(lastRequest(), json::parse(R"({"apps":[],"computeSizes":true,"budgetMs":20000})"));

  // scanApp takes no budget from its caller; the 30000 in the request is its own.
  VeskEngine::scanApp("com.x", "X", false, true);
  EXPECT_EQ(lastRequest(), json::parse(
      R"({"bundleId":"com.x","appName":"X","includeSystem":false,"computeSizes":true,"budgetMs":30000})"));

  Plan plan;
  plan.items.push_back(item("/a", 3));
  // The rule holds at depth: the first item sends its identity without the empty third member, and
  // the second item sends no identity at all.
  plan.items.back().identity = Identity{1, 2, std::nullopt};
  plan.items.push_back(item("/b", 4));
  VeskEngine::executionPlan(plan, true);
  const json sent = lastRequest();
  EXPECT_EQ(sent["includeCaution"], true);
  EXPECT_EQ(sent["plan"]["items"][0]["identity"], json::parse(R"({"dev":1,"ino":2})"));
  EXPECT_FALSE(sent["plan"]["items"][1].contains("identity"));
  expectAllFreed();
}

// scanClean runs up to two scans, so the number of recorded requests tells which steps were taken.
TEST(BridgeScans, CleanScanChoosesItsSteps) {
  UseFakeEngine fake;
  FakeEngine::reply = R"({"items":[],"skipped":[]})";
  const VeskEngine::AppList apps{{"com.a", "A"}};
  // No applications, or no sizes: the targets scan alone.
  VeskEngine::scanClean({}, true);
  VeskEngine::scanClean(apps, false);
  EXPECT_EQ(FakeEngine::requests.size(), 2u);
  // With progress the targets scan always computes sizes, but the
  // installed-caches step still follows `computeSizes`.
  FakeEngine::requests.clear();
  std::vector<uint64_t> seen;
  // The fake passes these numbers to the progress callback during the scan. A total shown to the
  // user has to add them up: 5 + 7 = 12.
  FakeEngine::progressReports = {5, 7};
  VeskEngine::scanClean(apps, false, [&](uint64_t b) { seen.push_back(b); });
  ASSERT_EQ(FakeEngine::requests.size(), 1u);
  EXPECT_EQ(lastRequest()["computeSizes"], true);
  EXPECT_EQ(seen, (std::vector<uint64_t>{5, 7}));  // increments, not totals
  // With applications and sizes: both scans, the second with its own budget.
  FakeEngine::requests.clear();
  VeskEngine::scanClean(apps, true);
  // The last request carries the applications, so the targets scan went first and the installed
  // caches second.
  ASSERT_EQ(FakeEngine::requests.size(), 2u);
  EXPECT_EQ(lastRequest()["budgetMs"], 20000);
  EXPECT_EQ(lastRequest()["apps"][0]["bundleId"], "com.a");
  expectAllFreed();
}

TEST(BridgeScans, RootsAreScannedInOrderAndConcatenated) {
  UseFakeEngine fake;
  // No roots means no call to the engine, not a call with an empty root.
  EXPECT_EQ(VeskEngine::scanRoots({}, true, 1), Plan{});
  EXPECT_TRUE(FakeEngine::requests.empty());
  FakeEngine::reply =
      R"({"items":[{"path":"/r/x","bytes":1,"kind":"cache","root":"user","risk":"safe","note":""}],"skipped":["s"]})";
  // Both roots get the same reply, so the same item arrives twice. A count of 2 shows that
  // scanRoots joins the plans without the duplicate check that merge makes.
  const Plan p = VeskEngine::scanRoots({{"/r1", "cache"}, {"/r2", "log"}}, true, 9);
  EXPECT_EQ(p.items.size(), 2u);  // nothing merged away
  EXPECT_EQ(p.skipped, (std::vector<std::string>{"s", "s"}));
  EXPECT_EQ(json::parse(FakeEngine::requests[1])["root"], "/r2");
  EXPECT_EQ(json::parse(FakeEngine::requests[1])["includeSystem"], false);
}

// Passes by returning: with no context there is nobody to give the 10 bytes to.
TEST(BridgeProgress, NullContextIsIgnored) { veskProgressCallback(10, nullptr); }

TEST(BridgeOther, DirSizeAndStopPassThrough) {
  UseFakeEngine fake;
  // The full 64-bit value must come through unchanged, with no narrowing and no sign.
  EXPECT_EQ(VeskEngine::dirSizeKB("/x"), 0xFFFFFFFFFFFFFFFFull);
  VeskEngine::stopIndex();
  EXPECT_EQ(FakeEngine::indexStops, 1);
}

// Items of the second plan are dropped when they equal, contain or lie inside a kept path. Here /a
// contains /a/b, and /a/b/c lies inside it. /a/bc shares only letters with /a/b, not a folder, and
// stays. /x/y falls to /x, which was kept just before it.
TEST(BridgeMerge, KeepsFirstAndDropsOverlaps) {
  Plan first;
  first.items = {item("/a/b"), item("/z/inner/deep"), item("/z/inner")};  // nested, kept as given
  first.skipped = {"s1"};
  Plan second;
  second.items = {item("/a"), item("/a/b"), item("/a/b/c"), item("/a/bc"), item("/x"), item("/x/y"), item("/q/r")};
  second.skipped = {"s1", "s2"};
  const Plan merged = VeskEngine::merge(first, second);
  EXPECT_EQ(paths(merged), (std::vector<std::string>{"/a/b", "/z/inner/deep", "/z/inner", "/a/bc", "/x", "/q/r"}));
  // Skipped lines are joined as they are, so "s1" appears twice.
  EXPECT_EQ(merged.skipped, (std::vector<std::string>{"s1", "s1", "s2"}));
}

// Both spellings show the same name, but one is the bytes C3 A9 and the other 65 CC 81. Compared
// byte by byte, all three items would survive and one folder would be counted more than once.
TEST(BridgeMerge, ComparesUnderCanonicalEquivalence) {
  Plan first;
  first.items = {item("/Caf\xC3\xA9")};  // é precomposed
  Plan second;
  second.items = {item("/Cafe\xCC\x81/x"), item("/Cafe\xCC\x81")};  // e + combining acute
  EXPECT_EQ(VeskEngine::merge(first, second).items.size(), 1u);
}

TEST(BridgeMerge, ManyPathsStayFast) {
  // A quadratic merge of 20k x 20k paths would take far longer than this test.
  Plan first, second;
  for (int i = 0; i < 20000; ++i) {
    first.items.push_back(item("/home/u/Library/Caches/app" + std::to_string(i) + "/d"));
    second.items.push_back(item("/home/u/Library/Logs/app" + std::to_string(i)));
  }
  // This folder contains the first plan's app7/d and so must be dropped, leaving 20000 + 20000
  // items. Finding it needs a check for kept descendants, not just for kept parents.
  second.items.push_back(item("/home/u/Library/Caches/app7"));
  const Plan merged = VeskEngine::merge(first, second);
  EXPECT_EQ(merged.items.size(), 40000u);
}

// Reading: strict types, optional members, unknown members ignored.
TEST(Records, ReadingRules) {
  using records::decode;
  EXPECT_TRUE(decode<ScanItem>(R"({"path":"/a","bytes":1,"kind":"cache","root":"user","risk":"safe","note":""})")
                  ->identity == std::nullopt);
  // An explicit null reads like an absent identity, and the unknown member "x" does no harm.
  EXPECT_TRUE(decode<ScanItem>(
                  R"({"path":"/a","bytes":1,"kind":"cache","root":"user","risk":"safe","note":"","identity":null,"x":1})")
                  .has_value());
  // Each text departs from a readable record in one way and is decoded below by its index as the
  // type it was written for. Inserting a text in the middle means renumbering those checks.
  const char* const failing[] = {
      R"({"deletable":true,"risk":"Safe","reason":""})",                                      // case name
      R"({"deletable":1,"risk":"safe","reason":""})",                                         // flag type
      R"({"path":"/a","bytes":-1,"kind":"c","root":"user","risk":"safe","note":""})",        // negative u64
      R"({"path":"/a","bytes":1.5,"kind":"c","root":"user","risk":"safe","note":""})",       // not whole
      R"({"path":"/a","bytes":null,"kind":"c","root":"user","risk":"safe","note":""})",      // null required
      R"({"path":"/a","kind":"c","root":"user","risk":"safe","matchedBy":"x"})",              // camelCase key
      R"({"requests":[],"refused":[],"vanished":0,"totalBytes":0})",                          // total_bytes
      R"({"items":[{"path":1}],"skipped":[]})",                                              // bad element
  };
  EXPECT_FALSE(decode<Verdict>(failing[0]));
  EXPECT_FALSE(decode<Verdict>(failing[1]));
  EXPECT_FALSE(decode<ScanItem>(failing[2]));
  EXPECT_FALSE(decode<ScanItem>(failing[3]));
  EXPECT_FALSE(decode<ScanItem>(failing[4]));
  EXPECT_FALSE(decode<Candidate>(failing[5]));
  EXPECT_FALSE(decode<ExecutionPlan>(failing[6]));
  // One bad element fails the whole plan; it is not left out with the rest kept.
  EXPECT_FALSE(decode<Plan>(failing[7]));
  // The counterpart of text 5: this record is spelled with an underscore, unlike the camelCase
  // members of the others.
  EXPECT_TRUE(decode<Candidate>(R"({"path":"/a","kind":"c","root":"system","matched_by":"x"})").has_value());
  EXPECT_EQ(decode<ScanItem>(R"({"path":"/a","bytes":18446744073709551615,"kind":"c","root":"user","risk":"safe","note":""})")
                ->bytes,
            18446744073709551615ull);

  const auto rule = decode<SystemRule>(R"({"id":"r","label":"l","root":"/","needsRoot":true,"ageDays":null,"available":true})");
  ASSERT_TRUE(rule.has_value());
  // One optional was null and the other was missing; both end up empty.
  EXPECT_FALSE(rule->ageDays.has_value());
  EXPECT_FALSE(rule->precondition.has_value());
}

TEST(Records, SystemScanRoundTrips) {
  SystemScan s;
  // These three decide rootRuleCount below. r1 needs root and has 10, so it counts. r2 needs root
  // but has 0 in that place, and r3 has 5 but does not need root.
  SystemRuleSummary r1{"a", "A", "/var", true, std::nullopt, 10, 0, true, {"x"}};
  SystemRuleSummary r2{"b", "B", "/tmp", true, "pre", 0, 2, false, {}};
  SystemRuleSummary r3{"c", "C", "/tmp", false, std::nullopt, 5, 3, true, {}};
  s.rules = {r1, r2, r3};
  s.items = {SystemItem{"/var/x", 5, RiskLevel::caution, "a", "A"}};
  s.skipped = {"skip"};
  s.totalBytes = 5;
  const auto text = records::encode(s);
  ASSERT_TRUE(text.has_value());
  // The encoded scan must stay on a single line, and absent optionals must be left out. Searching
  // for "null" works because no value above contains that word.
  EXPECT_EQ(text->find('\n'), std::string::npos);
  EXPECT_EQ(text->find("null"), std::string::npos);
  EXPECT_EQ(records::decode<SystemScan>(*text), s);
  EXPECT_EQ(s.rootRuleCount(), 1);  // needs root and found something
}

TEST(Records, DerivedValues) {
  EXPECT_EQ(ExecutionPlan::empty().count(), 0);
  EXPECT_EQ(Plan::empty().totalBytes(), 0u);
  // Zero and counts of bytes read as words of the interface language.
  QSettings().setValue("vesk.language", "en");
  EXPECT_EQ(byteCountText(0), "Zero KB");
  EXPECT_EQ(byteCountText(1), "1 byte");
  EXPECT_EQ(byteCountText(999), "999 bytes");
  QSettings().setValue("vesk.language", "zh-Hans");
  EXPECT_EQ(byteCountText(0), "零 KB");
  EXPECT_EQ(byteCountText(999), "999 字节");
  // Taken out again so that later tests do not inherit a language. The checks that follow have the
  // same text in either language.
  QSettings().remove("vesk.language");
  // The units are decimal: 999 is still counted in bytes, 1000 is 1 KB, and 2340000000 / 10^9
  // gives 2.34 GB.
  EXPECT_EQ(byteCountText(1000), "1 KB");
  EXPECT_EQ(byteCountText(1500000), "1.5 MB");
  EXPECT_EQ(byteCountText(2340000000ull), "2.34 GB");
}

}  // namespace
