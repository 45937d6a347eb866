/*
 * Loads the segments that the manifest lists, keeps the folder in step with them, and builds the
 * tables that resolve a document's content key to a segment and slot. Both ways of opening load
 * the listed segments and call link, which sorts the key runs and then has link_docs look
 * documents up in them, count references and gather aliases. These tables name segments by their
 * position in segs, so an append can extend them, while a drop or an insert must be followed by
 * link. Replaced files are written under a temporary name and renamed.
 */
#include "content/content.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <set>

#include "content/files.h"
#include "content/lock.h"
#include "store.h"

namespace trawl::content {

namespace {

// Never a reason to read more of a manifest: a million segments fit.
constexpr size_t MANIFEST_MAX = 16u << 20;

// Writes through `tmp_name` and renames it over `name`.
bool write_replace(const std::string& dir, const std::string& name, const std::string& tmp_name, const void* data,
                   size_t n) {
  const std::string tmp = dir + "/" + tmp_name;
  // A failed write leaves the old file under `name`, because the rename is what replaces it.
  return write_file(tmp, data, n) && rename(tmp.c_str(), (dir + "/" + name).c_str()) == 0;
}

// Decodes one UTF-8 sequence at s[i]; false on an invalid one.
bool next_code_point(const std::string& s, size_t& i, uint32_t& cp) {
  // Unsigned, since a negative plain char would miss the range tests below.
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t c = b(i);
  size_t n = 0;
  if (c < 0x80) {
    cp = c;
    n = 1;
  } else if (c >= 0xC2 && c <= 0xDF) {
    // Starting at C2 already excludes two-byte forms of values below 0x80, so the check after the
    // loop covers n = 3 and n = 4.
    cp = c & 0x1F;
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    cp = c & 0x0F;
    n = 3;
  } else if (c >= 0xF0 && c <= 0xF4) {
    cp = c & 0x07;
    n = 4;
  } else {
    return false;
  }
  if (i + n > s.size()) return false;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return false;
    // E2 80 A8 runs through 0x2 and 0x80 to 0x2028.
    cp = cp << 6 | (b(i + k) & 0x3F);
  }
  if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
    return false;
  }
  i += n;
  return true;
}

bool unicode_space(uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Nothing for an empty piece or one with a non-digit, apart from a single leading plus; the
// manifest reader then skips that piece and goes on.
std::optional<uint64_t> parse_number(std::string_view p) {
  if (!p.empty() && p[0] == '+') p.remove_prefix(1);
  if (p.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : p) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, which could wrap. For v = 1844674407370955161, d = 5 passes as
    // exactly UINT64_MAX, while d = 6 lowers the limit to 1844674407370955160 and fails.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

// The manifest's numbers; an unreadable or non-UTF-8 manifest is empty.
std::vector<uint64_t> read_manifest(const std::string& dir) {
  std::vector<uint64_t> out;
  const auto text = read_file(dir + "/manifest", MANIFEST_MAX);
  if (!text) return out;
  std::string piece;
  size_t i = 0;
  auto flush = [&] {
    if (auto n = parse_number(piece)) out.push_back(*n);
    piece.clear();
  };
  while (i < text->size()) {
    const size_t at = i;
    uint32_t cp = 0;
    if (!next_code_point(*text, i, cp)) return {};
    if (unicode_space(cp)) {
      flush();
    } else {
      piece.append(*text, at, i - at);
    }
  }
  // The last number may have no whitespace after it.
  flush();
  return out;
}

}  // namespace

// Plane i holds bit i of the slots' counters. A bit that turns 1 ends the addition, one that turns
// 0 carries into the next plane: 3 clears planes 0 and 1 and sets plane 2.
void counter_add(Segment& seg, uint32_t s) {
  const size_t w = s / 64;
  const uint64_t bit = 1ull << (s % 64);
  for (auto& p : seg.planes) {
    p[w] ^= bit;
    if (p[w] & bit) return;
  }
  // The carry ran past the top plane, so a new one is added, one bit per slot rounded up to whole
  // words.
  seg.planes.emplace_back((seg.counter_width + 63) / 64, 0);
  seg.planes.back()[w] |= bit;
}

// The borrow mirrors counter_add: a bit that turns 0 ends it. From 4, planes 0 and 1 turn 1 and
// plane 2 turns 0, which leaves 3.
void counter_sub(Segment& seg, uint32_t s) {
  // At 0 the borrow would run through all planes and leave them set.
  if (!seg.referenced(s)) return;
  const size_t w = s / 64;
  const uint64_t bit = 1ull << (s % 64);
  for (auto& p : seg.planes) {
    p[w] ^= bit;
    if (!(p[w] & bit)) return;
  }
}

uint64_t counter_of(const Segment& seg, uint32_t s) {
  uint64_t v = 0;
  for (size_t i = 0; i < seg.planes.size() && i < 64; ++i) v |= ((seg.planes[i][s / 64] >> (s % 64)) & 1) << i;
  return v;
}

std::unique_ptr<Content> Content::open_shared(const std::string& dir) {
  auto c = std::make_unique<Content>();
  c->dir = dir;
  uint64_t top = 0;
  bool any = false;
  // A damaged manifest may name a segment twice: it is loaded once, where
  // it is first named.
  std::set<uint64_t> seen;
  for (uint64_t n : read_manifest(dir)) {
    if (!seen.insert(n).second) continue;
    auto seg = Segment::load(dir, n);
    if (!seg) continue;
    top = std::max(top, n);
    any = true;
    c->segs.push_back(std::move(seg));
  }
  c->next_number = any ? top + 1 : 1;
  c->link();
  return c;
}

std::unique_ptr<Content> Content::open(const std::string& dir) {
  (void)store::ensure_folder(dir);
  {
    auto& lock = content_lock();
    std::lock_guard<std::mutex> g(lock.mu);
    const size_t slash = dir.find_last_of('/');
    if (slash == std::string::npos) {
      lock.skip_path.reset();
    } else {
      // The skip file lies beside the content folder: /a/content gives /a/content-skip.txt.
      lock.skip_path = (slash == 0 ? std::string("/") : dir.substr(0, slash + 1)) + "content-skip.txt";
    }
  }
  auto c = open_shared(dir);
  // A number the manifest names twice is written out of it, so that no
  // later reader loads that segment twice either.
  {
    std::vector<uint64_t> named = read_manifest(dir);
    std::sort(named.begin(), named.end());
    if (std::adjacent_find(named.begin(), named.end()) != named.end()) c->save_manifest();
  }
  // Built from the segments that loaded, so the files of a listed segment that failed to load are
  // deleted as well.
  std::set<std::string> expected;
  for (const auto& s : c->segs) {
    for (const char* ext : {"twc", "dead", "sum"}) expected.insert(seg_name(s->number, ext));
  }
  // Compare and delete by the raw name bytes: a name that is not UTF-8 is
  // still the name of a file here.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dfd >= 0) {
    if (DIR* d = fdopendir(dfd)) {
      // Collected first, so that the folder does not change under readdir.
      std::vector<std::string> doomed;
      while (const dirent* e = readdir(d)) {
        const std::string_view name(e->d_name);
        if (name.size() >= 4 && name.starts_with("seg-") && !expected.count(std::string(name))) {
          doomed.emplace_back(name);
        }
      }
      for (const auto& n : doomed) unlinkat(dirfd(d), n.c_str(), 0);
      // Closes dfd too, which fdopendir took over.
      closedir(d);
    } else {
      close(dfd);
    }
  }
  c->mark_dangling();
  return c;
}

// Needs the runs of the last link. The reference counters need no correction, as link_docs skips a
// document whose key has no run.
void Content::mark_dangling() {
  // A segment that failed to load took its slots with it; documents of
  // other segments keyed to them resolve nowhere, and a later build could
  // hand their keys to another content. Dead now, they are indexed again.
  for (auto& sp : segs) {
    Segment& s = *sp;
    bool touched = false;
    for (uint32_t d = 0; d < s.D; ++d) {
      const uint32_t k = s.key_of(d);
      // Passing over dead documents also keeps `live` from being lowered twice for one document.
      if (k == NO_KEY || s.is_dead(d) || run_of(k)) continue;
      s.dead[d / 64] |= 1ull << (d % 64);
      --s.live;
      touched = true;
    }
    if (touched) write_dead(s);
  }
}

void Content::write_dead(Segment& s) const {
  const std::string marker = dead_marker(s.number, s.dead);
  (void)write_replace(dir, seg_name(s.number, "dead"), seg_name(s.number, "tmp"), marker.data(), marker.size());
}

std::vector<uint64_t> Content::repair() {
  std::vector<uint64_t> lost;
  for (const auto& s : segs) {
    struct stat st{};
    const std::string twc = dir + "/" + seg_name(s->number, "twc");
    // Device and inode must match: a different file now under this name says nothing about the
    // mapped one.
    const bool shrunk = lstat(twc.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_dev) == s->map->dev &&
                        static_cast<uint64_t>(st.st_ino) == s->map->ino &&
                        static_cast<uint64_t>(std::max<off_t>(st.st_size, 0)) < s->map->len;
    if (shrunk || s->map->faulted()) {
      lost.push_back(s->number);
      continue;
    }
    // The bitmap in memory is the true one: readers refuse a segment whose
    // marker does not match its checksum until it is written again.
    const std::string want = dead_marker(s->number, s->dead);
    // One byte beyond the expected size is let in, so that a longer file compares unequal instead
    // of being cut to a match.
    const auto on_disk = read_file(dir + "/" + seg_name(s->number, "dead"), want.size() + 1);
    if (!on_disk || *on_disk != want) write_dead(*s);
  }
  if (!lost.empty()) {
    // Dropping shifts positions in segs, so link must rebuild the runs before mark_dangling looks
    // keys up in them.
    drop_segments(lost);
    link();
    mark_dangling();
    save_manifest();
  }
  return lost;
}

void Content::save_manifest() const {
  std::string text;
  for (const auto& s : segs) text += std::to_string(s->number) + "\n";
  (void)write_replace(dir, "manifest", "manifest.tmp", text.data(), text.size());
}

// Appending leaves the positions of the other segments valid, so just the new segment's documents
// need linking. Its runs must be sorted in first, because its documents may resolve to its own
// slots.
void Content::push(std::unique_ptr<Segment> seg) {
  const uint32_t i = static_cast<uint32_t>(segs.size());
  for (const KeyRun& r : seg->runs) runs.push_back(Run{r.key, r.len, i, r.slot});
  std::sort(runs.begin(), runs.end());
  segs.push_back(std::move(seg));
  aliases.emplace_back();
  referenced_by.emplace_back();
  references.emplace_back();
  link_docs(i);
  save_manifest();
}

// The result follows store order, not the order of `numbers`; unknown numbers are left out.
std::vector<const Segment*> Content::segments(std::span<const uint64_t> numbers) const {
  std::vector<const Segment*> out;
  for (const auto& s : segs) {
    if (std::find(numbers.begin(), numbers.end(), s->number) != numbers.end()) out.push_back(s.get());
  }
  return out;
}

// Leaves the link tables with the old positions until the caller runs link.
void Content::drop_segments(std::span<const uint64_t> numbers) {
  std::erase_if(segs, [&](const std::unique_ptr<Segment>& s) {
    return std::find(numbers.begin(), numbers.end(), s->number) != numbers.end();
  });
  // Deleted relative to the folder itself, opened without following a link.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dfd < 0) return;
  for (uint64_t n : numbers) {
    for (const char* ext : {"twc", "dead", "sum"}) unlinkat(dfd, seg_name(n, ext).c_str(), 0);
  }
  close(dfd);
}

// A `pos` past the end appends. Later segments shift by one, which makes the link tables stale.
void Content::insert(size_t pos, std::unique_ptr<Segment> seg) {
  segs.insert(segs.begin() + static_cast<ptrdiff_t>(std::min(pos, segs.size())), std::move(seg));
}

const Run* Content::run_of(uint32_t key) const {
  // Finds the first run that starts above the key; the one before it is the candidate.
  auto it = std::upper_bound(runs.begin(), runs.end(), key, [](uint32_t k, const Run& r) { return k < r.key; });
  if (it == runs.begin()) return nullptr;
  --it;
  // Comparing the distance avoids an overflow of key + len. A run at 100 with length 10 holds 109
  // but not 110.
  if (static_cast<uint64_t>(key) - it->key >= it->len) return nullptr;
  return &*it;
}

void Content::link() {
  runs.clear();
  for (uint32_t i = 0; i < segs.size(); ++i) {
    for (const KeyRun& r : segs[i]->runs) runs.push_back(Run{r.key, r.len, i, r.slot});
  }
  std::sort(runs.begin(), runs.end());
  doc_base.clear();
  doc_blocks.clear();
  aliases.assign(segs.size(), {});
  referenced_by.assign(segs.size(), {});
  references.assign(segs.size(), {});
  for (auto& s : segs) {
    // link_docs adds to the counters, so planes left from an earlier link would count documents
    // twice.
    s->planes.clear();
    s->counter_width = s->C;
  }
  link_docs(0);
}

// Links the documents of segments `first` and up against the runs of all segments. Linking a
// segment again without link in between would count its documents twice.
void Content::link_docs(size_t first) {
  const size_t n = segs.size();
  while (doc_base.size() < n) {
    const size_t i = doc_base.size();
    doc_base.push_back(i == 0 ? 0 : static_cast<uint32_t>(doc_base[i - 1] + segs[i - 1]->D));
  }
  doc_blocks.clear();
  if (n > 0) {
    const uint64_t total = static_cast<uint64_t>(doc_base.back()) + segs.back()->D;
    // Entry b names the segment that holds global document 256 * b. With bases 0 and 300 and 700
    // documents, the entries for 0, 256 and 512 are 0, 0 and 1.
    for (uint64_t b = 0; b < (total + 255) / 256; ++b) {
      auto it = std::upper_bound(doc_base.begin(), doc_base.end(), 256 * b);
      doc_blocks.push_back(static_cast<uint32_t>(it - doc_base.begin()) - 1);
    }
  }
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> pairs(n);
  std::vector<uint32_t> tally(n);
  for (size_t j = first; j < n; ++j) {
    Segment& seg = *segs[j];
    std::fill(tally.begin(), tally.end(), 0);
    const Run* last = nullptr;
    for (uint32_t k = 0; k < seg.D; ++k) {
      const uint32_t key = seg.key_of(k);
      if (key == NO_KEY || seg.is_dead(k)) continue;
      // The previous document's run is tried first, which spares a search when keys stay within
      // it.
      const Run* r = (last && key >= last->key && key - last->key < last->len) ? last : run_of(key);
      if (!r) continue;
      last = r;
      Segment& target = *segs[r->seg];
      // In a run with key 100 at slot 20, key 105 lies in slot 25.
      const uint32_t slot = r->slot + (key - r->key);
      counter_add(target, slot);
      ++tally[r->seg];
      // A slot's owner is known from the slot itself; any other document holding its content is
      // recorded as an alias, even one in the same segment.
      if (!(r->seg == j && target.slot_owner(slot) == k)) pairs[r->seg].emplace_back(slot, doc_base[j] + k);
    }
    for (size_t s = 0; s < n; ++s) {
      if (tally[s] == 0) continue;
      referenced_by[s].push_back(Ref{static_cast<uint32_t>(j), tally[s]});
      references[j].push_back(Ref{static_cast<uint32_t>(s), tally[s]});
    }
  }
  for (size_t s = 0; s < n; ++s) {
    if (pairs[s].empty()) continue;
    Aliases& a = aliases[s];
    auto& all = pairs[s];
    // Aliases from earlier calls are unpacked into the pairs, so that the rebuilt table keeps
    // them.
    for (size_t i = 0; i < a.slots.size(); ++i) {
      const size_t end = i + 1 < a.slots.size() ? a.starts[i + 1] : a.docs.size();
      for (size_t k = a.starts[i]; k < end; ++k) all.emplace_back(a.slots[i], a.docs[k]);
    }
    std::sort(all.begin(), all.end());
    a = Aliases{};
    for (const auto& [slot, doc] : all) {
      // The sorted pairs (3,7), (3,9), (5,2) become slots 3, 5, starts 0, 2 and docs 7, 9, 2.
      if (a.slots.empty() || a.slots.back() != slot) {
        a.slots.push_back(slot);
        a.starts.push_back(static_cast<uint32_t>(a.docs.size()));
      }
      a.docs.push_back(doc);
    }
  }
}

}  // namespace trawl::content
