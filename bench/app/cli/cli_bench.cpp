// Each command-line report as a child run of Vesk over a generated home,
// against the standard tool that makes the same measurement, in the same
// run:
//   --disk-report       df -B1 /
//   --monitor-report    top -b -n 1
//   --memory-report     free -b
//   --memory-compare    free -b -s 1.5 -c 20
//   --scan-report, --scan-timing, --analyze-report, --manual-report
//                       du -s over the same folders (twice for the timing
//                       report, which lists and then sizes)
//   --optimize-report   bash -n over the same commands
// Vesk's bare start-up (the --ui-snapshot usage run) and the waits a report
// makes that its tool does not are printed and left out of its time. Goal:
// at most 1.0× the tool for each.
//   build/<dir>/bench/app/cli/cli_bench [--files N] [--runs R] [--dir BASE]
#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "cache_tree.h"
#include "optimize/OptimizeCatalog.h"
#include "platform/process_runner.h"

namespace {

using namespace vesk::bench;
using vesk::platform::ProcessRequest;
using vesk::platform::ProcessRunner;

const std::vector<std::string> kFolders = [] {
  std::vector<std::string> f{".cache/huggingface", ".cache/yarn", ".npm/_cacache", ".gradle/caches",
                             "Library/Application Support/Slack/Cache", "Library/Caches/Zed",
                             "Library/Caches/com.brave.Browser", "Library/Logs/DiagnosticReports", "Library/Mail"};
  for (int i = 0; i < 8; ++i) f.push_back("Library/Caches/com.unlisted.app" + std::to_string(i));
  return f;
}();

struct Env {
  std::string home, root;
  std::vector<std::pair<std::string, std::string>> vars() const {
    return {{"HOME", home},
            {"XDG_CONFIG_HOME", home + "/.config"},
            {"XDG_DATA_HOME", home + "/.local/share"},
            {"XDG_CACHE_HOME", home + "/.cache"},
            {"VESK_TEST_ROOT", root}};
  }
};

// Wall seconds of one run, its output thrown away.
double timed(const std::vector<std::string>& argv, const Env& env) {
  ProcessRequest request;
  request.argv = argv;
  request.env = env.vars();
  request.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
  request.timeout = std::chrono::minutes(10);
  const auto start = std::chrono::steady_clock::now();
  const auto r = ProcessRunner::system().run(request);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (r.status == vesk::platform::ProcessResult::Status::failedToStart) {
    std::fprintf(stderr, "cannot run %s\n", argv[0].c_str());
    std::exit(1);
  }
  return s;
}

struct Case {
  const char* option;
  std::vector<std::vector<std::string>> tool;  // run one after the other
  double vesksOwnWaits;                        // seconds Vesk waits that the tool does not
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  Options o = parse_options(argc, argv);
  if (o.files == 200000) o.files = 100000;
  if (o.runs == 5) o.runs = 7;
  const std::string vesk = VESK_EXECUTABLE;
  Env env;
  env.home = prepare_home(o, "vesk-cli-bench-home", kFolders);
  env.root = env.home + "/Library";  // what the analyzer measures in a test build

  std::vector<std::string> du{"du", "-s"};
  for (const std::string& f : kFolders) du.push_back(env.home + "/" + f);
  std::vector<std::string> duAnalyze{"du", "-s", env.root};
  std::vector<std::string> duManual{"du", "-s", env.home + "/Library/Mail"};
  std::vector<std::vector<std::string>> bashChecks;
  for (const OptimizeTask& t : OptimizeCatalog::allTasks()) {
    if (t.action.kind == OptimizeAction::command) bashChecks.push_back({"bash", "-n", "-c", t.action.script.toStdString()});
  }

  const std::vector<Case> cases = {
      {"--disk-report", {{"df", "-B1", "/"}}, 0},
      // top takes its one sample at once; the report waits 1 s between two.
      {"--monitor-report", {{"top", "-b", "-n", "1"}}, 1.0},
      {"--memory-report", {{"free", "-b"}}, 0},
      // Twenty samples 1.5 s apart: free waits 19 times, the report 20.
      {"--memory-compare", {{"free", "-b", "-s", "1.5", "-c", "20"}}, 1.5},
      {"--scan-report", {du}, 0},
      {"--scan-timing", {du, du}, 0},
      {"--analyze-report", {duAnalyze}, 0},
      {"--manual-report", {duManual}, 0},
      {"--optimize-report", bashChecks, 0},
  };

  std::vector<double> starts;
  for (int i = 0; i < o.runs; ++i) starts.push_back(timed({vesk, "--ui-snapshot"}, env));
  // The quickest of several runs: a run on a shared machine only ever gets
  // slower than the work it does.
  const double startup = *std::min_element(starts.begin(), starts.end());
  std::printf("Vesk bare start-up (usage run): %.3f s, left out of every figure below\n\n", startup);
  std::printf("%-18s %9s %8s %9s %9s %7s\n", "report", "vesk s", "waits s", "net s", "tool s", "ratio");
  bool allWithin = true;
  for (const Case& c : cases) {
    // The half-minute comparison runs once; the others `runs` times.
    const int runs = c.vesksOwnWaits > 1.0 ? 1 : o.runs;
    std::vector<double> mine, theirs;
    for (int i = 0; i < runs; ++i) {
      mine.push_back(timed({vesk, c.option}, env));
      double t = 0;
      for (const auto& cmd : c.tool) t += timed(cmd, env);
      theirs.push_back(t);
    }
    const double m = *std::min_element(mine.begin(), mine.end());
    const double t = *std::min_element(theirs.begin(), theirs.end());
    const double net = std::max(0.0, m - startup - c.vesksOwnWaits);
    const double ratio = t > 0 ? net / t : 0;
    allWithin = allWithin && ratio <= 1.0;
    std::printf("%-18s %9.3f %8.2f %9.3f %9.3f %6.2fx%s\n", c.option, m, c.vesksOwnWaits, net, t, ratio,
                ratio <= 1.0 ? "" : "  (over the goal)");
  }
  std::printf("\n%s\n", allWithin ? "every report within 1.0x of its tool" : "some reports over 1.0x of their tool");
  return 0;
}
