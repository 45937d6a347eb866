/*
 * Reads and writes small files whole, resuming after interrupted or partial calls.
 */
#include "content/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace trawl::content {

std::optional<std::string> read_file(const std::string& path, size_t cap) {
  // O_NONBLOCK keeps the open from waiting on a FIFO, which the fstat check then turns away.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return std::nullopt;
  }
  std::string out;
  out.resize(std::min<uint64_t>(static_cast<uint64_t>(std::max<off_t>(st.st_size, 0)), cap));
  size_t got = 0;
  while (got < out.size()) {
    const ssize_t r = read(fd, out.data() + got, out.size() - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      close(fd);
      return std::nullopt;
    }
    // The file became shorter after fstat; what was read is returned.
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  close(fd);
  out.resize(got);
  return out;
}

bool write_file(const std::string& path, const void* data, size_t n) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  // The mode given to open is subject to the umask and ignored for an existing file, so it is set
  // here.
  bool ok = fchmod(fd, 0600) == 0;
  size_t done = 0;
  while (ok && done < n) {
    const ssize_t w = write(fd, static_cast<const char*>(data) + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) ok = false;
    else done += static_cast<size_t>(w);
  }
  // close may report a write error that write did not.
  if (close(fd) != 0) ok = false;
  return ok;
}

}  // namespace trawl::content
