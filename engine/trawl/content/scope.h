// What the content index covers: the folders and files under a root (the
// home folder) that are wanted, after the fixed exclusions (dependency and
// tool folders, bundles, build outputs, binary, generated and lock files),
// the projects' own ignore files and the user's skip file.
//
// Contract:
//  - Paths are raw bytes: absolute, '/'-separated, no trailing '/'.
//  - A Scope asks a status source, never the disk, whether a path exists
//    (the name index knows); the files whose contents matter (ignore files,
//    git configuration, ".git" files, "commondir", the skip file) are read
//    whole from disk, each non-blocking, regular and at most 1 MiB, else
//    taken as absent.
//  - A Scope belongs to one thread and lives for one request; its memo of
//    places dies with it, so the next scope sees changed rules.
//  - in_scope looks at the disk itself (live::lstat) and may run anywhere.
//  - The index folder (the skip file's folder) is never in scope, wherever
//    the cache folder puts it: the index must not index its own files.
#ifndef TRAWL_CONTENT_SCOPE_H_
#define TRAWL_CONTENT_SCOPE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "content/ignore.h"

namespace trawl::live {
class Live;
}

namespace trawl::content {

class Docs;  // segment.h

// One link of a rule chain from a folder up to the root; made only for
// folders that hold a repository marker or an ignore file.
struct Rules {
  bool repo_root = false;                  // the folder holds a ".git" entry
  std::shared_ptr<const Globs> exclude;    // the repository's info/exclude
  std::string dir;                         // the folder followed by '/'
  std::shared_ptr<const Globs> gitignore;  // the folder's .gitignore
  std::shared_ptr<const Globs> ignore;     // the folder's .ignore
  std::shared_ptr<const Rules> parent;     // next link towards the root
};

// Where a folder that is not excluded stands.
struct Place {
  std::shared_ptr<const Rules> rules;  // innermost link that applies, if any
  bool in_repo = false;
};

class Scope {
 public:
  // Scope::new: reads the skip file and the global excludes.
  Scope(std::string root, StatFn stat);
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

  // Nothing for a folder excluded with everything below it. Memoised.
  std::optional<Place> place(std::string_view folder);
  // Builds the rule link of a folder below a parent of the given standing.
  Place enter(const std::string& folder, std::shared_ptr<const Rules> parent_rules, bool parent_in_repo);
  // Whether one file of `size` bytes is wanted.
  bool file(std::string_view path, uint64_t size);
  // The wanted files of one folder in `live` (the index's entries first, in
  // id order, then the overlay's, in path order), unsorted; defined with
  // the listing in wanted.cc.
  Docs wanted(const live::Live& live, std::string_view folder, bool deep);

  static std::shared_ptr<const Globs> globs(const StatFn& stat, const std::string& path) {
    return load_globs(stat, path);
  }

  const std::string& root() const { return root_; }
  const StatFn& stat() const { return stat_; }
  const std::vector<std::string>& skip() const { return skip_; }
  const std::shared_ptr<const Globs>& global() const { return global_; }

 private:
  std::optional<Place> step(std::string_view folder, const std::optional<Place>& parent);

  std::string root_;
  StatFn stat_;
  std::vector<std::string> skip_;
  std::shared_ptr<const Globs> global_;
  std::optional<std::string> index_dir_;
  std::unordered_map<std::string, std::optional<Place>> places_;
  std::optional<std::string> last_folder_;
  std::optional<Place> last_place_;
};

// The combined verdict of every ignore rule that applies to `path`.
bool ignored(const Rules* rules, const Globs* global, std::string_view path, bool is_dir);

// Whether a folder belongs to the content scope of `root`.
bool in_scope(std::string_view path, std::string_view root);

// Whether the name's extension is one of the binary ones (ASCII case folded).
bool binary_ext(std::string_view name);

// The status source over a live index: the overlay first, then the index's
// entries that are still alive.
std::optional<Stat> in_index(const live::Live& live, std::string_view path);
StatFn wanted_now(const live::Live& live);

// The index folder as the content store last recorded it (the skip file's
// folder), if a store has opened.
std::optional<std::string> index_folder_seen();

}  // namespace trawl::content

#endif  // TRAWL_CONTENT_SCOPE_H_
