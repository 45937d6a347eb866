/*
 * Keeps the content index in step with the file system on one background thread. Until the name
 * index is installed the thread serves only folders that were listed early; then it makes one pass
 * over the home folder, and after that it works through change requests gathered by Debounce. Each
 * pass compares the wanted files with the stored ones, builds segments from the difference in
 * batches, and merges segments until no plan is left. The stopping flag is checked between steps,
 * and the content lock is not held while a segment is built.
 */
#include "sync.h"

#include <malloc.h>

#include "alloc.h"
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "content/build.h"
#include "content/merge.h"
#include "content/scope.h"
#include "content/wanted.h"
#include "walk.h"

namespace trawl::engine {

using namespace std::chrono_literals;
using Clk = std::chrono::steady_clock;

namespace {

constexpr int UTILITY_NICE = 10;
constexpr int IOPRIO_WHO_PROCESS = 1;
constexpr int IOPRIO_CLASS_SHIFT = 13;
constexpr int IOPRIO_CLASS_BE = 2;
constexpr int IOPRIO_CLASS_IDLE = 3;
constexpr int UTILITY_IO_LEVEL = 7;

constexpr auto EARLY_POLL = 50ms;
constexpr auto IDLE_WAIT = 3600s;
constexpr auto PENDING_WAIT = 250ms;
constexpr int64_t QUIET_SECONDS = 1;   // more than this many whole seconds
constexpr int64_t LATEST_SECONDS = 300;
constexpr unsigned OWN_POOL_MAX = 8;

int64_t whole_seconds(Clk::duration d) { return std::chrono::duration_cast<std::chrono::seconds>(d).count(); }

// Folder listings come first: building waits while one walks a folder, for
// about two seconds at most.
void give_way(const Shared& sh) {
  // Polls every half millisecond. Whole seconds are compared, so the wait ends once two full
  // seconds have passed.
  const auto began = Clk::now();
  while (walk::EARLY_ACTIVE.load() != 0 && !sh.stopping) {
    if (whole_seconds(Clk::now() - began) > 1) return;
    struct timespec ts{0, 500000};
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
  }
}

// A forced folder above the home folder stands for the home folder.
bool above_home(const std::string& folder, const std::string& home) {
  // The byte after the prefix must be a slash, unless the folder ends in one: "/home" is above
  // "/home/u", but "/ho" is not. The home folder itself does not count as above.
  return !folder.empty() && home.size() > folder.size() && home.compare(0, folder.size(), folder) == 0 &&
         (folder.back() == '/' || home[folder.size()] == '/');
}

void run_content(std::shared_ptr<Shared> sh, fsevents::Channel<ContentRequest>::Receiver rx) {
  using Got = fsevents::Channel<ContentRequest>::Receiver::Got;
  pthread_setname_np(pthread_self(), "trawl-content");
  content::Pool pool(4, content_pool(Qos::utility));
  const std::string home = sh->home;

  // Before the name index is installed, only folders the listing walked on
  // its own can be served.
  for (;;) {
    if (sh->stopping) return;
    {
      std::shared_lock<std::shared_mutex> g(sh->live_mu);
      if (sh->live_slot) break;
    }
    ContentRequest req;
    const Got got = rx.recv(EARLY_POLL, req);
    if (got == Got::closed) return;
    if (got == Got::timeout) continue;
    for (const std::string& folder : req.second) {
      if (sh->stopping) return;
      std::shared_ptr<Early> early;
      {
        std::lock_guard<std::mutex> g(sh->early_mu);
        for (const auto& e : sh->early) {
          if (e->path == folder) {
            early = e;
            break;
          }
        }
      }
      if (!early) continue;
      sync_wants(*sh, pool, content::wants(*early->live, home, {}, {folder}));
    }
  }

  // Forces the whole home folder, which also covers requests that were dropped above because no
  // early listing matched them.
  sync(*sh, pool, home, {}, {home});
  if (sh->stopping) return;
  // Set only after a complete first pass, because sync_wants reads it to choose between the shared
  // pool and a larger one of its own.
  sh->content_ready.store(true);
  // Created before this, the first pass's own pool kept the caller's
  // priority; from here on everything runs as utility.
  set_qos(Qos::utility);

  Debounce pending(home);
  for (;;) {
    ContentRequest req;
    const Got got = rx.recv(pending.wait(), req);
    if (got == Got::closed || sh->stopping) return;
    if (got == Got::value) {
      // One time for the whole burst: everything already queued is taken in before asking what is
      // ready, so a folder named many times leads to one pass.
      const auto now = sh->clock->now();
      pending.add(req, now);
      while (auto more = rx.try_recv()) pending.add(*more, now);
    }
    ContentRequest ready = pending.take_ready(sh->clock->now());
    if (ready.first.empty() && ready.second.empty()) continue;
    sync(*sh, pool, home, ready.first, ready.second);
  }
}

}  // namespace

void set_qos(Qos qos) {
  if (qos != Qos::utility) return;
  const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  // Lower only: an unprivileged thread could not come back up.
  errno = 0;
  // -1 is also a valid nice value, so only errno, cleared just before, tells a failure.
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  if (errno == 0 && nice < UTILITY_NICE) setpriority(PRIO_PROCESS, static_cast<id_t>(tid), UTILITY_NICE);
  const long io = syscall(SYS_ioprio_get, IOPRIO_WHO_PROCESS, tid);
  if (io >= 0) {
    // The class sits above bit 13 and the level below it. The value set at the end is 2 << 13 | 7
    // = 16391. A thread that is already idle or at level 7 is left alone, so this never raises it.
    const long cls = io >> IOPRIO_CLASS_SHIFT;
    const long level = io & ((1 << IOPRIO_CLASS_SHIFT) - 1);
    if (cls == IOPRIO_CLASS_IDLE || (cls == IOPRIO_CLASS_BE && level >= UTILITY_IO_LEVEL)) return;
  }
  syscall(SYS_ioprio_set, IOPRIO_WHO_PROCESS, tid, IOPRIO_CLASS_BE << IOPRIO_CLASS_SHIFT | UTILITY_IO_LEVEL);
}

std::function<void()> content_pool(Qos qos) {
  return [qos] {
    pthread_setname_np(pthread_self(), "trawl-cpool");
    set_qos(qos);
  };
}

// Cuts the files into half-open index ranges. A batch closes before the next file once its sum has
// reached BATCH_BYTES, so it may run over by its last file, and no file is split. With a limit of
// 100, sizes 60, 60, 10 give [0, 2) and [2, 3).
std::vector<std::pair<size_t, size_t>> cut_batches(const content::Docs& changed) {
  std::vector<std::pair<size_t, size_t>> out;
  size_t from = 0;
  uint64_t sum = 0;
  for (size_t i = 0; i < changed.size(); ++i) {
    if (sum >= BATCH_BYTES) {
      out.emplace_back(from, i);
      from = i;
      sum = 0;
    }
    sum += changed[i].size;
  }
  if (from < changed.size()) out.emplace_back(from, changed.size());
  return out;
}

void sync_wants(Shared& sh, content::Pool& pool, std::vector<content::Wanted> wanted) {
  const auto start = Clk::now();
  const bool ready = sh.content_ready.load();
  content::Docs changed;
  std::string dir;
  {
    // The exclusive lock covers only the repair and the comparison. It is released before the slow
    // building, so readers of the content are not held up by it.
    std::unique_lock<std::shared_mutex> g(sh.content_mu);
    if (!sh.content) return;
    sh.content->repair();
    changed = sh.content->diff(wanted);
    dir = sh.content->dir;
  }
  wanted.clear();
  if (changed.empty()) return;
  // A fresh store is filled as fast as the machine allows.
  std::unique_ptr<content::Pool> own;
  if (!ready) {
    const unsigned cores = std::thread::hardware_concurrency();
    own = std::make_unique<content::Pool>(cores == 0 ? OWN_POOL_MAX : std::min(cores, OWN_POOL_MAX),
                                          content_pool(Qos::user_initiated));
  }
  content::Pool& work = own ? *own : pool;
  // Numbers are handed out under the lock and are not reused when a build fails, so gaps are
  // normal.
  auto take_number = [&] {
    std::unique_lock<std::shared_mutex> g(sh.content_mu);
    return sh.content->next_number++;
  };

  for (const auto& [from, to] : cut_batches(changed)) {
    if (sh.stopping) break;
    give_way(sh);
    const uint64_t number = take_number();
    auto seg = content::build_segment(dir, number, changed, from, to, work);
    if (!seg) continue;
    std::unique_lock<std::shared_mutex> g(sh.content_mu);
    sh.content->push(std::move(seg));
  }

  uint64_t rewritten = 0;  // the segment a one-segment merge just wrote
  while (!sh.stopping) {
    std::optional<std::vector<uint64_t>> plan;
    {
      std::shared_lock<std::shared_mutex> g(sh.content_mu);
      plan = sh.content->merge_plan();
    }
    // Rewriting a segment it has just written cannot win anything more.
    if (!plan || (plan->size() == 1 && plan->front() == rewritten)) break;
    const uint64_t number = take_number();
    std::unique_ptr<content::Segment> merged;
    {
      // Held during the whole merge: the inputs are plain pointers into the content, and dropping
      // a segment needs the exclusive lock.
      std::shared_lock<std::shared_mutex> g(sh.content_mu);
      const std::vector<const content::Segment*> inputs = sh.content->segments(*plan);
      merged = content::merge(dir, number, inputs, work);
      // An input that shrank under its mapping was read as zeros: what was
      // written from it is dropped, and the next pass drops the input.
      for (const content::Segment* in : inputs) {
        if (merged && in->map->faulted()) merged.reset();
      }
    }
    // Clears whatever is held under the new number and ends merging for this pass, since the same
    // plan would probably fail again at once.
    if (!merged) {
      std::unique_lock<std::shared_mutex> g(sh.content_mu);
      sh.content->drop_segments(std::vector<uint64_t>{number});
      break;
    }
    rewritten = plan->size() == 1 ? number : 0;
    std::unique_lock<std::shared_mutex> g(sh.content_mu);
    content::Content& c = *sh.content;
    // The merged segment takes the place of the first input, which keeps the order of the others.
    // With segments 3, 5, 6, 9 and the plan 5, 6 the position is 1; after the drop 3, 9 remain,
    // and the new one goes between them. No input stands before that position, so the drop does
    // not shift it.
    size_t at = c.segs.size();
    for (size_t i = 0; i < c.segs.size(); ++i) {
      if (std::find(plan->begin(), plan->end(), c.segs[i]->number) != plan->end()) {
        at = i;
        break;
      }
    }
    c.drop_segments(*plan);
    c.insert(at, std::move(merged));
    c.link();
    c.save_manifest();
  }

  if (changed.size() > LOG_FILES_OVER) {
    log_line("content: indexed " + std::to_string(changed.size()) + " files in " + fmt_elapsed(Clk::now() - start));
  }
  // The list and the extra pool are released first, so that their memory can be among the pages
  // given back.
  changed = content::Docs();
  own.reset();
  alloc::give_back_free_pages();
}

void sync(Shared& sh, content::Pool& pool, const std::string& root, const std::vector<std::string>& candidates,
          const std::vector<std::string>& forced) {
  std::vector<content::Wanted> wanted;
  {
    std::shared_lock<std::shared_mutex> g(sh.live_mu);
    if (!sh.live_slot) return;
    // The wanted list is made under the shared lock, which ends with this block, so the index can
    // be replaced while the files are read.
    wanted = content::wants(*sh.live_slot, root, candidates, forced);
  }
  sync_wants(sh, pool, std::move(wanted));
}

void start_content(const std::shared_ptr<Shared>& sh) {
  std::lock_guard<std::mutex> g(sh->content_rx_mu);
  // The receiver is moved out on the first call, so a second call finds none and starts no second
  // thread.
  if (!sh->content_rx) return;
  auto rx = std::move(*sh->content_rx);
  sh->content_rx.reset();
  sh->content_thread = std::thread(run_content, sh, std::move(rx));
}

// ---- Debounce ---------------------------------------------------------------------

void Debounce::add(const ContentRequest& req, Clk::time_point now) {
  auto note = [&](const std::string& folder, bool deep) {
    if (!content::in_scope(folder, home_) && !(deep && above_home(folder, home_))) return;
    // A folder is kept once per kind, plain or deep, with the times of its first and latest
    // request. A repeat moves only the latest.
    auto [it, fresh] = table_.try_emplace({folder, deep}, now, now);
    if (!fresh) it->second.second = now;
  };
  for (const auto& f : req.first) note(f, false);
  for (const auto& f : req.second) note(f, true);
}

// Hands out folders that have been quiet for two full seconds, or whose first request is 300
// seconds old, so a folder that never stops changing is still indexed. Folders that are not ready
// keep both times.
ContentRequest Debounce::take_ready(Clk::time_point now) {
  ContentRequest out;
  for (auto it = table_.begin(); it != table_.end();) {
    const auto [first, last] = it->second;
    if (whole_seconds(now - last) > QUIET_SECONDS || whole_seconds(now - first) >= LATEST_SECONDS) {
      (it->first.second ? out.second : out.first).push_back(it->first.first);
      it = table_.erase(it);
    } else {
      ++it;
    }
  }
  return out;
}

// Readiness depends on time passing, not on new requests, so the thread has to wake often while
// something is pending.
Clk::duration Debounce::wait() const { return table_.empty() ? Clk::duration(IDLE_WAIT) : Clk::duration(PENDING_WAIT); }

}  // namespace trawl::engine
