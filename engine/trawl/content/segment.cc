/*
 * Writes, maps, checks and reads segment files: a header of seven counts, then twenty sections
 * whose places follow from those counts. write_segment() builds the sections in memory, writes
 * them to a temporary file, renames it into place and opens the result with Segment::load().
 * load() maps a file, compares it with its checksum and passes it to from_map(), whose check()
 * must succeed before the path and term readers use the tables. Files that passed are remembered
 * by identity for the whole process, so opening them again skips the checksum and the deep checks.
 * Docs, at the end, is a separate in-memory list of paths that must be sorted before it is
 * searched.
 */
#include "content/segment.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <numeric>
#include <set>
#include <tuple>

#include "content/files.h"
#include "content/guard.h"
#include "index.h"

namespace trawl::content {

namespace {

// Rounds up to a multiple of 64: 0 stays 0, 1 becomes 64 and 64 stays 64.
inline uint64_t align64(uint64_t x) { return (x + 63) & ~uint64_t{63}; }
inline uint64_t ceil_div(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// Byte sizes of the twenty sections for the header counts.
std::array<uint64_t, SECTIONS> section_sizes(uint64_t D, uint64_t K, uint64_t F, uint64_t G, uint64_t B, uint64_t C,
                                             uint64_t H) {
  // With 33 terms there are two term blocks, 24 bytes; with 17 documents there are two path
  // blocks, 8 bytes. Writer and loader both use this function, so a change here changes the file
  // format.
  std::array<uint64_t, SECTIONS> s{};
  s[TERM_BLOCKS] = 12 * ceil_div(K, 32);
  s[TERM_STREAM] = H;
  s[POSTINGS] = F;
  s[PATH_BLOCKS] = 4 * ceil_div(D, 16);
  s[PATH_AREA] = G;
  for (Section x : {SIZES, MTIMES, PATH_ORDER, RANK_ORDER, KEYS, RANK_KEYS, SORTED_KEYS, KEY_ORDER}) s[x] = 4 * D;
  s[RANKS] = D;
  s[SLOT_KEYS] = 4 * C;
  s[SLOT_OWNERS] = 4 * C;
  s[SLOT_HASHES] = 8 * C;
  s[HASH_ORDER] = 4 * C;
  // One offset more than there are slots, so slot s owns the filter words from offset s up to
  // offset s + 1. With no slots one offset is still stored.
  s[FILTER_OFFSETS] = 4 * (C + 1);
  s[FILTER_WORDS] = 8 * B;
  return s;
}

// Offsets of the sections; returns the end of the file.
uint64_t section_offsets(const std::array<uint64_t, SECTIONS>& sizes, std::array<uint64_t, SECTIONS>& off) {
  // Sections lie in the order of their enum values, and the gaps that alignment leaves are filled
  // with zeros by the writer.
  uint64_t at = HEADER_BYTES;
  for (int i = 0; i < SECTIONS; ++i) {
    off[i] = at;
    at = align64(at + sizes[i]);
  }
  return at;
}

// A varint that must end inside [p, end); false when it does not.
bool strict_varint(const uint8_t*& p, const uint8_t* end, uint32_t& v) {
  v = 0;
  // Five groups of seven bits cover 32 bits, so a fifth byte that still asks for more is refused.
  // The bytes AC 02 give 0x2C + (2 << 7) = 300.
  for (unsigned i = 0; i < 5; ++i) {
    if (p >= end) return false;
    const uint8_t b = *p++;
    v |= static_cast<uint32_t>(b & 0x7F) << (7 * i);
    if (!(b & 0x80)) return true;
  }
  return false;
}

// Files whose checksum and deep checks passed in this process, by identity.
struct Verified {
  // Guards `ids`, which any thread that loads or writes a segment may touch.
  std::mutex mu;
  std::set<std::tuple<uint64_t, uint64_t, uint64_t, int64_t, int64_t>> ids;
};
Verified& verified() {
  static Verified v;
  return v;
}
auto identity(const struct stat& st) {
  // Device, inode, size and modification time together: a file that is replaced or rewritten
  // normally differs in one of them and is checked afresh.
  return std::make_tuple(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                         static_cast<uint64_t>(st.st_size), static_cast<int64_t>(st.st_mtim.tv_sec),
                         static_cast<int64_t>(st.st_mtim.tv_nsec));
}

}  // namespace

std::string seg_name(uint64_t number, std::string_view ext) {
  // Number 7 with "twc" gives "seg-000007.twc". Longer numbers widen the name, and even a 20-digit
  // one fits in the buffer.
  char buf[32];
  std::snprintf(buf, sizeof buf, "seg-%06llu.", static_cast<unsigned long long>(number));
  return std::string(buf).append(ext);
}

// After this, the next load of any segment goes through the checksum and the deep checks again.
void forget_verified() {
  std::lock_guard<std::mutex> g(verified().mu);
  verified().ids.clear();
}

Mapping::~Mapping() {
  // The guard is taken off while the address range still belongs to this mapping; after munmap the
  // system may hand the range to another one. munmap refuses a length of 0, hence the 1.
  unguard_map(guard);
  if (base) munmap(const_cast<uint8_t*>(base), len ? len : 1);
}

bool Mapping::faulted() const { return guard_faulted(guard); }

std::string dead_marker(uint64_t number, std::span<const uint64_t> words) {
  std::string out(reinterpret_cast<const char*>(words.data()), words.size() * 8);
  // The segment number is the hash seed, so a marker that belongs to another segment does not pass
  // as this one's. A segment without documents has a marker of just these 8 bytes.
  const uint64_t sum = XXH3_64bits_withSeed(words.data(), words.size() * 8, number);
  out.append(reinterpret_cast<const char*>(&sum), 8);
  return out;
}

// ---- paths ------------------------------------------------------------------

std::string_view PathReader::read() {
  // An entry is the length shared with the previous path, the length of the rest, then the rest.
  // It is only noted here; build() puts the path together when one is needed, so skipped paths
  // cost no copying.
  const uint32_t p = get_varint(at_, end_);
  const uint32_t s = get_varint(at_, end_);
  size_t take = s;
  // A suffix that claims to run past the area is cut at its end and the reader marked bad, so
  // damaged data cannot lead to a read outside the section.
  if (static_cast<size_t>(end_ - at_) < take) {
    take = static_cast<size_t>(end_ - at_);
    bad_ = true;
  }
  const std::string_view suffix(reinterpret_cast<const char*>(at_), take);
  at_ += take;
  // A path that shares nothing with the one before needs none of the older entries, so they are
  // dropped.
  if (p == 0) count_ = 0;
  // The table fills up only if too many entries follow one another without a zero prefix or a
  // build(). That is flagged instead of writing past the table.
  if (count_ == pending_.size()) {
    bad_ = true;
    return suffix;
  }
  pending_[count_++] = Pending{p, suffix};
  return suffix;
}

void PathReader::build() {
  if (count_ == 0) return;
  // Newest entry first: each older entry fills the positions below the
  // prefix of the entry after it.
  uint64_t t = static_cast<uint64_t>(pending_[count_ - 1].prefix) + pending_[count_ - 1].suffix.size();
  std::array<std::string_view, 16> parts;
  unsigned nparts = 0;
  // For the entries (0, "src/a.c"), (4, "b.c"), (4, "b.h") the length starts at 7. The last entry
  // gives "b.h" for positions 4 to 6, the middle one adds nothing, and the first gives "src/",
  // making "src/b.h".
  for (unsigned i = count_; i-- > 0;) {
    const Pending& e = pending_[i];
    if (e.prefix < t) {
      uint64_t want = t - e.prefix;
      // A suffix too short to reach the next entry's prefix would leave a gap, which happens only
      // in damaged data.
      if (e.suffix.size() < want) {
        bad_ = true;
        want = e.suffix.size();
      }
      parts[nparts++] = e.suffix.substr(0, static_cast<size_t>(want));
      t = e.prefix;
    }
  }
  // What is left of `t` is the part still shared with the path built last time, which must be at
  // least that long.
  if (t > cur_.size()) {
    bad_ = true;
    t = cur_.size();
  }
  cur_.resize(static_cast<size_t>(t));
  while (nparts > 0) cur_.append(parts[--nparts]);
  count_ = 0;
}

const std::string& PathCursor::read_to(const Segment& seg, uint32_t doc) {
  // Going on from where the cursor stands is allowed for the current path and the next 16. With
  // read_ at 5, documents 4 to 20 are reached by reading forward, while document 3 starts again at
  // its block. Either way at most 16 entries wait for build().
  if (!(seg_ == &seg && static_cast<uint64_t>(doc) + 1 >= read_ && doc < read_ + 16)) {
    const uint64_t b = doc / 16;
    uint64_t from = seg.u32(PATH_BLOCKS, b);
    if (from > seg.G) from = seg.G;
    reader_.restart(seg.at(PATH_AREA) + from, seg.at(PATH_AREA) + seg.G);
    seg_ = &seg;
    read_ = 16 * b;
  }
  while (read_ <= doc) {
    reader_.read();
    ++read_;
  }
  reader_.build();
  // The string belongs to the cursor and changes with its next use, so a caller that needs it
  // longer must copy it.
  return reader_.current();
}

std::string Segment::path(uint32_t doc) const {
  // A fresh cursor starts at the block and decodes up to 16 entries for one path. Loops should
  // keep one PathCursor instead.
  PathCursor c;
  return c.read_to(*this, doc);
}

uint64_t Segment::lower_bound(std::string_view key, uint64_t from, PathCursor& cur) const {
  // Positions here are places in path order, not document numbers; path_order() turns one into the
  // other. The result is D when no path from `from` on reaches the key.
  uint64_t lo = from, hi = D;
  while (lo < hi) {
    const uint64_t mid = lo + (hi - lo) / 2;
    if (std::string_view(cur.read_to(*this, path_order(mid))) < key) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

std::vector<uint32_t> Segment::direct_children(std::string_view prefix) const {
  std::vector<uint32_t> out;
  if (D == 0) return out;
  PathCursor cur;
  uint64_t i = lower_bound(prefix, 0, cur);
  std::string k;
  while (i < D) {
    const uint32_t d = path_order(i);
    const std::string_view p = cur.read_to(*this, d);
    if (!p.starts_with(prefix)) break;
    // A further '/' after the prefix means the path lies in a subfolder, so neither it nor its
    // neighbours in that subfolder are direct children.
    const size_t j = p.find('/', prefix.size());
    if (j == std::string_view::npos) {
      if (!is_dead(d)) out.push_back(d);
      ++i;
      continue;
    }
    // '0' is the byte right after '/', so for "/a/sub/y" the key "/a/sub0" sorts behind everything
    // under "/a/sub/" and one search jumps over the whole subfolder. The text is copied first
    // because `p` points into the cursor that the search moves.
    k.assign(p.substr(0, j));
    k.push_back('0');
    // The max() makes sure that the walk advances even if the path order were out of order.
    i = std::max(i + 1, lower_bound(k, i, cur));
  }
  return out;
}

std::pair<uint64_t, uint64_t> Segment::prefix_run(std::string_view prefix) const {
  if (D == 0) return {0, 0};
  const std::string_view first = first_path, last = last_path;
  // The first and last path settle the common cases without decoding anything: either no path can
  // match, or all of them do.
  if (last < prefix || (first > prefix && !first.starts_with(prefix))) return {0, 0};
  if (first.starts_with(prefix) && last.starts_with(prefix)) return {0, D};
  PathCursor cur;
  const uint64_t start = lower_bound(prefix, 0, cur);
  // From `start` on, the matching paths come first and the others after them, so a second binary
  // search finds the end. If nothing matches, both ends are equal.
  uint64_t lo = start, hi = D;  // the first position at or after start not matching
  while (lo < hi) {
    const uint64_t mid = lo + (hi - lo) / 2;
    if (std::string_view(cur.read_to(*this, path_order(mid))).starts_with(prefix)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return {start, lo};
}

// ---- terms ------------------------------------------------------------------

TermIter::TermIter(const Segment& seg, uint64_t term) : seg_(&seg), term_(term) {
  if (term_ % 32 != 0) term_ = seg.K;  // only block starts can be entered
}

bool TermIter::next(TermEntry& e) {
  const Segment& s = *seg_;
  if (term_ >= s.K) return false;
  // The block table gives the first key and where the block's stream bytes and lists begin. The
  // delta stored for that first term is 0, so adding it to prev_ yields the key itself.
  if (term_ % 32 == 0) {
    const uint8_t* b = s.at(TERM_BLOCKS) + 12 * (term_ / 32);
    prev_ = load32(b);
    const uint64_t from = std::min<uint64_t>(load32(b + 4), s.H);
    at_ = s.at(TERM_STREAM) + from;
    end_ = s.at(TERM_STREAM) + s.H;
    post_ = load32(b + 8);
  }
  const uint32_t delta = get_varint(at_, end_);
  const uint32_t v = get_varint(at_, end_);
  // The low two bits are the list's kind and the rest its length: 41 means kind 1 and 10 bytes.
  const uint64_t len = v >> 2;
  // A list that would leave the postings area ends the iteration for good, as term_ is set to the
  // end.
  if (post_ > s.F || len > s.F - post_) {
    term_ = s.K;
    return false;
  }
  e.key = prev_ + delta;
  e.kind = static_cast<uint8_t>(v & 3);
  e.bytes = s.at(POSTINGS) + post_;
  e.len = static_cast<size_t>(len);
  post_ += len;
  prev_ = e.key;
  ++term_;
  return true;
}

uint64_t Segment::seek(uint32_t key) const {
  const uint64_t blocks = ceil_div(K, 32);
  uint64_t lo = 0, hi = blocks;  // the first block whose first key is above `key`
  while (lo < hi) {
    const uint64_t mid = lo + (hi - lo) / 2;
    if (load32(at(TERM_BLOCKS) + 12 * mid) <= key) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  // The block before the first one whose key is above `key` is where it must be. With first keys
  // 10, 50 and 90 and key 60 the scan starts at term 32; if that block has nothing from 60 up, it
  // runs on and returns term 64.
  const uint64_t b = lo == 0 ? 0 : lo - 1;
  TermIter it(*this, 32 * b);
  TermEntry e;
  uint64_t t = 32 * b;
  while (it.next(e)) {
    if (e.key >= key) return t;
    ++t;
  }
  return K;
}

std::optional<TermEntry> Segment::find_term(uint32_t key) const {
  const uint64_t t = seek(key);
  if (t >= K) return std::nullopt;
  TermIter it(*this, t - t % 32);
  TermEntry e;
  // Terms are stored as differences, so the block is replayed from its start and `e` ends up
  // holding term t.
  for (uint64_t i = t - t % 32; i <= t; ++i) {
    if (!it.next(e)) return std::nullopt;
  }
  if (e.key != key) return std::nullopt;
  return e;
}

bool Segment::referenced(uint32_t s) const {
  for (const auto& p : planes) {
    // Slot 70 is bit 6 of word 1. A bit set in one plane is enough, and with no planes no slot is
    // referenced.
    if ((p[s / 64] >> (s % 64)) & 1) return true;
  }
  return false;
}

// ---- loading ------------------------------------------------------------------

bool Segment::check(bool deep) {
  // Tables that point into other sections stay inside them.
  if (K > 0 && C == 0) return false;  // every list holds at least one slot
  // Walk the whole term stream: block starts where the table says, keys
  // ascending, every list inside the postings area with a sound header.
  {
    const uint8_t* base = at(TERM_STREAM);
    const uint8_t* p = base;
    const uint8_t* end = base + H;
    uint64_t post = 0;
    uint32_t prev = 0;
    for (uint64_t t = 0; t < K; ++t) {
      uint32_t delta = 0, v = 0;
      uint64_t key = 0;
      if (t % 32 == 0) {
        const uint8_t* b = at(TERM_BLOCKS) + 12 * (t / 32);
        // TermIter jumps to blocks by this table, so its entries must equal the positions reached
        // by walking the stream from the start.
        if (load32(b + 4) != static_cast<uint64_t>(p - base) || load32(b + 8) != post) return false;
        if (!strict_varint(p, end, delta) || delta != 0) return false;
        key = load32(b);
      } else {
        if (!strict_varint(p, end, delta) || delta == 0) return false;
        key = static_cast<uint64_t>(prev) + delta;
      }
      // The key is kept in 64 bits so that a delta pushing it past 32 bits is caught rather than
      // wrapped round to a small key.
      if ((t > 0 && key <= prev) || key > 0xFFFFFFFFull) return false;
      if (!strict_varint(p, end, v) || (v & 3) == 3) return false;
      const uint64_t len = v >> 2;
      // `post` stays at or below F after each list, so the subtraction cannot wrap.
      if (len > F - post) return false;
      const ListView lv = content::list_of(static_cast<uint32_t>(C), static_cast<uint8_t>(v & 3), at(POSTINGS) + post,
                                           static_cast<size_t>(len));
      if (!lv.ok || (lv.kind != BITMAP && (lv.n == 0 || lv.n > C))) return false;
      post += len;
      prev = static_cast<uint32_t>(key);
    }
    // Bytes left over in the stream or the postings mean that the counts in the header do not
    // describe this file.
    if (p != end || post != F) return false;
  }
  // Path blocks: block 0 at 0, then ascending inside the path area.
  {
    uint64_t prev = 0;
    for (uint64_t b = 0; b < ceil_div(D, 16); ++b) {
      const uint64_t o = u32(PATH_BLOCKS, b);
      if ((b == 0 && o != 0) || o < prev || o > G) return false;
      prev = o;
    }
  }
  for (uint64_t i = 0; i < D; ++i) {
    // These values serve as document numbers that index other columns, so one of D or more would
    // read outside them.
    if (path_order(i) >= D || rank_order(i) >= D || key_order(i) >= D) return false;
  }
  for (uint64_t s = 0; s < C; ++s) {
    if (hash_order(s) >= C) return false;
    const uint32_t o = slot_owner(static_cast<uint32_t>(s));
    if (o != NONE && o >= D) return false;
  }
  {
    uint64_t prev = 0;
    // Offsets must start at 0, not fall, and end at B. Offsets 0, 2, 2, 5 are valid for three
    // slots if B is 5; the second slot then has no words.
    if (filter_offset(0) != 0) return false;
    for (uint64_t i = 1; i <= C; ++i) {
      const uint64_t o = filter_offset(i);
      if (o < prev || o > B) return false;
      prev = o;
    }
    if (prev != B) return false;
  }
  if (!deep) return true;
  // Every path decodes from its block and the path order sorts them.
  {
    const uint8_t* base = at(PATH_AREA);
    const uint8_t* p = base;
    const uint8_t* end = base + G;
    // All paths are held in memory at once, because the path order visits them in a different
    // order from the one they are stored in.
    std::vector<std::string> paths(D);
    std::string cur;
    for (uint64_t d = 0; d < D; ++d) {
      uint32_t pre = 0, suf = 0;
      if (d % 16 == 0 && u32(PATH_BLOCKS, d / 16) != static_cast<uint64_t>(p - base)) return false;
      if (!strict_varint(p, end, pre) || !strict_varint(p, end, suf)) return false;
      // The first path of a block may share nothing with the one before it, as readers enter at
      // block starts without knowing that path.
      if ((d % 16 == 0 && pre != 0) || pre > cur.size() || suf > static_cast<uint64_t>(end - p)) return false;
      cur.resize(pre);
      cur.append(reinterpret_cast<const char*>(p), suf);
      p += suf;
      paths[d] = cur;
    }
    if (p != end) return false;
    for (uint64_t i = 1; i < D; ++i) {
      if (paths[path_order(i)] < paths[path_order(i - 1)]) return false;
    }
  }
  // Every posting list decodes inside its bytes to slots below C.
  {
    TermIter it(*this, 0);
    TermEntry e;
    std::vector<uint32_t> slots;
    uint64_t n = 0;
    while (it.next(e)) {
      slots.clear();
      if (!decode(list_of(e), slots) || slots.empty()) return false;
      // Slots must rise strictly, so a repeated slot is refused too.
      for (size_t i = 1; i < slots.size(); ++i) {
        if (slots[i] <= slots[i - 1]) return false;
      }
      ++n;
    }
    // next() also stops at a bad length, so the number of terms seen shows whether the whole
    // stream was covered.
    if (n != K) return false;
  }
  return true;
}

std::unique_ptr<Segment> Segment::from_map(std::shared_ptr<const Mapping> map, uint64_t number, bool deep) {
  const uint8_t* p = map->base;
  const uint64_t len = map->len;
  // 64 bytes are the 8 of MAGIC and seven 8-byte counts, which are read below at offsets 8 to 56.
  if (len < 64 || std::memcmp(p, MAGIC, 8) != 0 || len < HEADER_BYTES) return nullptr;
  auto seg = std::unique_ptr<Segment>(new Segment());
  seg->number = number;
  seg->D = load64(p + 8);
  seg->K = load64(p + 16);
  seg->F = load64(p + 24);
  seg->G = load64(p + 32);
  seg->B = load64(p + 40);
  seg->C = load64(p + 48);
  seg->H = load64(p + 56);
  // Every count indexes 32-bit columns or offsets.
  for (uint64_t c : {seg->D, seg->K, seg->F, seg->G, seg->B, seg->H}) {
    if (c > 0xFFFFFFFFull) return nullptr;
  }
  // One tighter than the other counts, as the filter offsets number C + 1. The limits also keep
  // the 64-bit sums of section sizes from wrapping.
  if (seg->C >= 0xFFFFFFFFull) return nullptr;
  const uint64_t end = section_offsets(section_sizes(seg->D, seg->K, seg->F, seg->G, seg->B, seg->C, seg->H), seg->off);
  // A file shorter than its counts demand is refused before any section is read.
  if (len < end) return nullptr;
  seg->map = std::move(map);
  if (!seg->check(deep)) return nullptr;
  // A segment starts with no document marked dead; load() puts the stored marker in its place.
  seg->dead.assign(ceil_div(seg->D, 64), 0);
  seg->live = seg->D;
  seg->counter_width = seg->C;
  // Neighbouring slots with consecutive keys are merged into runs: the keys 5, 6, 7, 20, 21 give a
  // run of 3 from slot 0 and key 5, and a run of 2 from slot 3 and key 20. The 64-bit sum keeps a
  // run ending at the highest key from joining key 0.
  for (uint32_t s = 0; s < seg->C; ++s) {
    const uint32_t k = seg->slot_key(s);
    if (!seg->runs.empty()) {
      KeyRun& r = seg->runs.back();
      if (static_cast<uint64_t>(r.key) + r.len == k) {
        ++r.len;
        continue;
      }
    }
    seg->runs.push_back(KeyRun{s, k, 1});
  }
  if (seg->D > 0) {
    seg->first_path = seg->path(seg->path_order(0));
    seg->last_path = seg->path(seg->path_order(seg->D - 1));
  }
  return seg;
}

std::unique_ptr<Segment> Segment::load(const std::string& dir, uint64_t number) {
  const std::string file = dir + "/" + seg_name(number, "twc");
  // O_NOFOLLOW refuses a symbolic link in the file's place, and O_NONBLOCK keeps the open from
  // hanging on a pipe, which the S_ISREG test then rejects.
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 64) {
    close(fd);
    return nullptr;
  }
  const uint64_t len = static_cast<uint64_t>(st.st_size);
  void* m = mmap(nullptr, len, PROT_READ, MAP_SHARED, fd, 0);
  // A mapping stays valid after its descriptor is closed. From the next lines on the Mapping
  // object owns it, so the later early returns unmap it as well.
  close(fd);
  if (m == MAP_FAILED) return nullptr;
  auto map = std::make_shared<Mapping>();
  map->base = static_cast<const uint8_t*>(m);
  map->len = len;
  map->guard = guard_map(m, len);
  map->dev = static_cast<uint64_t>(st.st_dev);
  map->ino = static_cast<uint64_t>(st.st_ino);
  // The identity comes from fstat on the opened file, so it describes the bytes that were mapped
  // even if the name is given to another file meanwhile.
  const auto id = identity(st);
  bool known = false;
  {
    std::lock_guard<std::mutex> g(verified().mu);
    known = verified().ids.count(id) > 0;
  }
  if (!known) {
    // Range checks cannot see a flipped byte inside a path or a list: the
    // file must match the checksum written beside it.
    const auto sum = index::read_sum(dir + "/" + seg_name(number, "sum"));
    if (!sum || *sum != XXH3_64bits(map->base, len)) return nullptr;
  }
  // A known file skips the deep checks but still goes through the range checks.
  auto seg = from_map(std::move(map), number, /*deep=*/!known);
  if (!seg) return nullptr;
  if (!known) {
    // Recorded only after the checksum and the deep checks have both passed.
    std::lock_guard<std::mutex> g(verified().mu);
    verified().ids.insert(id);
  }
  // The marker is checked as the segment is: read as fewer deletions, a
  // lost marker would bring removed files back; as more, hide live ones.
  const size_t want = seg->dead.size() * 8 + 8;
  const auto marker = read_file(dir + "/" + seg_name(number, "dead"), want + 1);
  // The size must be exact: 130 documents need 3 words, 24 bytes, and 8 more for the checksum.
  if (!marker || marker->size() != want) return nullptr;
  std::memcpy(seg->dead.data(), marker->data(), want - 8);
  if (dead_marker(number, seg->dead) != *marker) return nullptr;
  // Bits beyond the last document must be clear, or the count below would include documents that
  // do not exist. With D = 130 only bits 0 and 1 of the last word may be set.
  if (seg->D % 64 != 0 && (seg->dead.back() >> (seg->D % 64)) != 0) return nullptr;
  uint64_t gone = 0;
  for (uint64_t w : seg->dead) gone += static_cast<uint64_t>(__builtin_popcountll(w));
  seg->live = seg->D - gone;
  return seg;
}

// ---- writing -------------------------------------------------------------------

namespace {

// Sequential output through an 8 KiB buffer, hashed as it goes.
struct Out {
  int fd = -1;
  // Once false it stays false for the rest of the section writes; later output is dropped, and
  // write_segment() looks at the result at the end.
  bool ok = true;
  uint64_t pos = 0;
  uint8_t buf[8192];
  size_t used = 0;
  XXH3_state_t* hs = XXH3_createState();
  Out() { XXH3_64bits_reset(hs); }
  ~Out() { XXH3_freeState(hs); }
  void flush() {
    size_t done = 0;
    // write() may take fewer bytes than offered, so the loop goes on from where it stopped. A
    // result of 0 counts as failure, which keeps the loop from spinning.
    while (ok && done < used) {
      const ssize_t w = write(fd, buf + done, used - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) ok = false;
      else done += static_cast<size_t>(w);
    }
    XXH3_64bits_update(hs, buf, used);
    used = 0;
  }
  void put(const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // Advances even after a failure, when nothing is stored any more; otherwise zeros_to() would
    // wait for ever for `pos` to reach its target.
    pos += n;
    while (n > 0 && ok) {
      const size_t k = std::min(n, sizeof buf - used);
      std::memcpy(buf + used, p, k);
      used += k;
      p += k;
      n -= k;
      if (used == sizeof buf) flush();
    }
  }
  void zeros_to(uint64_t at) {
    static const uint8_t zero[64] = {};
    while (pos < at) put(zero, static_cast<size_t>(std::min<uint64_t>(64, at - pos)));
  }
};

// Appends the value's raw bytes in the machine's byte order. Callers name T where the column's
// width must not depend on the argument's type.
template <typename T>
void put_col(std::vector<uint8_t>& v, T x) {
  const size_t at = v.size();
  v.resize(at + sizeof(T));
  std::memcpy(v.data() + at, &x, sizeof(T));
}

}  // namespace

std::unique_ptr<Segment> write_segment(const std::string& dir, uint64_t number, std::span<const DocRecord> docs,
                                       std::span<const SlotRecord> slots, std::vector<Postings> chunks) {
  // Keys must rise strictly through all chunks taken in sequence: the stream stores differences,
  // and check() refuses a zero one inside a block.
  if (docs.empty() && slots.empty()) return nullptr;
  const uint64_t D = docs.size(), C = slots.size();
  // Term stream and block table.
  std::vector<uint8_t> blocks, stream;
  // K and F run on across the chunks. Offsets inside a chunk count from its own data, so F, the
  // bytes of the chunks before it, is added for the block table.
  uint64_t K = 0, F = 0;
  uint32_t prev = 0;
  for (const Postings& ch : chunks) {
    for (size_t i = 0; i < ch.keys.size(); ++i, ++K) {
      const uint32_t k = ch.keys[i], o = ch.offsets[i];
      if (K % 32 == 0) {
        put_col<uint32_t>(blocks, k);
        put_col<uint32_t>(blocks, static_cast<uint32_t>(stream.size()));
        put_col<uint32_t>(blocks, static_cast<uint32_t>((o & OFF_MASK) + F));
        stream.push_back(0);
      } else {
        put_varint(stream, k - prev);
      }
      // The top two bits of the offset carry the list's kind, crosswise: bit 31 alone gives kind 1
      // and bit 30 alone gives kind 2.
      const uint32_t kind = ((o >> 31) & 1) | (((o >> 30) & 1) << 1);
      // The length shares 32 bits with the kind, so one list must stay below 2^30 bytes.
      put_varint(stream, static_cast<uint32_t>(ch.length(i) << 2) | kind);
      prev = k;
    }
    F += ch.data.size();
  }
  // Path area and path block table.
  std::vector<uint8_t> pblocks, area;
  std::string_view last;
  for (uint64_t d = 0; d < D; ++d) {
    const std::string_view p = docs[d].path;
    size_t pre = 0;
    // A new block stores its first path whole. Elsewhere "/a/src/x.c" after "/a/src/w.c" is stored
    // as prefix 7 and suffix "x.c".
    if (d % 16 == 0) {
      put_col<uint32_t>(pblocks, static_cast<uint32_t>(area.size()));
    } else {
      const size_t n = std::min(p.size(), last.size());
      while (pre < n && p[pre] == last[pre]) ++pre;
    }
    put_varint(area, static_cast<uint32_t>(pre));
    put_varint(area, static_cast<uint32_t>(p.size() - pre));
    area.insert(area.end(), p.begin() + static_cast<ptrdiff_t>(pre), p.end());
    last = p;
  }
  // Document columns and orders.
  std::vector<uint8_t> sizes, mtimes, ranks, keys, porder, rorder, rkeys, skeys, korder;
  std::vector<uint32_t> ord(D);
  for (uint64_t d = 0; d < D; ++d) {
    put_col<uint32_t>(sizes, static_cast<uint32_t>(docs[d].size));
    put_col<uint32_t>(mtimes, docs[d].mtime);
    put_col<int8_t>(ranks, docs[d].rank);
    put_col<uint32_t>(keys, docs[d].key);
  }
  std::iota(ord.begin(), ord.end(), 0u);
  std::stable_sort(ord.begin(), ord.end(), [&](uint32_t a, uint32_t b) { return docs[a].path < docs[b].path; });
  for (uint32_t d : ord) put_col<uint32_t>(porder, d);
  auto rank_key = [&](uint32_t d) {
    // An ascending sort on this puts higher ranks first and, within a rank, newer files first.
    // Rank 5 gives 122 in the upper half and rank 4 gives 123; the lowest rank, -128, gives 255,
    // so the value is not negative.
    return (static_cast<uint64_t>(127 - docs[d].rank) << 32) | (0xFFFFFFFFull - docs[d].mtime);
  };
  std::iota(ord.begin(), ord.end(), 0u);
  std::stable_sort(ord.begin(), ord.end(), [&](uint32_t a, uint32_t b) { return rank_key(a) < rank_key(b); });
  for (uint32_t d : ord) {
    put_col<uint32_t>(rorder, d);
    put_col<uint32_t>(rkeys, docs[d].key);
  }
  std::iota(ord.begin(), ord.end(), 0u);
  std::stable_sort(ord.begin(), ord.end(), [&](uint32_t a, uint32_t b) { return docs[a].key < docs[b].key; });
  for (uint32_t d : ord) {
    // The two columns run in parallel: entry i of `skeys` is the key of the document at entry i of
    // `korder`, so a search in one leads to the other.
    put_col<uint32_t>(korder, d);
    put_col<uint32_t>(skeys, docs[d].key);
  }
  // Slot sections.
  std::vector<uint8_t> skey, sowner, shash, horder, foffs, fwords;
  std::vector<uint32_t> sord(C);
  uint64_t B = 0;
  // Each offset is the total of words so far: slots with 2, 0 and 3 words give 0, 2, 2, 5.
  put_col<uint32_t>(foffs, 0);
  for (uint64_t s = 0; s < C; ++s) {
    put_col<uint32_t>(skey, slots[s].key);
    put_col<uint32_t>(sowner, slots[s].owner);
    put_col<uint64_t>(shash, slots[s].hash);
    B += slots[s].words.size();
    put_col<uint32_t>(foffs, static_cast<uint32_t>(B));
  }
  std::iota(sord.begin(), sord.end(), 0u);
  std::stable_sort(sord.begin(), sord.end(), [&](uint32_t a, uint32_t b) { return slots[a].hash < slots[b].hash; });
  for (uint32_t s : sord) put_col<uint32_t>(horder, s);

  const uint64_t G = area.size(), H = stream.size();
  std::array<uint64_t, SECTIONS> off{};
  const uint64_t end = section_offsets(section_sizes(D, K, F, G, B, C, H), off);
  (void)end;
  uint8_t header[HEADER_BYTES] = {};
  std::memcpy(header, MAGIC, 8);
  const uint64_t counts[7] = {D, K, F, G, B, C, H};
  std::memcpy(header + 8, counts, sizeof counts);

  const std::string tmp = dir + "/" + seg_name(number, "tmp");
  Out out;
  out.fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (out.fd < 0) return nullptr;
  // The mode passed to open() applies only when the file is created, so a temporary file left from
  // an earlier run is brought to 0600 here.
  out.ok = fchmod(out.fd, 0600) == 0;
  out.put(header, sizeof header);
  auto section = [&](int s, const std::vector<uint8_t>& bytes) {
    // Output moves only forward, so sections must be written in the order of their offsets; one
    // out of turn would get no padding and land in the wrong place.
    out.zeros_to(off[s]);
    out.put(bytes.data(), bytes.size());
  };
  section(TERM_BLOCKS, blocks);
  section(TERM_STREAM, stream);
  out.zeros_to(off[POSTINGS]);
  // The postings go out chunk by chunk, without a joined copy, and are freed right after, before
  // the remaining sections are written.
  for (const Postings& ch : chunks) out.put(ch.data.data(), ch.data.size());
  chunks.clear();
  section(PATH_BLOCKS, pblocks);
  section(PATH_AREA, area);
  section(SIZES, sizes);
  section(MTIMES, mtimes);
  section(PATH_ORDER, porder);
  section(RANKS, ranks);
  section(RANK_ORDER, rorder);
  section(KEYS, keys);
  section(RANK_KEYS, rkeys);
  section(SORTED_KEYS, skeys);
  section(KEY_ORDER, korder);
  section(SLOT_KEYS, skey);
  section(SLOT_OWNERS, sowner);
  section(SLOT_HASHES, shash);
  section(HASH_ORDER, horder);
  section(FILTER_OFFSETS, foffs);
  out.zeros_to(off[FILTER_WORDS]);
  for (const SlotRecord& s : slots) out.put(s.words.data(), s.words.size() * 8);
  // Pads the last section as section_offsets() does; without it from_map() would find the file
  // shorter than its computed end.
  out.zeros_to(align64(out.pos));
  // Must come before the digest and the fstat: bytes are hashed when they are flushed, and the
  // size and time must be those of the finished file.
  out.flush();
  struct stat st{};
  if (out.ok && fstat(out.fd, &st) != 0) out.ok = false;
  if (close(out.fd) != 0) out.ok = false;
  const uint64_t sum = XXH3_64bits_digest(out.hs);
  char text[32];
  const int n = std::snprintf(text, sizeof text, "%016llx\n", static_cast<unsigned long long>(sum));
  // The checksum and an all-clear dead marker go first: a segment in place
  // always has both.
  const std::string marker = dead_marker(number, std::vector<uint64_t>(ceil_div(D, 64), 0));
  // The rename makes the segment visible under its name and comes last, after both side files are
  // written. On a failure the temporary file is removed and no segment is returned.
  if (!out.ok || !write_file(dir + "/" + seg_name(number, "sum"), text, static_cast<size_t>(n)) ||
      !write_file(dir + "/" + seg_name(number, "dead"), marker.data(), marker.size()) ||
      rename(tmp.c_str(), (dir + "/" + seg_name(number, "twc")).c_str()) != 0) {
    unlink(tmp.c_str());
    return nullptr;
  }
  {
    // This process wrote it and knows its checksum already.
    std::lock_guard<std::mutex> g(verified().mu);
    // The rename keeps inode, size and modification time, so the identity taken before it matches
    // what load() will see.
    verified().ids.insert(identity(st));
  }
  return Segment::load(dir, number);
}

// ---- Docs ---------------------------------------------------------------------

Docs::~Docs() { release(); }

// The assignment releases what this object holds first, which works here because the members start
// out empty.
Docs::Docs(Docs&& o) noexcept { *this = std::move(o); }

Docs& Docs::operator=(Docs&& o) noexcept {
  if (this == &o) return *this;
  release();
  heap_ = std::move(o.heap_);
  mapped_ = o.mapped_;
  mapped_cap_ = o.mapped_cap_;
  mapped_len_ = o.mapped_len_;
  entries_ = std::move(o.entries_);
  dedup = std::move(o.dedup);
  // The source gives up the mapping; otherwise both destructors would unmap the same range.
  o.mapped_ = nullptr;
  o.mapped_cap_ = o.mapped_len_ = 0;
  return *this;
}

// May be called repeatedly. It leaves heap_ and the entries alone, which push() relies on when it
// moves over to the heap.
void Docs::release() {
  if (mapped_) munmap(mapped_, mapped_cap_);
  mapped_ = nullptr;
  mapped_cap_ = mapped_len_ = 0;
}

void Docs::reserve_paths(size_t bytes) {
  // From 1 MiB up the paths get a mapping of their own, which munmap hands back to the system
  // whole. It is used only while no path is stored in the heap, and a failed mmap falls back to
  // the heap.
  if (bytes >= (1u << 20) && !mapped_ && heap_.empty()) {
    void* m = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m != MAP_FAILED) {
      mapped_ = static_cast<char*>(m);
      mapped_cap_ = bytes;
      return;
    }
  }
  heap_.reserve(bytes);
}

void Docs::push(std::string_view path, uint64_t size, uint32_t mtime) {
  // Entries address paths with 32 bits: a path beyond 4 GiB is dropped
  // rather than aliased onto another.
  if ((mapped_ ? mapped_len_ : heap_.size()) + path.size() > UINT32_MAX) return;
  uint64_t at = 0;
  if (mapped_) {
    if (mapped_cap_ - mapped_len_ < path.size()) {
      // More than was reserved: carry on in the heap.
      heap_.assign(mapped_, mapped_len_);
      // The mapping is released only after its bytes are copied. Entries hold offsets and not
      // pointers, and the bytes keep their positions in the heap, so earlier entries stay valid.
      release();
      at = heap_.size();
      heap_.append(path);
    } else {
      at = mapped_len_;
      std::memcpy(mapped_ + mapped_len_, path.data(), path.size());
      mapped_len_ += path.size();
    }
  } else {
    at = heap_.size();
    heap_.append(path);
  }
  entries_.push_back(DocEntry{static_cast<uint32_t>(at), static_cast<uint32_t>(path.size()), size, mtime});
}

void Docs::sort() {
  // The sort is stable and unique() keeps the first of equal entries, so of two entries with one
  // path the one pushed first survives, with its size and time. The dropped one's bytes stay in
  // the path storage.
  std::stable_sort(entries_.begin(), entries_.end(), [&](const DocEntry& a, const DocEntry& b) {
    return std::string_view(data() + a.off, a.len) < std::string_view(data() + b.off, b.len);
  });
  auto same = [&](const DocEntry& a, const DocEntry& b) {
    return std::string_view(data() + a.off, a.len) == std::string_view(data() + b.off, b.len);
  };
  entries_.erase(std::unique(entries_.begin(), entries_.end(), same), entries_.end());
}

// Needs sort() to have run since the last push(). The number is where the path is or would go:
// with "a" and "c" stored, "b" gives false and 1.
std::pair<bool, size_t> Docs::find(std::string_view p) const {
  size_t lo = 0, hi = entries_.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (path(mid) < p) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return {lo < entries_.size() && path(lo) == p, lo};
}

}  // namespace trawl::content
