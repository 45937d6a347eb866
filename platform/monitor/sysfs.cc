/*
 * Reads small kernel text files and cuts them into lines, fields and numbers, reporting failure as
 * an absent value or an empty list. Whole-file reads take one of two routes: a fixed set of
 * system-wide files goes through descriptors kept for the life of the program under a mutex, and
 * other paths are opened and closed per call. Per-process files have their own cache, whose open
 * descriptors are charged to a budget that several caches can share.
 */
#include "platform/monitor/sysfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <unordered_set>

namespace vesk::platform::monitor {

// Leading slashes of the relative part are dropped and one separator is ensured, so "/" with
// "proc/stat" gives "/proc/stat", the exact spelling keptOpen looks up. A root such as "/tmp/x"
// gives a path outside that set, which is then opened afresh on each read.
std::string joinPath(const std::string& root, std::string_view relative) {
  std::string out = root;
  while (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(relative);
  return out;
}

namespace {

// System-wide kernel files the monitor reads on every sample. They stay open
// and are reread from the start: each opening walks the path and has the
// kernel set up a fresh read buffer, which costs more than producing the text.
bool keptOpen(const std::string& path) {
  static const std::unordered_set<std::string> paths{
      "/proc/stat",    "/proc/meminfo",   "/proc/loadavg",        "/proc/uptime",
      "/proc/vmstat",  "/proc/diskstats", "/proc/pressure/memory", "/proc/net/dev"};
  return paths.count(path) != 0;
}

std::mutex keptMutex;
std::unordered_map<std::string, int> keptFds;

// The whole file through its kept descriptor; absent when it cannot be
// opened or read (a failed descriptor is dropped and opened again next time).
std::optional<std::string> readKept(const std::string& path) {
  // Held through the whole read, because a failure in another thread could otherwise close and
  // erase the descriptor in use here.
  std::lock_guard lock(keptMutex);
  auto it = keptFds.find(path);
  if (it == keptFds.end()) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    it = keptFds.emplace(path, fd).first;
  }
  std::string out(8192, '\0');
  std::size_t length = 0;
  for (;;) {
    // A full buffer must grow before the next read: asking for zero bytes returns 0, which would
    // pass for the end of the file.
    if (length == out.size()) out.resize(out.size() * 2);
    // Files listing one record per line come a page at a time: a short read
    // is not the end, only an empty one is.
    const ssize_t n = ::pread(it->second, out.data() + length, out.size() - length, static_cast<off_t>(length));
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(it->second);
      keptFds.erase(it);
      return std::nullopt;
    }
    if (n == 0) break;
    length += static_cast<std::size_t>(n);
    if (length >= (4u << 20)) break;
  }
  out.resize(length);
  return out;
}

}  // namespace

std::optional<std::string> readText(const std::string& path) {
  if (keptOpen(path)) return readKept(path);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buffer[8192];
  constexpr std::size_t kLimit = 4u << 20;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
    // Checked after appending, so the result can exceed the limit by less than one buffer; a
    // longer file is cut off there and still counts as read.
    if (out.size() >= kLimit) break;
  }
  ::close(fd);
  return out;
}

std::string_view trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// An empty file gives an empty string, not an absent value; only a failed read is absent.
std::optional<std::string> readLine(const std::string& path) {
  auto text = readText(path);
  if (!text) return std::nullopt;
  std::string_view view = *text;
  if (const auto nl = view.find('\n'); nl != std::string_view::npos) view = view.substr(0, nl);
  return std::string(trim(view));
}

std::optional<int64_t> parseInteger(std::string_view text) {
  text = trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed, so "12 kB" is absent rather than 12, and so is a value beyond
  // 64 bits.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<double> parseNumber(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars accepts "inf" and "nan", so the finite check is what keeps them out of later
  // arithmetic.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::optional<int64_t> readInteger(const std::string& path) {
  auto line = readLine(path);
  if (!line) return std::nullopt;
  return parseInteger(*line);
}

namespace {
// "hwmon9" < "hwmon10": digit runs compare by value.
bool naturalLess(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const bool da = a[i] >= '0' && a[i] <= '9', db = b[j] >= '0' && b[j] <= '9';
    if (da && db) {
      std::size_t ie = i, je = j;
      while (ie < a.size() && a[ie] >= '0' && a[ie] <= '9') ++ie;
      while (je < b.size() && b[je] >= '0' && b[je] <= '9') ++je;
      std::string_view na(a.data() + i, ie - i), nb(b.data() + j, je - j);
      while (na.size() > 1 && na.front() == '0') na.remove_prefix(1);
      while (nb.size() > 1 && nb.front() == '0') nb.remove_prefix(1);
      // With leading zeros gone, the longer run of digits is the larger number, so no conversion
      // is needed and no length can overflow: "9" sorts before "10" by size, while "10" and "11"
      // fall through to the text comparison.
      if (na.size() != nb.size()) return na.size() < nb.size();
      if (na != nb) return na < nb;
      i = ie;
      j = je;
      continue;
    }
    if (a[i] != b[j]) return a[i] < b[j];
    ++i;
    ++j;
  }
  // One name has run out, so the one with less left comes first: "temp1" precedes "temp1_input".
  return a.size() - i < b.size() - j;
}
}  // namespace

std::vector<std::string> listFolder(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end(), naturalLess);
  return names;
}

// lstat does not follow links, so a symbolic link counts as existing even when its target is gone.
bool entryExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The fields are views into the caller's line and last only as long as its text. Runs of blanks
// count as one separator, so an empty field never appears.
std::vector<std::string_view> splitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// Empty lines in the middle are kept, but a final newline adds none: "a\n\nb\n" gives "a", "" and
// "b". The views point into the caller's text.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    lines.push_back(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

std::shared_ptr<FdBudget> FdBudget::halfTheLimit() {
  auto budget = std::make_shared<FdBudget>();
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    // Half the soft limit leaves the rest for the other files of the program: a limit of 1024
    // gives 512. An unlimited process gets the same cap of 65536 as a very high limit.
    const rlim_t half = limit.rlim_cur == RLIM_INFINITY ? 65536 : limit.rlim_cur / 2;
    budget->left = static_cast<std::size_t>(std::min<rlim_t>(half, 65536));
  }
  return budget;
}

KeptProcFiles::KeptProcFiles(std::string procRoot, std::string fileName, std::shared_ptr<FdBudget> budget)
    : m_procRoot(std::move(procRoot)), m_fileName(std::move(fileName)), m_budget(std::move(budget)) {
  m_dir = ::open(m_procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A budget is always present from here on, so the other methods use it without a null check.
  if (!m_budget) m_budget = std::make_shared<FdBudget>();
  m_buffer.resize(1024);
}

KeptProcFiles::~KeptProcFiles() {
  for (const auto& [pid, fd] : m_fds) ::close(fd);
  // Returns every slot this cache took, since the budget may outlive it in other hands.
  m_budget->left += m_fds.size();
  if (m_dir >= 0) ::close(m_dir);
}

int KeptProcFiles::openFile(int32_t pid) const {
  if (m_dir < 0) return -1;
  const std::string name = std::to_string(pid) + "/" + m_fileName;
  // Opening relative to the kept folder descriptor spares walking the path to it for each process.
  return ::openat(m_dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
}

// The whole file from its start; the buffer grows for a longer one.
bool KeptProcFiles::readAll(int fd) {
  m_length = 0;
  for (;;) {
    if (m_length == m_buffer.size()) {
      // Reaching this size reports success with the text cut off at 1 MiB.
      if (m_buffer.size() >= (1u << 20)) return true;  // a bound for a broken file
      m_buffer.resize(m_buffer.size() * 2);
    }
    const ssize_t n = ::pread(fd, m_buffer.data() + m_length, m_buffer.size() - m_length, static_cast<off_t>(m_length));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    m_length += static_cast<std::size_t>(n);
    // Kernel files are produced whole on the first read; a short read is the end.
    if (m_length < m_buffer.size()) return true;
  }
}

void KeptProcFiles::close(std::unordered_map<int32_t, int>::iterator it) {
  ::close(it->second);
  m_fds.erase(it);
  ++m_budget->left;
}

// The returned view points into the one buffer shared by all pids, so the next read overwrites it;
// callers must parse or copy it first. A kept descriptor that fails is closed and the file opened
// once more by pid, so absent means that the fresh attempt failed too.
std::optional<std::string_view> KeptProcFiles::read(int32_t pid) {
  if (const auto it = m_fds.find(pid); it != m_fds.end()) {
    if (readAll(it->second)) return std::string_view(m_buffer.data(), m_length);
    // The process it was opened for has gone; the pid may be another's now.
    close(it);
  }
  const int fd = openFile(pid);
  if (fd < 0) return std::nullopt;
  const bool ok = readAll(fd);
  // With the budget spent the text is still returned; the descriptor is just closed, and the next
  // read of this pid opens the file again.
  if (ok && m_budget->left > 0) {
    m_fds.emplace(pid, fd);
    --m_budget->left;
  } else {
    ::close(fd);
  }
  if (!ok) return std::nullopt;
  return std::string_view(m_buffer.data(), m_length);
}

void KeptProcFiles::release(int32_t pid) {
  if (const auto it = m_fds.find(pid); it != m_fds.end()) close(it);
}

// The pids in `alive` must be sorted ascending, as the binary search needs; an unsorted list would
// drop descriptors of living processes.
void KeptProcFiles::keepOnly(const std::vector<int32_t>& alive) {
  for (auto it = m_fds.begin(); it != m_fds.end();) {
    if (std::binary_search(alive.begin(), alive.end(), it->first)) {
      ++it;
    } else {
      ::close(it->second);
      // Erases in place instead of calling close(it), because the loop needs the iterator that
      // erase returns.
      it = m_fds.erase(it);
      ++m_budget->left;
    }
  }
}

}  // namespace vesk::platform::monitor
