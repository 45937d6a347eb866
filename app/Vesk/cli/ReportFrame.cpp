/*
 * Builds the frame the command-line reports run on and holds the text helpers they share.
 * Frame::system fills in the clocks, the wait and the home folder but leaves the engine table and
 * the runner null; processRunner and EngineScope take null to mean what the system already uses.
 * Among the helpers, format swaps the calling thread's locale and puts it back before returning,
 * and kbMbGb gets its fixed decimal point from it.
 */
#include "cli/ReportFrame.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <locale.h>
#include <thread>

#include "services/VeskEngine.h"
#include "platform/places.h"
#include "platform/process_runner.h"

namespace cli {

Frame Frame::system(std::ostream& out, const std::vector<std::string>& args) {
  Frame f;
  f.out = &out;
  f.args = args;
  f.elapsed = [] {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
  };
  f.now = [] { return QDateTime::currentDateTimeUtc(); };
  f.pause = [](double seconds) {
    if (seconds <= 0) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr && QThread::currentThread() == app->thread()) {
      // The main thread keeps serving queued work (the monitor's samples
      // publish there) while the report waits.
      // A precise timer: a coarse one may fire 5 % late, which over twenty
      // waits adds up to seconds.
      QEventLoop loop;
      QTimer timer;
      timer.setTimerType(Qt::PreciseTimer);
      timer.setSingleShot(true);
      QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
      // Whole milliseconds, rounded down: 0.25 s gives 250. Starting before exec cannot lose the
      // timeout, because only a running event loop delivers it.
      timer.start(static_cast<int>(seconds * 1000));
      loop.exec();
    } else {
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
  };
  f.home = vesk::platform::Places::system().home();
  return f;
}

void Frame::line(const std::string& text) const {
  *out << text << '\n';
  // Flushed line by line, so a report that pauses between lines shows what it has so far.
  out->flush();
}

vesk::platform::ProcessRunner& Frame::processRunner() const {
  return runner != nullptr ? *runner : vesk::platform::ProcessRunner::system();
}

EngineScope::EngineScope(const Frame& frame) {
  if (frame.engine == nullptr) return;
  m_previous = &VeskEngine::exports();
  VeskEngine::setExports(frame.engine);
}

EngineScope::~EngineScope() {
  // A null m_previous means the constructor changed nothing. The real table is restored as null,
  // not by its address. Nested scopes must end in reverse order, or an inner table would come
  // back.
  if (m_previous != nullptr) VeskEngine::setExports(m_previous == &EngineExports::real() ? nullptr : m_previous);
}

std::string format(const char* fmt, ...) {
  // The C library formats numbers by the thread's locale; the "C" one is
  // put in place for this call only.
  static const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  const locale_t previous = ::uselocale(c);
  va_list args;
  va_start(args, fmt);
  va_list copy;
  // The first vsnprintf uses up args, so a second pass needs its own copy.
  va_copy(copy, args);
  char small[256];
  const int n = std::vsnprintf(small, sizeof small, fmt, args);
  va_end(args);
  std::string text;
  // n excludes the terminator: 255 bytes still fit in the buffer, 256 take the second pass. A
  // negative n leaves the text empty.
  if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
    text.assign(small, static_cast<size_t>(n));
  } else if (n >= 0) {
    text.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), fmt, copy);
    text.resize(static_cast<size_t>(n));
  }
  va_end(copy);
  ::uselocale(previous);
  return text;
}

namespace {

int characters(const std::string& text) {
  int count = 0;
  for (unsigned char c : text) {
    // "磁盘" is six bytes but counts as 2.
    if ((c & 0xC0) != 0x80) ++count;  // every byte that starts a code point
  }
  return count;
}

bool pathBoundary(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '"' || c == '\'' || c == ':' || c == '(' || c == ')' ||
         c == '[' || c == ']' || c == ',';
}

// Full-width punctuation that the skipped texts put before a path.
bool wideBoundaryBefore(const std::string& text, size_t i) {
  for (const char* mark : {"：", "（", "「", "，", "、"}) {
    const size_t n = std::char_traits<char>::length(mark);
    if (i >= n && text.compare(i - n, n, mark) == 0) return true;
  }
  return false;
}

}  // namespace

std::string padRight(const std::string& text, int width) {
  const int n = characters(text);
  return n >= width ? text : text + std::string(static_cast<size_t>(width - n), ' ');
}

std::string tildeHome(const std::string& text, const std::string& home) {
  std::string h = home;
  while (h.size() > 1 && h.back() == '/') h.pop_back();
  // An empty, relative or "/" home changes nothing; "/" would otherwise match the start of every
  // absolute path.
  if (h.size() < 2 || h.front() != '/') return text;
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const bool starts = i == 0 || pathBoundary(text[i - 1]) || wideBoundaryBefore(text, i);
    if (starts && text.compare(i, h.size(), h) == 0) {
      const size_t end = i + h.size();
      if (end == text.size() || text[end] == '/' || pathBoundary(text[end])) {
        out += '~';
        // Only the home itself is skipped; the "/" or boundary after it is copied by the next
        // turn.
        i = end;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

std::string kbMbGb(uint64_t bytes) {
  const double b = static_cast<double>(bytes);
  // The unit is chosen before rounding: 400 bytes read "0 KB" and 1,000,000 read "1.0 MB".
  if (b < 1e6) return format("%.0f KB", b / 1e3);
  if (b < 1e9) return format("%.1f MB", b / 1e6);
  return format("%.2f GB", b / 1e9);
}

}  // namespace cli
