// Searches and folder listings over trawl's index of a generated tree,
// beside plocate and du on the same tree in the same run:
//  - selective name queries (a word matching a handful of names), in
//    process, against `plocate -d <db> <word>` for the same words
//    (goal: p99 at most 0.5 of plocate's), with the slowest words timed again, and the
//    two-word text "Screenshot 2" that half the names match beside them;
//    plocate starts a process per query, so beside that ratio a like-for-like
//    one sets the search against plocate less its start-up (`plocate
//    --version` timed right after each query, subtracted query by query);
//  - a low-selectivity word (a tenth of all names match) against the same
//    plocate run (goal: p99 <= 50 ms);
//  - listings of a 100,000-entry folder and of the tree's root (read from
//    the index's folder ranges, warm) against `du -d1` of the same folder
//    (goal: at most 0.25 of du's time; the flat folder also under 50 ms),
//    and the root again on both sides of the search cap (ROW_CAP entries
//    below it less one and plus one, files added to the live overlay):
//    a listing costs what the folder's children cost, so the two should
//    take about the same time;
//  - word queries with the planner's shortcut strategies on and off (a
//    typing sequence r .. report, common single words, two- and three-word
//    queries), beside `fzf --filter` over the same paths (goals: a common
//    single word p99 <= 10 ms; where a strategy answers, p50 at most 0.5 of
//    the general path's and at most 0.1 of fzf's). Without fzf (Debian
//    package fzf) that column is left out.
//
//   trawl_query_vs_plocate [--entries N] [--queries Q] [--keep]
//
// N (default 1,000,000) counts the whole tree, the flat folder's 100,000
// files included. Each search starts with empty caches, so a query pays its
// whole name scoring; plocate pays a process start per query, which is what
// a user of either tool pays too. Medians and p99 are printed with the
// ratios; the load average tells how busy the machine was.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <oneapi/tbb/task_arena.h>

#include "alloc.h"
#include "analyze.h"
#include "early.h"
#include "index.h"
#include "platform/process_runner.h"
#include "query/rows.h"
#include "query/search.h"
#include "tree_gen.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace trawl::query;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

double pct(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

double run_ms(const std::vector<std::string>& argv) {
  vesk::platform::ProcessRequest req;
  req.argv = argv;
  req.timeout = std::chrono::milliseconds(600000);
  req.maxOutputBytes = 64u << 20;
  const auto t0 = Clock::now();
  const auto r = vesk::platform::ProcessRunner::system().run(req);
  const double ms = ms_since(t0);
  if (r.status != vesk::platform::ProcessResult::Status::exited) {
    std::fprintf(stderr, "%s: %s\n", argv[0].c_str(), r.describe().c_str());
  }
  return ms;
}

void make_flat(const std::string& dir, uint64_t files) {
  mkdir(dir.c_str(), 0755);
  for (uint64_t i = 0; i < files; ++i) {
    const std::string f = dir + "/" + trawl_bench::file_name(i * 13 + 7);
    const int fd = open(f.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) continue;
    if (i % 3 == 0) (void)!ftruncate(fd, static_cast<off_t>((i * 131) % 65536));
    close(fd);
  }
}

struct Sides {
  std::vector<double> ours, theirs;
};

// `goal_ms`: a p99 bound in milliseconds; `goal_ratio`: a bound on the p99
// ratio to plocate's; 0 for none.
void report(const char* what, const Sides& s, double goal_ms, double goal_ratio = 0) {
  const double o50 = pct(s.ours, 0.5), o99 = pct(s.ours, 0.99), t50 = pct(s.theirs, 0.5), t99 = pct(s.theirs, 0.99);
  std::printf("%-30s trawl p50 %8.2f ms p99 %8.2f ms | plocate p50 %8.2f ms p99 %8.2f ms | ratio p99 %.3f", what, o50,
              o99, t50, t99, o99 / t99);
  if (goal_ms > 0) std::printf(" (goal p99 <= %.0f ms: %s)", goal_ms, o99 <= goal_ms ? "met" : "missed");
  if (goal_ratio > 0) std::printf(" (goal ratio <= %.2f: %s)", goal_ratio, o99 / t99 <= goal_ratio ? "met" : "missed");
  std::printf("\n");
}

// Word queries with the strategies on and off, each with empty caches, and
// fzf's filter over every path of the index for the same words.
void word_queries(const trawl::live::Live& live, tbb::task_arena& pool, int queries) {
  const bool fzf = system("command -v fzf >/dev/null 2>&1") == 0;
  std::string paths;
  if (fzf) {
    const auto& idx = live.index();
    std::string p;
    for (uint32_t e = 1; e < idx.entry_count(); ++e) {
      idx.path(e, p);
      paths += p;
      paths += '\n';
    }
  } else {
    std::printf("fzf (Debian package fzf) is not installed: its column is left out\n");
  }
  auto timed = [&](const std::string& text, bool on, std::vector<uint64_t>* ids) {
    double ms = 0;
    Strategies& st = strategies();
    st.ranked = st.driven = st.spread = on;
    pool.execute([&] {
      auto parsed = Query::parse_form(text, "/nonexistent");
      const Query& q = std::get<Query>(parsed);
      live.caches.scored.reset();
      live.caches.names.reset();
      const auto t = Clock::now();
      const Searcher s(live);
      const auto h = s.search(q);
      ms = ms_since(t);
      if (ids) {
        for (const auto& x : h) ids->push_back((static_cast<uint64_t>(static_cast<uint32_t>(x.score)) << 32) | x.id);
      }
    });
    st.ranked = st.driven = st.spread = true;
    return ms;
  };
  auto fzf_ms = [&](const std::string& text) {
    vesk::platform::ProcessRequest req;
    req.argv = {"fzf", "--filter", text};
    req.input = paths;
    req.timeout = std::chrono::milliseconds(600000);
    req.maxOutputBytes = 1u << 20;
    const auto t0 = Clock::now();
    vesk::platform::ProcessRunner::system().run(req);
    return ms_since(t0);
  };
  // Which strategy answers a query (the general path when all decline).
  auto answered_by = [&](const std::string& text) {
    std::string by = "general";
    pool.execute([&] {
      auto parsed = Query::parse_form(text, "/nonexistent");
      const Query& q = std::get<Query>(parsed);
      live.caches.scored.reset();
      const Searcher s(live);
      const uint64_t n = live.index().entry_count();
      std::vector<const Token*> neg;
      if (s.rankable(q, 1, n, false) && s.ranked(q.tokens[0], neg, 1, n, nullptr, q, false)) {
        by = "ranked";
      } else if (q.tokens.size() >= 2 && s.driven(q, 1, n, std::nullopt, nullptr)) {
        by = "driven";
      } else if (s.spread(q, 1, n)) {
        by = "spread";
      }
    });
    return by;
  };
  const std::vector<std::pair<const char*, std::vector<std::string>>> groups = {
      {"typing", {"r", "re", "rep", "repo", "repor", "report"}},
      {"common word", {"report", "main", "data", "index", "notes"}},
      {"two words", {"src main", "photos img", "project report", "lib data", "src12 main", "documents12 notes"}},
      {"three words", {"src main cc", "photos img jpg", "project report pdf", "library21 readme md"}},
  };
  const int reps = std::max(5, std::min(queries, 40));
  std::printf("\n%-12s %-20s %-8s %9s %9s %9s %9s %9s %7s %7s %s\n", "kind", "query", "by", "on p50", "on p99",
              "off p50", "off p99", "fzf p50", "on/off", "on/fzf", "same hits");
  for (const auto& [kind, texts] : groups) {
    // Per kind, the queries a strategy answers and those it declines.
    std::vector<double> on_all[2], off_all[2], fzf_all[2];
    for (const auto& text : texts) {
      std::vector<uint64_t> a, b;
      timed(text, true, &a);
      timed(text, false, &b);
      std::sort(a.begin(), a.end());
      std::sort(b.begin(), b.end());
      const std::string by = answered_by(text);
      const int side = by == "general" ? 1 : 0;
      std::vector<double> on, off, fz;
      for (int r = 0; r < reps; ++r) {
        on.push_back(timed(text, true, nullptr));
        off.push_back(timed(text, false, nullptr));
      }
      if (fzf) {
        for (int r = 0; r < 3; ++r) fz.push_back(fzf_ms(text));
      }
      const double on50 = pct(on, 0.5), off50 = pct(off, 0.5), fz50 = fzf ? pct(fz, 0.5) : 0;
      std::printf("%-12s %-20s %-8s %9.2f %9.2f %9.2f %9.2f %9.2f %7.3f %7.3f %s\n", kind, text.c_str(), by.c_str(),
                  on50, pct(on, 0.99), off50, pct(off, 0.99), fz50, on50 / off50, fzf ? on50 / fz50 : 0.0,
                  a == b ? "yes" : "NO");
      on_all[side].insert(on_all[side].end(), on.begin(), on.end());
      off_all[side].insert(off_all[side].end(), off.begin(), off.end());
      fzf_all[side].insert(fzf_all[side].end(), fz.begin(), fz.end());
    }
    for (int side = 0; side < 2; ++side) {
      if (on_all[side].empty()) continue;
      const double on50 = pct(on_all[side], 0.5), off50 = pct(off_all[side], 0.5);
      const double fz50 = fzf ? pct(fzf_all[side], 0.5) : 0;
      std::printf("%-12s %-20s %-8s %9.2f %9.2f %9.2f %9.2f %9.2f %7.3f %7.3f", kind, side == 0 ? "(answered)" : "(declined)",
                  "", on50, pct(on_all[side], 0.99), off50, pct(off_all[side], 0.99), fz50, on50 / off50,
                  fzf ? on50 / fz50 : 0.0);
      if (side == 0) {
        std::printf("  goals on/off <= 0.5: %s, on/fzf <= 0.1: %s", on50 / off50 <= 0.5 ? "met" : "missed",
                    !fzf ? "n/a" : on50 / fz50 <= 0.1 ? "met" : "missed");
        if (std::string_view(kind) == "common word") {
          std::printf(", p99 <= 10 ms: %s", pct(on_all[side], 0.99) <= 10 ? "met" : "missed");
        }
      }
      std::printf("\n");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t entries = 1000000;
  int queries = 200;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--entries" && i + 1 < argc) entries = std::strtoull(argv[++i], nullptr, 10);
    else if (a == "--queries" && i + 1 < argc) queries = std::max(1, std::atoi(argv[++i]));
    else if (a == "--keep") keep = true;
    else {
      std::fprintf(stderr, "usage: %s [--entries N] [--queries Q] [--keep]\n", argv[0]);
      return 2;
    }
  }
  if (system("command -v updatedb >/dev/null 2>&1 && command -v plocate >/dev/null 2>&1") != 0) {
    std::fprintf(stderr, "plocate and updatedb (Debian package plocate) are not installed\n");
    return 2;
  }
  char tmpl[] = "/var/tmp/trawl-query-XXXXXX";
  if (!mkdtemp(tmpl)) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string work = tmpl, root = work + "/tree", flat = root + "/flat", db = work + "/plocate.db";
  mkdir(root.c_str(), 0755);
  const uint64_t flat_files = std::min<uint64_t>(100000, entries / 2);
  auto t0 = Clock::now();
  trawl_bench::make_tree(root, entries - flat_files);
  make_flat(flat, flat_files);
  std::printf("generated %llu entries under %s in %.1fs\n", static_cast<unsigned long long>(entries), root.c_str(),
              ms_since(t0) / 1000);

  run_ms({"updatedb", "-l", "0", "-U", root, "-o", db, "--prunepaths", "", "--prunefs", "", "--prunenames", "",
          "--prune-bind-mounts", "no"});
  t0 = Clock::now();
  auto idx = trawl::index::Index::build(trawl::engine::early_listings(root), 0,
                                        static_cast<uint32_t>(time(nullptr)), "/nonexistent");
  idx->prefault();
  std::printf("trawl index: %llu entries, built in %.1fs\n", static_cast<unsigned long long>(idx->entry_count()),
              ms_since(t0) / 1000);
  trawl::live::Live live(idx, root);  // freshly built: nothing changed since
  auto& pool = trawl::engine::pool();

  auto search_ms = [&](const std::string& text, bool fresh, size_t* hits) {
    double ms = 0;
    pool.execute([&] {
      const auto t = Clock::now();
      auto parsed = Query::parse_form(text, "/nonexistent");
      const Query& q = std::get<Query>(parsed);
      if (fresh) live.caches.scored.reset(), live.caches.names.reset();
      const Searcher s(live);
      const auto h = s.search(q);
      ms = ms_since(t);
      if (hits) *hits = h.size();
    });
    return ms;
  };

  // Selective words: a stem and the leading digits of one generated name,
  // the last word of it for names with a space ("Screenshot 2026-884314"
  // gives "2026-884314"; its first twelve bytes, "Screenshot 2", are two
  // words that half of all names match, timed apart below).
  std::mt19937_64 rng(42);
  Sides selective, cut;
  std::vector<double> startup;  // plocate --version, timed after each selective query
  size_t total_hits = 0;
  std::vector<std::pair<double, std::string>> slowest;
  for (int i = 0; i < queries; ++i) {
    std::string name = trawl_bench::file_name(rng() % (entries - flat_files));
    if (name.find('.') != std::string::npos) name.resize(name.find('.'));
    if (const size_t sp = name.rfind(' '); sp != std::string::npos) {
      cut.ours.push_back(search_ms(name.substr(0, 12), true, nullptr));
      cut.theirs.push_back(run_ms({"plocate", "-d", db, name.substr(0, 12)}));
      name.erase(0, sp + 1);
    }
    if (name.size() > 12) name.resize(12);
    size_t n = 0;
    selective.ours.push_back(search_ms(name, true, &n));
    total_hits += n;
    slowest.emplace_back(selective.ours.back(), name);
    selective.theirs.push_back(run_ms({"plocate", "-d", db, name}));
    startup.push_back(run_ms({"plocate", "--version"}));
  }
  report("selective words", selective, 0, 0.5);
  {
    // Like for like: plocate's own work, its process start-up taken off.
    Sides net;
    net.ours = selective.ours;
    for (size_t i = 0; i < selective.theirs.size(); ++i) {
      net.theirs.push_back(std::max(0.001, selective.theirs[i] - startup[i]));
    }
    std::printf("  plocate start-up (plocate --version) p50 %.2f ms p99 %.2f ms\n", pct(startup, 0.5),
                pct(startup, 0.99));
    report("selective, start-up taken off", net, 0, 0.5);
  }
  std::printf("  (%.1f hits per query on average, limit 50)\n", static_cast<double>(total_hits) / queries);
  // A tail names its words: a slow word again right away tells a slow path
  // (same time) from a moment of waiting for a core (fast now).
  std::sort(slowest.begin(), slowest.end(), std::greater<>());
  std::printf("  slowest:");
  for (size_t i = 0; i < slowest.size() && i < 5; ++i) {
    std::printf(" '%s' %.2f ms (again %.2f ms)", slowest[i].second.c_str(), slowest[i].first,
                search_ms(slowest[i].second, true, nullptr));
  }
  std::printf("\n");
  if (!cut.ours.empty()) report("'Screenshot 2' (two words)", cut, 0);

  Sides broad;
  for (int i = 0; i < 20; ++i) {
    broad.ours.push_back(search_ms("report", true, nullptr));
    broad.theirs.push_back(run_ms({"plocate", "-d", db, "report"}));
  }
  report("low-selectivity word 'report'", broad, 50);

  // The machine is shared: beside the wall time, the CPU time of the thread
  // that asks for the listing tells how much of it was waiting for a core (a
  // large folder's children are sorted and built on the pool as well, which
  // this does not count).
  double listing_cpu = 0;
  auto thread_cpu_ms = [] {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
  };
  auto listing_ms = [&](const std::string& folder, size_t* children) {
    double ms = 0;
    pool.execute([&] {
      const double cpu0 = thread_cpu_ms();
      const auto t = Clock::now();
      const auto f = vesk_index::analyze::normalise(folder);
      auto parsed = Query::parse_form("limit:1000000", "/nonexistent");
      Query q = std::get<Query>(parsed);
      q.scope = f.base;
      // As the listing export does: straight from the index, a search only
      // when the folder holds too many entries.
      auto l = vesk_index::analyze::aggregate_live(live, f);
      if (!l) l = vesk_index::analyze::aggregate(trawl::query::search(q, live), f);
      ms = ms_since(t);
      listing_cpu = thread_cpu_ms() - cpu0;
      if (children) *children = l->children.size();
    });
    return ms;
  };
  for (const auto& [label, folder] : std::vector<std::pair<std::string, std::string>>{
           {"listing of a 100,000-entry folder", flat}, {"listing of the tree's root", root}}) {
    size_t kids = 0;
    listing_ms(folder, &kids);  // warm: the scoring and the page cache
    run_ms({"du", "-d1", folder});
    std::vector<double> ours, cpu, theirs;
    for (int r = 0; r < 5; ++r) {
      ours.push_back(listing_ms(folder, nullptr));
      cpu.push_back(listing_cpu);
      theirs.push_back(run_ms({"du", "-d1", folder}));
    }
    const double o = pct(ours, 0.5), t = pct(theirs, 0.5);
    std::printf("%-34s trawl %8.2f ms (calling thread cpu %.2f ms) | du -d1 %8.2f ms | ratio %.3f (goal <= 0.25: %s), "
                "%zu children",
                label.c_str(), o, pct(cpu, 0.5), t, o / t, o / t <= 0.25 ? "met" : "missed", kids);
    if (folder == flat) std::printf(" (goal < 50 ms: %s)", o < 50 ? "met" : "missed");
    std::printf("\n");
  }
  word_queries(live, pool, queries);
  {
    // Both sides of the search cap: the root with ROW_CAP - 1 and then
    // ROW_CAP + 1 entries below it, files removed from or put in the live
    // index to get there.
    size_t kids = 0;
    listing_ms(root, &kids);
    const uint64_t have = [&] {
      uint64_t n = 0;
      pool.execute([&] { n = vesk_index::analyze::aggregate_live(live, vesk_index::analyze::normalise(root))->entries; });
      return n;
    }();
    // A tree generated over the cap first loses files of the flat folder
    // (removed in the live index) until it lies just under it.
    const uint64_t cap = vesk_index::analyze::ROW_CAP;
    uint64_t removed = 0;
    for (uint64_t i = 0; have >= cap && removed < have - (cap - 1) && i < flat_files; ++i) {
      const std::string f = flat + "/" + trawl_bench::file_name(i * 13 + 7);
      if (!live.lookup(f)) continue;
      live.remove_path(f);
      ++removed;
    }
    uint64_t added = 0;
    auto pad_to = [&](uint64_t want) {
      while (have - removed + added < want) {
        trawl::live::OEnt e;
        e.flags = trawl::walk::KIND_FILE;
        e.size = 1;
        const std::string name = "cap-pad-" + std::to_string(added);
        e.mask = trawl::index::name_mask(name);
        live.put(root + "/" + name, e);
        ++added;
      }
    };
    const uint64_t start = have - removed;
    std::vector<std::pair<std::string, uint64_t>> sides;
    if (start < cap) sides.emplace_back("root, ROW_CAP - 1 entries below", cap - 1);
    sides.emplace_back("root, ROW_CAP + 1 entries below", cap + 1);
    std::vector<double> medians;
    const double du = [&] {
      std::vector<double> t;
      for (int r = 0; r < 5; ++r) t.push_back(run_ms({"du", "-d1", root}));
      return pct(t, 0.5);
    }();
    for (const auto& [label, want] : sides) {
      pad_to(want);
      listing_ms(root, nullptr);  // warm
      std::vector<double> ours, cpu;
      for (int r = 0; r < 5; ++r) {
        ours.push_back(listing_ms(root, nullptr));
        cpu.push_back(listing_cpu);
      }
      medians.push_back(pct(ours, 0.5));
      std::printf("%-34s trawl %8.2f ms (calling thread cpu %.2f ms) | du -d1 %8.2f ms | ratio %.3f\n", label.c_str(),
                  medians.back(), pct(cpu, 0.5), du, medians.back() / du);
    }
    if (medians.size() == 2) {
      std::printf("  over the cap / under it: %.2f (goal: no cliff, about 1)\n", medians[1] / medians[0]);
    }
  }
  double load[3] = {0, 0, 0};
  (void)!getloadavg(load, 3);
  std::printf("load average %.1f on %u cores\n", load[0], std::thread::hardware_concurrency());
  if (!keep) {
    run_ms({"rm", "-rf", work});
  } else {
    std::printf("kept %s\n", work.c_str());
  }
  return 0;
}
