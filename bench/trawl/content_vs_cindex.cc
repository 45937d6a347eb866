// Builds trawl's content index of a folder (default /usr/include) and runs
// codesearch's cindex on the same folder, then prints both build times,
// both index sizes and their ratios against the goals (at most 1.0x
// cindex's time, at most 1.2x its index bytes). It also checks that, for a
// few literals, the documents reached through trawl's trigram lists and
// Bloom filters include every file with indexed content that `rg -l -F`
// finds.
//
//   trawl_content_vs_cindex [--root DIR] [--rounds R] [--threads T]
//
// Warm: one untimed run of each side fills the page cache first; then the
// two alternate R times (default 3) and the medians are reported. trawl
// indexes in 64 MiB batches, one segment each, and merges them into one
// segment, as a fresh content store's first pass does; its time includes
// the merge. Each side runs in its own child process. Both skip names that
// cindex skips (beginning with '.', '#' or '~', or ending with '~') so that
// they index the same files.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "content/build.h"
#include "content/content.h"
#include "content/merge.h"
#include "tree_gen.h"

namespace {

using namespace trawl_bench;
namespace c = trawl::content;

bool skipped_name(const std::string& n) {
  return n.empty() || n[0] == '.' || n[0] == '#' || n[0] == '~' || n.back() == '~';
}

void list(const std::string& dir, c::Docs& out) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (const dirent* e = readdir(d)) names.emplace_back(e->d_name);
  closedir(d);
  for (const auto& n : names) {
    if (n == "." || n == ".." || skipped_name(n)) continue;
    const std::string p = dir + "/" + n;
    struct stat st{};
    if (lstat(p.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) list(p, out);
    if (S_ISREG(st.st_mode)) out.push(p, static_cast<uint64_t>(st.st_size), static_cast<uint32_t>(st.st_mtime));
  }
}

uint64_t folder_bytes(const std::string& dir) {
  uint64_t sum = 0;
  DIR* d = opendir(dir.c_str());
  if (!d) return 0;
  while (const dirent* e = readdir(d)) sum += file_size(dir + "/" + e->d_name) * (e->d_name[0] != '.');
  closedir(d);
  return sum;
}

// The first pass of a fresh store: change test, 64 MiB batches, merge.
bool index_trawl(const std::string& root, const std::string& dir, unsigned threads) {
  c::Pool pool(threads);
  auto s = c::Content::open(dir);
  std::vector<c::Wanted> wanted(1);
  wanted[0].folder = root;
  wanted[0].deep = true;
  list(root, wanted[0].docs);
  wanted[0].docs.sort();
  c::Docs files = s->diff(wanted);
  size_t from = 0;
  uint64_t sum = 0;
  auto batch = [&](size_t to) {
    if (auto seg = c::build_segment(dir, s->next_number++, files, from, to, pool)) s->push(std::move(seg));
    from = to;
    sum = 0;
  };
  for (size_t i = 0; i < files.size(); ++i) {
    if (sum >= (64u << 20)) batch(i);
    sum += files[i].size;
  }
  if (from < files.size()) batch(files.size());
  if (s->segs.size() > 1) {
    std::vector<uint64_t> plan;
    for (const auto& seg : s->segs) plan.push_back(seg->number);
    auto merged = c::merge(dir, s->next_number++, s->segments(plan), pool);
    if (!merged) return false;
    s->drop_segments(plan);
    s->insert(0, std::move(merged));
    s->link();
    s->save_manifest();
  }
  return true;
}

Run run_trawl(const std::string& root, const std::string& dir, unsigned threads) {
  (void)!system(("rm -rf '" + dir + "'").c_str());
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) _exit(index_trawl(root, dir, threads) ? 0 : 1);
  return wait_child(pid, start);
}

// Files `rg -l -F` finds for a literal.
std::set<std::string> rg_files(const std::string& root, const std::string& lit) {
  std::set<std::string> out;
  const std::string cmd = "rg -l -F --no-ignore --hidden --no-messages -e '" + lit + "' '" + root + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char line[8192];
  while (std::fgets(line, sizeof line, p)) {
    std::string s = line;
    if (!s.empty() && s.back() == '\n') s.pop_back();
    const size_t slash = s.rfind('/');
    if (!skipped_name(s.substr(slash + 1)) && s.find("/.") == std::string::npos) out.insert(s);
  }
  pclose(p);
  return out;
}

uint8_t fold(uint8_t b) { return (b >= 'A' && b <= 'Z') ? b + 32 : b; }

// Documents whose content may hold `lit`: its trigrams' lists intersected,
// then every five-byte window checked against the slot's Bloom filter.
std::set<std::string> candidates(const c::Content& s, const std::string& lit) {
  std::set<std::string> out;
  for (size_t si = 0; si < s.segs.size(); ++si) {
    const c::Segment& seg = *s.segs[si];
    std::vector<uint32_t> slots;
    bool first = true;
    for (size_t i = 2; i < lit.size(); ++i) {
      const uint32_t key = fold(lit[i - 2]) << 16 | fold(lit[i - 1]) << 8 | fold(lit[i]);
      std::vector<uint32_t> l;
      if (auto e = seg.find_term(key)) c::decode(seg.list_of(*e), l);
      if (first) {
        slots = l;
        first = false;
      } else {
        std::vector<uint32_t> both;
        std::set_intersection(slots.begin(), slots.end(), l.begin(), l.end(), std::back_inserter(both));
        slots.swap(both);
      }
    }
    std::set<uint32_t> kept;
    for (uint32_t k : slots) {
      const auto words = seg.filter(k);
      bool all = true;
      for (size_t i = 4; i < lit.size() && all; ++i) {
        uint64_t x = 0;
        for (size_t j = i - 4; j <= i; ++j) x = x << 8 | fold(lit[j]);
        const uint64_t v = (x * 0x9E3779B97F4A7C15ull) >> 40, w = words.size();
        const uint64_t t1 = w * v, t2 = w * ((v * 3635633u) & 0xFFFFFF);
        all = w > 0 && ((words[t1 >> 24] >> ((t1 & 0xFFFFFF) >> 18)) & 1) && ((words[t2 >> 24] >> ((t2 & 0xFFFFFF) >> 18)) & 1);
      }
      if (all) kept.insert(seg.slot_key(k));
    }
    // Documents of every segment whose key lies in a kept slot of this one.
    for (const auto& other : s.segs) {
      for (uint32_t d = 0; d < other->D; ++d) {
        if (!other->is_dead(d) && kept.count(other->key_of(d))) out.insert(other->path(d));
      }
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string root = "/usr/include";
  int rounds = 3;
  unsigned threads = std::min(8u, std::max(1u, std::thread::hardware_concurrency()));
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--root")) root = argv[i + 1];
    if (!std::strcmp(argv[i], "--rounds")) rounds = std::max(1, std::atoi(argv[i + 1]));
    if (!std::strcmp(argv[i], "--threads")) threads = static_cast<unsigned>(std::max(1, std::atoi(argv[i + 1])));
  }
  char tmpl[] = "/tmp/trawl-content-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string work = tmpl, dir = work + "/content", csi = work + "/csearchindex";
  std::printf("content index of %s: trawl (%u threads) against cindex, %d rounds\n", root.c_str(), threads, rounds);
  // Warm-up, untimed.
  run_cindex({root}, csi, true);
  run_trawl(root, dir, threads);
  std::vector<double> tt, ct, tc, cc;
  for (int r = 0; r < rounds; ++r) {
    const Run a = run_trawl(root, dir, threads);
    const Run b = run_cindex({root}, csi, true);
    if (!a.ok || !b.ok) {
      std::printf("a run failed (trawl %d, cindex %d)\n", a.ok, b.ok);
      return 1;
    }
    std::printf("  round %d: trawl %.3fs (cpu %.2fs, peak %ld KiB), cindex %.3fs (cpu %.2fs, peak %ld KiB)\n", r + 1,
                a.seconds, a.cpu, a.peak_kb, b.seconds, b.cpu, b.peak_kb);
    tt.push_back(a.seconds);
    ct.push_back(b.seconds);
    tc.push_back(a.cpu);
    cc.push_back(b.cpu);
  }
  for (auto* v : {&tt, &ct, &tc, &cc}) std::sort(v->begin(), v->end());
  const double t = tt[tt.size() / 2], ci = ct[ct.size() / 2];
  double load[3] = {};
  if (getloadavg(load, 3) < 1) load[0] = -1;
  const uint64_t tb = folder_bytes(dir), cb = file_size(csi);
  std::printf("time:  trawl %.3fs, cindex %.3fs, ratio %.2fx (goal <= 1.00x)\n", t, ci, t / ci);
  // On a busy machine the threads wait for cores: CPU seconds tell the work.
  std::printf("cpu:   trawl %.2fs, cindex %.2fs, ratio %.2fx (load average %.1f on %u cores)\n", tc[tc.size() / 2],
              cc[cc.size() / 2], tc[tc.size() / 2] / cc[cc.size() / 2], load[0], std::thread::hardware_concurrency());
  std::printf("bytes: trawl %llu, cindex %llu, ratio %.2fx (goal <= 1.20x)\n", static_cast<unsigned long long>(tb),
              static_cast<unsigned long long>(cb), static_cast<double>(tb) / static_cast<double>(cb));
  // The lists and filters must reach everything a plain search finds.
  auto s = c::Content::open_shared(dir);
  bool ok = true;
  for (const char* lit : {"#include", "uint32_t", "__attribute__", "struct stat", "EXIT_FAILURE", "pthread_mutex_lock",
                          "Copyright", "xyzzy_not_there"}) {
    const auto want = rg_files(root, lit);
    const auto have = candidates(*s, lit);
    size_t missing = 0, indexed = 0;
    for (const auto& p : want) {
      bool with_content = false;
      for (const auto& seg : s->segs) {
        for (uint32_t d : seg->direct_children(p.substr(0, p.rfind('/') + 1))) {
          if (seg->path(d) == p) with_content = seg->key_of(d) != c::NO_KEY;
        }
      }
      if (!with_content) continue;
      ++indexed;
      if (!have.count(p)) {
        ++missing;
        if (missing <= 3) std::printf("  missing for \"%s\": %s\n", lit, p.c_str());
      }
    }
    std::printf("  \"%s\": rg finds %zu (%zu indexed), the index reaches %zu candidates, %zu missed\n", lit, want.size(),
                indexed, have.size(), missing);
    ok = ok && missing == 0;
  }
  std::printf("recall check: %s\n", ok ? "every indexed match reached" : "FAILED");
  (void)!system(("rm -rf '" + work + "'").c_str());
  return ok ? 0 : 1;
}
