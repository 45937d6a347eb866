/*
 * Packs ascending slot lists into bytes and reads them back. Postings::push picks a bitmap, one
 * interpolative stream, or blocks of 128 with skip entries, by density and length. list_of parses
 * the header of the form its caller names, and decode expands the resulting view. ic_put and
 * ic_get must mirror each other bit for bit, because no code width is stored: both derive it from
 * the bounds.
 */
#include "content/codec.h"

namespace trawl::content {

// Low seven bits go first, the top bit saying that more follow: 300 becomes 0xAC 0x02.
void put_varint(std::vector<uint8_t>& out, uint32_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<uint8_t>(v));
}

// Stops after five bytes or at end; a number cut short yields the bits read so far, without an
// error.
uint32_t get_varint(const uint8_t*& p, const uint8_t* end) {
  uint32_t v = 0;
  for (unsigned i = 0; i < 5 && p < end; ++i) {
    const uint8_t b = *p++;
    v |= static_cast<uint32_t>(b & 0x7F) << (7 * i);
    if (!(b & 0x80)) break;
  }
  return v;
}

uint32_t read_bits(const uint8_t* data, size_t len, uint64_t pos, unsigned w) {
  if (w == 0) return 0;
  const uint64_t byte = pos / 8;
  uint64_t word = 0;
  if (byte + 8 <= len) {
    word = load64(data + byte);
  } else {
    // Near the end the word is gathered byte by byte, and bits past the data read as zero.
    for (uint64_t i = 0; i < 8 && byte + i < len; ++i) word |= static_cast<uint64_t>(data[byte + i]) << (8 * i);
  }
  return static_cast<uint32_t>((word >> (pos % 8)) & ((1ull << w) - 1));
}

void ic_put(BitWriter& bw, const uint32_t* v, size_t n, uint32_t lo, uint32_t hi) {
  while (n > 0) {
    const size_t m = n / 2;
    // v must be strictly ascending within [lo, hi]. With m values below the middle one and n - 1 -
    // m above, it has span + 1 possible places. For {2, 5, 9} in [0, 9] span is 7, so 5 is written
    // as 4 in three bits.
    const uint64_t span = static_cast<uint64_t>(hi) - lo + 1 - n;  // hi - lo - n + 1
    bw.put(static_cast<uint64_t>(v[m]) - lo - m, bit_length(span));
    if (m > 0) ic_put(bw, v, m, lo, v[m] - 1);
    if (m + 1 >= n) return;
    lo = v[m] + 1;
    v += m + 1;
    n -= m + 1;
  }
}

bool ic_get(const uint8_t* data, size_t len, uint64_t& pos, uint32_t* out, size_t n, uint32_t lo, uint32_t hi) {
  while (n > 0) {
    if (hi < lo) return false;
    const uint64_t range = static_cast<uint64_t>(hi) - lo + 1;
    if (n > range) return false;
    // A full range took no bits in ic_put, as its span is 0, so none are read.
    if (n == range) {
      for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint32_t>(lo + i);
      return true;
    }
    const uint64_t span = range - n;
    const unsigned w = bit_length(span);
    if (w > 32) return false;
    const uint64_t got = read_bits(data, len, pos, w);
    pos += w;
    // Widths round up: span 4 takes three bits, yet 5 to 7 are never written. Accepting them would
    // leave too little room for the values above.
    if (got > span) return false;
    const size_t m = n / 2;
    out[m] = static_cast<uint32_t>(lo + m + got);
    if (m > 0 && !ic_get(data, len, pos, out, m, lo, out[m] - 1)) return false;
    if (m + 1 >= n) return true;
    lo = out[m] + 1;
    out += m + 1;
    n -= m + 1;
  }
  return true;
}

void Postings::push(uint32_t universe, uint32_t key, std::span<const uint32_t> slots) {
  const size_t n = slots.size();
  const uint32_t at = static_cast<uint32_t>(data.size());
  keys.push_back(key);
  // Chosen when more than one slot in eight is set: with universe 1000, 126 slots become a bitmap
  // of 125 bytes, while 125 slots do not.
  if (static_cast<uint64_t>(universe) < 8 * static_cast<uint64_t>(n)) {
    offsets.push_back(at | OFF_BITMAP);
    data.resize(data.size() + (static_cast<size_t>(universe) + 7) / 8, 0);
    uint8_t* bm = data.data() + at;
    for (uint32_t s : slots) bm[s / 8] |= static_cast<uint8_t>(1u << (s % 8));
    return;
  }
  if (n > 128) {
    offsets.push_back(at | OFF_BLOCKED);
    put32(data, static_cast<uint32_t>(n));
    std::vector<uint8_t> stream;
    BitWriter bw(stream);
    uint32_t lo = 0;
    size_t i = 0;
    for (; n - i > 128; i += 128) {
      const uint32_t last = slots[i + 127];
      ic_put(bw, slots.data() + i, 127, lo, last - 1);
      // Each full block codes 127 values and keeps its last one here, with the bit position where
      // the block ends. 300 slots give two entries and a final block of 44 without one.
      put64(data, static_cast<uint64_t>(last) | (bw.position() << 32));
      lo = last + 1;
    }
    ic_put(bw, slots.data() + i, n - i, lo, universe - 1);
    bw.finish();
    data.insert(data.end(), stream.begin(), stream.end());
    return;
  }
  offsets.push_back(at);
  BitWriter bw(data);
  const unsigned l = bit_length(n) - 1;
  // n is written from the low end as l zeros, a one, then its low l bits: 5 has l = 2 and gives
  // the five-bit value 12, which list_of reads back as 4 + 1.
  bw.put((static_cast<uint64_t>(n) & ((1ull << l) - 1)) << (l + 1) | (1ull << l), 2 * l + 1);
  ic_put(bw, slots.data(), n, 0, universe - 1);
  bw.finish();
}

ListView list_of(uint32_t universe, uint8_t kind, const uint8_t* bytes, size_t len) {
  ListView v;
  v.universe = universe;
  v.bytes = bytes;
  v.len = len;
  if (kind & 1) {
    v.kind = BITMAP;
    v.ok = len == (static_cast<size_t>(universe) + 7) / 8;
    return v;
  }
  if (kind == BLOCKED) {
    v.kind = BLOCKED;
    if (len < 4) {
      v.ok = false;
      return v;
    }
    v.n = load32(bytes);
    const uint64_t skip_bytes = v.n == 0 ? 0 : (static_cast<uint64_t>(v.n + 127ull) / 128 - 1) * 8;
    if (v.n == 0 || 4 + skip_bytes > len) {
      v.ok = false;
      return v;
    }
    v.skips = bytes + 4;
    v.stream = bytes + 4 + skip_bytes;
    v.stream_len = len - 4 - skip_bytes;
    return v;
  }
  v.kind = SMALL;
  uint64_t word = 0;
  for (size_t i = 0; i < 8 && i < len; ++i) word |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  const uint32_t low = static_cast<uint32_t>(word);
  const unsigned l = low == 0 ? 32 : static_cast<unsigned>(__builtin_ctz(low));
  v.stream = bytes;
  v.stream_len = len;
  if (l > 30) {
    v.ok = false;
    return v;
  }
  v.n = (1u << l) + read_bits(bytes, len, l + 1, l);
  v.start_bit = 2 * l + 1;
  return v;
}

bool decode(const ListView& v, std::vector<uint32_t>& out) {
  if (!v.ok) return false;
  if (v.kind == BITMAP) {
    for (size_t i = 0; i < v.len; ++i) {
      for (unsigned b = v.bytes[i]; b; b &= b - 1) {
        const uint64_t s = 8 * i + static_cast<unsigned>(__builtin_ctz(b));
        if (s >= v.universe) return false;
        out.push_back(static_cast<uint32_t>(s));
      }
    }
    return true;
  }
  // Checking n against universe comes before the resize, so a damaged count cannot ask for more
  // room than the universe has slots.
  if (v.universe == 0 || v.n == 0 || v.n > v.universe) return false;
  const size_t at = out.size();
  out.resize(at + v.n);
  uint32_t* dst = out.data() + at;
  if (v.kind == SMALL) {
    uint64_t pos = v.start_bit;
    if (!ic_get(v.stream, v.stream_len, pos, dst, v.n, 0, v.universe - 1)) {
      out.resize(at);
      return false;
    }
    return true;
  }
  const size_t blocks = (static_cast<size_t>(v.n) + 127) / 128;
  uint32_t lo = 0;
  uint64_t pos = 0;
  for (size_t k = 0; k + 1 < blocks; ++k) {
    const uint64_t e = load64(v.skips + 8 * k);
    const uint32_t last = static_cast<uint32_t>(e);
    // 127 distinct values must fit between lo and last, and the block must end exactly where its
    // skip entry says.
    if (last >= v.universe || last < static_cast<uint64_t>(lo) + 127 ||
        !ic_get(v.stream, v.stream_len, pos, dst + 128 * k, 127, lo, last - 1) || pos != (e >> 32)) {
      out.resize(at);
      return false;
    }
    dst[128 * k + 127] = last;
    lo = last + 1;
  }
  const size_t done = 128 * (blocks - 1);
  if (!ic_get(v.stream, v.stream_len, pos, dst + done, v.n - done, lo, v.universe - 1)) {
    out.resize(at);
    return false;
  }
  return true;
}

}  // namespace trawl::content
