// Builds trawl's index of a generated tree and runs plocate's updatedb on
// the same tree, then prints both build times, both peak memories and both
// file sizes per entry.
//
//   trawl_build_vs_updatedb [--entries N] [--root DIR] [--rounds R] [--keep]
//
// N defaults to 1,000,000 entries. Each side runs in its own child process,
// so ru_maxrss of that child is its peak memory. Before timing, one
// untimed updatedb run warms the folder cache for both sides; then the two
// alternate R times (default 3) and the medians are reported. Each
// updatedb run starts without an old database, so it is a full build too.
// trawl's time includes the fsync of its save; updatedb does not sync, so
// trawl's time less its save phase is printed too, for reference.
// Wall times depend on how busy the machine is (trawl walks on 8 threads,
// updatedb on one), so the load average and CPU seconds are printed too.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "index.h"
#include "tree_gen.h"
#include "walk.h"

namespace {

using namespace trawl_bench;


Run run_trawl(const std::string& root, const std::string& out, uint64_t* entries) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    auto cpu = [] {
      rusage u{};
      getrusage(RUSAGE_SELF, &u);
      return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
             static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    const double c0 = cpu();
    auto t0 = Clock::now();
    auto listings = trawl::walk::scan_with(root, 8, true);
    auto t1 = Clock::now();
    const double c1 = cpu();
    auto idx = trawl::index::Index::build(std::move(listings), 0,
                                          static_cast<uint32_t>(time(nullptr)), "/nonexistent");
    auto t2 = Clock::now();
    const double c2 = cpu();
    auto err = idx->save(out);
    auto t3 = Clock::now();
    const double c3 = cpu();
    const double phases[7] = {std::chrono::duration<double>(t1 - t0).count(),
                              std::chrono::duration<double>(t2 - t1).count(),
                              std::chrono::duration<double>(t3 - t2).count(),
                              static_cast<double>(idx->entry_count()),
                              c1 - c0, c2 - c1, c3 - c2};
    (void)!write(fds[1], phases, sizeof phases);
    _exit(err ? 1 : 0);
  }
  close(fds[1]);
  Run r = wait_child(pid, start);
  double phases[7] = {};
  if (read(fds[0], phases, sizeof phases) == sizeof phases) {
    std::printf("  trawl phases (wall, cpu of all threads): walk %.3fs %.3fs, build %.3fs %.3fs, save %.3fs %.3fs\n",
                phases[0], phases[4], phases[1], phases[5], phases[2], phases[6]);
    r.save = phases[2];
    *entries = static_cast<uint64_t>(phases[3]);
  }
  close(fds[0]);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t entries = 1000000;
  std::string root;
  int rounds = 3;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--entries" && i + 1 < argc) entries = std::strtoull(argv[++i], nullptr, 10);
    else if (a == "--root" && i + 1 < argc) root = argv[++i];
    else if (a == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    else if (a == "--keep") keep = true;
    else {
      std::fprintf(stderr, "usage: %s [--entries N] [--root DIR] [--rounds R] [--keep]\n", argv[0]);
      return 2;
    }
  }
  if (system("command -v updatedb >/dev/null 2>&1") != 0) {
    std::fprintf(stderr, "updatedb (Debian package plocate) is not installed\n");
    return 2;
  }
  char work_tmpl[] = "/var/tmp/trawl-bench-XXXXXX";
  if (!mkdtemp(work_tmpl)) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string work = work_tmpl;
  const bool made = root.empty();
  if (made) {
    root = work + "/tree";
    mkdir(root.c_str(), 0755);
    const auto t0 = Clock::now();
    make_tree(root, entries);
    std::printf("generated %llu entries under %s in %.1fs\n", static_cast<unsigned long long>(entries), root.c_str(),
                std::chrono::duration<double>(Clock::now() - t0).count());
  }
  const std::string ours = work + "/index.bin";
  const std::string theirs = work + "/plocate.db";

  run_updatedb(root, theirs);  // warms the folder cache for both sides
  std::vector<double> t_ours, t_theirs, m_ours, m_theirs, c_ours, c_theirs, t_unsaved;
  uint64_t indexed = 0;
  for (int r = 0; r < rounds; ++r) {
    Run a = run_trawl(root, ours, &indexed);
    Run b = run_updatedb(root, theirs);
    if (!a.ok || !b.ok) {
      std::fprintf(stderr, "a run failed (trawl %d, updatedb %d)\n", a.ok, b.ok);
      return 1;
    }
    std::printf("  round %d: trawl %.3fs (cpu %.3fs) %ld KiB, updatedb %.3fs (cpu %.3fs) %ld KiB\n", r + 1,
                a.seconds, a.cpu, a.peak_kb, b.seconds, b.cpu, b.peak_kb);
    c_ours.push_back(a.cpu);
    c_theirs.push_back(b.cpu);
    t_ours.push_back(a.seconds);
    t_unsaved.push_back(a.seconds - a.save);
    t_theirs.push_back(b.seconds);
    m_ours.push_back(static_cast<double>(a.peak_kb));
    m_theirs.push_back(static_cast<double>(b.peak_kb));
  }
  const double n = static_cast<double>(indexed ? indexed : entries);
  const double to = median(t_ours), tt = median(t_theirs);
  const double mo = median(m_ours) / 1024.0, mt = median(m_theirs) / 1024.0;
  const double so = static_cast<double>(file_size(ours)) / n, st = static_cast<double>(file_size(theirs)) / n;
  double load[3] = {0, 0, 0};
  (void)!getloadavg(load, 3);
  std::printf("\nentries indexed: %.0f (medians of %d rounds; load average %.1f on %u cores)\n", n, rounds,
              load[0], std::thread::hardware_concurrency());
  std::printf("%-10s %12s %10s %14s %16s\n", "", "build (s)", "cpu (s)", "peak mem (MiB)", "file (B/entry)");
  std::printf("%-10s %12.3f %10.3f %14.1f %16.2f\n", "trawl", to, median(c_ours), mo, so);
  std::printf("%-10s %12.3f %10.3f %14.1f %16.2f\n", "updatedb", tt, median(c_theirs), mt, st);
  std::printf("time ratio trawl/updatedb: %.2f (goal <= 0.25); memory ratio: %.2f (goal <= 1.00)\n", to / tt,
              mo / mt);
  // updatedb does not sync its database; for comparison, trawl's time less
  // its save phase (write, fsync and rename of index.bin).
  // With other sessions busy, the scheduler gives each session about an
  // equal part of the cores however many threads it runs: the busier the
  // machine, the closer the wall ratio comes to the processor-time ratio,
  // which parallelism cannot lower.
  std::printf("processor-time ratio trawl/updatedb: %.2f (where the wall ratio tends as other sessions load "
              "the machine)\n",
              median(c_ours) / median(c_theirs));
  const double tu = median(t_unsaved);
  std::printf("trawl without its save: %.3fs, ratio %.2f (for reference; the goal counts the save)\n", tu,
              tu / tt);
  if (!keep) {
    const std::string cmd = "rm -rf '" + work + "'";
    (void)!system(cmd.c_str());
  } else {
    std::printf("kept %s\n", work.c_str());
  }
  return 0;
}
