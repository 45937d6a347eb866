// Ignore files (.gitignore, .ignore, info/exclude, git's global excludes):
// one file's lines become glob patterns, each glob a regular expression over
// bytes, and the file one multi-pattern set that says ignore, keep or
// nothing for a path relative to the file's folder.
//
// Contract:
//  - Paths are raw bytes, '/'-separated; a set is asked about a path relative
//    to the folder its file belongs to (no leading '/').
//  - Globs are immutable once made and shared between threads; decide()
//    takes no lock.
//  - The ignore-file cache is process-wide; load_globs() holds its mutex from
//    the look-up to the store, so a file is compiled at most once per size
//    and modification time. The content lock (lock.h) is never taken while
//    that mutex is held.
//  - Nothing here reports an error: a file that cannot be read has no rules.
#ifndef TRAWL_CONTENT_IGNORE_H_
#define TRAWL_CONTENT_IGNORE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace re2 {
class RE2;
}

namespace trawl::content {

// What a status source knows of one path (from the name index, not the disk).
struct Stat {
  uint64_t size = 0;
  uint8_t kind = 0;  // & 3: 0 regular file, 1 folder, 2 symbolic link, 3 other
  uint32_t mtime = 0;
};
using StatFn = std::function<std::optional<Stat>(std::string_view path)>;

enum class Verdict : uint8_t { undecided, ignore, keep };

// Reads a small file a user may have planted: opened non-blocking (a FIFO
// never waits for a writer), accepted only when fstat says regular and it
// holds at most `limit` bytes. `follow_links` false refuses a final symbolic
// link. Nothing when any of that fails.
constexpr size_t SMALL_FILE_LIMIT = size_t{1} << 20;
std::optional<std::string> read_small(const std::string& path, bool follow_links,
                                      size_t limit = SMALL_FILE_LIMIT);

namespace glob_regex {

// One token of a parsed glob.
struct T {
  enum Kind : uint8_t { literal, any_one, star, deep_prefix, deep_suffix, deep_infix, cls, alternation };
  Kind kind = literal;
  uint8_t byte = 0;                 // literal
  std::string expr;                 // cls: the finished class expression
  std::vector<std::vector<T>> alts;  // alternation
};

// The glob's tokens, or nothing for a pattern that cannot be used (a nested
// or unclosed '{', a class range written upper end first, a trailing '\').
std::optional<std::vector<T>> tokenize(std::string_view glob);

// Appends the expression of a token list. The set matches it over bytes
// (Latin-1), '.' taking any byte, anchored at both ends of the whole path:
// those are the set's options rather than flags and anchors in the text.
void render(const std::vector<T>& tokens, std::string& text);

// The whole expression of a glob's top-level tokens ("**" alone is ".*").
std::string expression(const std::vector<T>& tokens);

}  // namespace glob_regex

// One usable line of an ignore file, in the form the tokeniser takes.
struct Pattern {
  std::string glob;
  bool negated = false;
  bool dir_only = false;
};
std::vector<Pattern> parse_ignore(std::string_view text);

// The compiled patterns of one ignore file.
class Globs {
 public:
  struct Flags {
    bool negated = false;
    bool dir_only = false;
  };

  // The rules of an ignore file's contents; nothing when no pattern is left
  // or no set can be built of them.
  static std::shared_ptr<const Globs> compile(std::string_view text);
  ~Globs();

  // Verdict of the file's patterns for `path` (relative to the file's folder).
  Verdict decide(std::string_view path, bool is_dir) const;

  const std::vector<Flags>& flags() const { return flags_; }
  const std::vector<std::string>& expressions() const { return exprs_; }

  // Tests only: the memory budget of sets compiled after the call.
  static void set_max_mem_for_tests(int64_t bytes);
  // Tests only: every set match then fails as if out of memory.
  static void set_fails_for_tests(bool fail);

 private:
  Globs() = default;
  struct Set;
  // The indices of the patterns that match, ascending.
  std::vector<int> matches(std::string_view path) const;

  std::vector<Flags> flags_;
  std::vector<std::string> exprs_;
  std::unique_ptr<Set> matcher_;
};

// The process-wide ignore-file cache: path → (size, time, rules). Besides
// ignore files it records repository markers (a ".git" entry: size 0, time
// 0, no rules).
struct IgnoreCache {
  struct Entry {
    uint64_t size = 0;
    uint32_t mtime = 0;
    std::shared_ptr<const Globs> globs;
  };
  std::mutex mu;
  std::unordered_map<std::string, Entry> map;
};
IgnoreCache& ignore_cache();

// The rules of the ignore file at `path`, through the cache: nothing when
// `stat` does not report a regular file, when it cannot be read, or when it
// holds no usable pattern. A file read once is read again only when `stat`
// reports another size or time for it.
std::shared_ptr<const Globs> load_globs(const StatFn& stat, const std::string& path);

}  // namespace trawl::content

#endif  // TRAWL_CONTENT_IGNORE_H_
