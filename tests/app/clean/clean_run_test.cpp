// The clean run: its branches and counts with fake services, and one whole
// run over a temporary macOS-like HOME with the real engine, Trash service
// and application state, checking every file of the fixture afterwards.
#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdio>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>


#include "AppState.h"
#include "clean/CleanState.h"
#include "clean/fake_clean_services.h"
#include "clean/CleanReport.h"
#include "clean/CleanRun.h"
#include "services/TrashCan.h"
#include "services/VeskEngine.h"
#include "platform/process_runner.h"
#include "services/Lanes.h"
#include "services/elevation.h"
#include "recorded_counters.h"
#include "scan_item.h"
#include "services/trash_fixture.h"

namespace {

// What a run announced, as its page would see it: its progress and report
// after each announcement, and the freed bytes it added to the counters.
struct Watch {
  // A run keeps a pointer to these counters once with() has prepared its services, so a Watch must
  // be declared before its run and outlive it.
  RecordedCounters counters;
  bool cleaning = false;
  std::optional<bool> handledAny;  // set when a run has finished
  // The starting -1 of progress and done is a value no run reports, so "never announced" can be
  // told from a real zero.
  double progress = -1;
  qint64 done = -1;
  qint64 total = 0;
  std::vector<qint64> doneHistory;
  std::vector<std::pair<qint64, qint64>> itemProgress;
  std::optional<CleanOutcomes> trash;
  std::optional<CleanOutcomes> privileged;
  std::vector<bool> privilegedSet;  // at each report announcement
  std::optional<QString> notice;

  // `services` adding their freed bytes to these counters.
  CleanRun::Services with(CleanRun::Services services) {
    // Services arrive by value, so the caller's copy stays without these counters and can be given
    // to another Watch.
    services.lifetime = &counters;
    return services;
  }
  // The three connections have no receiver object and end with the run alone. Their lambdas hold
  // this Watch by address, so it must stay in place as long as the run can announce anything.
  void watch(CleanRun& run) {
    QObject::connect(&run, &CleanRun::progressChanged, [this, &run] {
      cleaning = run.isCleaning();
      progress = run.progress();
      total = run.totalCount();
      // progressChanged also fires when nothing but the files within an entry moved. Recording
      // changes alone keeps doneHistory to one value per step, and a count that went back would
      // appear as a smaller value after a larger one.
      if (done != run.doneCount()) {
        done = run.doneCount();
        doneHistory.push_back(done);
      }
      itemProgress.push_back({run.itemRemoved(), run.itemEntries()});
    });
    QObject::connect(&run, &CleanRun::reportChanged, [this, &run] {
      trash = run.trashSummary();
      privileged = run.privilegedSummary();
      notice = run.notice();
      privilegedSet.push_back(privileged.has_value());
    });
    QObject::connect(&run, &CleanRun::finished, [this, &run] { handledAny = run.handledAny(); });
  }
};

// The selection is a set of raw path bytes and not of text, because two names that are not UTF-8
// can turn into the same QString.
CleanState::CleanCategory category(const QString& id, const QList<ScanItem>& items, const QSet<QByteArray>& selected) {
  CleanState::CleanCategory c;
  c.id = id;
  c.items = items;
  c.selectedPaths = selected;
  return c;
}

// Services that touch nothing: every request moves, every entry is removed.
struct Fakes {
  // Rule ids in the order their plans were asked for. deletePlan also reads the last one to learn
  // which rule it is working for.
  std::vector<std::string> rulePlans;
  std::vector<std::vector<std::string>> deletions;  // paths of each administrator deletion
  std::vector<std::pair<quint64, int>> notified;
  // The lambdas of services() read these switches through `this` at the moment of the call. A test
  // can therefore change them after the services were copied into a run, and the Fakes must
  // outlive that run.
  bool dismissPrompt = false;
  std::set<std::string> cancelRules;
  std::map<std::string, int> removalFailures;  // path → the errno its removal meets

  CleanRun::Services services() {
    CleanRun::Services s;
    s.executionPlan = [](const Plan& p) {
      ExecutionPlan e;
      // Nothing is refused here; a test that needs refusals puts its own executionPlan in place.
      for (const ScanItem& i : p.items) e.requests.push_back({i.path, i.bytes, i.risk, i.identity});
      return e;
    };
    s.trash = [](const ExecutionPlan& plan, const std::function<void(int, int)>& progress, const std::function<bool()>&) {
      TrashService::Summary sum;
      int i = 0;
      for (const auto& r : plan.requests) {
        sum.outcomes.append({QString::fromStdString(r.path), r.bytes, true, "已移入废纸篓", "/t/x", OutcomeKind::moved});
        // The count goes up after the outcome is stored, so the first report for three requests is
        // (1, 3) and the last is (3, 3).
        progress(++i, plan.count());
      }
      return sum;
    };
    s.removeForGood = [this](const ScanItem& e, const std::function<void(uint64_t)>&) {
      const auto failure = removalFailures.find(e.path);
      // The failure's message and kind come from the real TrashService mapping of the errno. The
      // run thus sees the same kinds as in production, and its decision to retry is tested on
      // them.
      if (failure != removalFailures.end()) {
        return TrashService::Outcome{QString::fromStdString(e.path), e.bytes, false,
                                     TrashService::removalFailure(failure->second), "",
                                     TrashService::failureKind(failure->second), failure->second};
      }
      return TrashService::Outcome{QString::fromStdString(e.path), e.bytes, true, "已永久删除", "", OutcomeKind::deleted};
    };
    s.ruleExecutionPlan = [this](const std::string& id, const std::vector<std::string>& paths) {
      rulePlans.push_back(id);
      ExecutionPlan e;
      // Every rule path weighs 100 bytes, which the freed totals in the tests count on.
      for (const auto& p : paths) e.requests.push_back({p, 100, RiskLevel::safe, std::nullopt});
      return e;
    };
    s.deletePlan = [this](const ExecutionPlan& plan) {
      PrivilegedExecutor::Summary sum;
      deletions.emplace_back();
      for (const auto& r : plan.requests) deletions.back().push_back(r.path);
      // The last planned rule is taken as the one being deleted. This holds because each rule is
      // planned right before its deletion; if all rules were planned first, the wrong rule would
      // appear cancelled. With no rule planned, as in a Trash retry, dismissPrompt alone decides.
      sum.cancelled = dismissPrompt || (!rulePlans.empty() && cancelRules.count(rulePlans.back()) > 0);
      for (const auto& r : plan.requests) {
        // A path containing "fail" is refused: "/Library/fail" gives a permission failure while
        // "/Library/ok" is deleted. A cancelled prompt fails every path whatever its name.
        const bool ok = !sum.cancelled && r.path.find("fail") == std::string::npos;
        sum.outcomes.append({QString::fromStdString(r.path), r.bytes, ok,
                             sum.cancelled ? "已取消授权，未做任何删除" : (ok ? "已删除" : "删除失败（权限或只读）"),
                             r.path,
                             sum.cancelled ? OutcomeKind::failed : (ok ? OutcomeKind::deleted : OutcomeKind::permission)});
      }
      return sum;
    };
    s.notify = [this](quint64 bytes, int count) { notified.push_back({bytes, count}); };
    s.trashRoots = {"/home/u/.local/share/Trash/files/"};
    return s;
  }
};

// An ASSERT in this helper leaves the helper and not the calling test, so after a timeout the test
// goes on to its own checks with whatever the Watch holds.
void runToEnd(CleanRun& run, CleanSelection selection) {
  // The spy must exist before start(): a run with nothing to do may finish inside that call, and
  // wait() would then miss the signal and time out. A new spy for each call lets one run be
  // started several times.
  QSignalSpy finished(&run, &CleanRun::finished);
  run.start(std::move(selection));
  ASSERT_TRUE(finished.count() == 1 || finished.wait(10000));
}

TEST(CleanRun, NothingSelectedReturnsToTheResultsWithANotice) {
  Watch host;
  Fakes fakes;
  CleanRun run(host.with(fakes.services()));
  host.watch(run);
  QSettings().setValue("vesk.language", "en");
  runToEnd(run, {});
  EXPECT_EQ(host.notice, "Nothing to clean: the selected items may be in use or were skipped by safety rules.");
  // The same run is started a second time, which shows both that a finished run can start again
  // and that the notice takes the language stored at that moment.
  QSettings().setValue("vesk.language", "zh-Hans");
  runToEnd(run, {});
  QSettings().remove("vesk.language");
  // False means that a run finished without handling anything; an empty value would mean that none
  // had finished.
  EXPECT_EQ(host.handledAny, false);
  EXPECT_EQ(host.notice, "没有可清理的项目：选中的条目可能正在使用，或已被安全规则跳过。");
  EXPECT_FALSE(host.cleaning);
  EXPECT_FALSE(host.trash);
}

TEST(CleanRun, ARunWhileOneRunsChangesNothing) {
  Watch host;
  Fakes fakes;
  CleanRun::Services services = fakes.services();
  // `entered` tells the test that the worker has reached the planning step, and `release` holds it
  // there, so the second start certainly falls inside the first run.
  QSemaphore entered, release;
  std::atomic<int> plans{0};
  // The capture copies the previous executionPlan before the assignment replaces it; calling
  // services.executionPlan from inside the lambda would call the lambda itself.
  services.executionPlan = [&, plan = services.executionPlan](const Plan& p) {
    ++plans;
    entered.release();
    release.acquire();
    return plan(p);
  };
  CleanRun run(host.with(services));
  host.watch(run);
  QSignalSpy finished(&run, &CleanRun::finished);
  CleanSelection s;
  s.engineItems = {item("/a", 10)};
  run.start(s);
  ASSERT_TRUE(entered.tryAcquire(1, 10000));
  CleanSelection other;
  // Two items against the first run's one, so a total of 1 at the end proves that this selection
  // never replaced the first.
  other.engineItems = {item("/b", 10), item("/c", 10)};
  run.start(other);
  EXPECT_TRUE(run.isCleaning());
  release.release();
  ASSERT_TRUE(finished.wait(10000));
  // The finished signal alone does not prove that nothing follows. Draining the lane and then the
  // event queue gives any work the second start had queued the time to show up in the counts
  // below.
  Lane::of(lanes::cleanRun).await();
  QCoreApplication::processEvents();
  EXPECT_EQ(plans.load(), 1);
  EXPECT_EQ(finished.count(), 1);
  EXPECT_EQ(host.done, 1);
  EXPECT_EQ(host.total, 1);
}

TEST(CleanRun, EverythingRefusedByTheEngineEndsWithNothingDeleted) {
  Watch host;
  Fakes fakes;
  CleanRun::Services services = fakes.services();
  services.executionPlan = [](const Plan& p) {
    ExecutionPlan e;
    // Each item is refused with a reason and no request is left, so the run gets an empty plan
    // although items were selected.
    for (const ScanItem& i : p.items) e.refused.push_back({i.path, "风险等级为「禁止删除」，不予执行"});
    return e;
  };
  CleanRun run(host.with(services));
  host.watch(run);
  CleanSelection s;
  s.engineItems = {item("/a", 10), item("/b", 10)};
  QSettings().setValue("vesk.language", "zh-Hans");
  runToEnd(run, s);
  QSettings().remove("vesk.language");
  EXPECT_EQ(host.handledAny, false);
  EXPECT_EQ(host.notice, "没有实际删除任何内容：选中项都不可清理，或正在被使用。");
  // Refused items are taken out of the total, so it falls from the two selected to 0.
  EXPECT_EQ(host.total, 0);
  EXPECT_TRUE(fakes.notified.empty());
  EXPECT_FALSE(host.cleaning);
}

TEST(CleanRun, TrashEntriesRefusedForPermissionAreRetriedOnceAsAdministrator) {
  Watch host;
  Fakes fakes;
  // realpath must find the roots for a retry: use a real folder as the root.
  TrashHome home;
  // The closing slash makes the root a folder prefix, to which the file names below are appended
  // directly.
  const std::string files = home.trash() + "/files/";
  fs::create_directories(files);
  // One case for each side of the retry rule: a permission failure inside the Trash is retried, a
  // busy entry inside it is not, and a permission failure outside the root is not, although EPERM
  // is a permission error too.
  fakes.removalFailures = {
      {files + "locked", EACCES},
      {files + "busy", EBUSY},
      {"/elsewhere/locked", EPERM},
  };
  CleanRun::Services services = fakes.services();
  services.trashRoots = {files};
  CleanRun run(host.with(services));
  host.watch(run);
  CleanSelection s;
  s.trashEntries = {item(files + "ok", 5), item(files + "locked", 7), item(files + "busy", 9), item("/elsewhere/locked", 11)};
  runToEnd(run, s);

  EXPECT_EQ(host.total, 4);
  // Entries that failed count as done, so the progress still reaches the end with two of the four
  // left in place.
  EXPECT_EQ(host.done, 4);
  EXPECT_EQ(host.progress, 1.0);
  // One administrator deletion, of the permission failure inside the Trash only.
  EXPECT_EQ(fakes.deletions, std::vector<std::vector<std::string>>{{files + "locked"}});
  ASSERT_TRUE(host.trash);
  const auto& o = host.trash->outcomes;
  // The retry replaces the outcome at its own index instead of adding one: there are still four,
  // in the order of the selection.
  ASSERT_EQ(o.size(), 4);
  EXPECT_EQ(o[1].message, "已由管理员删除");
  EXPECT_TRUE(o[1].succeeded());
  EXPECT_FALSE(o[2].succeeded());
  EXPECT_FALSE(o[3].succeeded());
  // 5 from the ordinary removal and 7 from the retry; the 9 and 11 of the failed entries stay out.
  EXPECT_EQ(host.trash->freedBytes(), 12u);
  EXPECT_EQ(host.counters.cleanedBytes, 12u);
  EXPECT_EQ(host.handledAny, true);
  // The retry's results are folded into the Trash summary. The privileged summary is present but
  // empty, since no rule group was selected.
  EXPECT_EQ(host.privileged->outcomes.size(), 0);
  EXPECT_FALSE(host.privileged->cancelled);

  // A dismissed prompt leaves the failures as they were.
  Watch again;
  // This reaches the copied `services` as well, because their lambdas look at `fakes` itself.
  fakes.dismissPrompt = true;
  CleanRun second(again.with(services));
  again.watch(second);
  runToEnd(second, s);
  EXPECT_FALSE(again.trash->outcomes[1].succeeded());
  EXPECT_EQ(again.trash->outcomes[1].message, "没有访问权限，无法删除（permission denied）");
}

// Two Trash entries whose names are not UTF-8 read alike as text ("a\uFFFD");
// only the ticked one goes, by the user's removal and by the administrator
// retry, which then takes its description with it.
TEST(CleanRun, NamesThatReadAlikeStayApartThroughTheRetry) {
  TrashHome home;
  const std::string files = home.trash() + "/files/";
  // The bytes 0xff and 0xfe cannot occur in UTF-8, and each becomes the same replacement character
  // when turned into a QString. On disk they remain two different files.
  const std::string ticked = home.write(".local/share/Trash/files/a\xff", "ticked");
  const std::string other = home.write(".local/share/Trash/files/a\xfe", "not ticked");
  for (const char* n : {"a\xff", "a\xfe"}) {
    home.write(std::string(".local/share/Trash/info/") + n + ".trashinfo", "[Trash Info]\nPath=/x\n");
  }
  // Checks the premise: if the two names differed as text, the rest of the test would prove
  // nothing.
  ASSERT_EQ(QString::fromStdString(ticked), QString::fromStdString(other));

  RecordedCounters counters;
  CleanState state(fakeCleanServices(counters));
  // The identity is read from the disk at the time of the call, so the file must exist by then,
  // and a file written anew needs a new entry.
  auto entry = [](const std::string& p) {
    return ScanItem{p, 6, "trash", TargetRoot::user, RiskLevel::safe, "", TrashHome::identity(p)};
  };
  state.setCategories({category("trash", {entry(ticked), entry(other)}, {})});
  // The row the person ticked; its text matches both names, its row one.
  state.selection()->toggleRow("trash", 0, QString::fromStdString(ticked));
  // The chosen entry is stored by its bytes, so the row number has settled which of the two names
  // was meant.
  EXPECT_EQ(state.categories()[0].selectedPaths, QSet<QByteArray>{QByteArray::fromStdString(ticked)});
  // Ticking by text reaches neither name (the text is not their bytes).
  state.selection()->toggleItem("trash", QString::fromStdString(other));
  EXPECT_FALSE(state.categories()[0].selectedPaths.contains(QByteArray::fromStdString(other)));
  // With no rules given, the ticked entry of the "trash" category can go nowhere but into
  // trashEntries.
  const CleanSelection s = CleanSelection::split(state.categories(), {});
  ASSERT_EQ(s.trashEntries.size(), 1u);
  EXPECT_EQ(s.trashEntries[0].path, ticked);

  // The user may not remove it; the administrator does.
  Watch host;
  Fakes fakes;
  // Both names are set to fail, so if the other one were wrongly taken it would also reach the
  // administrator and appear in `planned`.
  fakes.removalFailures = {{ticked, EACCES}, {other, EACCES}};
  CleanRun::Services services = fakes.services();
  services.trashRoots = {files};
  // The real function is used because the test looks at the .trashinfo files on disk; the fake
  // services leave this member unset.
  services.forgetDescription = &TrashCan::forgetDescription;
  std::vector<std::string> planned;
  // Unlike the fake deletion, this one really removes the file. Paths are recorded as std::string,
  // since a QString could not tell which of the two was asked for.
  services.deletePlan = [&](const ExecutionPlan& plan) {
    PrivilegedExecutor::Summary sum;
    for (const auto& r : plan.requests) {
      planned.push_back(r.path);
      fs::remove(r.path);
      sum.outcomes.append({QString::fromStdString(r.path), r.bytes, true, "已删除", r.path, OutcomeKind::deleted});
    }
    return sum;
  };
  CleanRun run(host.with(services));
  host.watch(run);
  runToEnd(run, s);
  EXPECT_EQ(planned, std::vector<std::string>{ticked});
  ASSERT_EQ(host.trash->outcomes.size(), 1);
  EXPECT_EQ(host.trash->outcomes[0].message, "已由管理员删除");
  EXPECT_FALSE(fs::exists(ticked));
  // The description is found by the entry's raw name too; going through text would match neither
  // .trashinfo file or the wrong one.
  EXPECT_FALSE(fs::exists(home.trash() + "/info/a\xff.trashinfo"));
  EXPECT_EQ(TrashHome::read(other), "not ticked");
  EXPECT_TRUE(fs::exists(home.trash() + "/info/a\xfe.trashinfo"));

  // The same selection through the real removal: only the ticked one goes.
  home.write(".local/share/Trash/files/a\xff", "ticked again");
  CleanSelection again;
  // entry() is called again so that the item carries the identity of the newly written file and
  // not that of the one deleted above.
  again.trashEntries = {entry(ticked)};
  Watch host2;
  CleanRun::Services real = fakes.services();
  // Only the removal is real here. The remaining services are the fakes, so a failed removal could
  // not be covered up by a deletion on disk from the administrator's side.
  real.removeForGood = [](const ScanItem& e, const std::function<void(uint64_t)>& progress) {
    return TrashService::removeForGood(e, progress);
  };
  CleanRun run2(host2.with(real));
  host2.watch(run2);
  runToEnd(run2, again);
  EXPECT_FALSE(fs::exists(ticked));
  EXPECT_EQ(TrashHome::read(other), "not ticked");
}

TEST(CleanRun, AnEntryTheAdministratorFindsGoneLosesItsDescriptionAndOneItRefusesKeepsIt) {
  TrashHome home;
  const std::string gone = home.write(".local/share/Trash/files/gone", "x");
  const std::string kept = home.write(".local/share/Trash/files/kept", "y");
  for (const char* n : {"gone", "kept"}) {
    home.write(std::string(".local/share/Trash/info/") + n + ".trashinfo", "[Trash Info]\nPath=/x\n");
  }
  Watch host;
  Fakes fakes;
  // Both entries meet a permission failure first, which is what brings them to the administrator's
  // pass below.
  fakes.removalFailures = {{gone, EACCES}, {kept, EACCES}};
  CleanRun::Services services = fakes.services();
  services.trashRoots = {home.trash() + "/files/"};
  services.forgetDescription = &TrashCan::forgetDescription;
  // The administrator's pass: one entry went away in the meantime, the other
  // is still refused.
  services.deletePlan = [&](const ExecutionPlan& plan) {
    PrivilegedExecutor::Summary sum;
    for (const auto& r : plan.requests) {
      // The vanished entry is deleted here to imitate its going away, yet it is reported with
      // success false: the administrator did not remove it.
      const bool vanished = r.path == gone;
      if (vanished) fs::remove(r.path);
      sum.outcomes.append({QString::fromStdString(r.path), r.bytes, false,
                           vanished ? PrivilegedExecutor::kAlreadyGone : "没有权限", r.path,
                           vanished ? OutcomeKind::vanished : OutcomeKind::permission});
    }
    return sum;
  };
  CleanRun run(host.with(services));
  host.watch(run);
  CleanSelection s;
  s.trashEntries = {item(gone, 1), item(kept, 1)};
  runToEnd(run, s);

  ASSERT_TRUE(host.trash);
  const auto& o = host.trash->outcomes;
  ASSERT_EQ(o.size(), 2);
  // The administrator's kind and message replace the first permission failure, so the report says
  // that the entry was already gone.
  EXPECT_EQ(o[0].kind, OutcomeKind::vanished);
  EXPECT_FALSE(o[0].succeeded());
  EXPECT_EQ(o[0].message, PrivilegedExecutor::kAlreadyGone);
  // The description goes although the outcome is no success; otherwise the Trash would keep a
  // description with no file behind it.
  EXPECT_FALSE(fs::exists(home.trash() + "/info/gone.trashinfo"));
  // A refused entry is still in the Trash, so its description stays with it.
  EXPECT_FALSE(o[1].succeeded());
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_TRUE(fs::exists(home.trash() + "/info/kept.trashinfo"));
  // The vanished entry was not freed by this run, so its byte is not counted, and the refused one
  // is still there.
  EXPECT_EQ(host.trash->freedBytes(), 0u);
}

TEST(CleanRun, RuleGroupsRunInIdOrderAndACancelledPromptStopsTheRest) {
  Watch host;
  Fakes fakes;
  // Rule "a" is the cancelled one and is listed second in the selection, so running in the order
  // given would have planned "b" first.
  fakes.cancelRules = {"a"};
  CleanRun run(host.with(fakes.services()));
  host.watch(run);
  CleanSelection s;
  s.ruleGroups = {{"b", {"/Library/b1"}}, {"a", {"/Library/a1", "/Library/a2"}}};
  runToEnd(run, s);
  // "b" was not even planned: after one dismissed prompt the user is not asked again for the other
  // rules.
  EXPECT_EQ(fakes.rulePlans, std::vector<std::string>{"a"});
  ASSERT_TRUE(host.privileged);
  EXPECT_TRUE(host.privileged->cancelled);
  // Both outcomes belong to "a", as failures. The path of "b" gets no outcome but stays in the
  // total of 3.
  EXPECT_EQ(host.privileged->outcomes.size(), 2);
  // A cancelled prompt still counts as handled, since there are outcomes to show, even with 0
  // bytes freed.
  EXPECT_EQ(host.handledAny, true);
  EXPECT_EQ(host.counters.cleanedBytes, 0u);
  EXPECT_EQ(host.total, 3);
  // Either no notification or one with a count of zero is accepted.
  EXPECT_TRUE(fakes.notified.empty() || fakes.notified[0].second == 0);
}

TEST(CleanRun, TheNotificationCountsOnlyWhatWasCleaned) {
  Watch host;
  Fakes fakes;
  // EIO is no permission failure, so this entry is not retried; its path also lies outside the
  // fake Trash root.
  fakes.removalFailures = {{"/t/fails", EIO}};
  CleanRun run(host.with(fakes.services()));
  host.watch(run);
  CleanSelection s;
  s.engineItems = {item("/c/a", 1000)};
  s.trashEntries = {item("/t/ok", 20), item("/t/fails", 30)};
  // The fake deletion refuses the second path because its name contains "fail".
  s.ruleGroups = {{"r", {"/Library/ok", "/Library/fail"}}};
  runToEnd(run, s);
  ASSERT_EQ(fakes.notified.size(), 1u);
  // 1000 bytes moved, 20 removed and 100 deleted for the rule make 1120 in 3 items. The two
  // failures, of 30 and 100 bytes, are in neither number.
  EXPECT_EQ(fakes.notified[0], (std::pair<quint64, int>{1000 + 20 + 100, 3}));
  EXPECT_EQ(host.counters.cleanedBytes, 1120u);
  // The total covers everything attempted, 1 + 2 + 2 = 5, unlike the notification's 3.
  EXPECT_EQ(host.total, 5);
  EXPECT_EQ(host.done, 5);
  // Cleared at the start, set at the end.
  EXPECT_EQ(host.privilegedSet, (std::vector<bool>{false, false, true}));
}

TEST(CleanRun, ALateProgressUpdateNeverSetsTheCountBack) {
  Watch host;
  Fakes fakes;
  CleanRun::Services services = fakes.services();
  services.trash = [](const ExecutionPlan& plan, const std::function<void(int, int)>& progress, const std::function<bool()>&) {
    TrashService::Summary sum;
    for (const auto& r : plan.requests) {
      sum.outcomes.append({QString::fromStdString(r.path), r.bytes, true, "已移入废纸篓", "", OutcomeKind::moved});
    }
    // The full count comes first, so accepting the next call would set the count from 3 back to 1.
    progress(3, 3);
    progress(1, 3);  // a stale update arriving last
    return sum;
  };
  CleanRun run(host.with(services));
  host.watch(run);
  CleanSelection s;
  s.engineItems = {item("/1", 10), item("/2", 10), item("/3", 10)};
  runToEnd(run, s);
  // Equal neighbours would pass, but a history such as 0, 3, 1 would not. The final count alone
  // could hide the step back, because the end of the run may set it to 3 again.
  EXPECT_TRUE(std::is_sorted(host.doneHistory.begin(), host.doneHistory.end()));
  EXPECT_EQ(host.done, 3);
  EXPECT_EQ(host.progress, 1.0);
}

// A Trash folder of many files: the progress moves as its files go (the
// ring's share of the entry and the files counted), not only once it is gone.
TEST(CleanRun, AFolderEntryMovesTheProgressAsItsFilesGo) {
  Watch host;
  Fakes fakes;
  CleanRun::Services services = fakes.services();
  // The worker stops after each count until the test has checked it; without this the second count
  // could overwrite the first before it was seen.
  QSemaphore posted, release;
  services.removeForGood = [&](const ScanItem& e, const std::function<void(uint64_t)>& progress) {
    for (uint64_t gone : {50000u, 150000u}) {
      // An entry of fewer than two files reports nothing. This also keeps "small" from waiting on
      // `release`, which the test gives just twice.
      if (e.entries < 2) break;
      progress(gone);
      posted.release();
      release.acquire();
    }
    return TrashService::Outcome{QString::fromStdString(e.path), e.bytes, true, "已永久删除", "", OutcomeKind::deleted};
  };
  CleanRun run(host.with(services));
  host.watch(run);
  CleanSelection s;
  ScanItem big = item("/home/u/.local/share/Trash/files/big", 10);
  // With 200001 entries, 50000 gone is about a quarter of this item. As one of two items it moves
  // the whole progress by half of that, 0.125; 150000 gives 0.375.
  big.entries = 200001;
  s.trashEntries = {big, item("/home/u/.local/share/Trash/files/small", 10)};
  // Connected before the start because the loop below runs the event loop, and the signal could
  // arrive before the wait at the end.
  QSignalSpy finished(&run, &CleanRun::finished);
  run.start(s);
  for (const auto& [gone, share] : {std::pair<qint64, double>{50000, 0.125}, {150000, 0.375}}) {
    ASSERT_TRUE(posted.tryAcquire(1, 10000));
    // The count comes from the worker and reaches the Watch through this thread's event loop,
    // which qWaitFor keeps running.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !host.itemProgress.empty() && host.itemProgress.back().first == gone; }, 10000))
        << "no count of the entry's files reached the state";
    EXPECT_EQ(host.itemProgress.back().second, 200001);
    EXPECT_NEAR(host.progress, share, 1e-4);  // (0 done + the entry's share) of 2
    // Files removed inside the entry move the progress but not the number of finished items.
    EXPECT_EQ(host.done, 0);
    release.release();
  }
  ASSERT_TRUE(finished.count() == 1 || finished.wait(10000));
  EXPECT_EQ(host.done, 2);
  EXPECT_EQ(host.progress, 1.0);
  EXPECT_EQ(host.itemProgress.back(), std::make_pair(qint64{0}, qint64{0}));  // between entries: none under way
}

// A Trash service that writes an item's description, then moves the item,
// as the real one does; the first request waits until the test releases it.
TEST(CleanRun, ARunWhoseStateGoesFinishesTheItemUnderWayAndPostsNothing) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string root = dir.path().toStdString();
  const std::string files = root + "/Trash/files/", info = root + "/Trash/info/";
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(files)) && QDir().mkpath(QString::fromStdString(info)));
  for (const char* name : {"a", "b"}) {
    QFile f(QString::fromStdString(root + "/" + name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
  }
  // The first item is held between `entered` and `release`, so the run is destroyed at a known
  // point: after the item was begun and before anything was written.
  QSemaphore entered, release;
  Watch host;
  Fakes fakes;
  CleanRun::Services services = fakes.services();
  services.trash = [&](const ExecutionPlan& plan, const std::function<void(int, int)>& progress,
                       const std::function<bool()>& keepGoing) {
    TrashService::Summary sum;
    int i = 0;
    for (const auto& r : plan.requests) {
      // The question is asked between items and never inside one, so an item already begun gets
      // both its description and its move.
      if (keepGoing && !keepGoing()) break;
      if (i == 0) {
        entered.release();
        release.acquire();
      }
      const std::string name = r.path.substr(r.path.rfind('/') + 1);
      QFile description(QString::fromStdString(info + name + ".trashinfo"));
      // The description is written before the move, so stopping between the two would leave a
      // .trashinfo without its file; the loop over the info folder below looks for just that.
      EXPECT_TRUE(description.open(QIODevice::WriteOnly));
      description.write("[Trash Info]\n");
      description.close();
      EXPECT_EQ(::rename(r.path.c_str(), (files + name).c_str()), 0);
      sum.outcomes.append({QString::fromStdString(r.path), r.bytes, true, "已移入废纸篓", QString::fromStdString(files + name),
                           OutcomeKind::moved});
      progress(++i, plan.count());
    }
    return sum;
  };
  // Held by pointer so that the test can destroy the run while its work is still going on.
  auto run = std::make_unique<CleanRun>(host.with(services));
  host.watch(*run);
  CleanSelection s;
  s.engineItems = {item(root + "/a", 1), item(root + "/b", 1)};
  run->start(s);
  ASSERT_TRUE(entered.tryAcquire(1, 10000));
  // The destructor must return without waiting for the worker, which is blocked until the release
  // below; waiting here would hang the test.
  run.reset();
  // Copied after the destruction, so whatever was announced up to then is allowed and only later
  // changes count.
  const auto historyAtDestruction = host.doneHistory;
  release.release();
  // The service lambdas refer to locals of this test, so the lane has to be empty before the test
  // ends, and before the files are checked.
  Lane::of(lanes::cleanRun).await();
  // Delivers whatever the worker may have posted, so an update sent to the destroyed run would
  // show itself here.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();

  // The item under way finished whole; the next one was not begun.
  EXPECT_TRUE(QFile::exists(QString::fromStdString(files + "a")));
  EXPECT_TRUE(QFile::exists(QString::fromStdString(info + "a.trashinfo")));
  EXPECT_TRUE(QFile::exists(QString::fromStdString(root + "/b")));
  for (const QString& d : QDir(QString::fromStdString(info)).entryList(QDir::Files)) {
    // "a.trashinfo" without its suffix gives "a", which must lie in the files folder.
    EXPECT_TRUE(QFile::exists(QString::fromStdString(files) + d.chopped(QStringLiteral(".trashinfo").size()))) << d.toStdString();
  }
  // Nothing reached the state after the run was gone.
  EXPECT_EQ(host.doneHistory, historyAtDestruction);
  // The item was moved, yet neither a report, a finish nor a notification follows, because the run
  // that would announce them is gone.
  EXPECT_FALSE(host.trash.has_value());
  EXPECT_FALSE(host.handledAny.has_value());
  EXPECT_TRUE(fakes.notified.empty());
}

TEST(CleanSelection, SplitsBySelectionCategoryAndRule) {
  // "/c/1" is not selected and is dropped. "/sys/x" is selected and has a rule, so it leaves the
  // engine's items even though its category is "app".
  const auto app = category("app", {item("/c/1", 10), item("/c/2", 10), item("/sys/x", 10)}, {"/c/2", "/sys/x"});
  const auto trash = category("trash", {item("/t/1", 10), item("/t/2", 10)}, {"/t/1", "/t/2"});
  const auto system = category("system", {item("/sys/y", 10), item("/sys/z", 10)}, {"/sys/y", "/sys/z"});
  const auto none = category("dev", {item("/d/1", 10)}, {});
  // The paths of r2 come from two categories, which shows that grouping goes by rule and not by
  // category.
  const QHash<QString, QString> rules{{"/sys/x", "r2"}, {"/sys/y", "r1"}, {"/sys/z", "r2"}};
  const CleanSelection s = CleanSelection::split(QList<CleanState::CleanCategory>{app, trash, system, none}, rules);
  ASSERT_EQ(s.engineItems.size(), 1u);
  EXPECT_EQ(s.engineItems[0].path, "/c/2");
  ASSERT_EQ(s.trashEntries.size(), 2u);
  // Paths within a rule keep the order of the categories: "app" is listed before "system".
  EXPECT_EQ(s.ruleGroups.at("r2"), (std::vector<std::string>{"/sys/x", "/sys/z"}));
  EXPECT_EQ(s.ruleGroups.at("r1"), (std::vector<std::string>{"/sys/y"}));
  // Counts paths, not groups: two for r2 and one for r1.
  EXPECT_EQ(s.rulePathCount(), 3);
}

// The whole run on a temporary HOME: real engine re-checks, real Trash,
// real application state; the administrator side is the test runner.
TEST(CleanRunOnAHome, CleansWhatWasSelectedAndTouchesNothingElse) {
  TrashHome home;
  const std::string one = home.write("Library/Caches/com.app.one/cache.db", std::string(1000, '1'));
  // The same file name as the first cache, so the second move meets a name already taken in the
  // Trash.
  const std::string two = home.write("Library/Caches/com.app.two/cache.db", std::string(200, '2'));
  const std::string swapped = home.write("Library/Caches/com.app.three/data", "scanned");
  const std::string unselected = home.write("Library/Caches/com.app.four/keep.db", "not selected");
  home.write("Documents/report.txt", "personal");
  home.write("Library/Application Support/App/settings.json", "{}");
  const std::string entry = home.write(".local/share/Trash/files/old archive.zip", std::string(300, 'z'));
  home.write(".local/share/Trash/info/old archive.zip.trashinfo", "[Trash Info]\nPath=/x\nDeletionDate=2020-01-01T00:00:00\n");
  const std::string rulePath = home.write("sys/Library/Caches/com.apple.iconservices.store/blob", std::string(50, 's'));
  // Taken before any service runs; the expected state at the end is derived from it.
  const auto before = home.snapshot();

  // The identity is read here, while the original file is still in place. This is what later
  // exposes the replaced one.
  auto scanned = [](const std::string& p, uint64_t bytes) {
    return ScanItem{p, bytes, "cache", TargetRoot::user, RiskLevel::safe, "", TrashHome::identity(p)};
  };
  // The engine and the Trash service of this program, as the application
  // hands them to its run.
  CleanRun::Services services;
  services.trash = [](const ExecutionPlan& plan, const std::function<void(int, int)>& progress,
                      const std::function<bool()>& keepGoing) { return TrashService::trash(plan, progress, keepGoing); };
  services.removeForGood = [](const ScanItem& e, const std::function<void(uint64_t)>& progress) {
    return TrashService::removeForGood(e, progress);
  };
  services.forgetDescription = &TrashCan::forgetDescription;
  services.trashRoots = {home.trash() + "/files/"};
  services.executionPlan = [&](const Plan& p) {
    // The file is swapped after this call, so the plan still accepts it and the check just before
    // the move has to catch the change.
    const ExecutionPlan plan = VeskEngine::executionPlan(p, /*includeCaution=*/true);
    // Replaced after planning, before its move.
    fs::rename(swapped, swapped + ".old");
    // A new file at the same path has another identity than the scanned one, which lives on under
    // the ".old" name.
    std::ofstream(swapped) << "replaced";
    return plan;
  };
  services.ruleExecutionPlan = [&](const std::string& id, const std::vector<std::string>& paths) {
    EXPECT_EQ(id, "icon-services-store");
    ExecutionPlan plan;
    // No identity is given for a rule path, so the replacement check of the other items has
    // nothing to compare here.
    for (const auto& p : paths) plan.requests.push_back({p, 50, RiskLevel::safe, std::nullopt});
    return plan;
  };
  // The administrator side: the executor's own script, run by an
  // unprivileged shell.
  UnprivilegedShell shell;
  services.deletePlan = [&shell](const ExecutionPlan& plan) { return PrivilegedExecutor::deletePlan(plan, shell); };
  AppState::Services rootServices = AppState::systemServices();
  // Only the run's services are replaced; the rest of the application state keeps its system
  // services.
  rootServices.clean.run = services;
  AppState state(std::move(rootServices));
  // A starting value other than zero shows that the run adds to the counter instead of overwriting
  // it.
  state.setLifetimeCleanedBytes(5000);
  CleanState& clean = *state.clean();
  auto q = [](const std::string& p) { return QByteArray::fromStdString(p); };
  clean.setCategories({
      category("app", {scanned(one, 1000), scanned(two, 200), scanned(swapped, 7), scanned(unselected, 12)},
               {q(one), q(two), q(swapped)}),
      category("trash", {scanned(entry, 300)}, {q(entry)}),
      category("system", {scanned(rulePath, 50)}, {q(rulePath)}),
  });
  // Must be set before runClean(): the split sends a path to the administrator by this map, and
  // without it the path would be treated as an ordinary engine item.
  clean.setSystemRuleByPath({{QString::fromStdString(rulePath), "icon-services-store"}});
  // Connected before the run starts; its count also proves below that the second call did not
  // start another run.
  QSignalSpy finished(&clean, &CleanState::cleanRunFinished);
  clean.runClean();
  clean.runClean();  // a second call while the first runs changes nothing
  ASSERT_TRUE(finished.wait(20000));
  Lane::of(lanes::cleanRun).await();
  QCoreApplication::processEvents();
  EXPECT_EQ(finished.count(), 1);

  EXPECT_EQ(clean.phase(), CleanState::ScanPhase::Done);
  EXPECT_FALSE(clean.isCleaning());
  // 3 caches, 1 Trash entry and 1 rule path. The swapped file counts as done although it was
  // skipped.
  EXPECT_EQ(clean.run()->doneCount(), 5);
  EXPECT_EQ(clean.run()->totalCount(), 5);
  EXPECT_DOUBLE_EQ(clean.run()->progress(), 1.0);

  // Caches in the Trash with their descriptions, the collision resolved.
  const std::string files = home.trash() + "/files/";
  EXPECT_EQ(TrashHome::read(files + "cache.db"), std::string(1000, '1'));
  // The number goes before the extension. The description takes the new name as well, but its Path
  // line still holds the original location, from which the file can be restored.
  EXPECT_EQ(TrashHome::read(files + "cache 2.db"), std::string(200, '2'));
  EXPECT_NE(TrashHome::read(home.trash() + "/info/cache 2.db.trashinfo").find("Path=" + TrashCan::encodePath(two) + "\n"),
            std::string::npos);
  // The Trash entry and its description are gone; the rule path was deleted.
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(fs::exists(home.trash() + "/info/old archive.zip.trashinfo"));
  EXPECT_EQ(shell.requests().size(), 1u);  // one prompt, for the one rule
  EXPECT_FALSE(fs::exists(rulePath));

  const CleanReport report(clean.run()->trashSummary(), clean.run()->privilegedSummary(), QString::fromStdString(files));
  QStringList lines;
  int grouped = 0;
  for (const auto& g : report.groups()) {
    grouped += static_cast<int>(g.rows.size());
    for (const auto& r : g.rows) {
      lines << g.id() + " " + QString::fromStdString(fs::path(r.outcome.path.toStdString()).filename().string()) + " " +
                   r.outcome.message;
    }
  }
  // Every row falls into a group and none into two, so the grouped view loses nothing.
  EXPECT_EQ(grouped, report.rows().size());
  // Names come from the original paths, so both caches read "cache.db" although one lies in the
  // Trash under another name. The skipped file ends in the "unknown" group, after the successes.
  EXPECT_EQ(lines, QStringList({
                       "trashed cache.db 已移入废纸篓",
                       "trashed cache.db 已移入废纸篓",
                       "deletedPermanently old archive.zip 已永久删除",
                       "deletedPermanently blob 已删除",
                       "unknown data 复验未通过：路径在扫描后被替换（文件身份不一致），已跳过",
                   }));
  // 5000 + 1550 = 6550; the 7 bytes of the skipped file are not added.
  EXPECT_EQ(state.lifetimeCleanedBytes(), 5000u + 1000 + 200 + 300 + 50);
  // The new total is also written to the settings, so it outlives this state object.
  EXPECT_EQ(QSettings().value("vesk.lifetimeCleanedBytes").toString(), QString::number(5000 + 1000 + 200 + 300 + 50));

  // Every other file of the fixture, byte for byte.
  auto after = home.snapshot();
  auto expected = before;
  // The swapped path is taken out with the others and put back with its new content, and its first
  // content is expected under ".old". The unselected cache, the document and the application
  // settings stay in `expected` unchanged.
  for (const std::string& gone : {one, two, entry, rulePath, swapped}) expected.erase(gone);
  expected[swapped] = "replaced";
  expected[swapped + ".old"] = "scanned";
  EXPECT_EQ(after, expected);
}

}  // namespace
