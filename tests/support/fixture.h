// fixture: small helpers for engine tests (header-only).
//
//  - TempDir: a fresh folder under $TMPDIR (or /tmp), mode 0755 so that a
//    child that dropped its privileges can walk it; removed with everything
//    below it (permissions restored first) when it goes out of scope.
//  - FakeHome: a TempDir holding a macOS-like home folder, see build().
//  - ScopedEnv: sets or unsets one environment variable and restores it.
//  - run_as_nobody(), run_as(): run a function in a forked child that, when
//    the test runs as root (CI does), first drops to the user nobody (or the
//    given ids); permission failures only show there. The child's return
//    value is the result.
//
// Not thread-safe: tests that use these run on one thread.
#ifndef VESK_TESTS_SUPPORT_FIXTURE_H_
#define VESK_TESTS_SUPPORT_FIXTURE_H_

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::testing {

// Creates every missing folder of `path` (mode 0755).
inline void make_dirs(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      const std::string part = path.substr(0, i);
      if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
        throw std::runtime_error("mkdir " + part + ": " + std::strerror(errno));
      }
    }
  }
}

// Writes `bytes` bytes (non-zero, so no file system makes it sparse),
// creating the parent folders.
inline void write_file(const std::string& path, size_t bytes) {
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) make_dirs(path.substr(0, slash));
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("open " + path + ": " + std::strerror(errno));
  std::string chunk(std::min<size_t>(bytes, 1 << 16), 'x');
  for (size_t left = bytes; left > 0;) {
    const size_t n = std::min(left, chunk.size());
    if (::write(fd, chunk.data(), n) != static_cast<ssize_t>(n)) {
      ::close(fd);
      throw std::runtime_error("write " + path);
    }
    left -= n;
  }
  ::close(fd);
}

// Allocated bytes of one path, as the engine counts them (no link followed).
inline uint64_t allocated_bytes(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_blocks) * 512;
}

// What `du -x -s -B1` says of a folder (allocated, one file system, a file
// with several links once); 0 when du cannot be run.
inline uint64_t du_bytes(const std::string& folder) {
  const std::string command = "du -x -s -B1 '" + folder + "' 2>/dev/null";
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return 0;
  unsigned long long bytes = 0;
  if (std::fscanf(p, "%llu", &bytes) != 1) bytes = 0;
  ::pclose(p);
  return bytes;
}

// Whether two figures differ by at most `share` of the larger.
inline bool within_share(uint64_t a, uint64_t b, double share) {
  const double d = a > b ? static_cast<double>(a - b) : static_cast<double>(b - a);
  return d <= share * static_cast<double>(std::max(a, b));
}

// Removes `path` and everything below it, giving folders back their
// permissions first. Never follows links.
inline void remove_tree(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    ::chmod(path.c_str(), 0755);
    if (DIR* d = ::opendir(path.c_str())) {
      std::vector<std::string> names;
      while (const dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
      }
      ::closedir(d);
      for (const std::string& n : names) remove_tree(path + "/" + n);
    }
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
}

class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base != nullptr && base[0] == '/' ? base : "/tmp") +
                       "/vesk-test-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    ::chmod(tmpl.c_str(), 0755);
    // Resolve it once, so tests compare against the same spelling the gate
    // resolves to.
    char resolved[PATH_MAX];
    path_ = ::realpath(tmpl.c_str(), resolved) != nullptr ? resolved : tmpl;
  }
  ~TempDir() { remove_tree(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // `rel` joined below the folder ("" gives the folder itself).
  std::string path(std::string_view rel) const {
    return rel.empty() ? path_ : path_ + "/" + std::string(rel);
  }

 private:
  std::string path_;
};

// A home folder with what macOS users have, below a TempDir:
//   Library/Caches/com.example.app/{data.bin (100 KiB), sub/more.bin (40 KiB)}
//   Library/Caches/com.example.app/hardlink.bin  (second link to data.bin)
//   Library/Caches/com.example.app/to-outside    (symlink to big/, outside)
//   Library/Caches/com.other.tool/cache.db       (8 KiB)
//   Library/Caches/locked/{readable.bin, secret/hidden.bin}, secret is 0000
//   Library/Caches/<"bad\xff\xfename">/x.bin     (a name that is not UTF-8)
//   Library/Logs/app.log, Library/Application Support/App/state.json
//   Documents/report.pdf, Desktop/note.txt, .ssh/id_ed25519
//   big/blob.bin (1 MiB)                         (what to-outside points at)
// The folder `home` is the TempDir itself.
class FakeHome : public TempDir {
 public:
  FakeHome() { build(); }

  const std::string& home() const { return path(); }
  std::string caches() const { return path("Library/Caches"); }
  std::string app_cache() const { return path("Library/Caches/com.example.app"); }
  std::string locked() const { return path("Library/Caches/locked"); }
  std::string bad_name() const { return path("Library/Caches/bad\xff\xfename"); }

 private:
  void build() {
    write_file(path("Library/Caches/com.example.app/data.bin"), 100 * 1024);
    write_file(path("Library/Caches/com.example.app/sub/more.bin"), 40 * 1024);
    ::link(path("Library/Caches/com.example.app/data.bin").c_str(),
           path("Library/Caches/com.example.app/hardlink.bin").c_str());
    write_file(path("big/blob.bin"), 1024 * 1024);
    ::symlink(path("big").c_str(), path("Library/Caches/com.example.app/to-outside").c_str());
    write_file(path("Library/Caches/com.other.tool/cache.db"), 8 * 1024);
    write_file(path("Library/Caches/locked/readable.bin"), 12 * 1024);
    write_file(path("Library/Caches/locked/secret/hidden.bin"), 12 * 1024);
    ::chmod(path("Library/Caches/locked/secret").c_str(), 0);
    write_file(path("Library/Caches/bad\xff\xfename/x.bin"), 4 * 1024);
    write_file(path("Library/Logs/app.log"), 2 * 1024);
    write_file(path("Library/Application Support/App/state.json"), 1024);
    write_file(path("Documents/report.pdf"), 4 * 1024);
    write_file(path("Desktop/note.txt"), 100);
    write_file(path(".ssh/id_ed25519"), 400);
  }
};

class ScopedEnv {
 public:
  // nullopt unsets the variable.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Runs `fn` in a forked child that, when the test runs as root, first
// becomes `uid`/`gid` with no supplementary groups. Returns fn's result, or
// 100 + signal when the child died, 99 when the ids could not be changed.
inline int run_as(uid_t uid, gid_t gid, const std::function<int()>& fn) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return 98;
  if (pid == 0) {
    if (::geteuid() == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
          ::setresuid(uid, uid, uid) != 0) {
        ::_exit(99);
      }
    }
    int rc = 97;
    try {
      rc = fn();
    } catch (...) {
    }
    std::fflush(nullptr);
    ::_exit(rc);  // skip the parent's atexit work (test framework, leak check)
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 100 + WTERMSIG(status);
  return 96;
}

// As run_as(), with the user nobody: permission failures only show for an
// unprivileged user, and CI runs as root.
inline int run_as_nobody(const std::function<int()>& fn) {
  const passwd* pw = ::getpwnam("nobody");
  return run_as(pw != nullptr ? pw->pw_uid : 65534, pw != nullptr ? pw->pw_gid : 65534, fn);
}

// A user id that the password database does not know (nullopt when none of
// the tried ids is free), for tests of a missing home folder.
inline std::optional<uid_t> unknown_uid() {
  for (uid_t uid = 54321; uid < 54400; ++uid) {
    if (::getpwuid(uid) == nullptr) return uid;
  }
  return std::nullopt;
}

}  // namespace vesk::testing

#endif  // VESK_TESTS_SUPPORT_FIXTURE_H_
