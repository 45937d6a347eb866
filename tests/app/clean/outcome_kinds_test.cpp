// Outcomes as kinds, under the English interface: real outcomes of the Trash
// service (a vanished file, a file replaced since the scan, a removal refused
// for permission in a child that dropped privileges, a success) decide the
// administrator retry and the report's groups by their kind, whatever their
// message says.
#include <sys/stat.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QSettings>
#include <gtest/gtest.h>

#include <sstream>

#include "L10n.h"
#include "clean/CleanReport.h"
#include "clean/CleanRun.h"
#include "services/TrashService.h"
#include "recorded_counters.h"
#include "services/trash_fixture.h"

namespace {

ScanItem entryOf(const std::string& path) {
  return {path, 1, "trash", TargetRoot::user, RiskLevel::safe, "", TrashHome::identity(path)};
}

TEST(OutcomeKinds, KindsNotMessagesDecideTheAdministratorRetryAndTheReportGroups) {
  // Under the English interface no failure's message holds the Chinese words
  // an old text match looked for.
  QSettings().setValue(QStringLiteral("vesk.language"), QStringLiteral("en"));
  struct Restore {
    ~Restore() { QSettings().remove(QStringLiteral("vesk.language")); }
  } restore;
  ASSERT_EQ(L10n::effectiveLanguage(), L10n::Language::en);
  TrashHome home;
  const std::string files = home.trash() + "/files/";

  // Success: an entry of the Trash removed for good.
  const std::string plain = home.write(".local/share/Trash/files/Plain", "x");
  const ScanItem plainEntry = entryOf(plain);

  // Vanished: gone between the scan and the removal.
  const std::string gone = home.write(".local/share/Trash/files/Gone", "x");
  const ScanItem goneEntry = entryOf(gone);
  fs::remove(gone);

  // Replaced: the name holds another file than the one scanned.
  const std::string swapped = home.write(".local/share/Trash/files/Swapped", "old");
  const ScanItem swappedEntry = entryOf(swapped);
  fs::rename(swapped, home.path("kept"));
  home.write(".local/share/Trash/files/Swapped", "new");

  // Permission: a folder the unprivileged user may not empty, removed in a
  // child that dropped its privileges; its outcome comes back as kind,
  // error and message.
  const std::string locked = files + "Locked";
  fs::create_directories(locked);
  std::ofstream(locked + "/inner") << "x";
  for (const std::string& p : {home.root(), home.path(".local"), home.path(".local/share"), home.trash(), files})
    ::chmod(p.c_str(), 0755);
  ::chmod(locked.c_str(), 0555);
  const ScanItem lockedEntry = entryOf(locked);
  const std::string answer = inChild([&] {
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) return std::string("setresuid");
    const TrashService::Outcome o = TrashService::removeForGood(lockedEntry);
    return std::to_string(static_cast<int>(o.kind)) + " " + std::to_string(o.error) + " " + o.message.toStdString();
  });
  std::istringstream in(answer);
  int kind = -1, error = -1;
  in >> kind >> error;
  ASSERT_TRUE(in) << answer;
  std::string message;
  std::getline(in >> std::ws, message);

  std::map<std::string, TrashService::Outcome> outcomes{
      {plain, TrashService::removeForGood(plainEntry)},
      {gone, TrashService::removeForGood(goneEntry)},
      {swapped, TrashService::removeForGood(swappedEntry)},
      {locked, TrashService::Outcome{QString::fromStdString(locked), 1, false, QString::fromStdString(message), {},
                                     static_cast<OutcomeKind>(kind), error}},
  };
  struct Want {
    std::string path;
    OutcomeKind kind;
    CleanOutcomeReason reason;
  };
  const std::vector<Want> table{
      {plain, OutcomeKind::deleted, CleanOutcomeReason::deletedPermanently},
      {gone, OutcomeKind::vanished, CleanOutcomeReason::missing},
      {swapped, OutcomeKind::replaced, CleanOutcomeReason::unknown},
      {locked, OutcomeKind::permission, CleanOutcomeReason::permission},
  };
  for (const Want& w : table) {
    const TrashService::Outcome& o = outcomes.at(w.path);
    EXPECT_EQ(o.kind, w.kind) << w.path << " " << answer;
    EXPECT_EQ(CleanOutcome::reasonOf(o.kind, o.error), w.reason) << w.path;
  }
  EXPECT_TRUE(fs::exists(home.path("kept")));
  EXPECT_EQ(TrashHome::read(swapped), "new");

  // The run: the removals above, then one administrator deletion of exactly
  // the entries whose kind is permission. The messages are made to say
  // nothing a text search could use.
  std::vector<std::vector<std::string>> retried;
  CleanRun::Services services;
  services.executionPlan = [](const Plan&) { return ExecutionPlan{}; };
  services.ruleExecutionPlan = [](const std::string&, const std::vector<std::string>&) { return ExecutionPlan{}; };
  services.removeForGood = [&](const ScanItem& e, const std::function<void(uint64_t)>&) {
    TrashService::Outcome o = outcomes.at(e.path);
    if (o.kind != OutcomeKind::deleted) o.message = QStringLiteral("opaque");
    return o;
  };
  services.deletePlan = [&](const ExecutionPlan& plan) {
    std::vector<std::string> paths;
    PrivilegedExecutor::Summary s;
    for (const ExecutionRequest& r : plan.requests) {
      paths.push_back(r.path);
      s.outcomes.append({QString::fromStdString(r.path), r.bytes, false, QStringLiteral("opaque"), r.path, OutcomeKind::failed});
    }
    retried.push_back(paths);
    return s;
  };
  services.trashRoots = {files};
  RecordedCounters counters;
  services.lifetime = &counters;
  CleanRun run(services);
  CleanSelection selection;
  selection.trashEntries = {plainEntry, goneEntry, swappedEntry, lockedEntry};
  QSignalSpy finished(&run, &CleanRun::finished);
  run.start(selection);
  ASSERT_TRUE(finished.wait(10000));
  ASSERT_EQ(retried.size(), 1u);
  EXPECT_EQ(retried[0], std::vector<std::string>{locked});

  // The report's groups, in the reasons' order, from the kinds alone.
  ASSERT_TRUE(run.trashSummary().has_value());
  const CleanReport report(run.trashSummary(), run.privilegedSummary(), QString::fromStdString(files));
  std::vector<CleanOutcomeReason> groups;
  for (const CleanReport::Group& g : report.groups()) {
    groups.push_back(g.reason);
    EXPECT_EQ(g.rows.size(), 1) << CleanOutcome::rawValue(g.reason).toStdString();
  }
  EXPECT_EQ(groups, (std::vector<CleanOutcomeReason>{CleanOutcomeReason::deletedPermanently, CleanOutcomeReason::missing,
                                                     CleanOutcomeReason::permission, CleanOutcomeReason::unknown}));
}

}  // namespace
