/*
 * Works out which files have changed and turns them into one new segment that stores equal bytes
 * once. Content::diff marks stale documents dead and returns the files to read, with a Dedup that
 * knows the older segments and the free keys. build_segment cuts that list into splits, which pool
 * tasks tokenise side by side, meeting only in Dedup, Local and the scratch pool. New contents
 * first get provisional indexes in the order tasks reach them; once all splits are done these
 * become slots in file order, receive keys, and have their postings sorted run by run.
 */
#include "content/build.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <random>

#include "content/content.h"
#include "content/symbols.h"
#include "walk.h"

namespace trawl::content {

namespace {

constexpr uint64_t READ_LIMIT = MAX_FILE_BYTES + 1;  // reading this much means "too long"
// A split closes at whichever of these two limits comes first; the file that crosses the byte
// limit still belongs to it.
constexpr size_t SPLIT_FILES = 256;
constexpr uint64_t SPLIT_BYTES = 4u << 20;
constexpr size_t OPEN_AHEAD = 8;

// The local static is filled once even when several threads arrive together. A seed that changed
// later would lose the entries of maps already filled.
uint64_t process_seed() {
  static const uint64_t seed = [] {
    std::random_device rd;
    return (static_cast<uint64_t>(rd()) << 32) ^ rd();
  }();
  return seed;
}

// Multiplies to 128 bits and xors the halves, so the high bits of the product also reach the low
// bits of the result.
inline uint64_t fold(uint64_t x, uint64_t y) {
  const unsigned __int128 p = static_cast<unsigned __int128>(x) * y;
  return static_cast<uint64_t>(p) ^ static_cast<uint64_t>(p >> 64);
}

// Folds ASCII letters only; other bytes pass unchanged, so the folded text keeps its length and
// offsets.
inline uint8_t lower(uint8_t b) { return (b >= 'A' && b <= 'Z') ? b + 32 : b; }

// What one file gave.
struct Holds {
  // KEY means the bytes are already stored under that key. INDEX is provisional and has to go
  // through slot_of in build_segment before it means a slot.
  enum Kind : uint8_t { NOTHING, KEY, INDEX } kind = NOTHING;
  uint32_t value = 0;  // a content key, or a content index of this build
};

struct NewContent {
  uint64_t hash = 0;
  size_t pos = 0;  // its first file in the changed-file list
  // Half-open ranges into the syms and bloom of the Split that holds this record; offsets rather
  // than pointers, because those vectors still grow.
  uint32_t sym_begin = 0, sym_end = 0;
  uint32_t bloom_begin = 0, bloom_end = 0;
  uint32_t index = 0;
  bool small = false;
};

// Filled by a single task, so it needs no lock; build_segment reads it after the tasks have run.
struct Split {
  std::array<std::vector<uint64_t>, 256> buckets;  // index | key << 32, by the key's first byte
  std::vector<uint32_t> syms;
  std::vector<uint64_t> bloom;
  std::vector<std::pair<size_t, Holds>> results;  // position in the changed-file list
  std::vector<NewContent> news;
};

// Per-task working memory, reused across the splits of one build.
struct Scratch {
  // Two bitmaps of 2^24 bits, 2 MiB each. Both must be all zero between files; run_split clears
  // just the bits it set, which for a small file is far cheaper than wiping the tables.
  std::vector<uint64_t> seen = std::vector<uint64_t>(2 * (1u << 24) / 64);  // trigrams, then five-byte hashes
  std::unique_ptr<uint8_t[]> buf;
  size_t cap = 0;
  std::vector<uint32_t> tri, five, raw;
  std::vector<uint32_t> syms;

  // Marks v and tells whether it was marked before, so a caller can keep first occurrences only. v
  // must be below 2^24, or it lands in the other table or past the end.
  bool test_set(size_t table, uint32_t v) {
    uint64_t& w = seen[table * ((1u << 24) / 64) + v / 64];
    const uint64_t bit = 1ull << (v % 64);
    const bool was = w & bit;
    w |= bit;
    return was;
  }
  void prefetch(size_t table, uint32_t v) const { __builtin_prefetch(&seen[table * ((1u << 24) / 64) + v / 64], 1); }
  void clear(size_t table, uint32_t v) { seen[table * ((1u << 24) / 64) + v / 64] &= ~(1ull << (v % 64)); }
};

struct ScratchPool {
  std::mutex mu;
  std::vector<std::unique_ptr<Scratch>> free;
  std::unique_ptr<Scratch> take() {
    std::lock_guard<std::mutex> g(mu);
    if (free.empty()) return std::make_unique<Scratch>();
    auto s = std::move(free.back());
    free.pop_back();
    return s;
  }
  void give(std::unique_ptr<Scratch> s) {
    // Oversized buffers are not kept for the next split.
    if (s->cap > (4u << 20)) {
      // read_file takes cap as the true size of buf, so the two are reset together.
      s->buf.reset();
      s->cap = 0;
    }
    if (s->tri.capacity() > (1u << 20)) std::vector<uint32_t>().swap(s->tri);
    if (s->five.capacity() > (1u << 20)) std::vector<uint32_t>().swap(s->five);
    if (s->raw.capacity() > (1u << 20)) std::vector<uint32_t>().swap(s->raw);
    std::lock_guard<std::mutex> g(mu);
    free.push_back(std::move(s));
  }
};

// One content of this build: its index, the position of its first file,
// and its bytes when it is short (compared in memory rather than read
// again).
struct Known {
  uint32_t index = 0;
  size_t pos = 0;
  std::string bytes;
};

// The build-local contents map: hash -> every distinct content of that hash.
struct Local {
  // Guards map and count together: an index is handed out in the same locked step that records its
  // content.
  std::mutex mu;
  std::unordered_map<uint64_t, std::vector<Known>, SeededHash> map;
  uint32_t count = 0;
};

// Holders of one candidate content tried at most, before the content is
// taken as new.
constexpr int HOLDER_TRIES = 4;

// The regular file at `path` holds exactly b[0, n) now, and when `mtime` is
// given it was last modified then (a file changed since it was indexed no
// longer shows what its content key stands for).
bool holds_bytes(std::string_view path, const uint8_t* b, size_t n, std::optional<uint32_t> mtime) {
  // O_NONBLOCK keeps the open from hanging on a pipe without a writer; the regular-file check then
  // turns it away.
  const int fd = walk::open_no_links(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st{};
  bool same = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) == n &&
              (!mtime || static_cast<uint32_t>(st.st_mtime) == *mtime);
  uint8_t chunk[16 << 10];
  size_t at = 0;
  while (same) {
    const ssize_t r = read(fd, chunk, sizeof chunk);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      // End of file counts as equal only when all n bytes were matched, so a file that shrank
      // after fstat fails here.
      same = r == 0 && at == n;
      break;
    }
    const size_t got = static_cast<size_t>(r);
    // The length test comes first: a file that grew after fstat must not take memcmp past the end
    // of b.
    same = got <= n - at && std::memcmp(chunk, b + at, got) == 0;
    at += got;
  }
  close(fd);
  return same;
}

// A live document of `seg` with content `key` whose file holds b[0, n).
bool held_in(const Segment& seg, uint32_t key, const uint8_t* b, size_t n, int& tries) {
  // Finds the first entry not below key, so the walk that follows meets the documents sharing that
  // key one after another.
  uint64_t lo = 0, hi = seg.D;
  while (lo < hi) {
    const uint64_t mid = lo + (hi - lo) / 2;
    if (seg.u32(SORTED_KEYS, mid) < key) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  PathCursor cur;
  for (; lo < seg.D && seg.u32(SORTED_KEYS, lo) == key && tries > 0; ++lo) {
    const uint32_t d = seg.key_order(lo);
    if (seg.is_dead(d) || seg.size_of(d) != n) continue;
    // Only a file about to be read uses up a try; dead documents and those of another size cost
    // none.
    --tries;
    if (holds_bytes(cur.read_to(seg, d), b, n, seg.mtime_of(d))) return true;
  }
  return false;
}

// An opened file: -1 when unreadable.
int open_file(std::string_view path) {
  const int fd = walk::open_no_links(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  const uint64_t size = static_cast<uint64_t>(std::max<off_t>(st.st_size, 0));
  // Starts the read-ahead now, so that the data may already be in memory when run_split gets to
  // this file.
  posix_fadvise(fd, 0, static_cast<off_t>(std::min(size, READ_LIMIT)), POSIX_FADV_WILLNEED);
  return fd;
}

// Reads at most READ_LIMIT bytes of fd into the scratch buffer; false on a
// read error.
bool read_file(int fd, Scratch& s, size_t& n) {
  n = 0;
  struct stat st{};
  uint64_t want = 64u << 10;
  // One byte more than the size lets the last read, the one that returns 0, happen without growing
  // the buffer: a file of 100 bytes asks for 101.
  if (fstat(fd, &st) == 0 && st.st_size >= 0) want = std::min<uint64_t>(static_cast<uint64_t>(st.st_size) + 1, READ_LIMIT);
  for (;;) {
    if (n == s.cap) {
      // The file grew or its size was unknown: make room, up to the limit.
      const size_t next = static_cast<size_t>(std::min<uint64_t>(std::max<uint64_t>(want, 2 * s.cap), READ_LIMIT));
      if (next <= s.cap) return true;
      std::unique_ptr<uint8_t[]> b(new uint8_t[next]);
      if (n > 0) std::memcpy(b.get(), s.buf.get(), n);
      s.buf = std::move(b);
      s.cap = next;
    }
    const ssize_t r = read(fd, s.buf.get() + n, std::min<uint64_t>(s.cap - n, READ_LIMIT - n));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) return true;
    n += static_cast<size_t>(r);
    // Reaching the limit is not an error here; the caller sees n == READ_LIMIT and refuses the
    // file as too long.
    if (n >= READ_LIMIT) return true;
  }
}

// Indexable text: no zero byte, and lines short enough.
bool indexable(const uint8_t* b, size_t n) {
  if (std::memchr(b, 0, n)) return false;
  if (n < 4096) return true;
  size_t lines = 0;
  // Asks for one newline per 1001 bytes on average and sets no bound on a single line: 10010 bytes
  // need 10, and counting stops at the tenth.
  const size_t need = n / 1001;
  for (const uint8_t* p = b; lines < need && (p = static_cast<const uint8_t*>(std::memchr(p, '\n', n - (p - b))));
       ++p) {
    ++lines;
  }
  return lines >= need;
}

// Handles files [from, to) one by one. Each file must end in exactly one result, pushed in file
// order, since build_segment numbers the documents by counting results.
void run_split(const Docs& files, size_t from, size_t to, Dedup& dedup, Local& local, ScratchPool& pool, Split& out) {
  auto sp = pool.take();
  Scratch& s = *sp;
  std::vector<int> fds(to - from, -2);  // -2: not opened yet
  size_t opened = from;
  for (size_t i = from; i < to; ++i) {
    while (opened < to && opened <= i + OPEN_AHEAD) {
      fds[opened - from] = open_file(files.path(opened));
      ++opened;
    }
    const int fd = fds[i - from];
    size_t n = 0;
    bool ok = fd >= 0 && read_file(fd, s, n);
    if (fd >= 0) close(fd);
    fds[i - from] = -1;
    const uint8_t* b = s.buf.get();
    ok = ok && n < READ_LIMIT && indexable(b, n);
    if (!ok) {
      out.results.emplace_back(i, Holds{});
      continue;
    }
    const uint64_t hash = content_hash(b, n);
    if (n >= SHARED_MIN_BYTES) {
      // A hit ends the work on this file: the postings stored for that key already describe the
      // same bytes.
      if (auto key = dedup.lookup(hash, b, n, files)) {
        out.results.emplace_back(i, Holds{Holds::KEY, *key});
        continue;
      }
    }
    // A content of this build with equal bytes, else a new one. The files
    // are compared without the lock; contents added meanwhile are compared
    // in the next round.
    std::optional<uint32_t> shared;
    uint32_t index = 0;
    const bool short_text = n < SHARED_MIN_BYTES;
    for (size_t compared = 0;;) {
      std::vector<Known> found;
      {
        std::lock_guard<std::mutex> g(local.mu);
        auto& same_hash = local.map[hash];
        // Nothing was added since the last look, so this task may claim the content. If two tasks
        // bring the same new bytes, the first to lock appends its entry; the second then finds
        // size 1 against compared 0 and compares instead of claiming as well.
        if (same_hash.size() == compared) {
          // Indexes run from 0 without gaps, so build_segment can map them with a plain array.
          index = local.count++;
          same_hash.push_back(Known{index, i, short_text ? std::string(reinterpret_cast<const char*>(b), n) : std::string()});
          break;
        }
        // Copied out, because another task may append and move the entries once the lock is
        // released.
        found.assign(same_hash.begin() + static_cast<ptrdiff_t>(compared), same_hash.end());
      }
      for (const Known& k : found) {
        const bool same = short_text ? k.bytes.size() == n && std::memcmp(k.bytes.data(), b, n) == 0
                                     : holds_bytes(files.path(k.pos), b, n, std::nullopt);
        if (same) {
          shared = k.index;
          break;
        }
      }
      if (shared) break;
      compared += found.size();
    }
    if (shared) {
      out.results.emplace_back(i, Holds{Holds::INDEX, *shared});
      continue;
    }
    // Trigrams of the folded text, each once, in order of first occurrence.
    s.tri.clear();
    if (n >= 2) {
      auto add = [&](uint32_t k) {
        if (!s.test_set(0, k)) s.tri.push_back(k);
      };
      // The last two bytes get a key with a zero third byte, which no real trigram has because
      // indexable refuses zero bytes. Thus every adjacent pair starts some key: "Abc" gives
      // 0x626300, then 0x616263.
      add(static_cast<uint32_t>(lower(b[n - 2])) << 16 | static_cast<uint32_t>(lower(b[n - 1])) << 8);
      for (size_t k = 2; k < n; ++k) {
        add(static_cast<uint32_t>(lower(b[k - 2])) << 16 | static_cast<uint32_t>(lower(b[k - 1])) << 8 | lower(b[k]));
      }
    }
    for (uint32_t k : s.tri) {
      s.clear(0, k);
      out.buckets[k >> 16].push_back(static_cast<uint64_t>(k) << 32 | index);
    }
    // Five-byte window hashes.
    s.five.clear();
    if (n >= 5) {
      // The hashes scatter over the whole table: compute them first, then
      // mark them with the table's words fetched ahead.
      s.raw.resize(n - 4);
      uint64_t x = 0;
      for (size_t k = 0; k < n; ++k) {
        // x keeps the last five folded bytes in 40 bits, so the first full window is complete at k
        // == 4.
        x = ((x << 8) | lower(b[k])) & 0xFFFFFFFFFFull;
        if (k >= 4) s.raw[k - 4] = static_cast<uint32_t>((x * 0x9E3779B97F4A7C15ull) >> 40);
      }
      constexpr size_t AHEAD = 16;
      for (size_t k = 0; k < s.raw.size(); ++k) {
        if (k + AHEAD < s.raw.size()) s.prefetch(1, s.raw[k + AHEAD]);
        if (!s.test_set(1, s.raw[k])) s.five.push_back(s.raw[k]);
      }
    }
    for (uint32_t v : s.five) s.clear(1, v);
    // Symbols of the text as written.
    s.syms.clear();
    symbol_keys(std::string_view(reinterpret_cast<const char*>(b), n), s.syms);
    // unique drops only equal neighbours, hence the sort. A symbol left in twice would put the
    // same slot twice into one posting list, which must be strictly ascending.
    std::sort(s.syms.begin(), s.syms.end());
    s.syms.erase(std::unique(s.syms.begin(), s.syms.end()), s.syms.end());
    NewContent nc;
    nc.hash = hash;
    nc.pos = i;
    nc.index = index;
    nc.small = n < SHARED_MIN_BYTES;
    nc.sym_begin = static_cast<uint32_t>(out.syms.size());
    out.syms.insert(out.syms.end(), s.syms.begin(), s.syms.end());
    nc.sym_end = static_cast<uint32_t>(out.syms.size());
    // Bloom filter: about three bits per window hash, two bits set per hash.
    const uint64_t m = s.five.size();
    // Rounded up to whole words: 100 hashes give (300 + 63) / 64 = 5. Without hashes there are no
    // words, and the loop below does not run.
    const uint64_t w = (3 * m + 63) / 64;
    nc.bloom_begin = static_cast<uint32_t>(out.bloom.size());
    out.bloom.resize(out.bloom.size() + w, 0);
    // Taken after the resize, which may move the storage.
    uint64_t* words = out.bloom.data() + nc.bloom_begin;
    for (uint32_t v : s.five) {
      // Scales the 24-bit hash to the filter: what lies above bit 24 picks the word, the next six
      // bits the bit. With w = 5 and v = 0x800000, t is 2.5 * 2^24, so word 2, bit 32.
      const uint64_t t = w * v;
      words[t >> 24] |= 1ull << ((t & 0xFFFFFF) >> 18);
      // The second bit comes from a remix of v. The multiplier is odd, so distinct hashes stay
      // distinct within 24 bits.
      const uint64_t u = (static_cast<uint64_t>(v) * 3635633u) & 0xFFFFFF;
      const uint64_t t2 = w * u;
      words[t2 >> 24] |= 1ull << ((t2 & 0xFFFFFF) >> 18);
    }
    nc.bloom_end = static_cast<uint32_t>(out.bloom.size());
    out.news.push_back(nc);
    out.results.emplace_back(i, Holds{Holds::INDEX, index});
  }
  pool.give(std::move(sp));
}

}  // namespace

// The seed is drawn anew in each process, so neither this value nor the order of such a map may be
// stored.
size_t SeededHash::operator()(uint64_t h) const { return static_cast<size_t>(fold(h ^ process_seed(), 0x9E3779B97F4A7C15ull)); }

uint64_t content_hash(const uint8_t* b, size_t n) {
  constexpr uint64_t P1 = 0x9E3779B97F4A7C15ull, P2 = 0xC2B2AE3D27D4EB4Full, P3 = 0x165667B19E3779F9ull,
                     P4 = 0x85EBCA77C2B2AE63ull;
  const uint64_t len = n;
  // The length enters the starting state, because a short text and the same text with zero bytes
  // appended can pad to equal stripes.
  uint64_t a = len ^ P1, bb = P2, c = P3, d = ((len << 32) | (len >> 32)) ^ P4;
  auto stripe = [&](const uint8_t* p) {
    const uint64_t w0 = load64(p), w1 = load64(p + 8), w2 = load64(p + 16), w3 = load64(p + 24);
    a = fold(w0 ^ P1, w1 ^ a);
    bb = fold(w1 ^ P2, w0 ^ bb);
    c = fold(w2 ^ P3, w3 ^ c);
    d = fold(w3 ^ P4, w2 ^ d);
  };
  size_t i = 0;
  for (; i + 32 <= n; i += 32) stripe(b + i);
  uint8_t tail[32] = {};
  if (n > i) std::memcpy(tail, b + i, n - i);
  // Runs even when nothing is left over: 70 bytes take two full stripes and one of 6 bytes and 26
  // zeros; 64 bytes take two and an all-zero one.
  stripe(tail);
  return fold(bb ^ fold(a ^ P2, c ^ P3), d ^ P1);
}

// Gives 0 down to -3: "/a/.git/x.lock" loses 2 for the hidden folder and 1 for its suffix. -128
// stays apart for documents without content.
int8_t rank_of(std::string_view path) {
  int8_t r = 0;
  if (path.starts_with('.') || path.find("/.") != std::string_view::npos) r -= 2;
  const size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (std::string_view ext : {".jsonl", ".ndjson", ".log", ".lock", ".sum"}) {
    if (name.ends_with(ext)) {
      r -= 1;
      break;
    }
  }
  return r;
}

std::optional<uint32_t> Dedup::lookup(uint64_t hash, const uint8_t* b, size_t n, const Docs& files) {
  // One budget for the whole call, shared by all candidate keys and segments it goes through.
  int tries = HOLDER_TRIES;
  auto held = [&](uint32_t key) {
    for (const auto& h : holders) {
      if (held_in(*h, key, b, n, tries)) return true;
    }
    return false;
  };
  for (const View& v : views) {
    const uint8_t* base = v.map->base;
    // The order section lists slots by ascending hash, so the search runs over it and fetches each
    // hash through its slot.
    uint64_t lo = 0, hi = v.C;
    while (lo < hi) {
      const uint64_t mid = lo + (hi - lo) / 2;
      const uint32_t slot = load32(base + v.order + 4 * mid);
      if (load64(base + v.hashes + 8 * static_cast<uint64_t>(slot)) < hash) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    // Every slot of this hash, in hash order.
    for (; lo < v.C; ++lo) {
      const uint32_t slot = load32(base + v.order + 4 * lo);
      if (load64(base + v.hashes + 8 * static_cast<uint64_t>(slot)) != hash) break;
      const uint32_t key = load32(base + v.keys + 4 * static_cast<uint64_t>(slot));
      if (held(key)) return key;
    }
  }
  std::vector<Built> found;
  {
    // The lock covers only the copy; the file reads below would otherwise hold up other builds.
    std::lock_guard<std::mutex> g(built_mu);
    if (auto it = built.find(hash); it != built.end()) found = it->second;
  }
  for (const Built& c : found) {
    if (holds_bytes(files.path(c.pos), b, n, std::nullopt)) return c.key;
  }
  return std::nullopt;
}

std::optional<std::vector<uint32_t>> Dedup::take_keys(size_t n) {
  std::lock_guard<std::mutex> g(keys_mu);
  std::vector<uint32_t> out;
  out.reserve(n);
  // Works on copies and writes them back only at the end, so running out halfway changes nothing.
  // With free [3, 5), fresh 10 and n = 4 the keys are 3, 4, 10, 11, and fresh becomes 12.
  auto ranges = free;
  size_t r = 0;
  uint64_t f = fresh;
  for (size_t i = 0; i < n; ++i) {
    while (r < ranges.size() && ranges[r].first >= ranges[r].second) ++r;
    if (r < ranges.size()) {
      out.push_back(ranges[r].first++);
    } else if (f < NO_KEY) {
      out.push_back(static_cast<uint32_t>(f++));
    } else {
      return std::nullopt;  // the key space is used up; nothing was taken
    }
  }
  while (r < ranges.size() && ranges[r].first >= ranges[r].second) ++r;
  ranges.erase(ranges.begin(), ranges.begin() + static_cast<ptrdiff_t>(r));
  free = std::move(ranges);
  fresh = f;
  return out;
}

// Bounds are 64-bit because the last run ends at 2^32. Run 0x61 covers [0x610000, 0x620000); the
// last run starts at 2^31, clear of all 24-bit trigram keys.
std::pair<uint64_t, uint64_t> run_range(size_t i) {
  if (i < 256) return {static_cast<uint64_t>(i) << 16, static_cast<uint64_t>(i + 1) << 16};
  return {1ull << 31, 1ull << 32};
}

std::vector<Postings> key_runs(Pool& pool, const std::function<void(size_t run, Postings& out)>& body) {
  std::vector<Postings> out(KEY_RUNS);
  // Each body fills its own element, so no lock is needed. out is a local, so run must not return
  // before the last body has finished.
  pool.run(KEY_RUNS, [&](size_t i) { body(i, out[i]); });
  return out;
}

std::unique_ptr<Segment> build_segment(const std::string& dir, uint64_t number, Docs& files, size_t start, size_t end,
                                       Pool& pool) {
  if (!files.dedup) files.dedup = std::make_shared<Dedup>();
  Dedup& dedup = *files.dedup;
  end = std::min(end, files.size());
  if (start >= end) return nullptr;
  // Splits of at most 256 files and about 4 MiB.
  std::vector<std::pair<size_t, size_t>> splits;
  {
    size_t from = start;
    uint64_t sum = 0;
    for (size_t i = start; i < end; ++i) {
      // The sum is tested before this file is added: with files of 3, 3 and 1 MiB it stands at 6
      // MiB on reaching the third, so the first two form a split.
      if (i > from && (i - from >= SPLIT_FILES || sum >= SPLIT_BYTES)) {
        splits.emplace_back(from, i);
        from = i;
        sum = 0;
      }
      sum += files[i].size;
    }
    splits.emplace_back(from, end);
  }
  Local local;
  ScratchPool scratch;
  std::vector<Split> parts(splits.size());
  pool.run(splits.size(), [&](size_t k) {
    run_split(files, splits[k].first, splits[k].second, dedup, local, scratch, parts[k]);
  });
  scratch.free.clear();
  // Slots in file order: a content's first document owns it.
  const size_t contents = local.count;
  std::vector<uint32_t> slot_of(contents, NONE);
  std::vector<uint32_t> owner;
  uint32_t ordinal = 0;
  for (const Split& sp : parts) {
    for (const auto& [pos, h] : sp.results) {
      // Indexes depend on which task came first, slots only on file order. Results with indexes 1,
      // 0, 1 give index 1 slot 0 and owner 0, and index 0 slot 1 and owner 1; the third adds
      // nothing.
      if (h.kind == Holds::INDEX && slot_of[h.value] == NONE) {
        slot_of[h.value] = static_cast<uint32_t>(owner.size());
        owner.push_back(ordinal);
      }
      // Counts results without new content too, so that an owner matches its position in docs
      // below.
      ++ordinal;
    }
  }
  const size_t C = owner.size();
  auto keys = dedup.take_keys(C);
  if (!keys) return nullptr;
  std::vector<SlotRecord> slots(C);
  std::vector<std::pair<uint64_t, Dedup::Built>> shared;  // contents of 256 bytes or more
  for (const Split& sp : parts) {
    for (const NewContent& nc : sp.news) {
      const uint32_t slot = slot_of[nc.index];
      SlotRecord& r = slots[slot];
      // A view into sp.bloom, so parts must stay alive and unchanged until write_segment returns.
      r.words = std::span<const uint64_t>(sp.bloom.data() + nc.bloom_begin, nc.bloom_end - nc.bloom_begin);
      r.hash = nc.hash;
      r.key = (*keys)[slot];
      r.owner = owner[slot];
      if (!nc.small) shared.emplace_back(nc.hash, Dedup::Built{r.key, nc.pos});
    }
  }
  std::vector<DocRecord> docs;
  docs.reserve(end - start);
  for (const Split& sp : parts) {
    for (const auto& [pos, h] : sp.results) {
      DocRecord d;
      d.path = files.path(pos);
      d.size = files[pos].size;
      d.mtime = files[pos].mtime;
      if (h.kind == Holds::NOTHING) {
        d.key = NO_KEY;
        d.rank = -128;
      } else {
        d.key = h.kind == Holds::KEY ? h.value : (*keys)[slot_of[h.value]];
        d.rank = rank_of(d.path);
      }
      docs.push_back(d);
    }
  }
  const uint32_t universe = static_cast<uint32_t>(C);
  auto chunks = key_runs(pool, [&](size_t run, Postings& out) {
    std::vector<uint32_t> list;
    if (run < 256) {
      // One first byte: a counting sort on the low two bytes of the key,
      // then each key's slots in order (mostly in order already).
      std::vector<uint32_t> start(65537, 0);
      size_t total = 0;
      for (const Split& sp : parts) {
        for (uint64_t v : sp.buckets[run]) ++start[((v >> 32) & 0xFFFF) + 1];
        total += sp.buckets[run].size();
      }
      for (size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
      std::vector<uint32_t> sorted(total);
      // Write cursors, kept apart so that start still marks each key's range after the entries are
      // placed.
      std::vector<uint32_t> at(start.begin(), start.end() - 1);
      for (const Split& sp : parts) {
        for (uint64_t v : sp.buckets[run]) sorted[at[(v >> 32) & 0xFFFF]++] = slot_of[static_cast<uint32_t>(v)];
      }
      for (uint32_t k = 0; k < 65536; ++k) {
        if (start[k] == start[k + 1]) continue;
        auto* b = sorted.data() + start[k];
        auto* e = sorted.data() + start[k + 1];
        // A content may have been tokenised in a later split than the one with its first document,
        // so a low slot can follow a higher one. The codec needs them ascending.
        if (!std::is_sorted(b, e)) std::sort(b, e);
        out.push(universe, static_cast<uint32_t>(run) << 16 | k, std::span<const uint32_t>(b, e));
      }
      return;
    }
    std::vector<uint64_t> pairs;  // key << 32 | slot
    for (const Split& sp : parts) {
      for (const NewContent& nc : sp.news) {
        for (uint32_t k = nc.sym_begin; k < nc.sym_end; ++k) {
          pairs.push_back(static_cast<uint64_t>(sp.syms[k]) << 32 | slot_of[nc.index]);
        }
      }
    }
    // Orders by key, then by slot, so each key's slots come out together and ascending.
    std::sort(pairs.begin(), pairs.end());
    for (size_t i = 0; i < pairs.size();) {
      const uint32_t key = static_cast<uint32_t>(pairs[i] >> 32);
      list.clear();
      for (; i < pairs.size() && static_cast<uint32_t>(pairs[i] >> 32) == key; ++i) {
        list.push_back(static_cast<uint32_t>(pairs[i]));
      }
      out.push(universe, key, list);
    }
  });
  auto seg = write_segment(dir, number, docs, slots, std::move(chunks));
  if (!seg) return nullptr;
  {
    // Published only once the segment is written; otherwise another build could refer to a key
    // whose content was never stored.
    std::lock_guard<std::mutex> g(dedup.built_mu);
    for (const auto& [hash, c] : shared) dedup.built[hash].push_back(c);
  }
  return seg;
}

// ---- the change test ------------------------------------------------------------

Docs Content::diff(std::vector<Wanted>& wanted) {
  std::vector<bool> touched(segs.size());
  std::vector<uint32_t> released;
  Docs out;
  PathCursor cur;
  for (Wanted& w : wanted) {
    // The trailing slash keeps folder "/a" from matching "/ab"; the root is special because it
    // would become "//".
    const std::string prefix = w.folder == "/" || w.folder.empty() ? std::string("/") : w.folder + "/";
    std::vector<bool> unchanged(w.docs.size());
    for (size_t j = 0; j < segs.size(); ++j) {
      Segment& seg = *segs[j];
      std::vector<uint32_t> docs;
      if (w.deep) {
        const auto [a, b] = seg.prefix_run(prefix);
        for (uint64_t i = a; i < b; ++i) {
          const uint32_t d = seg.path_order(i);
          if (!seg.is_dead(d)) docs.push_back(d);
        }
      } else {
        docs = seg.direct_children(prefix);
      }
      for (uint32_t d : docs) {
        const std::string& path = cur.read_to(seg, d);
        const auto [found, at] = w.docs.find(path);
        const uint32_t key = seg.key_of(d);
        // Equal size and time count as unchanged, without reading the file. The key must also
        // still belong to a run; if not, the file goes back on the list to be read again.
        if (found && w.docs[at].size == seg.size_of(d) && w.docs[at].mtime == seg.mtime_of(d) &&
            (key == NO_KEY || run_of(key))) {
          unchanged[at] = true;
          continue;
        }
        if (seg.is_dead(d)) continue;
        seg.dead[d / 64] |= 1ull << (d % 64);
        --seg.live;
        touched[j] = true;
        released.push_back(key);
      }
    }
    for (size_t i = 0; i < w.docs.size(); ++i) {
      if (!unchanged[i]) out.push(w.docs.path(i), w.docs[i].size, w.docs[i].mtime);
    }
  }
  for (uint32_t key : released) {
    if (key == NO_KEY) continue;
    // The content may sit in another segment than the document. Its slot follows from its place in
    // the run: a run with key 100 at slot 7 has key 103 at slot 10.
    if (const Run* r = run_of(key)) counter_sub(*segs[r->seg], r->slot + (key - r->key));
  }
  for (size_t j = 0; j < segs.size(); ++j) {
    if (touched[j]) write_dead(*segs[j]);
  }
  std::vector<uint64_t> empty;
  for (const auto& s : segs) {
    if (s->live != 0) continue;
    // Having no live documents is not enough to drop a segment: documents elsewhere may share its
    // contents, and a bit left in the planes keeps it.
    bool referenced = false;
    for (const auto& p : s->planes) {
      for (uint64_t w : p) referenced = referenced || w != 0;
    }
    if (!referenced) empty.push_back(s->number);
  }
  if (!empty.empty()) {
    drop_segments(empty);
    link();
    save_manifest();
  }
  // Dedup and the builds refer to files by position in this list, so its order has to be settled
  // before it is handed out.
  out.sort();
  if (!out.empty()) {
    auto dd = std::make_shared<Dedup>();
    for (const auto& s : segs) {
      if (s->C == 0) continue;
      dd->views.push_back(Dedup::View{s->map, s->C, s->off[SLOT_HASHES], s->off[HASH_ORDER], s->off[SLOT_KEYS]});
    }
    // Copies: the builds run without the store's lock.
    for (const auto& s : segs) dd->holders.push_back(std::make_shared<const Segment>(*s));
    uint64_t e = 0;
    for (const Run& r : runs) {
      // Gaps between runs become free ranges, which relies on runs ascending by key: [0, 10) and
      // [15, 20) give free [10, 15) and fresh 20.
      if (e < r.key) dd->free.emplace_back(static_cast<uint32_t>(e), r.key);
      e = std::max<uint64_t>(e, static_cast<uint64_t>(r.key) + r.len);
    }
    dd->fresh = e;
    out.dedup = std::move(dd);
  }
  return out;
}

}  // namespace trawl::content
