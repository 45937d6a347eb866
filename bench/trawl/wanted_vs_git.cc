// Lists the content index's wanted files of a generated home and lets git
// list the same repository's files that its ignore rules keep, then prints
// both times (medians), both counts and the ratio.
//
//   trawl_wanted_vs_git [--root DIR] [--rounds R] [--keep]
//
// The home holds a copy of /usr/include as a git repository (with a
// .gitignore) beside two copies the scope excludes (a top-level
// node_modules, and a build folder marked by CMakeCache.txt). trawl answers
// from its name index (built untimed before the rounds), reading only the
// ignore files; git (`ls-files -o --exclude-standard`) walks the disk, warm.
// trawl's first round compiles the ignore files; later rounds find them in
// the cache, as a running engine does. trawl also drops binary and oversized
// files, so its count is a little lower.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "content/wanted.h"
#include "engine.h"
#include "index.h"
#include "live.h"
#include "tree_gen.h"

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

int sh(const std::string& cmd) { return system(cmd.c_str()); }

// Runs git in the repository and counts the lines it prints.
uint64_t git_list(const std::string& repo) {
  const std::string cmd = "git -C '" + repo + "' ls-files -o --exclude-standard";
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return 0;
  uint64_t lines = 0;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) lines += static_cast<uint64_t>(std::count(buf, buf + n, '\n'));
  pclose(f);
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  const auto args = trawl_bench::home_args(argc, argv, 5, "/tmp/trawl-wanted-XXXXXX");
  if (args.root.empty()) return 1;
  const std::string& root = args.root;
  const int rounds = args.rounds;
  const bool keep = args.keep;
  const std::string repo = root + "/src/include";
  if (!trawl_bench::make_code_home(root) ||
      sh("printf '*.tcc\\nx86_64-linux-gnu/bits/\\n!x86_64-linux-gnu/bits/types.h\\n' > '" + repo + "/.gitignore'") != 0) {
    fprintf(stderr, "could not make the tree under %s\n", root.c_str());
    return 1;
  }

  auto idx = trawl::index::Index::build(trawl::engine::walk_tree(root, 8, false), 0, 1, root);
  trawl::live::Live live(idx, root);
  git_list(repo);  // warms the folder cache for both sides

  std::vector<double> ours, theirs;
  uint64_t ours_n = 0, theirs_n = 0;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = Clock::now();
    const auto w = trawl::content::wants(live, root, {}, {root});
    auto t1 = Clock::now();
    theirs_n = git_list(repo);
    auto t2 = Clock::now();
    ours_n = w.empty() ? 0 : w[0].docs.size();
    ours.push_back(std::chrono::duration<double>(t1 - t0).count());
    theirs.push_back(std::chrono::duration<double>(t2 - t1).count());
  }
  const double a = median(ours), b = median(theirs);
  printf("index entries      %llu\n", static_cast<unsigned long long>(idx->entry_count()));
  printf("trawl wants        %.4f s  %llu files\n", a, static_cast<unsigned long long>(ours_n));
  printf("git ls-files -o    %.4f s  %llu files\n", b, static_cast<unsigned long long>(theirs_n));
  printf("ratio trawl / git  %.2fx\n", b > 0 ? a / b : 0.0);
  if (!keep) sh("rm -rf '" + root + "'");
  return 0;
}
