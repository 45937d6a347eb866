// The encodings of the content index's segment files: varints, the
// least-significant-bit-first bit stream, Elias-gamma and binary
// interpolative coding, and the three kinds of posting list.
//
// Contract:
//  - Writers never fail; they append to a growable buffer.
//  - Readers never read outside the bytes they are given and never yield a
//    value outside the range they are told: data that contradicts itself
//    makes them return false (a damaged segment), never read further.
//  - Pure: no state, every function may be called from any thread.
#ifndef VESK_TRAWL_CONTENT_CODEC_H_
#define VESK_TRAWL_CONTENT_CODEC_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "bits.h"

namespace trawl::content {

// The content key of a document whose text was not indexed.
constexpr uint32_t NO_KEY = 0xFFFFFFFF;
// A slot without an owner document in its segment, a dropped slot.
constexpr uint32_t NONE = 0xFFFFFFFF;

// Posting-list kinds as the term stream records them.
enum Kind : uint8_t { SMALL = 0, BITMAP = 1, BLOCKED = 2 };

// Offset flags of `Postings::offsets`.
constexpr uint32_t OFF_BITMAP = 1u << 31;
constexpr uint32_t OFF_BLOCKED = 1u << 30;
constexpr uint32_t OFF_MASK = (1u << 30) - 1;

using index::bits::load32;
using index::bits::load64;
inline void put32(std::vector<uint8_t>& out, uint32_t v) {
  const size_t at = out.size();
  out.resize(at + 4);
  std::memcpy(out.data() + at, &v, 4);
}
inline void put64(std::vector<uint8_t>& out, uint64_t v) {
  const size_t at = out.size();
  out.resize(at + 8);
  std::memcpy(out.data() + at, &v, 8);
}

// Number of significant bits of x (0 for 0).
inline unsigned bit_length(uint64_t x) { return x == 0 ? 0 : 64 - static_cast<unsigned>(__builtin_clzll(x)); }

// 7-bit groups, lowest first, at most 5 bytes.
void put_varint(std::vector<uint8_t>& out, uint32_t v);
// Takes at most 5 bytes from [p, end); a varint cut short by `end` keeps the
// bits read so far. Advances p.
uint32_t get_varint(const uint8_t*& p, const uint8_t* end);

// Packs values least significant bit first into `out`.
class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out), start_(out.size()) {}
  // Appends the low `w` bits of v (w <= 57).
  void put(uint64_t v, unsigned w) {
    if (w == 0) return;
    acc_ |= (v & ((w >= 64) ? ~0ull : ((1ull << w) - 1))) << pending_;
    pending_ += w;
    while (pending_ > 7) {
      out_.push_back(static_cast<uint8_t>(acc_));
      acc_ >>= 8;
      pending_ -= 8;
    }
  }
  // Bits written since this writer started.
  uint64_t position() const { return (out_.size() - start_) * 8 + pending_; }
  // Emits the pending bits as one last byte, zero-filled.
  void finish() {
    if (pending_ > 0) out_.push_back(static_cast<uint8_t>(acc_));
    acc_ = 0;
    pending_ = 0;
  }

 private:
  std::vector<uint8_t>& out_;
  size_t start_;
  uint64_t acc_ = 0;
  unsigned pending_ = 0;
};

// Reads `w` bits (w <= 32) at bit position `pos` of [data, data + len);
// bits past the end read as zero.
uint32_t read_bits(const uint8_t* data, size_t len, uint64_t pos, unsigned w);

// Binary interpolative code of the strictly ascending v[0..n) lying in
// [lo, hi].
void ic_put(BitWriter& bw, const uint32_t* v, size_t n, uint32_t lo, uint32_t hi);
// Decodes n values into out from bit `pos`, advancing it. False when the
// data cannot be such a run (n larger than the range, a value beyond it).
bool ic_get(const uint8_t* data, size_t len, uint64_t& pos, uint32_t* out, size_t n, uint32_t lo, uint32_t hi);

// One chunk of terms with their encoded posting lists.
struct Postings {
  std::vector<uint32_t> keys;
  std::vector<uint32_t> offsets;  // bits 0..29 data offset; OFF_BITMAP / OFF_BLOCKED
  std::vector<uint8_t> data;

  // Appends one term: `slots` non-empty, strictly ascending, each below
  // `universe`.
  void push(uint32_t universe, uint32_t key, std::span<const uint32_t> slots);
  // Byte length of term i's list.
  size_t length(size_t i) const {
    const size_t end = i + 1 < offsets.size() ? (offsets[i + 1] & OFF_MASK) : data.size();
    return end - (offsets[i] & OFF_MASK);
  }
};

// A posting list in place, as `Segment::list_of` describes it.
struct ListView {
  Kind kind = SMALL;
  const uint8_t* bytes = nullptr;  // the whole list
  size_t len = 0;
  uint32_t universe = 0;
  uint32_t n = 0;                    // blocked and small lists: slot count
  const uint8_t* skips = nullptr;    // blocked: skip entries
  const uint8_t* stream = nullptr;   // blocked and small: the bit stream
  size_t stream_len = 0;
  uint64_t start_bit = 0;            // small: 2L + 1
  bool ok = true;                    // false: the list's header contradicts its bytes
};

ListView list_of(uint32_t universe, uint8_t kind, const uint8_t* bytes, size_t len);
// Decodes a list view into its slots, ascending, appended to `out`. False
// (with `out` holding what was decoded) on damaged data.
bool decode(const ListView& v, std::vector<uint32_t>& out);

}  // namespace trawl::content

#endif  // VESK_TRAWL_CONTENT_CODEC_H_
