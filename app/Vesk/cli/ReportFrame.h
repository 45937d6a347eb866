// ReportFrame: what every command-line report is given, and the formatting
// they share. A report body writes its lines to `out`, asks `elapsed` for
// durations, `now` for the wall clock and `pause` for its waits, and reaches
// child programs through `runner`; the real program fills these from the
// system (Frame::system), tests with their own.
//
// Numbers are always written in the plain "C" form ("1.50", never "1,50"),
// whatever locale the process runs under: a script reading a report must not
// depend on the user's language. Padding counts characters (code points),
// never UTF-8 bytes, so a Chinese label lines up like a Latin one.
#ifndef VESK_APP_CLI_REPORTFRAME_H_
#define VESK_APP_CLI_REPORTFRAME_H_

#include <QDateTime>
#include <QString>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

struct EngineExports;
namespace vesk::platform {
class ProcessRunner;
}

namespace cli {

struct Frame {
  std::ostream* out = nullptr;
  std::vector<std::string> args;
  // Null: the table VeskEngine already uses.
  const EngineExports* engine = nullptr;
  // Monotonic seconds.
  std::function<double()> elapsed;
  std::function<QDateTime()> now;
  // Waits this many seconds; on the main thread the event loop keeps
  // turning meanwhile.
  std::function<void(double)> pause;
  vesk::platform::ProcessRunner* runner = nullptr;  // null: the system's
  std::string home;

  // The running system: standard output, steady clock, real waits, the
  // user's home folder.
  static Frame system(std::ostream& out, const std::vector<std::string>& args);

  // One printed line: the text and a line feed.
  void line(const std::string& text) const;
  vesk::platform::ProcessRunner& processRunner() const;
};

// Puts the frame's engine table in place for one body (nothing when the
// frame has none) and restores the previous table after.
class EngineScope {
 public:
  explicit EngineScope(const Frame& frame);
  ~EngineScope();
  EngineScope(const EngineScope&) = delete;
  EngineScope& operator=(const EngineScope&) = delete;

 private:
  const EngineExports* m_previous = nullptr;
};

// printf in the "C" locale, whatever the process's locale is.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// `text` (UTF-8) followed by blanks up to `width` characters; a longer text
// is neither padded nor cut.
std::string padRight(const std::string& text, int width);
// The home folder written as "~" wherever a path starts with it: at the
// start of `text` or after a blank, quote, colon or bracket (full-width ones
// too), and followed by
// "/", the end or such a character. A home of "/home/me" turns "/home/me/x"
// into "~/x" and leaves "/home/me2/x" and "/srv/home/me" whole.
std::string tildeHome(const std::string& text, const std::string& home);
// A rate or amount in KB, MB or GB (decimal), as the disk traffic line
// shows it: "0 KB", "512 KB", "1.2 MB", "3.45 GB".
std::string kbMbGb(uint64_t bytes);

inline std::string utf8(const QString& s) { return s.toStdString(); }

}  // namespace cli

#endif  // VESK_APP_CLI_REPORTFRAME_H_
