// Index::build: numbering, names, priors, name tables and the image.
#include <malloc.h>

#include "alloc.h"
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unordered_map>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_group.h>

#include "bits.h"
#include "index.h"

namespace trawl::index {

namespace {

using bits::fatal;
using bits::lower;
using bits::pack_bits;
using bits::width_below;

bool ends_with(std::string_view s, std::string_view suf) {
  return s.size() >= suf.size() && s.compare(s.size() - suf.size(), suf.size(), suf) == 0;
}

bool iends_with(std::string_view s, std::string_view suf) {
  if (s.size() < suf.size()) return false;
  const size_t off = s.size() - suf.size();
  for (size_t i = 0; i < suf.size(); ++i) {
    if (lower(static_cast<uint8_t>(s[off + i])) != lower(static_cast<uint8_t>(suf[i]))) return false;
  }
  return true;
}

inline int hex_value(uint8_t b) {
  if (b >= '0' && b <= '9') return b - '0';
  if (b >= 'a' && b <= 'f') return b - 'a' + 10;
  if (b >= 'A' && b <= 'F') return b - 'A' + 10;
  return -1;
}


// The allocator of the large per-entry arrays. It leaves new elements
// uninitialised, so that the parallel loops that fill an array are the first
// to touch it, and takes big arrays straight from the kernel: they never
// wait on a malloc arena that the trimming thread holds, and their memory
// goes back to the system the moment they are freed.
template <typename T>
struct NoInit {
  using value_type = T;
  static constexpr size_t MAP_FROM = size_t{1} << 20;
  NoInit() = default;
  template <typename U>
  NoInit(const NoInit<U>&) noexcept {}
  T* allocate(size_t n) {
    const size_t bytes = n * sizeof(T);
    if (bytes < MAP_FROM) return std::allocator<T>().allocate(n);
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t n) noexcept {
    const size_t bytes = n * sizeof(T);
    if (bytes < MAP_FROM) {
      std::allocator<T>().deallocate(p, n);
    } else {
      munmap(p, bytes);
    }
  }
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... A>
  void construct(U* p, A&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
  }
  template <typename U>
  bool operator==(const NoInit<U>&) const noexcept {
    return true;
  }
};
template <typename T>
using Buf = std::vector<T, NoInit<T>>;

// The distinct names, back to back, in name id order.
struct NameTable {
  Buf<char> bytes;
  Buf<uint64_t> offs;
  size_t count() const { return offs.size() - 1; }
  std::string_view get(uint64_t id) const {
    return std::string_view(bytes.data() + offs[id], offs[id + 1] - offs[id]);
  }
};

uint64_t name_hash(std::string_view s) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ s.size();
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t v;
    std::memcpy(&v, s.data() + i, 8);
    h = (h ^ v) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  }
  uint64_t tail = 0;
  if (s.size() > i) std::memcpy(&tail, s.data() + i, s.size() - i);
  h = (h ^ tail) * 0x94D049BB133111EBull;
  h ^= h >> 29;
  return h;
}

// Feature bits of one name (148 flags), as a callback per set feature.
template <typename F>
void features_of(std::string_view name, F&& set) {
  const size_t n = name.size();
  if (n == 0) return;
  const size_t h = n / 2;
  uint64_t seen = 0, twice = 0;
  for (size_t i = 0; i < n; ++i) {
    const int k = char_class(static_cast<uint8_t>(name[i]));
    set(i < h ? k : 41 + k);
    if (seen & (1ull << k)) twice |= 1ull << k;
    seen |= 1ull << k;
  }
  const uint64_t mask = name_mask(name);
  for (int k = 0; k < 23; ++k) {
    if (mask & (1ull << (41 + k))) set(82 + k);
  }
  if (name[0] == '.') set(105);
  if (n >= 4 && ends_with(name, ".app")) set(106);
  for (int k = 0; k < 41; ++k) {
    if (twice & (1ull << k)) set(107 + k);
  }
}

// Extension of a name: the bytes after its last '.', or nothing.
std::optional<std::string_view> extension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return name.substr(dot + 1);
}

}  // namespace

// ---- per-name stages ----------------------------------------------------------

int32_t prior_adjust(std::string_view name, uint8_t depth) {
  if (depth == 1) {
    if (name == "Applications") return 10;
    if (name == "Users") return 0;
    if (name == "Volumes") return -10;
    if (name == "Library") return -25;
    if (name == "opt") return -25;
    if (name == "System") return -40;
    return -35;
  }
  if (name == "Applications") return 30;
  if (name.size() >= 4 && ends_with(name, ".app")) return -25;
  static constexpr std::string_view SUFFIXES[] = {
      ".framework",  ".bundle",       ".plugin",     ".appex",      ".kext",     ".xpc",
      ".lproj",      ".xcassets",     ".photoslibrary", ".musiclibrary", ".tvlibrary",
      ".imovielibrary", ".dSYM",      ".xcarchive",  ".sdk",        ".platform"};
  for (auto suf : SUFFIXES) {
    if (name.size() > suf.size() && iends_with(name, suf)) return -20;
  }
  if (name.empty()) return 0;
  if (name[0] == '.') return -25;
  static constexpr std::string_view M30[] = {"Pods", "venv", "__pycache__", "node_modules",
                                             "site-packages", "bower_components"};
  static constexpr std::string_view M20[] = {"Logs",    "Cache",       "cache",
                                             "Caches",  "caches",      "Library",
                                             "DerivedData", "CoreSimulator"};
  static constexpr std::string_view M12[] = {"tmp",   "out",    "deps",   "dist",
                                             "temp",  "build",  "target", "vendor"};
  static constexpr std::string_view M10[] = {"folders", "Containers", "Group Containers"};
  for (auto n : M30) if (name == n) return -30;
  for (auto n : M20) if (name == n) return -20;
  for (auto n : M12) if (name == n) return -12;
  for (auto n : M10) if (name == n) return -10;
  if (name == "Application Support") return -5;
  return 0;
}

std::string pack_name(std::string_view name) {
  const size_t n = name.size();
  const auto* s = reinterpret_cast<const uint8_t*>(name.data());
  std::string out(1, static_cast<char>(255));
  bool packed_any = false;
  auto literals = [&](size_t from, size_t to) {
    while (from < to) {
      const size_t k = std::min<size_t>(127, to - from);
      out += static_cast<char>(k);
      out.append(name.substr(from, k));
      from += k;
    }
  };
  auto digits = [&](size_t from, size_t count) {
    for (size_t j = 0; j < count; j += 2) {
      const int hi = hex_value(s[from + j]);
      const int lo = j + 1 < count ? hex_value(s[from + j + 1]) : 0;
      out += static_cast<char>((hi << 4) | lo);
    }
  };
  size_t p = 0, q = 0;
  while (p < n) {
    if (p + 36 <= n) {
      bool uuid = true, has_upper = false, has_lower = false;
      for (size_t j = 0; j < 36 && uuid; ++j) {
        const uint8_t b = s[p + j];
        if (j == 8 || j == 13 || j == 18 || j == 23) {
          uuid = b == '-';
        } else {
          uuid = hex_value(b) >= 0;
          has_upper |= (b >= 'A' && b <= 'F');
          has_lower |= (b >= 'a' && b <= 'f');
        }
      }
      if (uuid && !(has_upper && has_lower)) {
        literals(q, p);
        out += static_cast<char>(has_upper ? 0xFF : 0xFE);
        std::string hexd;
        for (size_t j = 0; j < 36; ++j) {
          if (j != 8 && j != 13 && j != 18 && j != 23) hexd += static_cast<char>(s[p + j]);
        }
        for (size_t j = 0; j < 32; j += 2) {
          out += static_cast<char>((hex_value(hexd[j]) << 4) | hex_value(hexd[j + 1]));
        }
        p += 36;
        q = p;
        packed_any = true;
        continue;
      }
    }
    // A run of hex digits whose letters share the case of its first letter.
    int run_case = -1;  // -1 unknown (digits so far), 0 lower, 1 upper
    size_t j = p;
    for (; j < n && hex_value(s[j]) >= 0; ++j) {
      if (s[j] >= 'a' && s[j] <= 'f') {
        if (run_case == 1) break;
        run_case = 0;
      } else if (s[j] >= 'A' && s[j] <= 'F') {
        if (run_case == 0) break;
        run_case = 1;
      }
    }
    const size_t d = j - p;
    if (d >= 16) {
      literals(q, p);
      const bool upper = run_case == 1;
      size_t left = d, at = p;
      while (left > 0) {
        const size_t chunk = std::min<size_t>(left, upper ? 62 : 64);
        out += static_cast<char>(upper ? 0xBF + chunk : 0x7F + chunk);
        digits(at, chunk);
        at += chunk;
        left -= chunk;
      }
      p += d;
      q = p;
      packed_any = true;
    } else {
      p += d ? d : 1;
    }
  }
  literals(q, n);
  if (packed_any && out.size() < n) return out;
  // A plain name that starts with byte 255 would read back as a packed one:
  // store it as literal runs instead, so it round-trips.
  if (n > 0 && s[0] == 255) {
    std::string lit(1, static_cast<char>(255));
    for (size_t from = 0; from < n;) {
      const size_t k = std::min<size_t>(127, n - from);
      lit += static_cast<char>(k);
      lit.append(name.substr(from, k));
      from += k;
    }
    return lit;
  }
  return std::string(name);
}

uint32_t name_info(std::string_view name, int8_t prior) {
  const size_t n = name.size();
  const size_t dot = (n >= 2 && name[0] == '.') ? 1 : 0;
  int32_t bonus = (n >= 4 && ends_with(name, ".app")) ? 35 : 10;
  if (n >= 1 && name[0] == '.') bonus -= 8;
  const int32_t score = std::max<int32_t>(prior + bonus - static_cast<int32_t>(std::min<size_t>(n, 80) / 3), -128);
  const uint32_t len = static_cast<uint32_t>(std::min<size_t>(n - dot, 255));
  const size_t last = name.rfind('.');
  size_t stem = (last != std::string_view::npos && last > dot) ? last - dot : n - dot;
  stem = std::min<size_t>(stem, 255);
  const uint32_t lead = n > dot ? lower(static_cast<uint8_t>(name[dot])) : 0;
  return (static_cast<uint32_t>(static_cast<uint8_t>(static_cast<int8_t>(score)))) | (len << 8) |
         (static_cast<uint32_t>(stem) << 16) | (lead << 24);
}

namespace {
template <typename Get>
Slots ext_slots_by(size_t c, Get name_of) {
  // 16 bytes: length, lowered bytes, zero padding.
  struct Key {
    std::array<uint8_t, 16> b;
    bool operator==(const Key& o) const { return b == o.b; }
  };
  struct KeyHash {
    size_t operator()(const Key& k) const {
      uint64_t x, y;
      std::memcpy(&x, k.b.data(), 8);
      std::memcpy(&y, k.b.data() + 8, 8);
      uint64_t h = (x ^ 0x9E3779B97F4A7C15ull) * 0xBF58476D1CE4E5B9ull;
      h ^= (y + (h >> 29)) * 0x94D049BB133111EBull;
      return static_cast<size_t>(h ^ (h >> 31));
    }
  };
  auto key_of = [](std::string_view ext) {
    Key k{};
    k.b[0] = static_cast<uint8_t>(ext.size());
    for (size_t i = 0; i < ext.size(); ++i) k.b[1 + i] = lower(static_cast<uint8_t>(ext[i]));
    return k;
  };
  const size_t chunk = 65536;
  const size_t chunks = std::max<size_t>(1, (c + chunk - 1) / chunk);
  std::vector<std::unordered_map<Key, uint64_t, KeyHash>> maps(chunks);
  tbb::parallel_for(size_t{0}, chunks, [&](size_t t) {
    const size_t to = std::min(c, (t + 1) * chunk);
    for (size_t i = t * chunk; i < to; ++i) {
      auto ext = extension(name_of(i));
      if (ext && ext->size() <= 15) ++maps[t][key_of(*ext)];
    }
  });
  for (size_t t = 1; t < chunks; ++t) {
    for (auto& [k, v] : maps[t]) maps[0][k] += v;
  }
  std::vector<std::pair<Key, uint64_t>> ranked(maps[0].begin(), maps[0].end());
  maps.clear();
  std::sort(ranked.begin(), ranked.end(), [](const auto& x, const auto& y) {
    if (x.second != y.second) return x.second > y.second;
    const std::string_view ex(reinterpret_cast<const char*>(x.first.b.data()) + 1, x.first.b[0]);
    const std::string_view ey(reinterpret_cast<const char*>(y.first.b.data()) + 1, y.first.b[0]);
    return ex < ey;  // char_traits<char> compares bytes as unsigned
  });
  Slots out;
  std::unordered_map<Key, uint8_t, KeyHash> slot_of;
  for (size_t i = 0; i < ranked.size() && i < 254; ++i) {
    const uint8_t slot = static_cast<uint8_t>(i + 1);
    std::memcpy(out.keys.data() + 16 * slot, ranked[i].first.b.data(), 16);
    slot_of.emplace(ranked[i].first, slot);
  }
  out.slot.resize(c);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, c, 4096), [&](const auto& r) {
    for (size_t i = r.begin(); i < r.end(); ++i) {
      auto ext = extension(name_of(i));
      if (!ext) {
        out.slot[i] = 0;
      } else if (ext->size() >= 16) {
        out.slot[i] = 255;
      } else {
        auto it = slot_of.find(key_of(*ext));
        out.slot[i] = it == slot_of.end() ? 255 : it->second;
      }
    }
  });
  return out;
}
}  // namespace

Slots ext_slots(std::span<const std::string_view> names) {
  return ext_slots_by(names.size(), [&](size_t i) { return names[i]; });
}

// ---- the build ------------------------------------------------------------------

std::shared_ptr<const Index> Index::build(std::vector<walk::Listing> listings, uint64_t event_id,
                                          uint32_t built_at, std::string_view home) {
  // Stage 1: name order inside every listing.
  tbb::parallel_for(tbb::blocked_range<size_t>(0, listings.size(), 1), [&](const auto& r) {
    for (size_t i = r.begin(); i < r.end(); ++i) {
      auto& l = listings[i];
      const std::string_view names = l.names;
      std::sort(l.ents.begin(), l.ents.end(), [&](const walk::RawEnt& x, const walk::RawEnt& y) {
        return names.substr(x.name_off, x.name_len) < names.substr(y.name_off, y.name_len);
      });
    }
  });

  // Listing position by id.
  // A walk numbers its listings 0 .. n-1; an id outside that range names no
  // listing reachable from the root and is ignored.
  uint64_t total = 1;
  for (const auto& l : listings) total += l.ents.size();
  std::vector<uint32_t> pos_of(listings.size(), walk::NONE);
  for (size_t i = 0; i < listings.size(); ++i) {
    const uint32_t id = listings[i].id;
    if (id < pos_of.size() && pos_of[id] == walk::NONE) pos_of[id] = static_cast<uint32_t>(i);
  }
  if (total > 0xFFFFFFFFull) fatal("too many entries for one index");

  // Numbering, depth-first with children in name order. Only the order of
  // the listings and each one's first id are worked out here, in one
  // sequential pass; the entries themselves are filled in parallel below.
  struct Block {
    uint32_t folder, first, count;
  };
  std::vector<Block> blocks;
  std::vector<uint32_t> block_listing;  // listing position of each block, in taken order
  std::vector<bool> taken(listings.size(), false);
  std::vector<std::pair<uint32_t, uint32_t>> stack;  // (folder entry, listing position)
  if (!pos_of.empty() && pos_of[0] != walk::NONE) {
    stack.emplace_back(0, pos_of[0]);
    taken[pos_of[0]] = true;
  }
  uint64_t next_id = 1;
  std::vector<std::pair<uint32_t, uint32_t>> subs;
  while (!stack.empty()) {
    auto [folder, lp] = stack.back();
    stack.pop_back();
    const walk::Listing& l = listings[lp];
    const uint32_t first = static_cast<uint32_t>(next_id);
    subs.clear();
    for (size_t i = 0; i < l.ents.size(); ++i) {
      const uint32_t child = l.ents[i].child;
      if (child == walk::NONE || child >= pos_of.size()) continue;
      const uint32_t cp = pos_of[child];
      if (cp != walk::NONE && !taken[cp]) {
        taken[cp] = true;
        subs.emplace_back(static_cast<uint32_t>(first + i), cp);
      }
    }
    blocks.push_back(Block{folder, first, static_cast<uint32_t>(l.ents.size())});
    block_listing.push_back(lp);
    next_id += l.ents.size();
    for (size_t i = subs.size(); i-- > 0;) stack.push_back(subs[i]);
  }
  if (blocks.empty()) blocks.push_back(Block{0, 1, 0});  // the root alone, listed and empty
  const uint64_t a = next_id;

  // Folder ordinals: the blocks ordered by their folder's entry id (each
  // folder has at most one block). Known before the entries are filled, so
  // every entry gets its parent's ordinal directly.
  const uint64_t b = blocks.size();
  std::vector<uint32_t> block_at(b);  // block (in taken order) of each ordinal
  for (uint64_t k = 0; k < b; ++k) block_at[k] = static_cast<uint32_t>(k);
  std::sort(block_at.begin(), block_at.end(), [&](uint32_t p, uint32_t q) {
    const Block& x = blocks[p];
    const Block& y = blocks[q];
    if (x.folder != y.folder) return x.folder < y.folder;
    if (x.first != y.first) return x.first < y.first;
    return x.count < y.count;
  });
  std::vector<uint32_t> ord_of_block(b);
  for (uint64_t o = 0; o < b; ++o) ord_of_block[block_at[o]] = static_cast<uint32_t>(o);

  Buf<uint32_t> parent(a), size_codes(a), mtimes(a);  // parent: folder ordinal
  Buf<uint8_t> flags(a);
  Buf<const char*> name_ptr(a);
  Buf<uint16_t> name_len(a);
  static const char EMPTY_NAME[1] = {0};
  parent[0] = 0;
  size_codes[0] = 0;
  mtimes[0] = 0;
  flags[0] = walk::KIND_DIR;
  name_ptr[0] = EMPTY_NAME;
  name_len[0] = 0;
  tbb::parallel_for(tbb::blocked_range<size_t>(0, block_listing.size(), 8), [&](const auto& r) {
    for (size_t k = r.begin(); k < r.end(); ++k) {
      const walk::Listing& l = listings[block_listing[k]];
      const uint32_t first = blocks[k].first, ord = ord_of_block[k];
      for (size_t i = 0; i < l.ents.size(); ++i) {
        const walk::RawEnt& e = l.ents[i];
        const size_t x = first + i;
        parent[x] = ord;
        size_codes[x] = size_code(e.size);
        mtimes[x] = e.mtime;
        flags[x] = e.flags & 0xF;
        name_ptr[x] = l.names.data() + e.name_off;
        name_len[x] = e.name_len;
      }
    }
  });
  std::vector<uint32_t>().swap(block_listing);
  std::vector<uint32_t>().swap(ord_of_block);

  // Name ids in order of first occurrence by entry id, found in parallel:
  // every entry enters a shared table whose slot keeps the smallest entry id
  // carrying that name; the first occurrences, counted in id order, give the
  // ids. A slot holds the high half of the name's hash beside the entry id,
  // so that names are compared only when their hashes agree.
  auto name_at = [&](uint64_t x) { return std::string_view(name_ptr[x], name_len[x]); };
  Buf<uint32_t> name_id(a);  // first the slot, then the first occurrence, then the name id
  {
    uint64_t cap = 1024;
    while (cap < 2 * a) cap *= 2;
    constexpr uint64_t FREE = ~uint64_t{0};
    Buf<uint64_t> table(cap);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, cap, 65536), [&](const auto& r) {
      std::fill(table.begin() + r.begin(), table.begin() + r.end(), FREE);
    });
    const uint64_t mask = cap - 1;
    tbb::parallel_for(tbb::blocked_range<size_t>(0, a, 4096), [&](const auto& r) {
      // The table is far larger than the caches: hash a few entries ahead
      // and fetch their slots while the current one is probed.
      constexpr size_t AHEAD = 8;
      uint64_t ahead[AHEAD];
      const size_t lo = r.begin(), hi = r.end();
      for (size_t x = lo; x < std::min(hi, lo + AHEAD); ++x) {
        ahead[x % AHEAD] = name_hash(name_at(x));
        __builtin_prefetch(&table[ahead[x % AHEAD] & mask], 1);
      }
      for (size_t x = lo; x < hi; ++x) {
        const uint64_t h = ahead[x % AHEAD];
        if (x + AHEAD < hi) {
          ahead[x % AHEAD] = name_hash(name_at(x + AHEAD));
          __builtin_prefetch(&table[ahead[x % AHEAD] & mask], 1);
        }
        const uint64_t tag = h & ~uint64_t{0xFFFFFFFF};
        const std::string_view nm = name_at(x);
        for (uint64_t i = h & mask;; i = (i + 1) & mask) {
          std::atomic_ref<uint64_t> slot(table[i]);
          uint64_t cur = slot.load(std::memory_order_acquire);
          if (cur == FREE) {
            if (slot.compare_exchange_strong(cur, tag | x, std::memory_order_acq_rel)) {
              name_id[x] = static_cast<uint32_t>(i);
              break;
            }
            // Lost the race: `cur` now holds the winner; compare with it.
          }
          if ((cur & ~uint64_t{0xFFFFFFFF}) != tag || name_at(static_cast<uint32_t>(cur)) != nm) continue;
          // Same name: keep the smaller entry id. A slot only ever moves to a
          // smaller id of the same name, so the comparison above stays valid.
          while (x < static_cast<uint32_t>(cur) &&
                 !slot.compare_exchange_weak(cur, tag | x, std::memory_order_acq_rel)) {
          }
          name_id[x] = static_cast<uint32_t>(i);
          break;
        }
      }
    });
    tbb::parallel_for(tbb::blocked_range<size_t>(0, a, 16384), [&](const auto& r) {
      for (size_t x = r.begin(); x < r.end(); ++x) name_id[x] = static_cast<uint32_t>(table[name_id[x]]);
    });
  }
  // Ranks of the first occurrences, in fixed chunks: count per chunk, add
  // up the chunks, then number inside each chunk.
  NameTable names;
  {
    constexpr uint64_t CHUNK = 65536;
    const uint64_t chunks = (a + CHUNK - 1) / CHUNK;
    std::vector<uint64_t> base(chunks + 1, 0), byte_base(chunks + 1, 0);
    tbb::parallel_for(uint64_t{0}, chunks, [&](uint64_t ch) {
      uint64_t n = 0, bytes = 0;
      for (uint64_t x = ch * CHUNK; x < std::min(a, ch * CHUNK + CHUNK); ++x) {
        if (name_id[x] == x) {
          ++n;
          bytes += name_len[x];
        }
      }
      base[ch + 1] = n;
      byte_base[ch + 1] = bytes;
    });
    for (uint64_t ch = 0; ch < chunks; ++ch) {
      base[ch + 1] += base[ch];
      byte_base[ch + 1] += byte_base[ch];
    }
    names.offs.resize(base[chunks] + 1);
    names.offs[0] = 0;
    names.bytes.resize(byte_base[chunks]);
    Buf<uint32_t> rank(a);
    tbb::parallel_for(uint64_t{0}, chunks, [&](uint64_t ch) {
      uint64_t k = base[ch], at = byte_base[ch];
      for (uint64_t x = ch * CHUNK; x < std::min(a, ch * CHUNK + CHUNK); ++x) {
        if (name_id[x] != x) continue;
        rank[x] = static_cast<uint32_t>(k);
        if (name_len[x]) std::memcpy(names.bytes.data() + at, name_ptr[x], name_len[x]);
        at += name_len[x];
        names.offs[k + 1] = at;
        ++k;
      }
    });
    tbb::parallel_for(tbb::blocked_range<size_t>(0, a, 16384), [&](const auto& r) {
      for (size_t x = r.begin(); x < r.end(); ++x) name_id[x] = rank[name_id[x]];
    });
  }
  Buf<const char*>().swap(name_ptr);
  Buf<uint16_t>().swap(name_len);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, listings.size(), 64), [&](const auto& r) {
    for (size_t i = r.begin(); i < r.end(); ++i) {
      walk::Listing().names.swap(listings[i].names);
      std::vector<walk::RawEnt>().swap(listings[i].ents);
    }
  });
  std::vector<walk::Listing>().swap(listings);

  const uint64_t c = names.count();

  // Stage 2: per-folder columns, in ordinal order.
  std::vector<uint32_t> dir_entries(b), dir_firsts(b), dir_counts(b), dir_ends(b), dir_parents(b);
  for (uint64_t o = 0; o < b; ++o) {
    const Block& blk = blocks[block_at[o]];
    dir_entries[o] = blk.folder;
    dir_firsts[o] = blk.first;
    dir_counts[o] = blk.count;
    dir_ends[o] = blk.first + blk.count;
    dir_parents[o] = o == 0 ? 0 : parent[blk.folder];
  }
  std::vector<uint32_t>().swap(block_at);
  std::vector<Block>().swap(blocks);
  for (uint64_t o = b; o-- > 1;) {
    auto& pe = dir_ends[dir_parents[o]];
    pe = std::max(pe, dir_ends[o]);
  }

  // Stage 3: folders with children in block order.
  std::vector<uint32_t> block_dirs{0};
  for (uint64_t o = 0; o < b; ++o) {
    if (dir_counts[o] != 0) block_dirs.push_back(static_cast<uint32_t>(o));
  }
  std::sort(block_dirs.begin() + 1, block_dirs.end(),
            [&](uint32_t x, uint32_t y) { return dir_firsts[x] < dir_firsts[y]; });
  const uint64_t e = block_dirs.size();

  // Stage 4: folder priors.
  std::vector<std::string_view> home_parts;
  for (size_t i = 0; i < home.size();) {
    while (i < home.size() && home[i] == '/') ++i;
    if (i >= home.size()) break;
    size_t j = home.find('/', i);
    if (j == std::string_view::npos) j = home.size();
    home_parts.push_back(home.substr(i, j - i));
    i = j;
  }
  const uint32_t K = static_cast<uint32_t>(std::min<size_t>(home_parts.size(), 254));
  std::vector<int8_t> dir_priors(b, 0);
  {
    std::vector<uint8_t> depth(b, 0), state(b, 0);
    for (uint64_t o = 1; o < b; ++o) {
      const uint32_t p = dir_parents[o];
      depth[o] = static_cast<uint8_t>(std::min<uint32_t>(depth[p] + 1u, 255u));
      const std::string_view nm = names.get(name_id[dir_entries[o]]);
      const uint8_t ps = state[p];
      if (ps < K) {
        state[o] = (nm == home_parts[ps]) ? static_cast<uint8_t>(ps + 1) : 255;
      } else {
        state[o] = ps;
      }
      const int32_t bonus = (state[o] == K && ps < K) ? 15 : 0;
      const int32_t pr = dir_priors[p] + prior_adjust(nm, depth[o]) + bonus;
      dir_priors[o] = static_cast<int8_t>(std::clamp(pr, -100, 60));
    }
  }

  // The walk's listings were spread over its threads' malloc arenas; give
  // that memory back while the build goes on. malloc_trim locks one arena
  // at a time, so it runs safely beside the build's own allocations, but it
  // stalls them: it starts after the folder stages, which allocate on this
  // thread, and the per-entry arrays below do not come from malloc.
  std::thread trimmer([] { alloc::give_back_free_pages(); });

  // Name ids: group entries by name, then best parent prior first.
  Buf<uint32_t> name_runs(c + 1);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, c + 1, 65536), [&](const auto& r) {
    std::fill(name_runs.begin() + r.begin(), name_runs.begin() + r.end(), 0u);
  });
  for (uint64_t x = 0; x < a; ++x) ++name_runs[name_id[x] + 1];
  for (uint64_t k = 0; k < c; ++k) name_runs[k + 1] += name_runs[k];
  Buf<uint32_t> name_entries(a);
  {
    Buf<uint32_t> next(name_runs.begin(), name_runs.end() - 1);
    for (uint64_t x = 0; x < a; ++x) name_entries[next[name_id[x]]++] = static_cast<uint32_t>(x);
  }
  // A name's prior is the best prior of the folders that hold it, which
  // after the sort is the prior of its group's first entry (the root, whose
  // name no other entry has, does not count).
  Buf<int8_t> name_priors(c);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, c, 1024), [&](const auto& r) {
    for (size_t k = r.begin(); k < r.end(); ++k) {
      auto from = name_entries.begin() + name_runs[k], to = name_entries.begin() + name_runs[k + 1];
      if (to - from >= 2) {
        // Ids are already ascending inside a group, so a stable sort by prior
        // gives (prior descending, id ascending).
        std::stable_sort(from, to, [&](uint32_t x, uint32_t y) {
          return dir_priors[parent[x]] > dir_priors[parent[y]];
        });
      }
      int8_t best = -128;
      for (auto it = from; it != to; ++it) {
        if (*it != 0) {
          best = dir_priors[parent[*it]];
          break;
        }
      }
      name_priors[k] = best;
    }
  });

  // Stored names and their offsets. Most names have too few hex digits to
  // pack and are stored as they are; the others are packed in parallel and
  // found again through the sorted list of their ids.
  auto raw = [&](uint64_t k) { return names.get(k); };
  Buf<uint8_t> may_pack(c);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, c, 4096), [&](const auto& r) {
    for (size_t k = r.begin(); k < r.end(); ++k) {
      const std::string_view nm = raw(k);
      if (nm.empty()) {
        may_pack[k] = 0;
        continue;
      }
      if (static_cast<uint8_t>(nm[0]) == 255) {
        may_pack[k] = 1;
        continue;
      }
      // Packing needs at least 16 hex digits in the name.
      size_t hexes = 0;
      for (char ch : nm) hexes += hex_value(static_cast<uint8_t>(ch)) >= 0;
      may_pack[k] = hexes >= 16;
    }
  });
  std::vector<uint32_t> pack_ids;
  for (uint64_t k = 0; k < c; ++k) {
    if (may_pack[k]) pack_ids.push_back(static_cast<uint32_t>(k));
  }
  Buf<uint8_t>().swap(may_pack);
  // The stored form of pack_ids[i]; empty when packing did not pay.
  std::vector<std::string> pack_forms(pack_ids.size());
  tbb::parallel_for(tbb::blocked_range<size_t>(0, pack_ids.size(), 256), [&](const auto& r) {
    for (size_t i = r.begin(); i < r.end(); ++i) {
      std::string pk = pack_name(raw(pack_ids[i]));
      if (pk != raw(pack_ids[i])) pack_forms[i] = std::move(pk);
    }
  });
  // Walks names k in [from, to) with their stored forms.
  auto stored_names = [&](uint64_t from, uint64_t to, auto&& fn) {
    size_t p = std::lower_bound(pack_ids.begin(), pack_ids.end(), from) - pack_ids.begin();
    for (uint64_t k = from; k < to; ++k) {
      if (p < pack_ids.size() && pack_ids[p] == k) {
        const std::string& pk = pack_forms[p++];
        fn(k, pk.empty() ? raw(k) : std::string_view(pk));
      } else {
        fn(k, raw(k));
      }
    }
  };
  constexpr uint64_t NAME_CHUNK = 65536;
  const uint64_t name_chunks = (c + NAME_CHUNK - 1) / NAME_CHUNK;
  Buf<uint64_t> offsets(c + 1);
  {
    std::vector<uint64_t> chunk_bytes(name_chunks + 1, 0);
    tbb::parallel_for(uint64_t{0}, name_chunks, [&](uint64_t ch) {
      uint64_t sum = 0;
      stored_names(ch * NAME_CHUNK, std::min(c, ch * NAME_CHUNK + NAME_CHUNK),
                   [&](uint64_t, std::string_view st) { sum += st.size(); });
      chunk_bytes[ch + 1] = sum;
    });
    for (uint64_t ch = 0; ch < name_chunks; ++ch) chunk_bytes[ch + 1] += chunk_bytes[ch];
    offsets[0] = 0;
    tbb::parallel_for(uint64_t{0}, name_chunks, [&](uint64_t ch) {
      uint64_t at = chunk_bytes[ch];
      stored_names(ch * NAME_CHUNK, std::min(c, ch * NAME_CHUNK + NAME_CHUNK),
                   [&](uint64_t k, std::string_view st) {
                     at += st.size();
                     offsets[k + 1] = at;
                   });
    });
  }
  const uint64_t d = offsets[c];
  if (d >= (1ull << 32)) fatal("name bytes exceed the index format");
  uint64_t shift = 0;
  for (uint64_t s = 5; s >= 1; --s) {
    bool fits = true;
    for (uint64_t g = 0; g <= c && fits; g += (1ull << s)) {
      const uint64_t last = std::min<uint64_t>(c, g + (1ull << s) - 1);
      fits = offsets[last] - offsets[g] < 65536;
    }
    if (fits) {
      shift = s;
      break;
    }
  }

  // Run-packed columns.
  auto sz_runs = runs_of(size_codes);
  auto mt_runs = runs_of(mtimes);
  auto de_runs = runs_of(dir_entries);
  auto df_runs = runs_of(dir_firsts);
  auto dc_runs = runs_of(dir_counts);
  auto dn_runs = runs_of(dir_ends);
  auto dp_runs = runs_of(dir_parents);

  Counts cnt;
  cnt.entry_count = a;
  cnt.dir_count = b;
  cnt.name_count = c;
  cnt.name_byte_count = d;
  cnt.block_count = e;
  cnt.name_shift = shift;
  cnt.words = {run_words(sz_runs), run_words(mt_runs), run_words(de_runs), run_words(df_runs),
               run_words(dc_runs), run_words(dn_runs), run_words(dp_runs)};
  auto lens = section_lens(cnt);
  if (!lens) fatal("index counts exceed the format");
  const Placement pl = place(*lens);
  void* map = mmap(nullptr, pl.end, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) fatal("cannot map memory for the index");
  // Fault the image in ahead of the writers, in parallel pieces, rather
  // than one trap per page while the sections are written.
  {
    constexpr uint64_t PIECE = 4ull << 20;
    tbb::parallel_for(uint64_t{0}, (pl.end + PIECE - 1) / PIECE, [&](uint64_t i) {
      madvise(static_cast<uint8_t*>(map) + i * PIECE, std::min(PIECE, pl.end - i * PIECE), MADV_POPULATE_WRITE);
    });
  }
  auto* img = static_cast<uint8_t*>(map);
  auto at = [&](int s) { return img + pl.start[s]; };

  // The sections are independent of one another: write them side by side.
  tbb::task_group sections;
  // Name features, straight into their rows: each block of 64 names owns
  // one word of every row; a tile of blocks writes a run of each row.
  sections.run([&] {
    const uint64_t N = (c + 63) / 64;
    constexpr uint64_t TILE = 16;
    tbb::parallel_for(tbb::blocked_range<uint64_t>(0, (N + TILE - 1) / TILE), [&](const auto& r) {
      uint64_t words[FEATURES][TILE];
      for (uint64_t t = r.begin(); t < r.end(); ++t) {
        std::memset(words, 0, sizeof words);
        const uint64_t b0 = t * TILE, b1 = std::min(N, b0 + TILE);
        for (uint64_t k = b0 * 64; k < std::min<uint64_t>(c, b1 * 64); ++k) {
          features_of(raw(k), [&](int f) { words[f][k / 64 - b0] |= 1ull << (k % 64); });
        }
        for (int f = 0; f < FEATURES; ++f) {
          std::memcpy(at(NAME_FEATS) + 8 * (f * N + b0), words[f], 8 * (b1 - b0));
        }
      }
    });
  });
  // Names.
  sections.run([&] {
    tbb::parallel_for(uint64_t{0}, name_chunks, [&](uint64_t ch) {
      const uint64_t from = ch * NAME_CHUNK, to = std::min(c, from + NAME_CHUNK);
      // Offsets run to c inclusive: the last chunk also writes k = c.
      const uint64_t last = to == c ? c + 1 : to;
      for (uint64_t k = from; k < last; ++k) {
        if ((k & ((1ull << shift) - 1)) == 0) {
          const uint32_t v = static_cast<uint32_t>(offsets[k]);
          std::memcpy(at(NAME_SAMPLES) + 4 * (k >> shift), &v, 4);
        }
        const uint16_t v = static_cast<uint16_t>(offsets[k] - offsets[(k >> shift) << shift]);
        std::memcpy(at(NAME_DELTAS) + 2 * k, &v, 2);
      }
      stored_names(from, to, [&](uint64_t k, std::string_view st) {
        if (!st.empty()) std::memcpy(at(NAME_BYTES) + offsets[k], st.data(), st.size());
      });
    });
  });
  // Entries.
  sections.run([&] {
    pack_bits(at(ENTRY_NAMES), a, width_below(c), [&](uint64_t x) { return name_id[x]; });
    uint8_t* ef = at(ENTRY_FLAGS);
    tbb::parallel_for(tbb::blocked_range<uint64_t>(0, (a + 1) / 2, 32768), [&](const auto& r) {
      for (uint64_t i = r.begin(); i < r.end(); ++i) {
        const uint64_t x = 2 * i;
        uint8_t v = flags[x] & 0xF;
        if (x + 1 < a) v |= static_cast<uint8_t>((flags[x + 1] & 0xF) << 4);
        ef[i] = v;
      }
    });
  });
  sections.run([&] {
    uint8_t* bs = at(BLOCK_STARTS);
    auto set_bit = [&](uint64_t x) { bs[x / 8] |= static_cast<uint8_t>(1u << (x % 8)); };
    set_bit(0);
    for (uint64_t k = 1; k < e; ++k) set_bit(dir_firsts[block_dirs[k]]);
    const uint64_t W = (a + 63) / 64;
    uint32_t rank = 0;
    for (uint64_t w = 0; w < W; ++w) {
      std::memcpy(at(BLOCK_RANKS) + 4 * w, &rank, 4);
      uint64_t word;
      std::memcpy(&word, bs + 8 * w, 8);
      rank += static_cast<uint32_t>(__builtin_popcountll(word));
    }
    const uint64_t wb = width_below(b);
    pack_bits(at(BLOCK_DIRS), e, wb, [&](uint64_t k) { return block_dirs[k]; });
    std::memcpy(at(DIR_PRIORS), dir_priors.data(), b);
    put_runs(at(DIR_ENTRIES), (*lens)[DIR_ENTRIES], dir_entries, de_runs);
    put_runs(at(DIR_FIRSTS), (*lens)[DIR_FIRSTS], dir_firsts, df_runs);
    put_runs(at(DIR_COUNTS), (*lens)[DIR_COUNTS], dir_counts, dc_runs);
    put_runs(at(DIR_ENDS), (*lens)[DIR_ENDS], dir_ends, dn_runs);
    put_runs(at(DIR_PARENTS), (*lens)[DIR_PARENTS], dir_parents, dp_runs);
  });
  sections.run([&] { put_runs(at(ENTRY_SIZES), (*lens)[ENTRY_SIZES], size_codes, sz_runs); });
  sections.run([&] { put_runs(at(ENTRY_MTIMES), (*lens)[ENTRY_MTIMES], mtimes, mt_runs); });
  sections.run([&] {
    pack_bits(at(NAME_RUNS), c + 1, width(a), [&](uint64_t k) { return name_runs[k]; });
    pack_bits(at(NAME_ENTRIES), a, width_below(a), [&](uint64_t p) { return name_entries[p]; });
  });
  sections.run([&] {
    std::memcpy(at(NAME_PRIORS), name_priors.data(), c);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, c, 4096), [&](const auto& r) {
      for (size_t k = r.begin(); k < r.end(); ++k) {
        const uint32_t v = index::name_info(raw(k), name_priors[k]);
        std::memcpy(at(NAME_INFOS) + 4 * k, &v, 4);
      }
    });
  });
  sections.run([&] {
    Slots sl = ext_slots_by(c, raw);
    std::memcpy(at(NAME_SLOTS), sl.slot.data(), c);
    std::memcpy(at(SLOT_KEYS), sl.keys.data(), sl.keys.size());
  });
  sections.run([&] {
    tbb::parallel_for(tbb::blocked_range<uint64_t>(0, (a + 1023) / 1024, 16), [&](const auto& r) {
      for (uint64_t j = r.begin(); j < r.end(); ++j) {
        uint32_t big = 0, lo = 0xFFFFFFFFu, hi = 0, kinds = 0;
        for (uint64_t x = j * 1024; x < std::min<uint64_t>(a, j * 1024 + 1024); ++x) {
          big = std::max(big, size_codes[x]);
          lo = std::min(lo, mtimes[x]);
          hi = std::max(hi, mtimes[x]);
          kinds |= 1u << (flags[x] & 3);
        }
        const uint32_t rec[4] = {big, lo, hi, kinds};
        std::memcpy(at(ENTRY_BLOCKS) + 16 * j, rec, 16);
      }
    });
  });
  sections.wait();

  // Header page.
  std::memcpy(img, MAGIC, 8);
  const uint64_t head[15] = {a, b, c, d, event_id, built_at, e, shift,
                             cnt.words[0], cnt.words[1], cnt.words[2], cnt.words[3],
                             cnt.words[4], cnt.words[5], cnt.words[6]};
  std::memcpy(img + 8, head, sizeof head);
  trimmer.join();
  if (mprotect(map, pl.end, PROT_READ) != 0) fatal("cannot protect the index mapping");
  auto idx = from_map(map, pl.end);
  if (!idx) fatal("built index image rejected");
  return idx;
}

}  // namespace trawl::index
