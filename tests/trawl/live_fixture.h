// Helpers for tests of the live index: a temporary folder tree, an injected
// clock, and the live picture as text to compare with a fresh walk.
#ifndef VESK_TESTS_TRAWL_LIVE_FIXTURE_H_
#define VESK_TESTS_TRAWL_LIVE_FIXTURE_H_

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine.h"
#include "index.h"
#include "live.h"

namespace trawl_test {

class TempTree {
 public:
  TempTree() {
    char tmpl[] = "/tmp/trawl-live-XXXXXX";
    if (mkdtemp(tmpl)) path_ = tmpl;
    char* r = realpath(path_.c_str(), nullptr);
    if (r) {
      path_ = r;
      free(r);
    }
  }
  ~TempTree() { (void)!system(("rm -rf '" + path_ + "'").c_str()); }
  const std::string& path() const { return path_; }
  std::string at(const std::string& rel) const { return rel.empty() ? path_ : path_ + "/" + rel; }
  void dir(const std::string& rel) const { mkdir(at(rel).c_str(), 0755); }
  void file(const std::string& rel, const std::string& body = "x") const {
    std::ofstream(at(rel), std::ios::binary | std::ios::trunc) << body;
  }

 private:
  std::string path_;
};

// A clock the test moves by hand; `step` is added after every reading.
class FakeClock : public trawl::engine::Clock {
 public:
  std::chrono::steady_clock::time_point now() const override {
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns.fetch_add(step.load())));
  }
  uint32_t wall() const override { return static_cast<uint32_t>(wall0 + ns.load() / 1000000000); }
  void advance(std::chrono::nanoseconds d) { ns += d.count(); }
  mutable std::atomic<int64_t> ns{int64_t{1000} * 1000000000};
  std::atomic<int64_t> step{0};
  uint32_t wall0 = 1700000000;
};

// A time in whole seconds past every change time left so far: whatever
// changes from here on has a change time at or after it. Waits (at most a
// second) until a fresh file's change time reaches it.
inline uint32_t past_changes_so_far() {
  TempTree probe;
  const std::string f = probe.at("tick");
  auto ctime_now = [&] {
    probe.file("tick", "t");
    struct stat st{};
    return ::stat(f.c_str(), &st) == 0 ? st.st_ctim.tv_sec : 0;
  };
  const auto before = ctime_now();
  while (ctime_now() <= before) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return static_cast<uint32_t>(before + 1);
}

// One line per entry inside `root`: path, kind, and for anything but a
// folder its size code and time (folder times are not kept current by
// design, and a folder's size is not part of the picture).
inline std::string line(const std::string& path, uint8_t flags, uint64_t size, uint32_t mtime) {
  std::string s = path + " k" + std::to_string(flags & 3);
  if ((flags & 3) != 1) s += " s" + std::to_string(trawl::index::size_code(size)) + " t" + std::to_string(mtime);
  return s;
}

inline bool inside(const std::string& root, const std::string& p) {
  return p.size() > root.size() && p.compare(0, root.size(), root) == 0 && p[root.size()] == '/';
}

inline std::set<std::string> picture(const trawl::live::Live& lv) {
  std::set<std::string> out;
  const auto& ix = lv.index();
  std::string p;
  for (uint32_t e = 0; e < ix.entry_count(); ++e) {
    if (lv.is_dead(e)) continue;
    ix.path(e, p);
    if (inside(lv.root(), p)) out.insert(line(p, ix.entry_flags(e), ix.entry_size(e), ix.entry_mtime(e)));
  }
  for (const auto& [path, o] : lv.overlay()) {
    if (inside(lv.root(), path)) out.insert(line(path, o.flags, o.size, o.mtime));
  }
  return out;
}

inline std::shared_ptr<const trawl::index::Index> build_tree(const std::string& root, uint64_t event_id = 0,
                                                             uint32_t at = 1) {
  return trawl::index::Index::build(trawl::engine::walk_tree(root, 4, false), event_id, at, "/home/nobody");
}

inline std::set<std::string> fresh_picture(const std::string& root) {
  trawl::live::Live lv(build_tree(root), root);
  return picture(lv);
}

// Entries of a folder, "." and hidden names left out (threads of
// /proc/self/task, descriptors of /proc/self/fd).
inline size_t count_entries(const char* dir) {
  size_t n = 0;
  if (DIR* d = opendir(dir)) {
    while (dirent* x = readdir(d)) n += x->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

// This process's threads as (name, thread id).
inline std::vector<std::pair<std::string, std::string>> thread_names() {
  std::vector<std::pair<std::string, std::string>> out;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* x = readdir(d)) {
      if (x->d_name[0] == '.') continue;
      std::ifstream comm(std::string("/proc/self/task/") + x->d_name + "/comm");
      std::string name;
      std::getline(comm, name);
      out.emplace_back(name, x->d_name);
    }
    closedir(d);
  }
  return out;
}

}  // namespace trawl_test

#endif  // VESK_TESTS_TRAWL_LIVE_FIXTURE_H_
