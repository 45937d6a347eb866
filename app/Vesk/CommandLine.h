// CommandLine: decides, before any window or state exists, whether this run
// is one of the headless modes. The table's order is the order of the tests:
// for each row, the whole argument list (program path included) is searched
// for an element exactly equal to the option; the first row found wins. No
// prefixes, no "--opt=value"; once a mode matched, other arguments are its
// own business.
//
// Without a mode, every argument that begins with "-" must be one of Qt's
// own options (the window takes those): anything else is a mistyped mode,
// and a mistyped mode must not open the window. It prints "unknown option"
// and the modes on standard error and ends with exit code 2. "--help" and
// "-h" print the modes on standard output, "--version" the version; both
// end with 0.
//
// A mode whose handler is not linked into this build says so on standard
// error and ends with exit code 2.
#ifndef VESK_APP_COMMANDLINE_H_
#define VESK_APP_COMMANDLINE_H_

#include <array>
#include <cstdio>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CommandLine {
 public:
  // sync: the handler runs to the end on the calling thread;
  // helper: carried out by the dispatcher itself through the helper client;
  // task: the handler runs on a worker thread while the main event loop runs;
  // mainTask: the handler is queued on the main event loop and run there.
  enum class Kind { sync, helper, task, mainTask };
  struct Row {
    std::string_view option;
    Kind kind;
  };
  static constexpr size_t kRows = 27;
  static const std::array<Row, kRows>& table();

  // Index of the first row whose option is among `args`, or nothing.
  static std::optional<size_t> match(const std::vector<std::string>& args);

  // A headless mode: gets the whole argument list, returns the exit code.
  using Handler = std::function<int(const std::vector<std::string>& args)>;

  // What the helper rows need of the helper client.
  struct HelperClient {
    // Nothing on success, the error's description on failure.
    std::function<std::optional<std::string>()> install;
    std::function<std::optional<std::string>()> uninstall;
    // (output, error) of one request; blocks up to `timeoutSeconds`.
    std::function<std::pair<std::optional<std::string>, std::optional<std::string>>(
        const std::string& action, const std::string& payload, double timeoutSeconds)>
        perform;
  };

  struct Modes {
    std::array<Handler, kRows> handlers{};  // by row
    std::optional<HelperClient> helper;
  };

  // The modes linked into this program.
  static Modes builtIn();

  // --system-scan-json: every system rule scanned (20 s budget) and printed
  // as one compact JSON line; exit 0. An engine that gives no reply, or an
  // error or unreadable reply, is a failure: exit 1 with the reason on
  // `err`, never an empty scan that a reader would take for "nothing found".
  static int systemScanJson(std::ostream& out, std::ostream& err);

  // Runs the first matching row and gives its exit code, or nothing when no
  // row matched and no argument asks for anything else (the interactive run
  // starts). Helper lines and help go to `out`, "unknown option" lines to
  // `err`.
  static std::optional<int> dispatch(const std::vector<std::string>& args, const Modes& modes, std::ostream& out,
                                     std::ostream& err);

  // The help text: how to call the program and every mode.
  static std::string usage();
  // "Vesk " and the version this program was built as.
  static std::string versionLine();

  // What a headless run ends with: its output is flushed, and when any of it
  // could not be written (a full disk, a closed pipe) the reason goes to
  // `err` and the exit code is 1, whatever the mode's own code was. A
  // script must never take a report it did not get for a success.
  static int finish(int code, std::ostream& out, std::FILE* file, std::ostream& err);
};

#endif  // VESK_APP_COMMANDLINE_H_
