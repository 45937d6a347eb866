// sysfs: small helpers for the readers of kernel text files. A file that
// cannot be read reads as absent; nothing throws.
#ifndef VESK_PLATFORM_MONITOR_SYSFS_H_
#define VESK_PLATFORM_MONITOR_SYSFS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vesk::platform::monitor {

// root + "/" + relative, without doubling the slash.
std::string joinPath(const std::string& root, std::string_view relative);
// Whole file, at most 4 MiB (kernel files are small; this bounds a fixture
// or a broken file).
std::optional<std::string> readText(const std::string& path);
// First line without surrounding white space.
std::optional<std::string> readLine(const std::string& path);
std::optional<int64_t> readInteger(const std::string& path);
std::optional<double> parseNumber(std::string_view text);
std::optional<int64_t> parseInteger(std::string_view text);
// Entry names of a folder (links included), in natural order so that
// "hwmon10" follows "hwmon9"; empty when it cannot be listed.
std::vector<std::string> listFolder(const std::string& path);
// The path exists, itself (a dangling link counts).
bool entryExists(const std::string& path);
// Splits at runs of blanks and tabs.
std::vector<std::string_view> splitFields(std::string_view line);
std::vector<std::string_view> splitLines(std::string_view text);
std::string_view trim(std::string_view text);

// Descriptors a reader may keep open at once, shared by its kept files.
struct FdBudget {
  std::size_t left = 0;
  // Half the open-file limit: the rest of the program (scans, sockets,
  // watches) keeps the other half.
  static std::shared_ptr<FdBudget> halfTheLimit();
};

// One file of each process folder ("stat", "schedstat", "statm", "cgroup"), read again and
// again through descriptors kept open between samples. Opening a file under
// /proc walks the path and builds the entry each time; a kept descriptor is
// one pread, which matters with hundreds of processes every couple of
// seconds. A kept descriptor belongs to the process it was opened for: once
// that process has gone its reads fail, even when a new process has taken
// the pid, and the file is opened afresh. Past the budget, files are opened
// for each read.
class KeptProcFiles {
 public:
  KeptProcFiles(std::string procRoot, std::string fileName, std::shared_ptr<FdBudget> budget);
  ~KeptProcFiles();
  KeptProcFiles(const KeptProcFiles&) = delete;
  KeptProcFiles& operator=(const KeptProcFiles&) = delete;

  // <procRoot>/<pid>/<fileName>, valid until the next call; absent when the
  // process is gone or the file cannot be read.
  std::optional<std::string_view> read(int32_t pid);
  // Closes the descriptors of the pids not in `alive` (sorted).
  void keepOnly(const std::vector<int32_t>& alive);
  // Closes the descriptor of one pid, giving its place back to the budget.
  void release(int32_t pid);
  bool keeps(int32_t pid) const { return m_fds.count(pid) != 0; }
  // No descriptor may be kept beyond those already open.
  bool budgetSpent() const { return m_budget->left == 0; }

 private:
  int openFile(int32_t pid) const;
  bool readAll(int fd);
  void close(std::unordered_map<int32_t, int>::iterator it);

  std::string m_procRoot;
  std::string m_fileName;
  int m_dir = -1;
  std::shared_ptr<FdBudget> m_budget;
  std::unordered_map<int32_t, int> m_fds;
  std::string m_buffer;
  std::size_t m_length = 0;
};

}  // namespace vesk::platform::monitor

#endif  // VESK_PLATFORM_MONITOR_SYSFS_H_
