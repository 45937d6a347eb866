// A temporary home folder for the content scope's tests, with a real name
// index built over it as the scopes' status source.
#ifndef VESK_TESTS_TRAWL_CONTENT_SCOPE_FIXTURE_H_
#define VESK_TESTS_TRAWL_CONTENT_SCOPE_FIXTURE_H_

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "../live_fixture.h"
#include "content/lock.h"
#include "live.h"

namespace trawl_test {

class Home : public TempTree {
 public:
  // Makes a folder and its missing parents.
  void mk(const std::string& rel) const {
    for (size_t i = rel.find('/'); i != std::string::npos; i = rel.find('/', i + 1)) dir(rel.substr(0, i));
    dir(rel);
  }
  // A file with its missing parent folders.
  void put(const std::string& rel, const std::string& body = "x") const {
    if (rel.find('/') != std::string::npos) mk(rel.substr(0, rel.rfind('/')));
    file(rel, body);
  }
  void sized(const std::string& rel, size_t bytes) const { put(rel, std::string(bytes, 'a')); }
  void link(const std::string& target, const std::string& rel) const { (void)!symlink(target.c_str(), at(rel).c_str()); }
  void fifo(const std::string& rel) const { mkfifo(at(rel).c_str(), 0600); }

  // The live index of the tree as it is now.
  std::unique_ptr<trawl::live::Live> index() const {
    return std::make_unique<trawl::live::Live>(build_tree(path()), path());
  }
};

// Sets the skip file's path as the content store does when it opens (or
// clears it), for as long as the object lives.
class SkipPath {
 public:
  // No skip file (a named constructor: moving an empty optional string
  // through the other one trips GCC's uninitialised-use warning).
  SkipPath() { set(std::nullopt); }
  explicit SkipPath(std::string p) { set(std::move(p)); }
  ~SkipPath() { set(std::nullopt); }
  static void set(std::optional<std::string> p) {
    auto& cl = trawl::content::content_lock();
    std::lock_guard<std::mutex> lock(cl.mu);
    cl.skip_path = std::move(p);
  }
};

// One file of a fixture home and whether the content scope wants it.
struct NamedFile {
  std::string rel;
  size_t bytes;  // of filler, unless `body` is given
  bool wanted;
  std::string body = "";
};

// Fills `h` with a bit of everything the scope decides on (repositories with
// nested .gitignore and .ignore files, info/exclude, global excludes, a
// linked worktree, node_modules in and out of a repository, a marked build
// folder, a skip-file entry, lock files, minified scripts, large and binary
// files, the index folder) and names each file's verdict. The skip file is
// "xdg/vesk/trawl/content-skip.txt", for a store opened at
// "xdg/vesk/trawl/content".
inline std::vector<NamedFile> named_home(const Home& h) {
  const std::string repo = "code/app";
  std::vector<NamedFile> files = {
      // A repository: nested .gitignore and .ignore, info/exclude, global excludes.
      {repo + "/.git/HEAD", 1, false},
      {repo + "/.git/info/exclude", 0, false, "*.local\n"},
      {repo + "/.git/worktrees/app-wt/HEAD", 1, false},
      {repo + "/.gitignore", 0, true, "dist/\n*.log\n/only-top.txt\nsecret/\n"},
      {repo + "/src/main.rs", 10, true},
      {repo + "/src/.ignore", 0, true, "!debug.log\n"},
      {repo + "/src/debug.log", 10, true},
      {repo + "/src/other.log", 10, false},
      {repo + "/app.log", 10, false},
      {repo + "/only-top.txt", 10, false},
      {repo + "/src/only-top.txt", 10, true},
      {repo + "/dist/out.js", 10, false},
      {repo + "/secret/key.txt", 10, false},
      {repo + "/notes.local", 10, false},
      {repo + "/global-x.txt", 10, false},
      {repo + "/lib/.gitignore", 0, true, "!*.log\n"},
      {repo + "/lib/keep.log", 10, true},
      {repo + "/node_modules/lib/index.js", 10, true},
      {repo + "/Cargo.lock", 10, false},
      {repo + "/package-lock.json", 10, false},
      {repo + "/web/app.min.js", 10, false},
      {repo + "/web/chunk-1.js", 10, false},
      {repo + "/web/site.css", 10, true},
      {repo + "/assets/logo.png", 10, false},
      {repo + "/assets/raw.bin", 10, false},
      {repo + "/data/mid.txt", 2 << 20, true},
      {repo + "/data/rows.jsonl", 2 << 20, false},
      {repo + "/data/conf.json", 200000, false},
      {repo + "/data/small.json", 2000, true},
      {repo + "/tools", 10, true},
      // A linked worktree of it.
      {"code/app-wt/.git", 0, false, "gitdir: " + h.at(repo + "/.git/worktrees/app-wt") + "\n"},
      {"code/app-wt/main.rs", 10, false},
      // Outside repositories.
      {"notes/todo.md", 10, true},
      {"notes/.gitignore", 0, true, "*.md\n"},
      {"notes/.ignore", 0, true, "draft*\n"},
      {"notes/draft1.md", 10, false},
      {"notes/big.txt", 2 << 20, false},
      {"notes/script", 300000, false},
      {"notes/run", 1000, true},
      {"notes/photo.jpg", 10, false},
      {"notes/tool.exe", 10, false},
      {"notes/yarn.lock", 10, false},
      {"notes/app.min.js", 10, false},
      {"notes/data.json", 200000, false},
      {"node_modules/pkg/index.js", 10, false},
      {"proj/node_modules/pkg/index.js", 10, false},
      {"proj/main.py", 10, true},
      {"build/CMakeCache.txt", 10, false},
      {"build/out.c", 10, false},
      {"tools/build/x.c", 10, true},
      {"skipme/a.c", 10, false},
      {".cache/x.c", 10, false},
      {".bashrc", 10, true},
      {".gitconfig", 0, true, "[core]\n\texcludesfile = ~/.gx\n"},
      {".gx", 0, true, "global-*\n"},
      {"notes/global-y.txt", 10, true},
      {"xdg/vesk/trawl/content-skip.txt", 0, false, "skipme\n"},
      {"xdg/vesk/trawl/content/manifest.txt", 10, false},
      {"xdg/vesk/readme.txt", 10, true},
      {"Photos.app/x.txt", 10, false},
      {"go/pkg/mod/a.go", 10, false},
      {"go/src/a.go", 10, true},
      // Rules behind a link do not count (the index does not follow it).
      {"lnk/draft2.md", 10, true},
  };
  for (const auto& f : files) h.put(f.rel, f.body.empty() ? std::string(f.bytes, 'a') : f.body);
  // A link is never a document, nor a way into a folder or to rules.
  h.link(h.at("notes/todo.md"), "notes/link.md");
  h.link(h.at(repo), "applink");
  h.link(h.at("notes/.ignore"), "lnk/.ignore");
  return files;
}

}  // namespace trawl_test

#endif  // VESK_TESTS_TRAWL_CONTENT_SCOPE_FIXTURE_H_
