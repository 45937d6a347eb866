/*
 * Turns the text of an ignore file into a compiled matcher and answers whether a path is ignored,
 * kept or left undecided. Lines pass through parse_ignore() to globs, tokenize() to tokens and
 * expression() to RE2 syntax, then into one RE2::Set. The set reports pattern indices, so
 * expressions and flags stay in parallel vectors in line order, and decide() lets the last
 * applicable line win. load_globs() puts the process-wide cache in front of this and reads the
 * file with read_small(). A pattern that cannot be used is dropped, and a file left without
 * patterns yields a null pointer.
 */
#include "content/ignore.h"

#include <fcntl.h>
#include <re2/re2.h>
#include <re2/set.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace trawl::content {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The set's budget: large enough for the ignore files people write, small
// enough that a hostile one cannot take the content thread's memory.
std::atomic<int64_t> max_mem{int64_t{64} << 20};
// Tests only: every set match reports running out of memory.
std::atomic<bool> set_fails{false};

// Latin-1 makes one byte one character, so names that are not valid UTF-8 still match. Without
// dot_nl a file name holding a newline would slip past "**".
RE2::Options regex_options() {
  RE2::Options o;
  o.set_encoding(RE2::Options::EncodingLatin1);
  o.set_dot_nl(true);
  o.set_log_errors(false);
  o.set_max_mem(max_mem.load(std::memory_order_relaxed));
  return o;
}

}  // namespace

std::optional<std::string> read_small(const std::string& path, bool follow_links, size_t limit) {
  // c_str() would end at an embedded NUL and name a different file.
  if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
  // Look before opening: opening a device node can itself do something.
  struct stat st{};
  if ((follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0 || !S_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  // The lstat above cannot rule out a link put there since, so the open itself has to refuse one.
  if (!follow_links) flags |= O_NOFOLLOW;
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> out;
  // The name may have been swapped for something else since the look.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= limit) {
    // The spare byte lets an unchanged file end in a short buffer: size 10 gives 11 bytes, the
    // first read can fill 10 and the next returns 0, which proves the end was reached.
    std::string buf(static_cast<size_t>(st.st_size) + 1, '\0');
    size_t got = 0;
    bool ok = true;
    while (got < buf.size()) {
      const ssize_t r = ::read(fd, buf.data() + got, buf.size() - got);
      if (r < 0 && errno == EINTR) continue;
      // A partial read is discarded whole, since half a file could lose the rules at its end.
      if (r < 0) {
        ok = false;
        break;
      }
      if (r == 0) break;
      got += static_cast<size_t>(r);
      // Grown since fstat: read on, but never past the limit.
      if (got == buf.size() && got <= limit) buf.resize(std::min(limit + 1, buf.size() * 2));
    }
    // The buffer stops at limit + 1 bytes, so a full one means the file is too long. With limit
    // 100, a file that grew from 60 bytes goes from a 61-byte buffer to 101, and 101 bytes read
    // are refused. An empty file gives an empty string, not nothing.
    if (ok && got <= limit) {
      buf.resize(got);
      out = std::move(buf);
    }
  }
  ::close(fd);
  return out;
}

// ---- globs to expressions ---------------------------------------------------

namespace glob_regex {

namespace {

// Escapes whatever is not a letter, digit, '_' or '/', so no byte of a glob can act as RE2 syntax,
// inside a class or out: '.' becomes \x2e.
void put_byte(std::string& text, uint8_t b) {
  if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_' || b == '/') {
    text.push_back(static_cast<char>(b));
    return;
  }
  static constexpr char HEX[] = "0123456789abcdef";
  text += "\\x";
  text.push_back(HEX[b >> 4]);
  text.push_back(HEX[b & 15]);
}

T tok(T::Kind k, uint8_t b = 0) {
  T t;
  t.kind = k;
  t.byte = b;
  return t;
}

}  // namespace

std::optional<std::vector<T>> tokenize(std::string_view g) {
  std::vector<T> top;
  std::vector<std::vector<T>> alts;
  bool in_alt = false;
  const size_t n = g.size();
  size_t i = 0;
  while (i < n) {
    // Taken afresh on each turn: adding a branch may move the vectors, and closing the group
    // empties `alts`.
    std::vector<T>& cur = in_alt ? alts.back() : top;
    const char c = g[i];
    if (c == '?') {
      cur.push_back(tok(T::any_one));
      ++i;
    } else if (c == '*') {
      if (i + 1 >= n || g[i + 1] != '*') {
        cur.push_back(tok(T::star));
        ++i;
        continue;
      }
      // "**" crosses folders only where it fills a whole path segment; elsewhere it is two plain
      // stars, so "a**b" stays within one name.
      const bool at_end = i + 2 == n;
      const char next = at_end ? '\0' : g[i + 2];
      if (cur.empty()) {
        if (at_end || next == '/') {
          cur.push_back(tok(T::deep_prefix));
          i += at_end ? 2 : 3;
        } else {
          cur.push_back(tok(T::star));
          cur.push_back(tok(T::star));
          i += 2;
        }
      } else if (i == 0 || g[i - 1] != '/') {
        cur.push_back(tok(T::star));
        cur.push_back(tok(T::star));
        i += 2;
      } else {
        T::Kind k;
        // Inside braces a ',' or '}' ends the branch just as the end of the glob does.
        if (at_end || (in_alt && (next == ',' || next == '}'))) {
          k = T::deep_suffix;
          i += 2;
        } else if (next == '/') {
          k = T::deep_infix;
          i += 3;
        } else {
          cur.push_back(tok(T::star));
          cur.push_back(tok(T::star));
          i += 2;
          continue;
        }
        T last = std::move(cur.back());
        cur.pop_back();
        if (last.kind == T::deep_prefix || last.kind == T::deep_suffix) {
          cur.push_back(std::move(last));
        } else {
          cur.push_back(tok(k));
        }
      }
    } else if (c == '[') {
      size_t j = i + 1;
      const bool negated = j < n && (g[j] == '!' || g[j] == '^');
      if (negated) ++j;
      // The search starts one past the first member, so a ']' in first place is a member: "[]a]"
      // holds ']' and 'a'. Without a closing bracket the '[' stands for itself.
      const size_t close = j + 1 <= n ? g.find(']', j + 1) : std::string_view::npos;
      if (close == std::string_view::npos) {
        cur.push_back(tok(T::literal, '['));
        ++i;
        continue;
      }
      T t = tok(T::cls);
      t.expr = negated ? "[^" : "[";
      size_t k = j;
      while (k < close) {
        const auto lo = static_cast<uint8_t>(g[k]);
        // A '-' makes a range only with a member on both sides; in "[a-]" it is an ordinary
        // member.
        if (k + 2 < close && g[k + 1] == '-') {
          const auto hi = static_cast<uint8_t>(g[k + 2]);
          if (hi < lo) return std::nullopt;
          put_byte(t.expr, lo);
          t.expr.push_back('-');
          put_byte(t.expr, hi);
          k += 3;
        } else {
          put_byte(t.expr, lo);
          ++k;
        }
      }
      t.expr.push_back(']');
      cur.push_back(std::move(t));
      i = close + 1;
    } else if (c == '{') {
      if (in_alt) return std::nullopt;
      in_alt = true;
      // Starts with one empty branch, so that alts.back() is valid for the next token.
      alts.assign(1, {});
      ++i;
    } else if (c == ',') {
      if (in_alt) {
        alts.emplace_back();
      } else {
        cur.push_back(tok(T::literal, ','));
      }
      ++i;
    } else if (c == '}') {
      T t = tok(T::alternation);
      if (in_alt) {
        t.alts = std::move(alts);
        alts.clear();
        in_alt = false;
      }
      // Goes to `top` rather than `cur`, which refers to a branch that has just been moved away.
      top.push_back(std::move(t));
      ++i;
    } else if (c == '\\') {
      if (i + 1 >= n) return std::nullopt;
      cur.push_back(tok(T::literal, static_cast<uint8_t>(g[i + 1])));
      i += 2;
    } else {
      cur.push_back(tok(T::literal, static_cast<uint8_t>(c)));
      ++i;
    }
  }
  if (in_alt) return std::nullopt;
  return top;
}

void render(const std::vector<T>& tokens, std::string& text) {
  for (const T& t : tokens) {
    switch (t.kind) {
      case T::literal:
        put_byte(text, t.byte);
        break;
      case T::any_one:
        text += "[^/]";
        break;
      case T::star:
        text += "[^/]*";
        break;
      case T::deep_prefix:
        text += "(?:/?|.*/)";
        break;
      case T::deep_suffix:
        text += "/.*";
        break;
      case T::deep_infix:
        text += "(?:/|/.*/)";
        break;
      case T::cls:
        text += t.expr;
        break;
      case T::alternation: {
        std::string body;
        bool any = false;
        // Calls itself for each branch and drops empty ones, so "{a,,b}" gives (?:a|b). The group
        // keeps '|' from splitting the expression around it.
        for (const auto& alt : t.alts) {
          std::string one;
          render(alt, one);
          if (one.empty()) continue;
          if (any) body.push_back('|');
          body += one;
          any = true;
        }
        if (any) text += "(?:" + body + ")";
        break;
      }
    }
  }
}

std::string expression(const std::vector<T>& tokens) {
  if (tokens.size() == 1 && tokens[0].kind == T::deep_prefix) return ".*";
  std::string text;
  render(tokens, text);
  return text;
}

}  // namespace glob_regex

// ---- ignore files -----------------------------------------------------------

std::vector<Pattern> parse_ignore(std::string_view text) {
  std::vector<Pattern> out;
  size_t pos = 0;
  // A final line without a newline is still handled; after a final newline one empty line follows
  // and is skipped.
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(pos, nl - pos);
    pos = nl + 1;
    if (line.empty() || line[0] == '#') continue;
    // A line ending in an escaped space keeps its tail untrimmed; tokenize() later reads the pair
    // as a literal space.
    const bool escaped_space = line.size() >= 2 && line.substr(line.size() - 2) == "\\ ";
    if (!escaped_space) {
      while (!line.empty() && is_space(line.back())) line.remove_suffix(1);
      if (line.empty()) continue;
    }
    Pattern p;
    // Removing the backslash here skips the test for '!', so "\!a" is a plain pattern for the name
    // "!a".
    if (line.size() >= 2 && line[0] == '\\' && (line[1] == '!' || line[1] == '#')) {
      line.remove_prefix(1);
    } else if (line[0] == '!') {
      if (line.size() == 1) continue;
      p.negated = true;
      line.remove_prefix(1);
    }
    bool anchored = false;
    if (!line.empty() && line[0] == '/') {
      if (line.size() == 1) continue;
      anchored = true;
      line.remove_prefix(1);
    }
    if (!line.empty() && line.back() == '/') {
      p.dir_only = true;
      line.remove_suffix(1);
      // A backslash left at the end would make tokenize() refuse the glob.
      if (!line.empty() && line.back() == '\\') line.remove_suffix(1);
    }
    if (line.empty()) continue;
    if (!anchored && line.find('/') == std::string_view::npos && line != "**") p.glob = "**/";
    p.glob += line;
    if (p.glob.size() >= 3 && p.glob.compare(p.glob.size() - 3, 3, "/**") == 0) p.glob += "/*";
    out.push_back(std::move(p));
  }
  return out;
}

// The options stay beside the set so that matches() can compile single patterns under the same
// encoding and budget.
struct Globs::Set {
  std::unique_ptr<RE2::Set> set;
  RE2::Options options;
};

// Defined here because destroying the unique_ptr needs the complete Set.
Globs::~Globs() = default;

void Globs::set_max_mem_for_tests(int64_t bytes) { max_mem.store(bytes, std::memory_order_relaxed); }
void Globs::set_fails_for_tests(bool fail) { set_fails.store(fail, std::memory_order_relaxed); }

namespace {

// One set of all `exprs`, or nothing when one of them is refused or the whole
// does not fit the budget.
std::unique_ptr<RE2::Set> build_set(const std::vector<std::string>& exprs, const RE2::Options& o) {
  auto set = std::make_unique<RE2::Set>(o, RE2::ANCHOR_BOTH);
  for (const auto& e : exprs) {
    // Add() numbers expressions from 0 in order, so a match index is also an index into `exprs`.
    if (set->Add(e, nullptr) < 0) return nullptr;
  }
  if (!set->Compile()) return nullptr;
  return set;
}

}  // namespace

std::shared_ptr<const Globs> Globs::compile(std::string_view text) {
  std::shared_ptr<Globs> g(new Globs());
  for (auto& p : parse_ignore(text)) {
    auto tokens = glob_regex::tokenize(p.glob);
    if (!tokens) continue;
    g->exprs_.push_back(glob_regex::expression(*tokens));
    g->flags_.push_back({p.negated, p.dir_only});
  }
  if (g->exprs_.empty()) return nullptr;
  // Read once, so both set builds and the later single matches share one budget even if the test
  // hook changes it meanwhile.
  const RE2::Options o = regex_options();
  auto set = build_set(g->exprs_, o);
  if (!set) {
    // Keep the patterns that compile on their own, in order, and try again.
    std::vector<std::string> exprs;
    std::vector<Flags> flags;
    for (size_t i = 0; i < g->exprs_.size(); ++i) {
      if (RE2(g->exprs_[i], o).ok()) {
        exprs.push_back(std::move(g->exprs_[i]));
        flags.push_back(g->flags_[i]);
      }
    }
    g->exprs_ = std::move(exprs);
    g->flags_ = std::move(flags);
    if (g->exprs_.empty()) return nullptr;
    set = build_set(g->exprs_, o);
    // Patterns that compile singly can still exceed the budget together; the file then has no
    // rules.
    if (!set) return nullptr;
  }
  g->matcher_ = std::make_unique<Set>(Set{std::move(set), o});
  return g;
}

std::vector<int> Globs::matches(std::string_view path) const {
  std::vector<int> hits;
  if (!set_fails.load(std::memory_order_relaxed)) {
    RE2::Set::ErrorInfo info{};
    // Asks yes or no first, without collecting indices. False can mean no match or a failure, and
    // only the error kind tells them apart.
    if (!matcher_->set->Match(path, nullptr, &info)) {
      if (info.kind == RE2::Set::kNoError) return hits;
    } else {
      info = {};
      if (matcher_->set->Match(path, &hits, &info)) {
        // RE2 promises no order for the indices, and decide() needs them ascending.
        std::sort(hits.begin(), hits.end());
        return hits;
      }
    }
  }
  // The set ran out of memory on this path: a wrong "no match" could index
  // what the user excluded, so ask each pattern on its own.
  hits.clear();
  for (size_t i = 0; i < exprs_.size(); ++i) {
    RE2 one(exprs_[i], matcher_->options);
    // A single RE2 can fall back to a slower engine when its DFA runs out of memory. FullMatch
    // anchors both ends, as the set does.
    if (one.ok() && RE2::FullMatch(path, one)) hits.push_back(static_cast<int>(i));
  }
  return hits;
}

Verdict Globs::decide(std::string_view path, bool is_dir) const {
  const std::vector<int> hits = matches(path);
  // Walks from the last line back: with "*.log" then "!keep.log", "keep.log" hits 0 and 1, and 1
  // decides keep. A folder-only pattern is passed over for a file, leaving earlier lines to
  // decide.
  for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
    const Flags& f = flags_[static_cast<size_t>(*it)];
    if (!is_dir && f.dir_only) continue;
    return f.negated ? Verdict::keep : Verdict::ignore;
  }
  return Verdict::undecided;
}

IgnoreCache& ignore_cache() {
  static IgnoreCache cache;
  return cache;
}

std::shared_ptr<const Globs> load_globs(const StatFn& stat, const std::string& path) {
  const auto st = stat(path);
  if (!st || (st->kind & 3) != 0) return nullptr;
  IgnoreCache& cache = ignore_cache();
  std::lock_guard<std::mutex> lock(cache.mu);
  if (auto it = cache.map.find(path);
      it != cache.map.end() && it->second.size == st->size && it->second.mtime == st->mtime) {
    // May be null: "no rules" is a cached answer too.
    return it->second.globs;
  }
  std::shared_ptr<const Globs> globs;
  if (auto text = read_small(path, /*follow_links=*/false)) globs = Globs::compile(*text);
  // A failed read is stored as no rules and not tried again until the size or time changes.
  // Callers holding the replaced Globs keep it alive through their own pointer.
  cache.map.insert_or_assign(path, IgnoreCache::Entry{st->size, st->mtime, globs});
  return globs;
}

}  // namespace trawl::content
