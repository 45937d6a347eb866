// The content thread's first full pass over a generated home against
// codesearch's cindex over the same files, then a pass over the folders of
// 1% of those files changed against cindex's re-run. Prints medians and the
// ratios against the goals (first pass at most 1.0x cindex's time and 1.2x
// its index bytes; the changed folders at most 0.1x cindex's re-run).
//
//   trawl_sync_vs_cindex [--root DIR] [--rounds R] [--keep]
//
// The home holds a copy of /usr/include as a git repository beside two
// copies the scope excludes (a top-level node_modules, and a build folder
// marked by CMakeCache.txt). trawl's side is what the engine runs: the
// wanted-file listing from the name index (built untimed first) and the
// sync pass on a fresh store (its own pool of up to 8 threads), merges
// included; cindex indexes the repository folder, which holds the same
// files. Warm: one untimed run of each side first.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <set>
#include <string>
#include <vector>

#include "content/wanted.h"
#include "engine.h"
#include "sync.h"
#include "tree_gen.h"

namespace {

using namespace trawl_bench;
namespace c = trawl::content;
namespace e = trawl::engine;

int sh(const std::string& cmd) { return system(cmd.c_str()); }

double cpu_now() {
  struct rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

uint64_t folder_bytes(const std::string& dir) {
  uint64_t sum = 0;
  DIR* d = opendir(dir.c_str());
  if (!d) return 0;
  while (const dirent* x = readdir(d)) sum += file_size(dir + "/" + x->d_name) * (x->d_name[0] != '.');
  closedir(d);
  return sum;
}

// An owner's engine state over `live` with the store in `dir`.
std::shared_ptr<e::Shared> state(const std::string& home, const std::string& dir,
                                 std::unique_ptr<trawl::live::Live> live, bool open) {
  auto s = std::make_shared<e::Shared>();
  s->home = home;
  s->dir = dir;
  s->clock = std::make_shared<e::Clock>();
  s->owner = true;
  s->content = c::Content::open(dir + "/content");
  s->content_ready = open;
  s->live_slot = std::move(live);
  return s;
}

struct Timed {
  double seconds = 0, cpu = 0;
};

Timed first_pass(const std::string& home, const std::string& dir,
                 const std::shared_ptr<const trawl::index::Index>& idx) {
  sh("rm -rf '" + dir + "/content'");
  auto s = state(home, dir, std::make_unique<trawl::live::Live>(idx, home), false);
  c::Pool pool(4);
  const double c0 = cpu_now();
  const auto t0 = Clock::now();
  e::sync(*s, pool, home, {}, {home});
  return {std::chrono::duration<double>(Clock::now() - t0).count(), cpu_now() - c0};
}

Timed cindex(const std::vector<std::string>& args, const std::string& file, bool fresh) {
  const Run r = run_cindex(args, file, fresh);
  if (!r.ok) std::printf("cindex failed\n");
  return {r.seconds, r.cpu};
}

}  // namespace

int main(int argc, char** argv) {
  const auto args = trawl_bench::home_args(argc, argv, 3, "/tmp/trawl-sync-XXXXXX");
  if (args.root.empty()) return 1;
  const std::string& root = args.root;
  const int rounds = args.rounds;
  const bool keep = args.keep;
  const std::string home = root + "/home", dir = root + "/idx", csi = root + "/csearchindex";
  const std::string repo = home + "/src/include";
  if (!make_code_home(home) || sh("mkdir -p '" + dir + "'") != 0) {
    std::fprintf(stderr, "could not make the tree under %s\n", root.c_str());
    return 1;
  }
  auto idx = trawl::index::Index::build(e::walk_tree(home, 8, false), 0, 1, home);
  size_t wanted = 0;
  {
    trawl::live::Live live(idx, home);
    const auto w = c::wants(live, home, {}, {home});
    for (const auto& x : w) wanted += x.docs.size();
  }
  std::printf("generated home %s: %zu wanted files\n", home.c_str(), wanted);

  // The first full pass.
  first_pass(home, dir, idx);
  cindex({repo}, csi, true);
  std::vector<double> tt, ct, tc, cc;
  for (int r = 0; r < rounds; ++r) {
    const Timed a = first_pass(home, dir, idx);
    const Timed b = cindex({repo}, csi, true);
    std::printf("  round %d: trawl %.3fs (cpu %.2fs), cindex %.3fs (cpu %.2fs)\n", r + 1, a.seconds, a.cpu, b.seconds,
                b.cpu);
    tt.push_back(a.seconds);
    ct.push_back(b.seconds);
    tc.push_back(a.cpu);
    cc.push_back(b.cpu);
  }
  double load[3] = {};
  if (getloadavg(load, 3) < 1) load[0] = -1;
  const double t = median(tt), ci = median(ct);
  const uint64_t tb = folder_bytes(dir + "/content"), cb = file_size(csi);
  std::printf("first pass: trawl %.3fs, cindex %.3fs, ratio %.2fx (goal <= 1.00x)\n", t, ci, t / ci);
  std::printf("cpu:        trawl %.2fs, cindex %.2fs, ratio %.2fx (load average %.1f)\n", median(tc), median(cc),
              median(tc) / median(cc), load[0]);
  std::printf("bytes:      trawl %llu, cindex %llu, ratio %.2fx (goal <= 1.20x)\n",
              static_cast<unsigned long long>(tb), static_cast<unsigned long long>(cb),
              static_cast<double>(tb) / static_cast<double>(cb));

  // 1% of the wanted files changed, round after round on the same store.
  std::vector<std::string> files;
  {
    trawl::live::Live live(idx, home);
    const auto w = c::wants(live, home, {}, {home});
    for (const auto& x : w) {
      for (size_t i = 0; i < x.docs.size(); ++i) files.emplace_back(x.docs.path(i));
    }
  }
  std::vector<double> ts, cs;
  for (int r = 0; r < rounds; ++r) {
    std::set<std::string> folders;
    for (size_t i = static_cast<size_t>(r); i < files.size(); i += 100) {
      sh("printf '/* changed %d */\\n' >> '" + files[i] + "'");
      folders.insert(files[i].substr(0, files[i].rfind('/')));
    }
    auto fresh = trawl::index::Index::build(e::walk_tree(home, 8, false), 0, 1, home);
    auto s = state(home, dir, std::make_unique<trawl::live::Live>(fresh, home), true);
    c::Pool pool(4);
    const auto t0 = Clock::now();
    e::sync(*s, pool, home, std::vector<std::string>(folders.begin(), folders.end()), {});
    const double a = std::chrono::duration<double>(Clock::now() - t0).count();
    const Timed b = cindex({}, csi, false);
    std::printf("  round %d: %zu folders, trawl %.3fs, cindex re-run %.3fs\n", r + 1, folders.size(), a, b.seconds);
    ts.push_back(a);
    cs.push_back(b.seconds);
  }
  std::printf("1%% changed: trawl %.3fs, cindex %.3fs, ratio %.3fx (goal <= 0.10x)\n", median(ts), median(cs),
              median(ts) / median(cs));
  if (!keep) sh("rm -rf '" + root + "'");
  return 0;
}
