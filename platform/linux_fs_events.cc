// inotify and fanotify event streams.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <condition_variable>
#include <mutex>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include "platform/fs_events.h"

namespace vesk::platform {

uint64_t nextFsEventId(uint64_t floor) {
  static std::atomic<uint64_t> last{0};
  timeval tv{};
  gettimeofday(&tv, nullptr);
  uint64_t want = static_cast<uint64_t>(tv.tv_sec) * 1000000u + static_cast<uint64_t>(tv.tv_usec);
  uint64_t prev = last.load();
  for (;;) {
    uint64_t id = std::max({want, prev + 1, floor + 1});
    if (last.compare_exchange_weak(prev, id)) return id;
  }
}

namespace {

namespace F = fs_event_flags;

std::string trim(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

bool within(std::string_view root, std::string_view path) {
  if (root == "/") return !path.empty() && path[0] == '/';
  return path.size() >= root.size() && path.compare(0, root.size(), root) == 0 &&
         (path.size() == root.size() || path[root.size()] == '/');
}

std::string join(const std::string& dir, std::string_view name) {
  std::string out = dir == "/" ? std::string("/") : dir + "/";
  out.append(name);
  return out;
}

constexpr int DIR_OPEN = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The mount table of this process: (mount id, mount point) pairs, the
// points unescaped. Empty when it cannot be read.
std::set<std::pair<std::string, std::string>> mount_table(int fd) {
  std::set<std::pair<std::string, std::string>> out;
  if (fd < 0 || lseek(fd, 0, SEEK_SET) != 0) return out;
  std::string text;
  char buf[8192];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  size_t at = 0;
  while (at < text.size()) {
    size_t eol = text.find('\n', at);
    if (eol == std::string::npos) eol = text.size();
    const std::string_view line(text.data() + at, eol - at);
    at = eol + 1;
    // Fields: mount id, parent id, device, root, mount point, ...
    std::string_view f[5];
    size_t from = 0;
    bool whole = true;
    for (auto& x : f) {
      const size_t sp = line.find(' ', from);
      if (sp == std::string_view::npos && &x != &f[4]) {
        whole = false;
        break;
      }
      x = line.substr(from, sp == std::string_view::npos ? std::string_view::npos : sp - from);
      from = sp + 1;
    }
    if (!whole) continue;
    std::string point;
    for (size_t i = 0; i < f[4].size(); ++i) {
      if (f[4][i] == '\\' && i + 3 < f[4].size() && f[4][i + 1] >= '0' && f[4][i + 1] <= '3') {
        point.push_back(static_cast<char>((f[4][i + 1] - '0') * 64 + (f[4][i + 2] - '0') * 8 + (f[4][i + 3] - '0')));
        i += 3;
      } else {
        point.push_back(f[4][i]);
      }
    }
    out.emplace(std::string(f[0]), std::move(point));
  }
  return out;
}

// A folder that is the root of a mount: a bind mount of a folder of the same
// file system included, which the device number alone cannot tell.
bool mount_root_at(int dfd, const char* name) {
  struct statx sx{};
  if (statx(dfd, name, AT_SYMLINK_NOFOLLOW, STATX_TYPE, &sx) != 0) return false;
  return (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

// Opens the folder `path` for reading, the last component not followed. A
// path longer than the system takes in one call (PATH_MAX) is opened from
// its longest leading part that fits, then one component at a time, none
// of them followed.
int open_folder(const std::string& path) {
  int fd = open(path.c_str(), DIR_OPEN);
  if (fd >= 0 || errno != ENAMETOOLONG) return fd;
  size_t cut = path.rfind('/', PATH_MAX - 1);
  if (cut == std::string::npos || cut == 0) return -1;
  fd = open(path.substr(0, cut).c_str(), DIR_OPEN);
  while (fd >= 0 && cut < path.size()) {
    const size_t from = cut + 1;
    cut = path.find('/', from);
    if (cut == std::string::npos) cut = path.size();
    if (cut == from) continue;
    const int next = openat(fd, path.substr(from, cut - from).c_str(), DIR_OPEN);
    close(fd);
    fd = next;
  }
  return fd;
}

// Calls `visit` with every folder under `root` (root first, depth first),
// links not followed, other file systems not entered. Each folder is visited
// before it is read, so that a watch placed by `visit` reports every
// subfolder the listing misses: one made after the listing raises an event,
// one made before is in it.
template <typename Visit>
void each_folder_below(const std::string& root, Visit&& visit) {
  struct stat rs{};
  const int rfd = open_folder(root);
  if (rfd < 0) return;
  const bool dir = fstat(rfd, &rs) == 0 && S_ISDIR(rs.st_mode);
  close(rfd);
  if (!dir) return;
  std::vector<std::string> stack{root};
  while (!stack.empty()) {
    std::string d = std::move(stack.back());
    stack.pop_back();
    visit(d);
    int fd = open_folder(d);
    if (fd < 0) continue;
    DIR* dir = fdopendir(fd);
    if (!dir) {
      close(fd);
      continue;
    }
    while (dirent* e = readdir(dir)) {
      if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
      bool is_dir = e->d_type == DT_DIR;
      struct stat st{};
      if (e->d_type == DT_UNKNOWN || is_dir) {
        if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        is_dir = S_ISDIR(st.st_mode) && st.st_dev == rs.st_dev && !mount_root_at(dirfd(dir), e->d_name);
      }
      if (is_dir) stack.push_back(join(d, e->d_name));
    }
    closedir(dir);
  }
}

class Reader : public FsEventStream {
 public:
  ~Reader() override { stop(); }
  void pause(bool p) override {
    m_paused = p;
    uint64_t one = 1;
    (void)!write(m_wake, &one, sizeof one);
  }
  // Handed to the naming thread, which owns the watches.
  void watch_more(std::vector<std::string> folders) override {
    if (folders.empty()) return;
    {
      std::lock_guard<std::mutex> g(m_mu);
      m_more.insert(m_more.end(), std::make_move_iterator(folders.begin()), std::make_move_iterator(folders.end()));
    }
    m_cv.notify_one();
  }

 protected:
  bool open_wake() {
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // A file system mounted or unmounted inside the tree sends no event of
    // its own: the mount table says so (it polls as changed), and the
    // folders it covers are named for a rescan.
    m_mountinfo = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    m_mount_table = mount_table(m_mountinfo);
    return m_wake >= 0;
  }
  // Mount points inside the tree whose mount came or went since the last
  // look (on the reading thread).
  std::vector<std::string> mounts_changed() {
    auto now = mount_table(m_mountinfo);
    std::vector<std::pair<std::string, std::string>> diff;
    std::set_symmetric_difference(now.begin(), now.end(), m_mount_table.begin(), m_mount_table.end(),
                                  std::back_inserter(diff));
    m_mount_table = std::move(now);
    std::vector<std::string> out;
    for (auto& [id, point] : diff) {
      if (within(m_root, point) && std::find(out.begin(), out.end(), point) == out.end()) out.push_back(point);
    }
    return out;
  }
  // Two threads per stream. The reader ("trawl.fsevents") only moves what
  // the kernel queued into memory, so the kernel's bounded queue empties as
  // fast as it fills; the namer ("trawl.fsnames") turns those records into
  // folders (handle lookups, new watches) and sends the batches. A burst
  // waits in memory while it is named, never in the kernel.
  void run_thread() {
    m_namer = std::thread([this] {
      pthread_setname_np(pthread_self(), "trawl.fsnames");
      name_loop();
    });
    m_thread = std::thread([this] {
      pthread_setname_np(pthread_self(), "trawl.fsevents");
      read_loop();
    });
  }
  void stop() {
    m_stopping = true;
    if (m_thread.joinable()) {
      uint64_t one = 1;
      (void)!write(m_wake, &one, sizeof one);
      m_thread.join();
    }
    if (m_namer.joinable()) {
      { std::lock_guard<std::mutex> g(m_mu); }
      m_cv.notify_all();
      m_namer.join();
    }
    if (m_wake >= 0) close(m_wake);
    m_wake = -1;
    if (m_mountinfo >= 0) close(m_mountinfo);
    m_mountinfo = -1;
  }
  // Waits until `fd` is readable; false when the stream is stopping.
  bool wait_readable(int fd) {
    for (;;) {
      if (m_stopping) return false;
      pollfd p[3] = {{fd, static_cast<short>(m_paused ? 0 : POLLIN), 0}, {m_wake, POLLIN, 0}, {m_mountinfo, POLLPRI, 0}};
      int n = poll(p, m_mountinfo >= 0 ? 3 : 2, -1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (p[1].revents & POLLIN) {
        uint64_t v;
        (void)!read(m_wake, &v, sizeof v);
      }
      if (m_stopping) return false;
      if (m_mountinfo >= 0 && (p[2].revents & (POLLPRI | POLLERR))) {
        auto points = mounts_changed();
        if (!points.empty()) {
          {
            std::lock_guard<std::mutex> g(m_mu);
            m_remounted.insert(m_remounted.end(), points.begin(), points.end());
          }
          m_cv.notify_one();
        }
      }
      if (!m_paused && (p[0].revents & (POLLIN | POLLERR | POLLHUP))) return true;
    }
  }
  // What a folder has queued in the batch being gathered.
  struct Seen {
    uint64_t batch = 0;    // the batch it was last queued in
    uint32_t last = 0;     // its latest notice there: a position in pending_
    bool whole = false;    // queued as a whole folder in that batch
  };
  // Queues a notice for folder `path` (its entry `name`, or the whole folder
  // when empty) unless the batch already covers it.
  void note(Seen& s, const std::string& path, std::string_view name) {
    if (s.batch != batch_no_) {
      s.batch = batch_no_;
      s.whole = false;
    } else if (s.whole || (!name.empty() && m_pending[s.last].name == name)) {
      return;
    }
    s.whole = name.empty();
    s.last = static_cast<uint32_t>(m_pending.size());
    m_pending.push_back(FsEvent{path, 0, 0, std::string(name)});
  }
  void send(bool lost) {
    std::vector<FsEvent> batch;
    if (lost) {
      batch.push_back(FsEvent{"/", nextFsEventId(m_since), F::MUST_SCAN_SUBDIRS | F::KERNEL_DROPPED, {}});
    }
    batch.reserve(batch.size() + m_pending.size());
    for (auto& e : m_pending) {
      e.id = nextFsEventId(m_since);
      batch.push_back(std::move(e));
    }
    m_pending.clear();
    ++batch_no_;
    if (!batch.empty()) m_sink(std::move(batch));
  }
  void announce() {
    m_sink({FsEvent{"/", nextFsEventId(m_since), F::MUST_SCAN_SUBDIRS, {}},
           FsEvent{"/", nextFsEventId(m_since), F::HISTORY_DONE, {}}});
  }
  // Names the folders of a run of whole event records and sends them.
  virtual void process(const char* buf, size_t n) = 0;
  // Takes in folders handed to watch_more (on the naming thread).
  virtual void adopt(const std::vector<std::string>& folders) { (void)folders; }
  // Names each folder a mount came or went at for a rescan of its whole
  // subtree (on the naming thread).
  virtual void remounted(const std::vector<std::string>& points) {
    for (const auto& p : points) m_pending.push_back(FsEvent{p, 0, F::MUST_SCAN_SUBDIRS, {}});
    send(false);
  }

  std::string m_root;
  uint64_t m_since = 0;
  int m_fd = -1;
  FsEventSink m_sink;
  std::function<void(const std::string&)> m_log;
  // One read takes up to this much, so that a burst costs few system calls.
  static constexpr size_t READ_BYTES = 1 << 20;
  // A long backlog goes out in batches of this many notices, so the apply
  // thread starts on it while the rest is named.
  static constexpr size_t BATCH_NOTICES = 4096;
  // Number of the batch being gathered.
  uint64_t batch_no_ = 1;
  std::vector<FsEvent> m_pending;  // notices of the batch being gathered, ids not yet given
  int m_wake = -1;
  int m_mountinfo = -1;
  std::set<std::pair<std::string, std::string>> m_mount_table;  // the reading thread's
  std::atomic<bool> m_stopping{false};
  std::atomic<bool> m_paused{false};
  std::thread m_thread;

 private:
  void read_loop() {
    // Read into a buffer made once and append to the queue in one copy:
    // nothing is allocated per event.
    std::unique_ptr<uint64_t[]> own(new uint64_t[READ_BYTES / sizeof(uint64_t)]);
    char* const buf = reinterpret_cast<char*>(own.get());
    while (wait_readable(m_fd)) {
      for (;;) {
        const ssize_t n = read(m_fd, buf, READ_BYTES);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        {
          std::lock_guard<std::mutex> g(m_mu);
          m_queued.insert(m_queued.end(), buf, buf + n);
        }
        m_cv.notify_one();
        if (m_stopping || m_paused) break;
      }
    }
  }
  void name_loop() {
    std::vector<char> work;
    std::vector<std::string> more, points;
    for (;;) {
      {
        std::unique_lock<std::mutex> g(m_mu);
        m_cv.wait(g, [&] { return m_stopping || !m_queued.empty() || !m_more.empty() || !m_remounted.empty(); });
        if (m_stopping) return;
        work.swap(m_queued);
        more.swap(m_more);
        points.swap(m_remounted);
      }
      if (!work.empty()) process(work.data(), work.size());
      if (!more.empty()) adopt(more);
      if (!points.empty()) remounted(points);
      more.clear();
      points.clear();
      work.clear();
      // The two buffers swap back and forth, so a steady stream reuses
      // them; what a large burst grew is given back.
      if (work.capacity() > 8 * READ_BYTES) std::vector<char>().swap(work);
    }
  }

  std::mutex m_mu;
  std::condition_variable m_cv;
  std::vector<char> m_queued;  // whole records read but not yet named
  std::vector<std::string> m_more;  // folders handed to watch_more, not yet taken in
  std::vector<std::string> m_remounted;  // mount points changed, not yet named
  std::thread m_namer;
};

// ---- inotify ------------------------------------------------------------------

constexpr uint32_t IN_WATCH = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                              IN_ATTRIB | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

class InotifyStream final : public Reader {
 public:
  static std::unique_ptr<FsEventStream> make(const FsWatchPlan& plan, FsEventSink sink, std::string* error) {
    std::unique_ptr<InotifyStream> s(new InotifyStream());
    s->m_root = trim(plan.root);
    s->m_since = plan.since;
    s->m_sink = std::move(sink);
    s->m_log = plan.log;
    s->m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (s->m_fd < 0 || !s->open_wake()) {
      if (error) *error = std::strerror(errno);
      return nullptr;
    }
    uint64_t limit = 8192;
    if (std::ifstream f("/proc/sys/fs/inotify/max_user_watches"); f) {
      uint64_t m = 0;
      if (f >> m && m >= 2) limit = m / 2;
    }
    s->m_limit = limit;
    s->before_watch_ = plan.before_watch;
    if (plan.folders.empty()) {
      s->add_tree(s->m_root);
    } else {
      for (const auto& d : plan.folders) s->add(d);
    }
    if (s->m_skipped && s->m_log) {
      s->m_log("inotify: " + std::to_string(s->m_skipped) + " folders left unwatched (limit " +
              std::to_string(limit) + ")");
    }
    s->announce();
    s->run_thread();
    return s;
  }
  ~InotifyStream() override {
    stop();
    if (m_fd >= 0) close(m_fd);
  }

 private:
  // The watch of `path` (an existing one follows the folder to this path);
  // -1 when it gets none.
  int add(const std::string& path) {
    if (!within(m_root, path)) return -1;
    if (by_wd_.size() >= m_limit) {
      ++m_skipped;
      return -1;
    }
    if (before_watch_) before_watch_(path);
    int wd = inotify_add_watch(m_fd, path.c_str(), IN_WATCH);
    if (wd < 0 && errno == ENAMETOOLONG) {
      // Too long to name in one call: watched through a descriptor opened
      // without following a link, whose /proc name is then followed.
      const int d = open_folder(path);
      if (d < 0) return -1;
      char link[64];
      std::snprintf(link, sizeof link, "/proc/self/fd/%d", d);
      wd = inotify_add_watch(m_fd, link, IN_WATCH & ~static_cast<uint32_t>(IN_DONT_FOLLOW));
      close(d);
    }
    if (wd < 0) return -1;
    // One folder reached by two paths (a bind mount the walk did not tell
    // apart) keeps both: neither replaces the other.
    auto& at = by_wd_[wd].at;
    if (std::none_of(at.begin(), at.end(), [&](const Where& w) { return w.path == path; })) at.push_back(Where{path, {}});
    return wd;
  }
  // Watches `path` and every folder below it; returns their watches.
  std::vector<int> add_tree(const std::string& path) {
    std::vector<int> wds;
    each_folder_below(path, [&](const std::string& d) {
      if (int wd = add(d); wd >= 0) wds.push_back(wd);
    });
    return wds;
  }
  // Watches `path` and every folder below it, and names each as changed
  // (in the batch being gathered) once its watch is in place.
  void watch_and_note_tree(const std::string& path) {
    for (int wd : add_tree(path)) {
      if (auto w = by_wd_.find(wd); w != by_wd_.end()) {
        for (Where& at : w->second.at) {
          if (within(path, at.path)) note(at.seen, at.path, {});
        }
      }
    }
  }
  // Forgets the paths of watches at `path` and below it; a watch left with
  // no path is removed.
  void forget_below(const std::string& path) {
    for (auto it = by_wd_.begin(); it != by_wd_.end();) {
      auto& at = it->second.at;
      std::erase_if(at, [&](const Where& w) { return within(path, w.path); });
      if (at.empty()) {
        inotify_rm_watch(m_fd, it->first);
        it = by_wd_.erase(it);
      } else {
        ++it;
      }
    }
  }

  void process(const char* buf, size_t n) override {
    bool lost = false;
    for (const char* p = buf; p < buf + n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(p);
      p += sizeof(inotify_event) + ev->len;
      if (ev->mask & IN_Q_OVERFLOW) {
        lost = true;
        continue;
      }
      if (ev->mask & IN_IGNORED) {
        by_wd_.erase(ev->wd);
        continue;
      }
      auto w = by_wd_.find(ev->wd);
      if (w == by_wd_.end()) continue;
      const std::string_view name = ev->len ? std::string_view(ev->name) : std::string_view();
      if ((ev->mask & IN_ISDIR) && !name.empty()) {
        std::vector<std::string> children;
        for (const Where& at : w->second.at) children.push_back(join(at.path, name));
        if (ev->mask & IN_MOVED_FROM) moved_out[ev->cookie] = children;
        if (ev->mask & IN_MOVED_TO) moved_out.erase(ev->cookie);
        // A new or moved-in folder is watched (again, under its new
        // path) before its event goes out.
        // Whatever was made inside it before its watch existed sent no
        // event, so the new folders are named as changed too and listed
        // after their watches are in place.
        if (ev->mask & (IN_CREATE | IN_MOVED_TO)) {
          for (const auto& child : children) watch_and_note_tree(child);
        }
        // Adding watches may have grown the table.
        w = by_wd_.find(ev->wd);
        if (w == by_wd_.end()) continue;
      }
      for (Where& at : w->second.at) note(at.seen, at.path, name);
      if (m_pending.size() >= BATCH_NOTICES) {
        send(lost);
        lost = false;
      }
    }
    // Folders moved out of the tree take their watches with them.
    for (const auto& [cookie, old] : moved_out) {
      for (const auto& p : old) forget_below(p);
    }
    moved_out.clear();
    send(lost);
  }

  void adopt(const std::vector<std::string>& folders) override {
    for (const auto& f : folders) {
      if (within(m_root, f)) watch_and_note_tree(f);
    }
    send(false);
  }

  // A mount point whose file system went away shows the folders it hid:
  // they are watched before the rescan is asked for. One that came stays
  // unwatched inside, like every other file system.
  void remounted(const std::vector<std::string>& points) override {
    for (const auto& p : points) {
      const size_t slash = p.rfind('/');
      const std::string parent = slash == 0 ? std::string("/") : p.substr(0, slash);
      const int d = open_folder(parent);
      const bool mounted = d >= 0 && mount_root_at(d, p.c_str() + slash + 1);
      if (d >= 0) close(d);
      if (!mounted) add_tree(p);
    }
    Reader::remounted(points);
  }

  // A path the watched folder is reached by, with what it queued.
  struct Where {
    std::string path;
    Seen seen;
  };
  struct Watch {
    std::vector<Where> at;
  };

  std::unordered_map<uint32_t, std::vector<std::string>> moved_out;  // cookie → old folder paths
  uint64_t m_limit = 0;
  uint64_t m_skipped = 0;
  std::unordered_map<int, Watch> by_wd_;
  std::function<void(const std::string&)> before_watch_;
};

// ---- fanotify ------------------------------------------------------------------

constexpr uint64_t FAN_WATCH = FAN_CREATE | FAN_DELETE | FAN_MOVED_FROM | FAN_MOVED_TO | FAN_MODIFY |
                               FAN_ATTRIB | FAN_ONDIR;

class FanotifyStream final : public Reader {
 public:
  static int init() {
    return fanotify_init(FAN_CLASS_NOTIF | FAN_REPORT_DFID_NAME | FAN_CLOEXEC | FAN_NONBLOCK,
                         O_RDONLY | O_CLOEXEC | O_LARGEFILE);
  }
  static std::unique_ptr<FsEventStream> make(int fd, const FsWatchPlan& plan, FsEventSink sink,
                                             std::string* error) {
    std::unique_ptr<FanotifyStream> s(new FanotifyStream());
    s->m_fd = fd;
    s->m_root = trim(plan.root);
    s->m_since = plan.since;
    s->m_sink = std::move(sink);
    s->m_log = plan.log;
    if (!s->open_wake()) {
      if (error) *error = std::strerror(errno);
      return nullptr;
    }
    // One mark per file system the tree lives on: the root's, and the home
    // folder's when it lies inside the tree on a file system of its own.
    std::vector<std::string> marks{s->m_root};
    if (const char* h = std::getenv("HOME"); h && h[0] == '/' && within(s->m_root, trim(h))) {
      marks.push_back(trim(h));
    }
    for (const auto& m : marks) {
      if (fanotify_mark(fd, FAN_MARK_ADD | FAN_MARK_FILESYSTEM, FAN_WATCH, AT_FDCWD, m.c_str()) != 0) {
        if (m == s->m_root) {
          if (error) *error = std::strerror(errno);
          return nullptr;
        }
        continue;
      }
      int mfd = open(m.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (mfd >= 0) s->m_mounts.push_back(mfd);
    }
    s->announce();
    s->run_thread();
    return s;
  }
  ~FanotifyStream() override {
    stop();
    for (int m : m_mounts) close(m);
    if (m_fd >= 0) close(m_fd);
  }

 private:
  struct Folder {
    std::string path;
    Seen seen;
  };
  // Keyed by the file system id and the directory's handle as they sit in
  // the event record, looked up in place without copying them.
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view k) const noexcept { return std::hash<std::string_view>{}(k); }
  };
  // Bounds the memory of the handle cache; a full cache starts over.
  static constexpr size_t CACHE_MAX = 65536;

  enum class Found { path, gone, error };
  // The folder a directory handle names now. `gone` when the folder no
  // longer exists.
  Found resolve(const char* handle, size_t len, std::string& out) {
    alignas(file_handle) char fh[sizeof(file_handle) + MAX_HANDLE_SZ];
    if (len > sizeof fh) return Found::error;
    std::memcpy(fh, handle, len);
    Found found = Found::error;
    for (int m : m_mounts) {
      int d = open_by_handle_at(m, reinterpret_cast<file_handle*>(fh), O_PATH | O_CLOEXEC);
      if (d < 0) {
        if (errno == ESTALE || errno == ENOENT) found = Found::gone;
        continue;
      }
      const Found f = path_of(d, out);
      close(d);
      if (f != Found::error) return f;
    }
    return found;
  }

  // The kernel's name for the open descriptor `d`; false when it has none
  // that fits (ENAMETOOLONG for a path past PATH_MAX).
  static bool fd_name(int d, std::string& out) {
    char link[64], buf[PATH_MAX + 1];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", d);
    const ssize_t n = readlink(link, buf, PATH_MAX);
    if (n <= 0) return false;
    out.assign(buf, static_cast<size_t>(n));
    return true;
  }
  static bool same(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

  // The path of the folder open as `d`. It is gone when it has no links
  // left, or when a fresh look-up of the name the kernel gives finds
  // another entry or none: the kernel marks a removed folder by appending
  // " (deleted)" to its last name, which a live folder's name may end with
  // too, so the text alone decides nothing. A folder whose path is longer
  // than the kernel names is found from its nearest ancestor that it can
  // name, one level at a time.
  static Found path_of(int d, std::string& out) {
    struct stat ds{};
    if (fstat(d, &ds) != 0) return Found::error;
    if (ds.st_nlink == 0) return Found::gone;
    std::string p;
    if (fd_name(d, p)) {
      struct stat ps{};
      if (lstat(p.c_str(), &ps) != 0 || !same(ps, ds)) return Found::gone;
      out = std::move(p);
      return Found::path;
    }
    if (errno != ENAMETOOLONG) return Found::error;
    return long_path_of(d, ds, out);
  }

  // The path of a folder too deep for the kernel to name: its names are
  // read upwards from the folder until an ancestor has a path that fits.
  static Found long_path_of(int d, const struct stat& ds, std::string& out) {
    std::vector<std::string> names;
    int cur = fcntl(d, F_DUPFD_CLOEXEC, 0);
    struct stat cs = ds;
    std::string base;
    Found result = Found::error;
    while (cur >= 0) {
      const int up = openat(cur, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      struct stat us{};
      if (up < 0 || fstat(up, &us) != 0 || same(us, cs)) {
        if (up >= 0) close(up);
        break;
      }
      std::string name;
      if (!name_in(up, cs, name)) {
        // Not in the folder above it any more: removed or moved meanwhile.
        result = Found::gone;
        close(up);
        break;
      }
      names.push_back(std::move(name));
      close(cur);
      cur = up;
      cs = us;
      if (fd_name(cur, base)) {
        struct stat bs{};
        if (lstat(base.c_str(), &bs) != 0 || !same(bs, cs)) {
          result = Found::gone;
          break;
        }
        std::string p = base == "/" ? std::string() : base;
        for (auto it = names.rbegin(); it != names.rend(); ++it) {
          p += '/';
          p += *it;
        }
        out = std::move(p);
        result = Found::path;
        break;
      }
      if (errno != ENAMETOOLONG) break;
    }
    if (cur >= 0) close(cur);
    return result;
  }

  // The name under which the open folder `dir` holds the entry `want`.
  static bool name_in(int dir, const struct stat& want, std::string& name) {
    const int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* dp = fdopendir(fd);
    if (!dp) {
      close(fd);
      return false;
    }
    bool found = false;
    while (dirent* e = readdir(dp)) {
      if (e->d_ino != want.st_ino || !strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
      struct stat es{};
      if (fstatat(dirfd(dp), e->d_name, &es, AT_SYMLINK_NOFOLLOW) == 0 && same(es, want)) {
        name = e->d_name;
        found = true;
        break;
      }
    }
    closedir(dp);
    return found;
  }

  // A folder's path, resolved once and then taken from the cache. Paths stay
  // right until a folder moves, and every folder move empties the cache. A
  // folder deleted before its events were read keeps the path it had, which
  // is still the one whose contents changed.
  //
  // A folder that was already gone when its first event was read has an
  // empty path: whatever happened inside it is undone by its removal, and
  // that removal is reported on a folder that still exists (its parent, or
  // the nearest ancestor that survived). Nothing when a handle seen for the
  // first time cannot be resolved for another reason.
  Folder* folder_of(std::string_view key, const char* handle, size_t len) {
    if (auto it = m_cache.find(key); it != m_cache.end()) return &it->second;
    std::string p;
    const Found f = resolve(handle, len, p);
    if (f == Found::error) return nullptr;
    if (m_cache.size() >= CACHE_MAX) m_cache.clear();
    return &m_cache.emplace(std::string(key), Folder{std::move(p), {}}).first->second;
  }

  // One event record, its fixed parts copied out.
  struct Record {
    fanotify_event_metadata md;
    fanotify_event_info_header hdr;
    const char* rec;          // the record itself
    size_t info_at;           // where its first info block starts
    const char* handle;       // the folder's file handle
    size_t handle_len;
    std::string_view key;     // file system id and handle: the cache key
  };
  // Calls `fn(const Record&)` for every whole record of the current
  // metadata version; `fn(nullptr)` for an overflow notice and for a record
  // without a folder handle. Records are packed back to back without
  // alignment: their fixed parts are read by copying.
  template <typename Fn>
  static void each_record(const char* buf, size_t n, Fn&& fn) {
    constexpr size_t fsid_at = offsetof(fanotify_event_info_fid, fsid);
    constexpr size_t handle_at = offsetof(fanotify_event_info_fid, handle);
    for (size_t off = 0; off + sizeof(fanotify_event_metadata) <= n;) {
      Record r;
      std::memcpy(&r.md, buf + off, sizeof r.md);
      if (r.md.event_len < sizeof r.md || off + r.md.event_len > n) break;
      r.rec = buf + off;
      off += r.md.event_len;
      if (r.md.vers != FANOTIFY_METADATA_VERSION) continue;
      if (r.md.mask & FAN_Q_OVERFLOW) {
        fn(static_cast<const Record*>(nullptr), r.md);
        continue;
      }
      r.info_at = r.md.metadata_len;
      constexpr size_t fixed = sizeof(fanotify_event_info_fid) + sizeof(file_handle);
      if (r.info_at + fixed > r.md.event_len) {
        fn(static_cast<const Record*>(nullptr), r.md);
        continue;
      }
      std::memcpy(&r.hdr, r.rec + r.info_at, sizeof r.hdr);
      if (r.hdr.info_type != FAN_EVENT_INFO_TYPE_DFID_NAME && r.hdr.info_type != FAN_EVENT_INFO_TYPE_DFID) {
        fn(static_cast<const Record*>(nullptr), r.md);
        continue;
      }
      file_handle fh_head;
      std::memcpy(&fh_head, r.rec + r.info_at + handle_at, sizeof fh_head);
      r.handle_len = sizeof(file_handle) + fh_head.handle_bytes;
      if (r.info_at + handle_at + r.handle_len > r.md.event_len) {
        fn(static_cast<const Record*>(nullptr), r.md);
        continue;
      }
      r.handle = r.rec + r.info_at + handle_at;
      r.key = std::string_view(r.rec + r.info_at + fsid_at, handle_at - fsid_at + r.handle_len);
      fn(&r, r.md);
    }
  }

  // A burst brings many folders not seen before; their handles are
  // resolved side by side before the records are named in order (a
  // resolution gives the folder's path now, whichever thread asks).
  static constexpr size_t PARALLEL_FROM = 64;
  void resolve_new(const char* buf, size_t n) {
    // A trickle of records is named one by one without this pass.
    if (n < PARALLEL_FROM * sizeof(fanotify_event_metadata)) return;
    struct Want {
      std::string_view key;
      const char* handle;
      size_t len;
      std::string path;
      Found found = Found::error;
    };
    std::vector<Want> want;
    std::unordered_set<std::string_view> asked;
    each_record(buf, n, [&](const Record* r, const fanotify_event_metadata&) {
      if (r && !m_cache.count(r->key) && asked.insert(r->key).second) want.push_back(Want{r->key, r->handle, r->handle_len, {}});
    });
    if (want.size() < PARALLEL_FROM) return;
    if (!m_arena) m_arena = std::make_unique<tbb::task_arena>(RESOLVERS);
    m_arena->execute([&] {
      tbb::parallel_for(tbb::blocked_range<size_t>(0, want.size(), 16), [&](const auto& range) {
        for (size_t i = range.begin(); i != range.end(); ++i) want[i].found = resolve(want[i].handle, want[i].len, want[i].path);
      });
    });
    if (m_cache.size() + want.size() > CACHE_MAX) m_cache.clear();
    for (auto& w : want) {
      if (w.found != Found::error && m_cache.size() < CACHE_MAX) m_cache.emplace(std::string(w.key), Folder{std::move(w.path), {}});
    }
  }

  void process(const char* buf, size_t n) override {
    constexpr size_t handle_at = offsetof(fanotify_event_info_fid, handle);
    bool lost = false;
    resolve_new(buf, n);
    each_record(buf, n, [&](const Record* r, const fanotify_event_metadata& md) {
      if (md.fd >= 0) close(md.fd);
      if (!r) {
        if (md.mask & FAN_Q_OVERFLOW) {
          // Moves may be among the lost events.
          lost = true;
          m_cache.clear();
        }
        return;
      }
      Folder* f = folder_of(r->key, r->handle, r->handle_len);
      if (!f) {
        lost = true;
        return;
      }
      if (!f->path.empty() && within(m_root, f->path)) {
        // The entry's name follows the handle; an event on a folder itself
        // that the kernel reports without one covers the whole folder.
        std::string_view name;
        if (r->hdr.info_type == FAN_EVENT_INFO_TYPE_DFID_NAME) {
          const size_t at = r->info_at + handle_at + r->handle_len;
          const size_t end = std::min<size_t>(md.event_len, r->info_at + r->hdr.len);
          if (at < end) name = std::string_view(r->rec + at, strnlen(r->rec + at, end - at));
          if (name == "." || name == "..") name = {};
        }
        note(f->seen, f->path, name);
        if (m_pending.size() >= BATCH_NOTICES) {
          send(lost);
          lost = false;
        }
      }
      // A moved folder takes every folder below it to a new path.
      if ((md.mask & FAN_ONDIR) && (md.mask & (FAN_MOVED_FROM | FAN_MOVED_TO))) m_cache.clear();
    });
    send(lost);
  }

  static constexpr int RESOLVERS = 4;
  std::unique_ptr<tbb::task_arena> m_arena;
  std::vector<int> m_mounts;
  std::unordered_map<std::string, Folder, KeyHash, std::equal_to<>> m_cache;
};

class LinuxFsEventSource final : public FsEventSource {
 public:
  explicit LinuxFsEventSource(FsEventKind kind) : m_kind(kind) {}
  std::unique_ptr<FsEventStream> start(const FsWatchPlan& plan, FsEventSink sink, std::string* error) override {
    if (m_kind != FsEventKind::inotify) {
      int fd = FanotifyStream::init();
      if (fd >= 0) {
        auto s = FanotifyStream::make(fd, plan, sink, error);
        if (s) {
          m_used = "fanotify";
          return s;
        }
      } else if (m_kind == FsEventKind::fanotify) {
        if (error) *error = std::strerror(errno);
        return nullptr;
      }
    }
    m_used = "inotify";
    return InotifyStream::make(plan, std::move(sink), error);
  }
  std::string name() const override { return m_used; }

 private:
  FsEventKind m_kind;
  std::string m_used = "inotify";
};

}  // namespace

std::unique_ptr<FsEventSource> makeLinuxFsEventSource(FsEventKind kind) {
  return std::make_unique<LinuxFsEventSource>(kind);
}

}  // namespace vesk::platform
