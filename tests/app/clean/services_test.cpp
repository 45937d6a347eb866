// The clean flow's small services: taxonomy, exclusions, local snapshots,
// manual items, the system-scan cache and --system-scan-json.
#include <QSettings>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "CommandLine.h"
#include "services/VeskEngine.h"
#include "clean/CleanExclusions.h"
#include "clean/CleanTaxonomy.h"
#include "clean/LocalSnapshots.h"
#include "clean/ManualItems.h"
#include "clean/SystemScanCache.h"
#include "fixture.h"
#include "platform/places.h"
#include "platform/process_runner.h"

using namespace vesk::testing;
using CleanTaxonomy::Bucket;

namespace {

// The kind alone does not settle the bucket, since the path can override it. A dot_config item
// under .config or .local/share goes to developer, yet the same kind under .cache is split by
// folder name: Slack to comm, pip to developer, mozilla to app. A log stays in app even when it
// lies under .config, as the last row shows.
TEST(CleanTaxonomy, BucketsByKindFolderAndBundleId) {
  struct Case {
    const char* kind;
    const char* path;
    Bucket bucket;
  };
  const Case cases[] = {
      {"dot_config", "/h/.config/x", Bucket::developer},
      // Entries of ~/.cache that no row names: an application's unless a
      // developer tool's name says otherwise.
      {"dot_config", "/h/.cache/mozilla", Bucket::app},
      {"dot_config", "/h/.cache/thumbnails", Bucket::app},
      {"dot_config", "/h/.cache/google-chrome/", Bucket::app},
      {"dot_config", "/h/.cache/Slack", Bucket::comm},
      {"dot_config", "/h/.cache/pip", Bucket::developer},
      {"dot_config", "/h/.cache/node-gyp", Bucket::developer},
      {"dot_config", "/h/.cache/JetBrains", Bucket::developer},
      {"dot_config", "/h/.local/share/x", Bucket::developer},
      {"cache", "/h/Library/Developer/Slack/x", Bucket::developer},  // developer wins over a messaging name
      {"cache", "/h/Library/Application Support/Slack/Cache", Bucket::comm},
      {"cache", "/h/Library/Caches/Slack", Bucket::comm},
      {"cache", "/h/Library/Containers/com.tencent.xinWeChat/Data/x", Bucket::comm},
      {"cache", "/h/Library/Application Support/wechat/Cache", Bucket::app},  // case-sensitive
      {"cache", "/h/Library/Application Support/Figma/DesktopCache", Bucket::design},
      {"cache", "/h/Library/Caches/Figma", Bucket::design},
      {"log", "/h/Library/Logs/SomeApp", Bucket::app},
      // Table rows of ~/.cache are of kind cache: a developer tool's name
      // still says where they go.
      {"cache", "/h/.cache/go-build", Bucket::developer},
      {"cache", "/h/.cache/yarn", Bucket::developer},
      {"cache", "/h/.cache/pypoetry/virtualenvs", Bucket::developer},
      {"cache", "/h/.cache/darktable", Bucket::app},
      {"log", "/h/.config/Code/logs/20240101T000000", Bucket::app},
  };
  // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it; the path is
  // printed because the rows share this one line.
  for (const Case& c : cases) {
    EXPECT_EQ(CleanTaxonomy::bucket(c.kind, c.path), c.bucket) << c.path;
  }
  // The name is the folder directly below Caches, Application Support or .cache, not the last
  // component: ".../Application Support/Slack/Cache" gives "Slack". A bundle id comes back as it
  // stands.
  EXPECT_EQ(CleanTaxonomy::appName("/h/Library/Caches/com.tinyspeck.slackmacgap"), "com.tinyspeck.slackmacgap");
  EXPECT_EQ(CleanTaxonomy::appName("/h/Library/Application Support/Slack/Cache"), "Slack");
  EXPECT_EQ(CleanTaxonomy::appName("/h/.cache/Slack"), "Slack");
  // The sizes pin both name lists, so adding or dropping an application there means changing the
  // number here too.
  EXPECT_EQ(CleanTaxonomy::commAppNames().size(), 27);
  EXPECT_EQ(CleanTaxonomy::designAppNames().size(), 12);
}

CleanExclusions::Rule pathRule(const QString& v) { return {CleanExclusions::Rule::Kind::path, v}; }
CleanExclusions::Rule nameRule(const QString& v) { return {CleanExclusions::Rule::Kind::name, v}; }

// A path rule covers the folder itself and what lies below it, and a name rule covers a component
// anywhere in the path. Both compare whole components: "/h/Caches/Foobar" begins with the text
// "/h/Caches/Foo" but is a different folder, so it stays in. Names are case-sensitive, and a
// trailing slash changes nothing.
TEST(CleanExclusions, MatchesWholePathsAndWholeComponents) {
  CleanExclusions ex;
  ex.add(pathRule("/h/Caches/Foo"));
  ex.add(nameRule("node_modules"));
  ex.add(nameRule("node_modules"));  // kept once
  EXPECT_EQ(ex.rules.size(), 2);
  EXPECT_EQ(ex.rules[1].id(), "name:node_modules");
  struct Case {
    const char* path;
    bool excluded;
  };
  for (const Case& c : {Case{"/h/Caches/Foo", true}, Case{"/h/Caches/Foo/a", true}, Case{"/h/Caches/Foobar", false},
                        Case{"/p/node_modules", true}, Case{"/p/node_modules/x/y", true},
                        Case{"/p/node_modules/", true}, Case{"/p/node_modules_old", false},
                        Case{"/p/Node_Modules", false}}) {
    EXPECT_EQ(ex.excludes(c.path), c.excluded) << c.path;
  }
  // Removal goes by value, so a freshly built equal rule is enough. As the duplicate was never
  // stored, one removal ends the exclusion.
  ex.remove(nameRule("node_modules"));
  EXPECT_FALSE(ex.excludes("/p/node_modules"));
}

TEST(CleanExclusions, OneUnreadableRuleKeepsTheOthersAndSurvivesASave) {
  QSettings settings;
  // "folder" is not a kind that the rules know, so that entry lands in the unreadable list while
  // its two neighbours load in their stored order.
  settings.setValue("vesk.cleanExclusions",
                    QByteArray(R"({"rules":[{"kind":"path","value":"/a"},{"kind":"folder","value":"x"},)"
                               R"({"kind":"name","value":"b"}]})"));
  CleanExclusions ex = CleanExclusions::load(settings);
  ASSERT_EQ(ex.rules.size(), 2);
  EXPECT_EQ(ex.rules[0], pathRule("/a"));
  EXPECT_EQ(ex.rules[1], nameRule("b"));
  ASSERT_EQ(ex.unreadable.size(), 1);

  // Saving after a change is the risky moment, because it rewrites the whole value. The two rules
  // read plus "c" make three, and the unreadable entry must be written back beside them.
  ex.add(nameRule("c"));
  ex.save(settings);
  const CleanExclusions again = CleanExclusions::load(settings);
  EXPECT_EQ(again.rules.size(), 3);
  EXPECT_EQ(again.unreadable, ex.unreadable);  // still stored, for a version that reads it

  // The earlier bare-array form is read too.
  EXPECT_EQ(CleanExclusions::fromJson(R"([{"kind":"path","value":"/a"}])").rules.size(), 1);
  // The key lives in the settings shared by the whole program, so it is removed to keep these
  // rules out of other tests.
  settings.remove("vesk.cleanExclusions");
}

TEST(LocalSnapshots, ParseKeepsNamedSnapshotLines) {
  // Covers the ways a line can mislead: spaces or a tab around a name are trimmed, and a heading
  // that merely contains ".local" in the middle is dropped.
  const QString output =
      "Snapshots for disk /:\n"
      "  com.apple.TimeMachine.2024-05-01-101010.local\n"
      "\tcom.apple.TimeMachine.2024-05-02-101010.local  \n"
      "Snapshots.local heading\n"
      "no dot-local here\n";
  EXPECT_EQ(LocalSnapshots::parse(output),
            (QStringList{"com.apple.TimeMachine.2024-05-01-101010.local",
                         "com.apple.TimeMachine.2024-05-02-101010.local"}));
  EXPECT_TRUE(LocalSnapshots::parse("").isEmpty());
}

// A fake tmutil on PATH, run through the real runner.
TEST(LocalSnapshots, ListRunsTheToolAndChecksItsExitStatus) {
  TempDir dir;
  // Each call replaces the script. The stream is a temporary that closes at the end of its
  // statement, so the file is fully written and no longer open when it is run.
  auto tool = [&](const std::string& body) {
    std::ofstream(dir.path("tmutil")) << "#!/bin/sh\n" << body;
    ::chmod(dir.path("tmutil").c_str(), 0755);
  };
  // The temporary folder comes first, so the fake is found before a tool of the same name
  // elsewhere.
  ScopedEnv path("PATH", dir.path() + ":/usr/bin:/bin");
  vesk::platform::ProcessRunner& runner = vesk::platform::ProcessRunner::system();
  // The script exits with 9 unless it is called with exactly "listlocalsnapshots /", so the
  // success below also proves the arguments.
  tool("[ \"$1\" = listlocalsnapshots ] && [ \"$2\" = / ] || exit 9\n"
       "echo 'Snapshots for disk /:'\necho 'com.apple.TimeMachine.2024-05-01-101010.local'\n");
  auto ok = LocalSnapshots::list("/", runner);
  EXPECT_FALSE(ok.error);
  EXPECT_EQ(ok.names, QStringList{"com.apple.TimeMachine.2024-05-01-101010.local"});

  // Standard output holds something that looks like a snapshot, but exit status 1 means no names
  // are taken from it. The error joins standard output and standard error and trims only the ends
  // of the result, which is why the space before "not" remains.
  tool("echo 'x.local'\necho ' not permitted ' >&2\nexit 1\n");
  auto failed = LocalSnapshots::list("/", runner);
  EXPECT_TRUE(failed.names.isEmpty());
  EXPECT_EQ(failed.error, "x.local\n not permitted");

  ::unlink(dir.path("tmutil").c_str());
  // With the script deleted and PATH cut down to its empty folder, a tool installed on the machine
  // cannot be found either.
  ScopedEnv bare("PATH", dir.path());
  auto absent = LocalSnapshots::list("/", runner);  // as on Linux: no tool at all
  EXPECT_TRUE(absent.names.isEmpty());
  EXPECT_FALSE(absent.supported);
  EXPECT_FALSE(absent.error) << absent.error->toStdString();  // absent, not "No such file or directory"
}

// Only places that exist are listed, each a Linux one: no macOS photo
// library on every machine, not even with a home of "/".
TEST(ManualItems, ListsOnlyPresentLinuxPlaces) {
  TempDir home;
  write_file(home.path(".thunderbird/abc.default/Mail/Inbox"), 200 * 1024);
  make_dirs(home.path("VirtualBox VMs"));
  make_dirs(home.path(".docker/desktop/vms"));
  make_dirs(home.path("Library/Mail"));  // a macOS place: not this system's
  make_dirs(home.path("Pictures/Photos Library.photoslibrary"));
  ::chmod(home.path(".docker/desktop/vms").c_str(), 0);
  std::vector<ScanItem> items;
  // Permission bits do not stop root, so the scan runs as another user to make the folder of mode
  // 0 really unreadable. The codes 1 to 5 tell which expectation failed.
  ASSERT_EQ(run_as_nobody([&] {
              items = ManualItems::scan(std::nullopt, 3.0, QString::fromStdString(home.path()));
              // Report through the exit status: 0 when the expectations hold.
              if (items.size() != 3) return 1;
              // The mail folder comes first as the only one with measured content. Its size is a
              // lower bound, since directories and block rounding can add to the 200 KiB.
              if (items[0].path != home.path(".thunderbird") || items[0].bytes < 200 * 1024) return 2;
              for (const ScanItem& i : items) {
                if (i.path.find("Library") != std::string::npos) return 3;
                // A place that cannot be measured is still listed, with a note saying so, rather
                // than dropped.
                if (i.path.find(".docker") != std::string::npos &&
                    i.note != "Docker 磁盘映像 · 读不到（权限不足，无法测量）") {
                  return 4;
                }
                if (i.kind != "manual" || i.risk != RiskLevel::caution) return 5;
              }
              return 0;
            }),
            0);
  ::chmod(home.path(".docker/desktop/vms").c_str(), 0755);

  TempDir empty;
  EXPECT_TRUE(ManualItems::scan(std::nullopt, 1.0, QString::fromStdString(empty.path())).empty());
  for (const ScanItem& i : ManualItems::scan(std::nullopt, 1.0, QStringLiteral("/"))) {
    EXPECT_EQ(i.path.find("Photos Library"), std::string::npos);
  }
  // An empty home yields nothing, instead of places looked up from the root or the working
  // directory.
  EXPECT_TRUE(ManualItems::scan(std::nullopt, 1.0, QString()).empty());
}

// The figures agree with each other: one item of 10 bytes, a rule counting 1 item and 10 bytes,
// and a total of 10.
SystemScan sampleScan() {
  SystemScan s;
  s.rules.push_back(SystemRuleSummary{"r1", "规则", "/Library/Caches", true, std::nullopt, 10, 1, true, {}});
  s.items.push_back(SystemItem{"/Library/Caches/x", 10, RiskLevel::safe, "r1", "规则"});
  s.totalBytes = 10;
  return s;
}

// Sets the file's times to `seconds` ago; a negative value gives a time in the future. The
// nanosecond count is split into whole seconds and remainder, so 1700000000250000000 becomes
// 1700000000 and 250000000. A failed ASSERT here leaves only this helper, and the calling test
// goes on.
void setAge(const QString& file, double seconds) {
  const auto now = std::chrono::system_clock::now() - std::chrono::duration<double>(seconds);
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = ns / 1000000000;
  times[0].tv_nsec = times[1].tv_nsec = ns % 1000000000;
  ASSERT_EQ(::utimensat(AT_FDCWD, file.toLocal8Bit().constData(), times, 0), 0);
}

TEST(SystemScanCache, FreshForSevenDaysAndOnlyWithRules) {
  TempDir home;
  vesk::platform::FakePlaces places(home.path());
  EXPECT_FALSE(SystemScanCache::load(SystemScanCache::kMaxAgeSeconds, places));
  SystemScanCache::save(sampleScan(), places);
  const QString file = SystemScanCache::fileFor(places);
  EXPECT_EQ(file.toStdString(), home.path(".local/share/com.veskco.app/system-scan.json"));
  struct stat st;
  ASSERT_EQ(::stat(file.toLocal8Bit().constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto hit = SystemScanCache::load(SystemScanCache::kMaxAgeSeconds, places);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->scan, sampleScan());
  EXPECT_TRUE(hit->elevated);

  // Seven days are 7 * 86400 = 604800 seconds. The 5 seconds of slack leave time for the load to
  // run before the file really expires.
  setAge(file, 604800 - 5);
  EXPECT_TRUE(SystemScanCache::load(604800, places));
  setAge(file, 604800 + 1);
  EXPECT_FALSE(SystemScanCache::load(604800, places));
  setAge(file, -3600);  // a date in the future counts as fresh
  EXPECT_TRUE(SystemScanCache::load(604800, places));

  // Rewriting the file also sets its modification time to now, so from here on a miss comes from
  // the content and not from the age.
  auto write = [&](const char* text) {
    std::ofstream(file.toStdString()) << text;
  };
  // Well formed and with an item, but an empty rule list alone makes it a miss. The next text is
  // the reverse, a rule without items, and is a hit.
  write(R"({"rules":[],"items":[{"path":"/x","bytes":1,"risk":"safe","ruleId":"r","ruleLabel":"l"}],"skipped":[],"totalBytes":1})");
  EXPECT_FALSE(SystemScanCache::load(604800, places));
  write(R"({"rules":[{"id":"r","label":"l","root":"/","needsRoot":true,"bytes":0,"count":0,"available":true,"skipped":[]}],"items":[],"skipped":[],"totalBytes":0})");
  EXPECT_TRUE(SystemScanCache::load(604800, places));  // no "precondition": fine
  write(R"({"rules":[{"id":"r","label":"l","root":"/","needsRoot":true,"bytes":0,"count":0,"available":true,"skipped":[]}],"items":[],"skipped":[]})");
  EXPECT_FALSE(SystemScanCache::load(604800, places));  // no "totalBytes"
}

// The headless mode, run as its own process without a display.
TEST(SystemScanJson, PrintsOneLineWithTheFourLinuxRules) {
  vesk::platform::ProcessRequest request;
  request.argv = {VESK_EXECUTABLE, "--system-scan-json"};
  // With no display to reach, the run fails here if this mode ever starts to need one.
  request.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
  request.timeout = std::chrono::seconds(60);
  const auto r = vesk::platform::ProcessRunner::system().run(request);
  ASSERT_TRUE(r.ok()) << r.describe() << r.err;
  // Must come before the line check: for empty output, find gives npos and size() - 1 wraps to the
  // same value, so that check would pass.
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);  // exactly one line
  const auto scan = records::decode<SystemScan>(r.out);
  ASSERT_TRUE(scan);
  EXPECT_EQ(scan->rules.size(), 4u);
}

char* noReply(const char*) { return nullptr; }
// The reply is allocated with strdup, so it has to be released with free, which freeReply does.
char* errorReply(const char*) { return ::strdup(R"({"error":"budget must be positive"})"); }
void freeReply(char* p) { ::free(p); }

TEST(SystemScanJson, AnEngineFailureExitsOneWithItsError) {
  // Starts from a copy of the real table, so only the scan and the release of its reply are
  // replaced. The real freeString must not receive memory that came from strdup.
  EngineExports table = EngineExports::real();
  table.freeString = &freeReply;
  for (auto [fn, expected] : {std::pair{&noReply, "the engine gave no reply"},
                              std::pair{&errorReply, "budget must be positive"}}) {
    table.scanSystemJson = fn;
    VeskEngine::setExports(&table);
    std::ostringstream out, err;
    EXPECT_EQ(CommandLine::systemScanJson(out, err), 1);
    EXPECT_TRUE(out.str().empty());
    // Looks for the message within the output, so text around it may change.
    EXPECT_NE(err.str().find(expected), std::string::npos) << err.str();
  }
  // The engine was given a pointer to the local table, so it must be reset before the table goes
  // out of scope. The loop uses EXPECT, which lets a failure still reach this line.
  VeskEngine::setExports(nullptr);
}

}  // namespace
