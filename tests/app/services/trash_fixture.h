// A temporary HOME with a macOS-like tree for the Trash and clean-run tests:
// HOME points at it (XDG variables removed, so the user's Trash is
// HOME/.local/share/Trash), files are real, identities are read from disk.
// Also: running a check in a forked child (for a private mount namespace or
// a dropped privilege) and reading its verdict back.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "services/EngineRecords.h"

namespace fs = std::filesystem;

class TrashHome {
 public:
  TrashHome() {
    m_root = fs::canonical(m_dir.path().toStdString()).string();
    ::setenv("HOME", m_root.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CACHE_HOME");
  }
  // Names that are not UTF-8 cannot be spelled through QDir, so the folder
  // is removed by its bytes first.
  ~TrashHome() {
    std::error_code ec;
    fs::remove_all(m_root, ec);
  }
  TrashHome(const TrashHome&) = delete;
  TrashHome& operator=(const TrashHome&) = delete;
  const std::string& root() const { return m_root; }
  std::string path(const std::string& rel) const { return m_root + "/" + rel; }
  std::string trash() const { return path(".local/share/Trash"); }

  std::string write(const std::string& rel, const std::string& content) const {
    const std::string p = path(rel);
    fs::create_directories(fs::path(p).parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }

  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  static Identity identity(const std::string& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), std::nullopt};
  }

  // Every regular file and link under the home (trash excluded) with its
  // content or target, to prove that nothing else was touched.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(m_root); it != fs::recursive_directory_iterator(); ++it) {
      const std::string p = it->path().string();
      if (p.rfind(trash(), 0) == 0) {
        it.disable_recursion_pending();
        continue;
      }
      if (it->is_symlink()) {
        out[p] = "-> " + fs::read_symlink(it->path()).string();
      } else if (it->is_regular_file()) {
        out[p] = read(p);
      }
    }
    return out;
  }

 private:
  QTemporaryDir m_dir;
  std::string m_root;
};

// Runs `body` in a forked child and answers its text ("" means it passed).
// The child may unshare its mount namespace or drop privileges freely.
inline std::string inChild(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const std::string verdict = body();
    (void)!::write(fds[1], verdict.data(), verdict.size());
    ::close(fds[1]);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buf[512];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return "child crashed";
  return out;
}

// In a child: a private mount namespace with a fresh tmpfs at `where`.
// Answers "" or why it could not (the caller skips then).
inline std::string mountTmpfs(const std::string& where) {
  if (::unshare(CLONE_NEWNS) != 0) return "unshare: no mount namespace here";
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "cannot make mounts private";
  fs::create_directories(where);
  if (::mount("tmpfs", where.c_str(), "tmpfs", 0, "mode=0755") != 0) return "cannot mount tmpfs";
  return {};
}
