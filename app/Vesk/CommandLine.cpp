/*
 * Decides from the program's arguments whether to run one report or let the window open.
 * dispatch() finds a row of kTable and runs it by its kind: through the helper, directly, or under
 * an event loop in runTask(). Without a row, withoutMode() answers help and version, refuses
 * unknown options, or returns nothing. builtIn() supplies the handlers in an array indexed by the
 * same row numbers, so table and handlers must stay in step. finish() settles the exit code once
 * the output has been flushed.
 */
#include "CommandLine.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <iostream>
#include <ostream>
#include <thread>

#include "services/EngineRecords.h"
#include "UISnapshot.h"
#include "services/VeskEngine.h"
#include "services/HelperClient.h"
#include "cli/Reports.h"
#include "monitor/FanReader.h"
#include "software/InstalledApp.h"
#include "optimize/OptimizeCatalog.h"
#include "platform/places.h"
#ifdef VESK_TEST_REROOT
#include "platform/app_folders.h"
#include "software/StartupItem.h"
#endif

namespace {

using Kind = CommandLine::Kind;

// The position of a row carries meaning. It indexes Modes::handlers, runHelper() switches on the
// first four numbers, and match() prefers the earlier row. A new row goes after the helper rows,
// needs kRows raised and a set() call in builtIn().
constexpr std::array<CommandLine::Row, CommandLine::kRows> kTable{{
    {"--helper-install", Kind::helper},
    {"--helper-uninstall", Kind::helper},
    {"--helper-purge", Kind::helper},
    {"--helper-report", Kind::helper},
    {"--ui-snapshot", Kind::sync},
    {"--selftest", Kind::sync},
    {"--disk-report", Kind::sync},
    {"--scan-report", Kind::sync},
    {"--apps-report", Kind::sync},
    {"--analyze-report", Kind::task},
    {"--monitor-report", Kind::mainTask},
    {"--updates-report", Kind::task},
    {"--startup-report", Kind::sync},
    {"--brew-report", Kind::task},
    {"--parity-report", Kind::mainTask},
    {"--system-report", Kind::sync},
    {"--optimize-report", Kind::sync},
    {"--fan-report", Kind::sync},
    {"--system-scan-json", Kind::sync},
    {"--brew-map-report", Kind::sync},
    {"--manual-report", Kind::sync},
    {"--clean-selftest", Kind::sync},
    {"--trash-selftest", Kind::sync},
    {"--exclusions-report", Kind::sync},
    {"--memory-compare", Kind::mainTask},
    {"--memory-report", Kind::mainTask},
    {"--scan-timing", Kind::sync},
}};

#ifndef VESK_APP_VERSION
// A build that defines no version gets an empty one, and versionLine() then prints the bare name.
#define VESK_APP_VERSION ""
#endif

// Qt's own options, which the window's application object takes out of the
// arguments itself; each may be written with one dash or two. `value`: the
// next argument belongs to it.
struct QtOption {
  std::string_view name;
  bool value;
};
constexpr QtOption kQtOptions[] = {
    {"platform", true},  {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"qwindowgeometry", true}, {"geometry", true},      {"qwindowtitle", true},  {"title", true},
    {"qwindowicon", true},     {"icon", true},          {"session", true},       {"style", true},
    {"stylesheet", true},      {"display", true},       {"name", true},          {"reverse", false},
    {"testability", false},    {"widgetcount", false},  {"nograb", false},       {"dograb", false},
    {"sync", false},
};
// Written joined to their value: "-style=fusion", "-qmljsdebugger=port:1234".
constexpr std::string_view kQtJoined[] = {"style=", "stylesheet=", "qmljsdebugger=", "session="};

// The Qt option `arg` names, when it names one.
std::optional<QtOption> qtOption(std::string_view arg) {
  // A lone "-" names no option.
  if (arg.size() < 2 || arg[0] != '-') return std::nullopt;
  // Both spellings reduce to the same name: "-style" and "--style" become "style".
  arg.remove_prefix(arg[1] == '-' ? 2 : 1);
  for (const QtOption& o : kQtOptions) {
    if (arg == o.name) return o;
  }
  for (std::string_view joined : kQtJoined) {
    // Something must follow the equals sign: "style=fusion" passes, a bare "style=" does not. The
    // value is part of the argument itself, so `value` is false and the next argument is judged on
    // its own.
    if (arg.size() > joined.size() && arg.substr(0, joined.size()) == joined) return QtOption{joined, false};
  }
  return std::nullopt;
}

// What a run without a mode asks for besides the window: help, the version,
// or nothing; an argument that is neither a Qt option nor one of these is a
// mistake (exit 2). The program path (position 0) is no argument.
std::optional<int> withoutMode(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // Arguments are judged from left to right and the first decisive one ends the run: "--version
  // --bogus" prints the version and gives 0, "--bogus --version" gives 2.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.empty() || arg[0] != '-') continue;  // a file to open, say: the window's
    if (arg == "--help" || arg == "-h") {
      out << CommandLine::usage();
      out.flush();
      return 0;
    }
    if (arg == "--version") {
      out << CommandLine::versionLine() << "\n";
      out.flush();
      return 0;
    }
    if (const std::optional<QtOption> qt = qtOption(arg)) {
      // Steps over the option's value, so that one beginning with a dash, as in "-title -x", is
      // not refused as an unknown option.
      if (qt->value) ++i;
      continue;
    }
    err << "Vesk: unknown option: " << arg << "\n" << CommandLine::usage();
    err.flush();
    return 2;
  }
  return std::nullopt;
}

// The helper modes print their lines whatever happens; the exit code tells a
// script whether the helper did what was asked (0) or failed or timed out (1).
int runHelper(size_t row, const CommandLine::HelperClient& helper, std::ostream& out) {
  // The cases are row numbers of kTable, so its first four rows must keep their order.
  switch (row) {
    case 0: {
      const auto error = helper.install();
      if (error) {
        out << "helper install failed: " << *error << "\n";
      } else {
        out << "helper install: ok\n";
      }
      out.flush();
      return error ? 1 : 0;
    }
    case 1: {
      const auto error = helper.uninstall();
      if (error) {
        out << "helper uninstall failed: " << *error << "\n";
      } else {
        out << "helper uninstall: ok\n";
      }
      out.flush();
      return error ? 1 : 0;
    }
    case 2: {
      const auto [output, error] = helper.perform("purge", "", 60);
      out << "purge error: " << (error ? *error : std::string("nil")) << "\n";
      out << "purge output: " << output.value_or("") << "\n";
      out.flush();
      // An empty output still counts as success; only a missing output or an error gives 1.
      return error || !output ? 1 : 0;
    }
    case 3: {
      // Success means that an output came back and no error with it. The helper is asked anew on
      // each call, with a limit of 5 seconds, so the two lines below report two separate requests.
      auto ok = [&] {
        const auto [output, error] = helper.perform("version", "", 5);
        return output.has_value() && !error.has_value();
      };
      const bool installed = ok();
      const bool ping = ok();
      out << "helper installed: " << (installed ? "true" : "false") << "\n";
      out << "helper ping: " << (ping ? "true" : "false") << "\n";
      out.flush();
      // Both requests must succeed: a helper that answers the first and misses the second prints
      // true, then false, and gives 1.
      return installed && ping ? 0 : 1;
    }
  }
  // Reached only for a row outside the four above; dispatch() passes just the rows of kind helper.
  return 2;
}

// Runs a task body while the main event loop keeps the process alive. A body
// for the main thread is queued on the loop; any other runs on a worker.
int runTask(const CommandLine::Handler& handler, const std::vector<std::string>& args, bool onMainThread) {
  std::unique_ptr<QCoreApplication> owned;
  // An application object that already exists is used as it is; a process may hold only one.
  if (QCoreApplication::instance() == nullptr) {
    // Static, because QCoreApplication keeps referring to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "Vesk";
    static char* argv[] = {name, nullptr};
    owned = std::make_unique<QCoreApplication>(argc, argv);
  }
  QCoreApplication* app = QCoreApplication::instance();
  std::thread worker;
  if (onMainThread) {
    // The body has to run from inside the loop: an exit() called before exec() has started would
    // have no effect, and the loop would then never end.
    QTimer::singleShot(0, app, [&handler, &args, app] { app->exit(handler(args)); });
  } else {
    // The references stay valid because this function joins the worker before it returns.
    worker = std::thread([&handler, &args, app] {
      const int code = handler(args);
      // Queued rather than called from the worker. If the body finishes before exec() starts, the
      // event waits in the queue and ends the loop as soon as it runs.
      QMetaObject::invokeMethod(app, [app, code] { app->exit(code); }, Qt::QueuedConnection);
    });
  }
  const int code = app->exec();
  // Needed before `worker` goes out of scope, since destroying a joinable std::thread terminates
  // the program.
  if (worker.joinable()) worker.join();
  return code;
}

// A report body over the running system.
CommandLine::Handler report(std::function<int(const cli::Frame&)> body) {
  // The handler owns the body, because it runs after report() has returned. The frame is made for
  // each run, from that run's arguments.
  return [body = std::move(body)](const std::vector<std::string>& args) {
    const cli::Frame frame = cli::Frame::system(std::cout, args);
    const int code = body(frame);
    std::cout.flush();
    return code;
  };
}

// A status report over a monitor of its own.
CommandLine::Handler monitored(
    std::function<int(const cli::Frame&, cli::MonitorAccess&)> body) {
  return report([body = std::move(body)](const cli::Frame& f) {
    // Made when the mode runs and not when builtIn() fills the table, so the other modes start no
    // monitor. The shared pointer keeps it alive until the body returns.
    const std::shared_ptr<cli::MonitorAccess> monitor = cli::MonitorAccess::system();
    return body(f, *monitor);
  });
}

}  // namespace

#ifdef VESK_TEST_REROOT
namespace cli {
// Four parts each keep a root of their own, and they must all get the same one; a part left out
// would go on reading the machine's real folders.
void setTestRoot(const std::string& root) {
  setAnalyzeTestRoot(root);
  vesk::platform::AppFolders::setTestRootPrefix(root);
  StartupItem::setTestRootPrefix(QString::fromStdString(root));
  OptimizeCatalog::setTestRoot(QString::fromStdString(root));
}
}  // namespace cli
#endif

const std::array<CommandLine::Row, CommandLine::kRows>& CommandLine::table() { return kTable; }

// The order of the table decides, not that of the arguments: "--scan-report --selftest" gives the
// row of --selftest, which stands earlier. An option must match a whole argument, so
// "--selftest=1" finds nothing.
std::optional<size_t> CommandLine::match(const std::vector<std::string>& args) {
  for (size_t row = 0; row < kTable.size(); ++row) {
    if (std::find(args.begin(), args.end(), kTable[row].option) != args.end()) return row;
  }
  return std::nullopt;
}

CommandLine::Modes CommandLine::builtIn() {
  Modes modes;
  // An option that is not in kTable stores nothing and raises no error. The handler is moved out
  // at a match, so an option may stand in the table only once.
  auto set = [&](std::string_view option, Handler handler) {
    for (size_t row = 0; row < kTable.size(); ++row) {
      if (kTable[row].option == option) modes.handlers[row] = std::move(handler);
    }
  };
#ifdef VESK_TEST_REROOT
  // Test builds only: a child run of the program can be pointed at a tree
  // of its own for every fixed system folder.
  if (const char* root = std::getenv("VESK_TEST_ROOT"); root != nullptr && root[0] == '/') cli::setTestRoot(root);
#endif
  set("--ui-snapshot", &UISnapshot::run);
  set("--selftest", report(&cli::engineSelfTest));
  set("--disk-report", report([](const cli::Frame& f) { return cli::diskReport(f, cli::volumeAt("/")); }));
  set("--scan-report", report([](const cli::Frame& f) {
        return cli::scanReport(f, cli::cleanPageScan(cli::installedAppList()));
      }));
  set("--apps-report", report(&cli::appsReport));
  set("--analyze-report", report([](const cli::Frame& f) { return cli::analyzeReport(f, cli::analyzeRoot()); }));
  set("--monitor-report", monitored(&cli::monitorReport));
  set("--updates-report", report(&cli::updatesReport));
  set("--startup-report", report(&cli::startupReport));
  set("--brew-report", report(&cli::brewReport));
  set("--parity-report", monitored([](const cli::Frame& f, cli::MonitorAccess& m) {
        cli::ParityInputs in;
        // Shared by both callbacks and kept alive by them. `apps` fills the list and `cleanScan`
        // reads it, which spares a second scan of the applications; called in the other order, the
        // clean scan would work with an empty list.
        std::shared_ptr<QList<InstalledApp>> apps = std::make_shared<QList<InstalledApp>>();
        in.apps = [apps] {
          *apps = InstalledApp::scan({}, {}, cli::systemInventory());
          std::vector<std::pair<std::string, uint64_t>> out;
          for (const InstalledApp& a : *apps) out.emplace_back(a.bundleId.toStdString(), a.sizeBytes);
          return out;
        };
        in.cleanScan = [apps] {
          cli::AppList list;
          for (const InstalledApp& a : *apps) list.emplace_back(a.bundleId.toStdString(), a.name.toStdString());
          return cli::cleanPageScan(list);
        };
        return cli::parityReport(f, m, cli::statusSnapshotPath(), in);
      }));
  set("--system-report", report(&cli::systemReport));
  set("--optimize-report",
      report([](const cli::Frame& f) { return cli::optimizeReport(f, OptimizeCatalog::allTasks()); }));
  set("--fan-report", report([](const cli::Frame& f) {
        // Asked of the platform, not of an application object: this mode
        // runs before any exists.
        const std::string self = vesk::platform::Places::system().ownExecutable();
        return cli::fanReport(f, FanReader::helperPathBeside(QString::fromStdString(self)));
      }));
  set("--system-scan-json", [](const std::vector<std::string>&) { return systemScanJson(std::cout, std::cerr); });
  set("--brew-map-report", report(&cli::brewMapReport));
  set("--manual-report", report(&cli::manualReport));
  set("--clean-selftest", report([](const cli::Frame& f) { return cli::cleanSelfTest(f); }));
  set("--trash-selftest", report([](const cli::Frame& f) { return cli::trashSelfTest(f); }));
  set("--exclusions-report", report(&cli::exclusionsReport));
  set("--memory-compare", monitored([](const cli::Frame& f, cli::MonitorAccess& m) {
        return cli::memoryCompare(f, m, cli::statusSnapshotPath());
      }));
  set("--memory-report", monitored([](const cli::Frame& f, cli::MonitorAccess& m) {
        return cli::memoryReport(f, m, cli::statusSnapshotPath());
      }));
  set("--scan-timing", report([](const cli::Frame& f) { return cli::scanTiming(f, cli::installedAppList()); }));
  // The three callbacks share one client, which lives as long as any copy of them. The leading ::
  // means the global class; inside this function the plain name is CommandLine's own struct of
  // callbacks.
  auto client = std::make_shared<const ::HelperClient>();
  // Turns an install error into its text. An empty result stands for success, which is how
  // runHelper() reads it.
  auto described = [](const std::optional<::HelperClient::InstallError>& e) -> std::optional<std::string> {
    if (!e) return std::nullopt;
    return e->description();
  };
  modes.helper = HelperClient{
      [client, described] { return described(client->install()); },
      [client, described] { return described(client->uninstall()); },
      [client](const std::string& action, const std::string& payload, double timeoutSeconds) {
        const ::HelperClient::Answer a = client->perform(action, payload, timeoutSeconds);
        // Output first, error second: runHelper() unpacks the pair in that order.
        return std::make_pair(a.output, a.error);
      }};
  return modes;
}

int CommandLine::systemScanJson(std::ostream& out, std::ostream& err) {
  // Encoding can fail; the engine is then not called at all, and the run ends in the failure
  // branch below.
  const std::optional<std::string> request = records::encode(SystemScanRequest{20000, std::nullopt});
  std::string raw;
  std::optional<SystemScan> scan;
  bool replied = false;
  if (request) {
    char* reply = VeskEngine::exports().scanSystemJson(request->c_str());
    // Noted before the reply is handed to takeAndDecode(), so that a missing reply can later be
    // told from an unreadable one.
    replied = reply != nullptr;
    scan = VeskEngine::takeAndDecode<SystemScan>(reply, &raw);
  }
  if (!scan) {
    std::string reason = replied ? "unreadable engine reply: " + raw.substr(0, 500) : "the engine gave no reply";
    // With exceptions off, empty or broken text parses to a discarded value, which is no object,
    // so the general reason stands. A reply such as {"error":"busy"} replaces it with "busy".
    const auto j = nlohmann::json::parse(raw, nullptr, /*allow_exceptions=*/false);
    if (j.is_object() && j.contains("error") && j["error"].is_string()) reason = j["error"].get<std::string>();
    err << "Vesk: system scan failed: " << reason << "\n";
    err.flush();
    return 1;
  }
  // The decoded scan is encoded again instead of passing on the raw reply, so the output has the
  // form of the records. Failures go to `err` alone, leaving `out` empty for a script that reads
  // JSON.
  const std::optional<std::string> text = records::encode(*scan);
  if (!text) {
    err << "Vesk: system scan failed: the scan could not be written as JSON\n";
    err.flush();
    return 1;
  }
  out << *text << "\n";
  out.flush();
  return 0;
}

std::optional<int> CommandLine::dispatch(const std::vector<std::string>& args, const Modes& modes,
                                         std::ostream& out, std::ostream& err) {
  const std::optional<size_t> row = match(args);
  // Options are checked for being known only when no mode was found. An empty result tells the
  // caller to go on to the window; a number is the exit code.
  if (!row) return withoutMode(args, out, err);
  const Row& r = kTable[*row];
  // builtIn() gives every row its handler (a test holds it to that); a
  // caller's own Modes hold what that caller dispatches.
  if (r.kind == Kind::helper) {
    // Q_ASSERT checks only in debug builds, so a caller with its own Modes must supply the helper
    // before dispatching a helper row, and likewise the handler of any other row it uses.
    Q_ASSERT(modes.helper);
    return runHelper(*row, *modes.helper, out);
  }
  const Handler& handler = modes.handlers[*row];
  Q_ASSERT(handler);
  // Runs on the calling thread without an event loop; a body that needs a running loop must be one
  // of the two task kinds.
  if (r.kind == Kind::sync) return handler(args);
  return runTask(handler, args, r.kind == Kind::mainTask);
}

std::string CommandLine::usage() {
  std::string text =
      "Usage: Vesk [MODE]\n"
      "Without a mode the window opens. A mode prints its report and ends.\n"
      "\n"
      "Modes:\n";
  // The list comes from the table, so a new mode shows up by itself. Only operands, such as the
  // folder of --ui-snapshot, are added by hand.
  for (const Row& r : kTable) {
    text += "  ";
    text += r.option;
    if (r.option == "--ui-snapshot") text += " FOLDER";
    if (r.option == "--scan-report") text += " [--top N]";
    text += "\n";
  }
  text +=
      "\n"
      "  -h, --help     this text\n"
      "  --version      the version\n";
  return text;
}

std::string CommandLine::versionLine() {
  const std::string_view version = VESK_APP_VERSION;
  return version.empty() ? std::string("Vesk") : "Vesk " + std::string(version);
}

int CommandLine::finish(int code, std::ostream& out, std::FILE* file, std::ostream& err) {
  // Cleared first, so that an error left by some earlier call is not reported as the reason for
  // this failure.
  errno = 0;
  out.flush();
  int error = out.fail() ? errno : 0;
  bool failed = out.fail();
  if (file != nullptr) {
    // What the stream handed on may still sit in the C library's buffer.
    errno = 0;
    // ferror() also catches a write that failed earlier, when the flush itself finds nothing left
    // to do and succeeds.
    if (std::fflush(file) != 0 || std::ferror(file) != 0) {
      failed = true;
      if (errno != 0) error = errno;
    }
  }
  // The mode's own code survives only if its output got out. On a full disk a run that ended with
  // 0 returns 1 instead, so a script does not take a cut-off report for a complete one.
  if (!failed) return code;
  // The reason is known only when the failure happened here; a write that
  // failed earlier left just the stream's error mark.
  err << "Vesk: could not write the output";
  if (error != 0) err << ": " << std::strerror(error);
  err << "\n";
  err.flush();
  return 1;
}
