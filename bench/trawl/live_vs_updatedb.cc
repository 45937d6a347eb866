// Keeps a generated tree live with trawl's engine and measures, in one run:
//  - creation to visibility: files created one by one across folders at a
//    steady rate, each timed until current_children of its folder shows it
//    (p50 and p99; goal p99 <= 1 s);
//  - bursts of changes (new files across folders, default 10,000 and
//    100,000), made by several creator threads each working through its own
//    folders as a build or an unpack does, so that the burst comes faster
//    than one thread's open/close loop: the time from the first creation
//    until the live index holds them all, and the rate of changes applied
//    and visible per second of that span, beside plocate's updatedb re-run
//    over the changed tree and trawl's own rebuild of it (goals >= 50,000
//    changes/s; the 10,000 burst caught up in <= 0.5 of updatedb's time);
//  - the overlay's heap per 100,000 changes (goal < 40 MB), measured on the
//    smaller burst before any compaction and scaled: the overlay's own
//    structures, beside the growth of the whole process's heap.
//
//   trawl_live_vs_updatedb [--entries N] [--bursts A,B] [--probes P] [--creators C] [--inotify] [--keep]
//
// --creators sets the number of creator threads (default: one per core, at
// most 8).
//
// The engine uses fanotify when the process may (root), else inotify;
// --inotify forces inotify.
// The default tree has 200,000 entries so that a default run stays short;
// --entries 1000000 gives the full-size run.
#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <set>
#include <sstream>

#include "engine.h"
#include "tree_gen.h"

using namespace trawl_bench;
using namespace std::chrono_literals;

namespace {

double secs(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Every folder of the tree.
std::vector<std::string> folders_of(const std::string& root) {
  std::vector<std::string> out{root}, stack{root};
  while (!stack.empty()) {
    std::string d = std::move(stack.back());
    stack.pop_back();
    auto l = trawl::walk::list_one(d);
    if (!l) continue;
    for (const auto& e : l->ents) {
      if ((e.flags & 3) == 1) {
        out.push_back(d + "/" + std::string(l->name(e)));
        stack.push_back(out.back());
      }
    }
  }
  return out;
}

bool visible(trawl::engine::Engine& eng, const std::string& path) {
  auto lv = eng.live();
  if (!lv) return false;
  if (lv->overlay().count(path)) return true;
  return lv->lookup(path).has_value();
}

size_t heap_in_use() { return mallinfo2().uordblks; }

// What glibc's malloc takes for a block of n bytes.
size_t chunk(size_t n) { return std::max<size_t>(32, (n + 8 + 15) & ~size_t{15}); }

// The heap the overlay's own structures hold: map nodes and their keys, the
// slot table and its masks.
size_t overlay_bytes(const trawl::live::Live& lv) {
  constexpr size_t node = 32 + sizeof(std::pair<const std::string, trawl::live::OEnt>);
  size_t total = lv.slots().capacity() * sizeof(trawl::live::Slot) + lv.slot_masks().capacity() * 8;
  for (const auto& [p, e] : lv.overlay()) {
    total += chunk(node);
    if (p.capacity() > 15) total += chunk(p.capacity() + 1);
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t entries = 200000;
  std::vector<uint64_t> bursts{10000, 100000};
  int probes = 200;
  unsigned creators = std::min(8u, std::max(1u, std::thread::hardware_concurrency()));
  bool keep = false;
  auto kind = vesk::platform::FsEventKind::automatic;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--entries" && i + 1 < argc) {
      entries = std::strtoull(argv[++i], nullptr, 10);
    } else if (a == "--bursts" && i + 1 < argc) {
      bursts.clear();
      std::stringstream ss(argv[++i]);
      for (std::string x; std::getline(ss, x, ',');) bursts.push_back(std::strtoull(x.c_str(), nullptr, 10));
    } else if (a == "--probes" && i + 1 < argc) {
      probes = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--creators" && i + 1 < argc) {
      creators = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
    } else if (a == "--inotify") {
      kind = vesk::platform::FsEventKind::inotify;
    } else if (a == "--keep") {
      keep = true;
    } else {
      std::fprintf(stderr, "usage: %s [--entries N] [--bursts A,B] [--probes P] [--creators C] [--inotify] [--keep]\n", argv[0]);
      return 2;
    }
  }
  if (system("command -v updatedb >/dev/null 2>&1") != 0) {
    std::fprintf(stderr, "updatedb (Debian package plocate) is not installed\n");
    return 2;
  }
  char work_tmpl[] = "/var/tmp/trawl-live-bench-XXXXXX";
  if (!mkdtemp(work_tmpl)) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string work = work_tmpl, root = work + "/tree", idx = work + "/idx", db = work + "/plocate.db";
  mkdir(root.c_str(), 0755);
  auto t0 = Clock::now();
  make_tree(root, entries);
  std::printf("generated %llu entries in %.1fs\n", static_cast<unsigned long long>(entries), secs(Clock::now() - t0));

  trawl::engine::Options opt;
  opt.root = root;
  opt.dir = idx;
  opt.source = vesk::platform::makeLinuxFsEventSource(kind);
  std::string err;
  t0 = Clock::now();
  auto eng = trawl::engine::Engine::start(opt, &err);
  if (!eng) {
    std::fprintf(stderr, "engine: %s\n", err.c_str());
    return 1;
  }
  while (!eng->live()) std::this_thread::sleep_for(10ms);
  std::printf("engine up and searchable (walk, build; its save goes on beside) in %.2fs, events from %s\n",
              secs(Clock::now() - t0), opt.source->name().c_str());
  // The start's relist (there is no event history on Linux) must be over
  // before anything is timed: a file made now shows once it is.
  {
    const std::string sentinel = root + "/.settled";
    const int fd = open(sentinel.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
    while (!visible(*eng, sentinel)) std::this_thread::sleep_for(10ms);
  }

  const auto dirs = folders_of(root);
  // Creation to visibility, at about 50 creations a second across folders.
  std::vector<double> lat;
  for (int i = 0; i < probes; ++i) {
    const std::string& d = dirs[(static_cast<size_t>(i) * 7919) % dirs.size()];
    const std::string p = d + "/probe" + std::to_string(i);
    const auto start = Clock::now();
    const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
    while (!visible(*eng, p) && Clock::now() - start < 10s) std::this_thread::sleep_for(200us);
    lat.push_back(secs(Clock::now() - start));
    std::this_thread::sleep_for(20ms);
  }
  std::sort(lat.begin(), lat.end());
  std::printf("creation to visibility over %d files: p50 %.1f ms, p99 %.1f ms (goal p99 <= 1000 ms)\n", probes,
              lat[lat.size() / 2] * 1e3, lat[std::min(lat.size() - 1, lat.size() * 99 / 100)] * 1e3);

  double overlay_mb_per_100k = -1, process_mb_per_100k = -1;
  double first_ratio = -1;
  for (size_t b = 0; b < bursts.size(); ++b) {
    const uint64_t n = bursts[b];
    std::vector<std::string> made;
    made.reserve(n);
    for (uint64_t i = 0; i < n; ++i) {
      made.push_back(dirs[(i * 104729) % dirs.size()] + "/burst" + std::to_string(b) + "_" + std::to_string(i));
    }
    // Creator t makes the files of the folders whose number is t modulo the
    // creator count, so no two creators share a folder; like an unpack, it
    // opens each folder once and creates the folder's files relative to it.
    std::vector<std::vector<std::pair<size_t, size_t>>> share(creators);  // (folder, file)
    for (uint64_t i = 0; i < n; ++i) {
      const size_t d = (i * 104729) % dirs.size();
      share[d % creators].emplace_back(d, i);
    }
    for (auto& sh : share) std::sort(sh.begin(), sh.end());
    const size_t heap0 = heap_in_use();
    const auto start = Clock::now();
    {
      std::vector<std::thread> pool;
      for (unsigned t = 0; t < creators; ++t) {
        pool.emplace_back([&, t] {
          int dfd = -1;
          size_t open_dir = SIZE_MAX;
          for (const auto& [d, i] : share[t]) {
            if (d != open_dir) {
              if (dfd >= 0) close(dfd);
              dfd = open(dirs[d].c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
              open_dir = d;
            }
            const char* name = made[i].c_str() + dirs[d].size() + 1;
            const int fd = openat(dfd, name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd >= 0) close(fd);
          }
          if (dfd >= 0) close(dfd);
        });
      }
      for (auto& th : pool) th.join();
    }
    const double created = secs(Clock::now() - start);
    size_t next = 0;
    while (next < made.size() && Clock::now() - start < 300s) {
      {
        auto lv = eng->live();
        while (next < made.size() && (lv->overlay().count(made[next]) || lv->lookup(made[next]))) ++next;
      }
      if (next < made.size()) std::this_thread::sleep_for(5ms);
    }
    const double caught = secs(Clock::now() - start);
    if (next < made.size()) std::printf("  burst of %llu: only %zu visible after 300 s\n", (unsigned long long)n, next);
    if (overlay_mb_per_100k < 0 && n <= 50000) {
      const auto lv = eng->live();
      if (lv->overlay().size() >= n) {
        const double scale = 100000.0 / static_cast<double>(lv->overlay().size()) / 1048576.0;
        overlay_mb_per_100k = static_cast<double>(overlay_bytes(*lv.live)) * scale;
        process_mb_per_100k = static_cast<double>(heap_in_use() - std::min(heap_in_use(), heap0)) / 1048576.0 *
                              (100000.0 / static_cast<double>(n));
      }
    }
    // The same tree, as updatedb and a trawl rebuild see it now.
    run_updatedb(root, db);  // warm
    const Run u = run_updatedb(root, db);
    const auto r0 = Clock::now();
    auto rebuilt = trawl::index::Index::build(trawl::engine::walk_tree(root, 8, false), 0, 0, "/nonexistent");
    const double rebuild = secs(Clock::now() - r0);
    const double rate = static_cast<double>(n) / caught;
    std::printf("burst of %llu changes: created by %u threads in %.2fs (%.0f/s), all live %.2fs after the first "
                "creation, %.0f ms after the last: %.0f changes applied and visible per second (goal >= 50000); "
                "updatedb re-run %.2fs; trawl rebuild of the changed tree %.2fs (%llu entries); "
                "caught-up/updatedb %.2f%s\n",
                static_cast<unsigned long long>(n), creators, created, static_cast<double>(n) / created, caught,
                (caught - created) * 1e3, rate, u.seconds, rebuild,
                static_cast<unsigned long long>(rebuilt->entry_count()), caught / u.seconds,
                b == 0 ? " (goal <= 0.50)" : "");
    std::fflush(stdout);
    if (b == 0) first_ratio = caught / u.seconds;
  }
  if (overlay_mb_per_100k >= 0) {
    std::printf("overlay heap per 100,000 changes: %.1f MB (goal < 40 MB); the whole process's heap grew by %.1f MB "
                "per 100,000 (the apply loop's per-folder state included)\n",
                overlay_mb_per_100k, process_mb_per_100k);
  }
  if (first_ratio >= 0) std::printf("ratio trawl catch-up / updatedb re-run (first burst): %.2f\n", first_ratio);
  eng->stop();
  if (!keep) (void)!system(("rm -rf '" + work + "'").c_str());
  return 0;
}
