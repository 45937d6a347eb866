/*
 * Decides which folders and files under a root get indexed, by two routes. Scope answers for one
 * request: file() finds the standing of the file's folder through place(), which climbs to the
 * nearest memoised ancestor and comes back down through step(), and enter() turns a folder's
 * ignore files into a link chained to its parent's. Outside a repository the fixed exclusions
 * decide; inside one the ignore rules take over, combined by ignored(). in_scope() judges a folder
 * path alone, from the fixed exclusions and the disk, and reads no ignore or skip file. Both
 * routes learn the index folder from the content lock's skip path, so that path must be recorded
 * before they can leave the folder out.
 */
#include "content/scope.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <unordered_set>

#include "content/lock.h"
#include "live.h"

namespace trawl::content {

namespace {

using Table = std::unordered_set<std::string_view>;

// Folders that hold dependencies, tools' state or caches rather than a
// person's own work.
const Table& excluded_names() {
  // Matched by whole name and exact case, so "vendor" is excluded and "Vendor" is not. The views
  // point at string literals, which last as long as the program.
  static const Table t{
    "node_modules", ".git", "DerivedData", "__pycache__", ".venv", "venv", "site-packages", "Pods", ".next",
    ".turbo", ".cache", "Library", ".build", ".rustup", ".cargo", ".npm", ".bun", ".nvm", "vendor",
    ".pnpm-store", "coverage", ".Trash", ".svn", ".hg", ".gradle", ".m2", ".pyenv", ".rbenv", ".gem",
    ".conda", "miniconda3", "anaconda3", ".docker", ".orbstack", ".colima", ".lima", ".ollama", ".android",
    ".expo", ".terraform.d", ".wrangler", ".vscode-server",
  };
  return t;
}

// Application-style bundles: folders that are one document to their user.
constexpr std::array<std::string_view, 15> BUNDLE_SUFFIXES{
    ".app", ".photoslibrary", ".library", ".lrlibrary", ".musiclibrary", ".tvlibrary", ".imovielibrary",
    ".xcassets", ".framework", ".bundle", ".xcarchive", ".xcresult", ".dSYM", ".salon", ".lrdata",
};

// Below the root only: places whose names are common elsewhere.
constexpr std::array<std::string_view, 7> ROOT_RELATIVE{
    "go/pkg", ".codex/.tmp", ".local/share", ".local/state", ".config/gcloud", ".cursor/extensions",
    ".vscode/extensions",
};

// A folder of one of these names is a build output only when it holds a
// marker a build tool leaves there.
constexpr std::array<std::string_view, 7> BUILD_NAMES{"dist", "build", "cache", "Cache", "target", "caches", "Caches"};
// One marker is enough: a "build" folder holding "build.ninja" is left out, while a "build" folder
// of hand-written scripts stays in.
constexpr std::array<std::string_view, 3> BUILD_MARKERS{"CACHEDIR.TAG", "CMakeCache.txt", "build.ninja"};

// Entries must be lower case, without the dot and at most 24 bytes long, because in_ext_table()
// folds the name's extension to lower case and refuses longer ones.
const Table& binary_exts() {
  static const Table t{
    "png", "jpg", "jpeg", "gif", "bmp", "ico", "webp", "tiff", "tif", "avif", "heic", "heif", "jxl", "jp2",
    "j2k", "psd", "icns", "cur", "cr2", "nef", "dng", "tga", "rgbe", "hdr", "exr", "dds", "ktx", "ktx2",
    "pvr", "astc", "ai", "webarchive", "mhtml", "mp4", "avi", "mov", "wmv", "mkv", "mp3", "wav", "flac",
    "ogg", "m4a", "aac", "webm", "flv", "mpg", "mpeg", "wma", "opus", "pcm", "reapeaks", "zip", "tar", "gz",
    "bz2", "xz", "7z", "rar", "zst", "lz4", "lzma", "cab", "cpio", "jsonlz4", "deb", "rpm", "apk", "dmg",
    "msi", "iso", "nupkg", "whl", "egg", "appimage", "flatpak", "crx", "pak", "exe", "dll", "so", "dylib",
    "o", "a", "lib", "bin", "elf", "pdf", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "db", "sqlite",
    "sqlite3", "mdb", "sqlite-wal", "sqlite-shm", "sqlite3-wal", "sqlite3-shm", "db-wal", "db-shm", "ldb",
    "ttf", "otf", "woff", "woff2", "eot", "class", "pyc", "pyo", "wasm", "dex", "jar", "war", "cmi", "cmt",
    "cmti", "cmx", "nib", "swiftdeps", "swiftdeps~", "swiftdoc", "swiftmodule", "swiftsourceinfo", "npy",
    "npz", "h5", "hdf5", "pt", "onnx", "safetensors", "tfrecord", "tflite", "gguf", "ggml", "joblib", "glb",
    "blend", "blp", "dia", "bcmap", "pb", "parquet", "arrow", "suo",
  };
  return t;
}

// Outside repositories this is the list of what is let in, so an extension missing here keeps the
// file out. ".gitignore" itself has no extension by extension()'s rule and goes by the bare-name
// size limit instead.
const Table& text_exts() {
  static const Table t{
    "rs", "c", "h", "cc", "cpp", "cxx", "hpp", "hh", "m", "mm", "swift", "go", "py", "pyi", "js", "mjs",
    "cjs", "ts", "mts", "cts", "tsx", "jsx", "java", "kt", "kts", "scala", "rb", "php", "cs", "fs", "sh",
    "zsh", "bash", "fish", "lua", "sql", "html", "htm", "css", "scss", "sass", "less", "json", "jsonc",
    "json5", "yaml", "yml", "toml", "xml", "vue", "svelte", "astro", "zig", "nim", "hs", "ml", "mli", "ex",
    "exs", "erl", "clj", "dart", "r", "jl", "md", "mdx", "markdown", "txt", "text", "rst", "org", "tex",
    "csv", "tsv", "ini", "cfg", "conf", "env", "properties", "plist", "metal", "glsl", "wgsl", "hlsl",
    "proto", "graphql", "gql", "nix", "tf", "hcl", "gradle", "cmake", "mk", "make", "dockerfile", "log",
    "jsonl", "ndjson", "diff", "patch", "srt", "vtt", "rtf", "svg", "pl", "pm", "ps1", "bat", "vim", "el",
    "lisp", "scm", "rkt", "elm", "purs", "sol", "v", "sv", "vhd", "asm", "s", "d", "cr", "pas", "f90", "cmd",
    "service", "desktop", "gitignore", "editorconfig", "lock", "sum",
  };
  return t;
}

// Whole file names, matched with exact case. They are refused inside and outside repositories,
// although endings such as "lock", "json" and "yaml" count as text.
const Table& lock_names() {
  static const Table t{
    "go.sum", "uv.lock", "bun.lock", "mix.lock", "yarn.lock", "bun.lockb", "deno.lock", "Cargo.lock",
    "flake.lock", "poetry.lock", "Gemfile.lock", "Pipfile.lock", "Podfile.lock", "pubspec.lock",
    "composer.lock", "pnpm-lock.yaml", "gradle.lockfile", "Package.resolved", "package-lock.json",
    "Cartfile.resolved", "packages.lock.json", "npm-shrinkwrap.json",
  };
  return t;
}

// In bytes: 1 MiB, 100 KiB and 256 KiB. A file of exactly MIB or BARE_NAME_LIMIT bytes passes its
// test in file(), while one of exactly JSON_LIMIT bytes is refused.
constexpr uint64_t MIB = 1048576;
constexpr uint64_t JSON_LIMIT = 102400;       // json, jsonc, json5: below this
constexpr uint64_t BARE_NAME_LIMIT = 262144;  // outside repositories, no extension

// Counting '\r' as space lets trim() clean the lines of files with CRLF endings.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Returns a view into the same bytes, so the caller's text must outlive the result. A line of
// nothing but spaces comes back empty.
std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
// The size test comes first because s.size() - p.size() would wrap around for a name shorter than
// the suffix.
bool ends_with(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// Folds ASCII letters alone, independent of the locale; other bytes must match exactly.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The text after the last '.', or nothing for a name without one or whose
// only '.' leads it.
std::optional<std::string_view> extension(std::string_view name) {
  // "a.tar.gz" gives "gz" and ".bashrc" gives nothing. "name." gives an extension that is present
  // but empty, which in_ext_table() refuses, so outside a repository such a file is not treated as
  // a bare name.
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// Looks an extension up in a lower-case table, ASCII case folded.
bool in_ext_table(const Table& t, std::string_view ext) {
  // Folding into a stack buffer avoids an allocation for each name. No table entry is longer than
  // the buffer, so refusing longer extensions loses no match.
  char buf[24];
  if (ext.empty() || ext.size() > sizeof buf) return false;
  for (size_t i = 0; i < ext.size(); ++i) {
    const char c = ext[i];
    buf[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return t.count(std::string_view(buf, ext.size())) != 0;
}

std::string_view last_name(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The '/' test keeps "/home/ab" from counting as below "/home/a". The folder itself is not below
// itself; at_or_below() adds that case.
bool below(std::string_view path, std::string_view folder) {
  return path.size() > folder.size() && starts_with(path, folder) && path[folder.size()] == '/';
}

bool at_or_below(std::string_view path, std::string_view folder) { return path == folder || below(path, folder); }

// A fixed exclusion of one folder, `rel` being its path below the root;
// `exists` tells whether a path is there.
template <class Exists>
bool fixed_exclusion(std::string_view folder, std::string_view name, std::string_view rel, const Exists& exists) {
  // The tests run from cheap to costly: names and suffixes need no lookup, while the marker test
  // at the end asks `exists` up to three times.
  if (excluded_names().count(name)) return true;
  for (std::string_view s : BUNDLE_SUFFIXES) {
    // The name must be longer than the suffix, so "Notes.bundle" is a bundle and a folder called
    // just ".bundle" is not.
    if (name.size() > s.size() && ends_with(name, s)) return true;
  }
  for (std::string_view r : ROOT_RELATIVE) {
    // Compared with the whole path below the root: "go/pkg" matches there, but "src/go/pkg" does
    // not.
    if (rel == r) return true;
  }
  if (std::find(BUILD_NAMES.begin(), BUILD_NAMES.end(), name) != BUILD_NAMES.end()) {
    for (std::string_view m : BUILD_MARKERS) {
      if (exists(live::join(folder, m))) return true;
    }
  }
  return false;
}

// `rel` joined to `base` with "." and ".." components resolved by their
// text, as the status source knows no other form; an absolute `rel` is
// taken as it is.
std::string resolve(std::string_view base, std::string_view rel) {
  // With base "/h/w" and rel "../main/.git" the parts become h, main, .git and the result is
  // "/h/main/.git". The parts are views into `joined`, which therefore has to live until the
  // output is built.
  const std::string joined = !rel.empty() && rel[0] == '/' ? std::string(rel) : live::join(base, rel);
  std::vector<std::string_view> parts;
  std::string_view rest(joined);
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." with nothing left to drop is ignored, so the result cannot climb above "/".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (auto p : parts) {
    out.push_back('/');
    out += p;
  }
  return out.empty() ? std::string("/") : out;
}

// The path of the global excludes file named by a git configuration text,
// if it names one (even an empty one).
std::optional<std::string> excludes_setting(std::string_view text, const std::string& root) {
  // Tells whether the current line lies in a [core] section. Each line starting with '[' sets it
  // again, so an excludesfile key under another heading does not count.
  bool core = false;
  size_t pos = 0;
  // The `<=` lets a last line without a newline be read; `nl` is then the text's size, and `pos`
  // moves past it to end the loop.
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    const std::string_view line = trim(text.substr(pos, nl - pos));
    pos = nl + 1;
    if (!line.empty() && line[0] == '[') {
      core = iequals(line, "[core]");
      continue;
    }
    const size_t eq = line.find('=');
    if (!core || eq == std::string_view::npos) continue;
    if (!iequals(trim(line.substr(0, eq)), "excludesfile")) continue;
    std::string_view value = trim(line.substr(eq + 1));
    // Quotes come off before '~' is looked at, so "~/x" in quotes is expanded as well. '~' stands
    // for the scope's root, not for the HOME variable.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (!value.empty() && value[0] == '~') return root + std::string(value.substr(1));
    return std::string(value);
  }
  return std::nullopt;
}

// Patterns are matched against the path below the link's folder: with dir "/h/p/" the path
// "/h/p/src/x.c" is asked as "src/x.c". The min() keeps substr from throwing when the path is
// shorter than dir.
Verdict ask(const Globs* g, std::string_view path, const Rules& link, bool is_dir) {
  if (!g) return Verdict::undecided;
  return g->decide(path.substr(std::min(path.size(), link.dir.size())), is_dir);
}

// "/" already ends in a slash. Adding another would make dir one byte too long, and ask() would
// then cut the first letter off every path.
std::string dir_of_link(const std::string& folder) { return folder == "/" ? folder : folder + "/"; }

}  // namespace

bool binary_ext(std::string_view name) {
  const auto ext = extension(name);
  return ext && in_ext_table(binary_exts(), *ext);
}

// The result is copied while the lock is held, as the recorded path may change afterwards.
// "/c/x/skip" gives "/c/x", and a skip file directly under "/" gives "/".
std::optional<std::string> index_folder_seen() {
  ContentLock& cl = content_lock();
  std::lock_guard<std::mutex> lock(cl.mu);
  if (!cl.skip_path) return std::nullopt;
  const size_t slash = cl.skip_path->rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  return slash == 0 ? std::string("/") : cl.skip_path->substr(0, slash);
}

bool in_scope(std::string_view path, std::string_view root) {
  if (path == root) return true;
  if (!below(path, root)) return false;
  // Must come before the walk below, which can answer true early for a path inside a repository
  // and would then let the index folder through.
  if (auto own = index_folder_seen(); own && at_or_below(path, *own)) return false;
  const auto exists = [](const std::string& p) { return live::lstat(p).has_value(); };
  const size_t base = root.size() + 1;
  // `start` and `end` mark one component of the path and `index` counts them from the root.
  // `folder` is the path up to and including that component.
  size_t start = base;
  size_t index = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view name = path.substr(start, end - start);
    if (name == ".git") return false;
    const std::string_view folder = path.substr(0, end);
    if (fixed_exclusion(folder, name, path.substr(base, end - base), exists)) {
      // The first component has no folder between itself and the root that could be a repository,
      // and a ".git" in the root itself does not count, so the exclusion stands.
      if (index == 0) return false;
      // Inside a repository its own ignore rules decide, not the fixed
      // exclusions: look for one between the root and this component.
      size_t s = base;
      // For "/h/p/vendor/x" under "/h" this probes "/h/p/.git". A '/' stands just before `start`,
      // so find() succeeds on each round.
      while (s < start) {
        const size_t e = path.find('/', s);
        if (exists(std::string(path.substr(0, e)) + "/.git")) return true;
        s = e + 1;
      }
      return false;
    }
    start = end + 1;
    ++index;
  }
  return true;
}

std::optional<Stat> in_index(const live::Live& live, std::string_view path) {
  const auto& ov = live.overlay();
  // An overlay entry answers even if the index also holds the path, so its size, flags and time
  // take precedence.
  if (auto it = ov.find(std::string(path)); it != ov.end()) {
    return Stat{it->second.size, it->second.flags, it->second.mtime};
  }
  const auto e = live.lookup(path);
  if (!e) return std::nullopt;
  const auto& ix = live.index();
  return Stat{ix.entry_size(*e), ix.entry_flags(*e), ix.entry_mtime(*e)};
}

// The function keeps a reference to `live`, so `live` must outlive it and any Scope built with it.
StatFn wanted_now(const live::Live& live) {
  return [&live](std::string_view path) { return in_index(live, path); };
}

Scope::Scope(std::string root, StatFn stat) : root_(std::move(root)), stat_(std::move(stat)) {
  std::optional<std::string> skip_path;
  {
    ContentLock& cl = content_lock();
    std::lock_guard<std::mutex> lock(cl.mu);
    // The path is copied and the lock released before any file is read, so a slow disk does not
    // hold up other users of the lock.
    skip_path = cl.skip_path;
  }
  // With no skip path recorded, both skip_ and index_dir_ stay empty and step() tests nothing
  // against them.
  if (skip_path) {
    const size_t slash = skip_path->rfind('/');
    if (slash != std::string::npos) index_dir_ = slash == 0 ? std::string("/") : skip_path->substr(0, slash);
    // A link to a skip file kept elsewhere (with the user's dotfiles) is fine.
    if (auto text = read_small(*skip_path, /*follow_links=*/true)) {
      std::string_view t(*text);
      size_t pos = 0;
      while (pos <= t.size()) {
        size_t nl = t.find('\n', pos);
        if (nl == std::string_view::npos) nl = t.size();
        std::string_view line = trim(t.substr(pos, nl - pos));
        pos = nl + 1;
        if (line.empty() || line[0] == '#') continue;
        // step() compares whole folder paths, which have no trailing '/', so "Music/" has to
        // become "Music" to match. From there "/x" is kept as it is, "~/Music" puts the root in
        // place of '~', and "Music" is taken as lying directly under the root.
        if (line.back() == '/') line.remove_suffix(1);
        if (!line.empty() && line[0] == '/') {
          skip_.emplace_back(line);
        } else if (!line.empty() && line[0] == '~') {
          skip_.push_back(root_ + std::string(line.substr(1)));
        } else {
          skip_.push_back(root_ + "/" + std::string(line));
        }
      }
    }
  }
  std::optional<std::string> excludes;
  if (auto text = read_small(root_ + "/.gitconfig", /*follow_links=*/true)) excludes = excludes_setting(*text, root_);
  // This asks whether a setting was found, not whether it has text: an empty excludesfile in the
  // first file still stops the search here and keeps the default below from being used.
  if (!excludes) {
    if (auto text = read_small(root_ + "/.config/git/config", /*follow_links=*/true)) {
      excludes = excludes_setting(*text, root_);
    }
  }
  if (!excludes) excludes = root_ + "/.config/git/ignore";
  global_ = globs(stat_, *excludes);
}

Place Scope::enter(const std::string& folder, std::shared_ptr<const Rules> parent_rules, bool parent_in_repo) {
  bool has_git = false, git_is_folder = false;
  const std::string git = live::join(folder, ".git");
  // A ".git" in the root is not looked for. A home folder that is itself under git would otherwise
  // put everything below it in repository mode and switch the fixed exclusions off.
  if (folder != root_) {
    if (auto st = stat_(git)) {
      has_git = true;
      // The low two bits of `kind` hold the entry's type: 1 is a folder here, and step() reads
      // ".git" as a file when they are 0.
      git_is_folder = (st->kind & 3) == 1;
    }
  }
  auto gitignore = globs(stat_, live::join(folder, ".gitignore"));
  auto ignore = globs(stat_, live::join(folder, ".ignore"));
  // A folder that adds no rules passes its parent's link on, so chains stay as short as the number
  // of folders that have rules.
  if (!has_git && !gitignore && !ignore) return Place{std::move(parent_rules), parent_in_repo};
  auto link = std::make_shared<Rules>();
  if (has_git) {
    {
      IgnoreCache& cache = ignore_cache();
      // The cache has its own mutex, which must be held for any change to the map.
      // insert_or_assign replaces an entry already kept for this ".git" path with an empty one.
      std::lock_guard<std::mutex> lock(cache.mu);
      cache.map.insert_or_assign(git, IgnoreCache::Entry{});
    }
    std::optional<std::string> git_dir;
    if (git_is_folder) {
      git_dir = git;
    } else if (auto text = read_small(git, /*follow_links=*/false);
               text && text->size() > 6 && starts_with(*text, "gitdir:")) {
      // The 7 is the length of "gitdir:". The path after it may be relative to the folder that
      // holds the ".git" file, hence resolve().
      git_dir = resolve(folder, trim(std::string_view(*text).substr(7)));
    }
    if (git_dir) {
      // info/exclude lives in the repository's common folder. For a git folder
      // "/h/m/.git/worktrees/w" whose commondir says "../..", this gives "/h/m/.git"; without a
      // commondir file the git folder is the common one.
      std::string common = *git_dir;
      if (auto text = read_small(live::join(*git_dir, "commondir"), /*follow_links=*/false)) {
        common = resolve(*git_dir, trim(*text));
      }
      link->exclude = globs(stat_, common + "/info/exclude");
    }
  }
  link->repo_root = has_git;
  link->dir = dir_of_link(folder);
  link->gitignore = std::move(gitignore);
  link->ignore = std::move(ignore);
  link->parent = std::move(parent_rules);
  // Once true, in_repo stays true for everything below, including folders that have no ".git" of
  // their own.
  return Place{std::move(link), has_git || parent_in_repo};
}

std::optional<Place> Scope::step(std::string_view folder, const std::optional<Place>& parent) {
  // An excluded parent excludes all that lies below it, whatever rules a deeper folder may hold.
  if (!parent) return std::nullopt;
  const std::string_view name = last_name(folder);
  // Needs `folder` to be strictly below the root; place() hands on nothing else.
  const std::string_view rel = folder.substr(root_.size() + 1);
  if (index_dir_ && folder == *index_dir_) return std::nullopt;
  // Inside a repository "vendor" or "build" may be tracked work, so the fixed exclusions give way
  // to the ignore rules and ".git" alone is refused by name.
  if (!parent->in_repo) {
    const auto exists = [this](const std::string& p) { return stat_(p).has_value(); };
    if (fixed_exclusion(folder, name, rel, exists)) return std::nullopt;
  } else if (name == ".git") {
    return std::nullopt;
  }
  if (std::find(skip_.begin(), skip_.end(), folder) != skip_.end()) return std::nullopt;
  // A linked worktree is indexed through its main repository's checkout,
  // not twice.
  const std::string git = live::join(folder, ".git");
  if (auto st = stat_(git); st && (st->kind & 3) == 0) {
    if (auto text = read_small(git, /*follow_links=*/false); text && starts_with(*text, "gitdir:")) {
      // "/h/m/.git/worktrees/w" has "worktrees" as its last folder but one and is refused. A
      // submodule's "/h/m/.git/modules/lib" has "modules" there and goes on.
      std::string_view dir = trim(std::string_view(*text).substr(7));
      if (!dir.empty() && dir.back() == '/') dir.remove_suffix(1);
      const size_t last = dir.rfind('/');
      if (last != std::string_view::npos) {
        const std::string_view up = dir.substr(0, last);
        if (last_name(up) == "worktrees") return std::nullopt;
      }
    }
  }
  // Judged by the parent's rules, since a folder's own ignore files speak about what it contains
  // and not about the folder itself.
  if (ignored(parent->rules.get(), global_.get(), folder, /*is_dir=*/true)) return std::nullopt;
  return enter(std::string(folder), parent->rules, parent->in_repo);
}

std::optional<Place> Scope::place(std::string_view folder) {
  // The memo holds refusals as well as places, so a hit may return an empty result.
  if (auto it = places_.find(std::string(folder)); it != places_.end()) return it->second;
  if (folder == root_) {
    // The root has no parent and skips step(), so no name, skip line or ignore rule can exclude
    // it.
    auto p = enter(root_, nullptr, false);
    places_.emplace(root_, p);
    return p;
  }
  if (!below(folder, root_)) {
    places_.emplace(std::string(folder), std::nullopt);
    return std::nullopt;
  }
  // Climb to the nearest folder already placed (the root at the latest),
  // then place the folders on the way down.
  std::vector<std::string_view> chain{folder};
  std::optional<Place> up;
  // The climb ends because `folder` is known to lie below the root. The views in `chain` point
  // into the caller's path.
  for (;;) {
    const std::string_view cur = chain.back();
    const std::string_view parent = cur.substr(0, cur.rfind('/'));
    if (auto it = places_.find(std::string(parent)); it != places_.end()) {
      up = it->second;
      break;
    }
    if (parent == root_) {
      up = place(root_);
      break;
    }
    chain.push_back(parent);
  }
  // With just "/h" placed, asking for "/h/a/b" makes the chain b, a, and the walk places a and
  // then b. If a is refused, b is stored as refused too.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    up = step(*it, up);
    places_.emplace(std::string(*it), up);
  }
  return up;
}

bool Scope::file(std::string_view path, uint64_t size) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view folder = slash == 0 ? std::string_view("/") : path.substr(0, slash);
  const std::string_view name = path.substr(slash + 1);
  // Files asked about one after another in the same folder reuse the last place without building a
  // key and searching the memo.
  if (!last_folder_ || *last_folder_ != folder) {
    last_place_ = place(folder);
    last_folder_ = std::string(folder);
  }
  if (!last_place_) return false;
  const auto ext = extension(name);
  if (last_place_->in_repo) {
    const bool json_lines = ext && (*ext == "json" || *ext == "jsonl" || *ext == "ndjson");
    // In a repository the limit is 10 MiB, or 1 MiB for json, jsonl and ndjson. A json file of
    // 200000 bytes passes here and is stopped by the tighter JSON_LIMIT test below.
    if (size > (json_lines ? MIB : 10 * MIB)) return false;
    // Inside a repository any extension passes unless it is a binary one; outside, the other
    // branch demands one from the text list.
    if (name == ".git" || binary_ext(name) || lock_names().count(name)) return false;
  } else {
    if (size > MIB || excluded_names().count(name)) return false;
    if (!ext) {
      if (size > BARE_NAME_LIMIT) return false;
    } else {
      if (!in_ext_table(text_exts(), *ext)) return false;
      if (ends_with(name, ".min.js") || lock_names().count(name)) return false;
    }
  }
  if (ext && (*ext == "json" || *ext == "jsonc" || *ext == "json5") && size >= JSON_LIMIT) return false;
  if (ext && (*ext == "js" || *ext == "mjs" || *ext == "cjs" || *ext == "css")) {
    // Bundler output, refused inside and outside repositories: "app.min.css", "main.chunk.js",
    // "bundle.js" and "chunk-A1.js" all match one of these forms.
    if (name.find(".min.") != std::string_view::npos || name.find(".bundle.") != std::string_view::npos ||
        name.find(".chunk.") != std::string_view::npos || starts_with(name, "bundle.") ||
        starts_with(name, "chunk-")) {
      return false;
    }
  }
  // Only the file itself is left to judge, since a file in an ignored folder has already failed
  // for want of a place.
  return !ignored(last_place_->rules.get(), global_.get(), path, /*is_dir=*/false);
}

bool ignored(const Rules* rules, const Globs* global, std::string_view path, bool is_dir) {
  // No link means no repository and no .ignore file on the way up, so the global excludes do not
  // apply either.
  if (!rules) return false;
  Verdict by_ignore = Verdict::undecided;
  // The nearest .ignore file with an opinion wins, and the search goes past repository roots up to
  // the last link.
  for (const Rules* l = rules; l && by_ignore == Verdict::undecided; l = l->parent.get()) {
    by_ignore = ask(l->ignore.get(), path, *l, is_dir);
  }
  Verdict by_gitignore = Verdict::undecided;
  const Rules* repo = nullptr;
  for (const Rules* l = rules; l; l = l->parent.get()) {
    // The loop runs on after a verdict because it must also find the repository root; without one
    // the .gitignore verdict is dropped. .gitignore files above that root have no say.
    if (by_gitignore == Verdict::undecided) by_gitignore = ask(l->gitignore.get(), path, *l, is_dir);
    if (l->repo_root) {
      repo = l;
      break;
    }
  }
  // Outside a repository only .ignore files count.
  if (!repo) return by_ignore == Verdict::ignore;
  // The order is the precedence: .ignore, .gitignore, then info/exclude. If .ignore takes back a
  // path that .gitignore ignores, the path is wanted, as the first decided verdict ends the
  // matter.
  for (Verdict v : {by_ignore, by_gitignore, ask(repo->exclude.get(), path, *repo, is_dir)}) {
    if (v != Verdict::undecided) return v == Verdict::ignore;
  }
  // The global excludes come last and are matched against the path below the repository root.
  return ask(global, path, *repo, is_dir) == Verdict::ignore;
}

}  // namespace trawl::content
