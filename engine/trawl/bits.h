// Small helpers shared by the index's build and its readers: fatal errors,
// ASCII case folding, bit widths and the packing of fixed-width values.
#ifndef VESK_TRAWL_BITS_H_
#define VESK_TRAWL_BITS_H_

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>

#include "index.h"

namespace trawl::index::bits {

// An impossible state (a caller's id out of range, a format limit passed by
// a build): the process stops rather than read or write out of bounds.
[[noreturn]] inline void fatal(const char* what) {
  std::fprintf(stderr, "trawl: %s\n", what);
  std::abort();
}

inline uint8_t lower(uint8_t b) { return (b >= 'A' && b <= 'Z') ? b + 32 : b; }

// Bits needed by any value below x: 0 when x is 0 or 1.
inline uint64_t width_below(uint64_t x) { return x <= 1 ? 0 : width(x - 1); }

inline uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Packs the values get(from) .. get(to - 1) (at most 64, each below 2^w,
// w <= 32) into `words` (33 words, zeroed here), back to back from bit 0.
// 64 values fill exactly w words, which is what lets callers pack groups of
// 64 in parallel without sharing a byte.
template <typename Get>
void pack_group(uint64_t* words, uint64_t from, uint64_t to, uint64_t w, Get get) {
  std::memset(words, 0, 33 * sizeof(uint64_t));
  for (uint64_t i = from; i < to; ++i) {
    const uint64_t bit = (i - from) * w;
    const uint64_t v = get(i);
    words[bit / 64] |= v << (bit % 64);
    if (bit % 64 + w > 64) words[bit / 64 + 1] |= v >> (64 - bit % 64);
  }
}

// Writes n values of w bits each back to back from bit 0 of a zeroed
// section at least ceil(n * w / 8) bytes long, groups of 64 in parallel.
template <typename Get>
void pack_bits(uint8_t* dst, uint64_t n, uint64_t w, Get get) {
  if (w == 0 || n == 0) return;
  const uint64_t groups = (n + 63) / 64;
  const uint64_t bytes = (n * w + 7) / 8;
  tbb::parallel_for(tbb::blocked_range<uint64_t>(0, groups, 64), [&](const auto& r) {
    uint64_t words[33];
    for (uint64_t g = r.begin(); g < r.end(); ++g) {
      pack_group(words, g * 64, std::min(n, g * 64 + 64), w, get);
      const uint64_t at = g * 8 * w;
      std::memcpy(dst + at, words, std::min<uint64_t>(8 * w, bytes - at));
    }
  });
}

}  // namespace trawl::index::bits

#endif  // VESK_TRAWL_BITS_H_
