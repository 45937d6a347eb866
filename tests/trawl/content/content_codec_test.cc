// The segment encodings: varints, the interpolative coder and the three
// kinds of posting list, round trips at the boundaries between kinds, and
// refusals of damaged lists.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "content/codec.h"

namespace c = trawl::content;

namespace {

std::vector<uint32_t> roundtrip(uint32_t universe, const std::vector<uint32_t>& slots, uint8_t* kind_out = nullptr,
                                size_t* len_out = nullptr) {
  c::Postings p;
  p.push(universe, 42, slots);
  const uint32_t o = p.offsets[0];
  const uint8_t kind = static_cast<uint8_t>(((o >> 31) & 1) | (((o >> 30) & 1) << 1));
  if (kind_out) *kind_out = kind;
  if (len_out) *len_out = p.length(0);
  std::vector<uint32_t> out;
  EXPECT_TRUE(c::decode(c::list_of(universe, kind, p.data.data(), p.length(0)), out));
  return out;
}

std::vector<uint32_t> spread(uint32_t n, uint32_t universe, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> all(universe);
  for (uint32_t i = 0; i < universe; ++i) all[i] = i;
  std::shuffle(all.begin(), all.end(), rng);
  all.resize(n);
  std::sort(all.begin(), all.end());
  return all;
}

}  // namespace

TEST(ContentCodec, VarintsRoundTripAndStayWithinTheirBytes) {
  for (uint32_t v : {0u, 1u, 127u, 128u, 16383u, 16384u, 0x0FFFFFFFu, 0x10000000u, 0xFFFFFFFFu}) {
    std::vector<uint8_t> b;
    c::put_varint(b, v);
    EXPECT_LE(b.size(), 5u);
    const uint8_t* p = b.data();
    EXPECT_EQ(c::get_varint(p, b.data() + b.size()), v);
    EXPECT_EQ(p, b.data() + b.size());
  }
  // Cut short: the bits present are kept, nothing past the end is read.
  std::vector<uint8_t> b;
  c::put_varint(b, 300);
  const uint8_t* p = b.data();
  EXPECT_EQ(c::get_varint(p, b.data() + 1), 300u & 0x7F);
  // A fifth byte's bits above 31 fall away.
  const uint8_t five[5] = {0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
  p = five;
  EXPECT_EQ(c::get_varint(p, five + 5), 0xFFFFFFFFu);
}

TEST(ContentCodec, ListKindsFollowDensityAndLength) {
  struct Case {
    uint32_t universe, n;
    uint8_t kind;
  } cases[] = {
      {100, 13, c::BITMAP},   // 100 < 104
      {100, 12, c::SMALL},    // 100 >= 96
      {2000, 129, c::BLOCKED},
      {2000, 128, c::SMALL},
      {1, 1, c::BITMAP},
      {8, 1, c::SMALL},
      {1u << 20, 1000, c::BLOCKED},
      {1u << 20, 385, c::BLOCKED},  // last block of 1
      {1u << 20, 384, c::BLOCKED},  // last block full
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "universe " << k.universe << " n " << k.n);
    const auto slots = spread(k.n, k.universe, k.n);
    uint8_t kind = 99;
    size_t len = 0;
    EXPECT_EQ(roundtrip(k.universe, slots, &kind, &len), slots);
    EXPECT_EQ(kind, k.kind);
    if (kind == c::BITMAP) {
      EXPECT_EQ(len, (k.universe + 7) / 8);
    }
  }
}

TEST(ContentCodec, FullRangesCostNoBits) {
  std::vector<uint8_t> out;
  c::BitWriter bw(out);
  const uint32_t v[] = {5, 6, 7};
  c::ic_put(bw, v, 3, 5, 7);
  EXPECT_EQ(bw.position(), 0u);
  uint32_t got[3] = {};
  uint64_t pos = 0;
  ASSERT_TRUE(c::ic_get(nullptr, 0, pos, got, 3, 5, 7));
  EXPECT_EQ(got[0], 5u);
  EXPECT_EQ(got[2], 7u);
  // A whole universe as one blocked list round-trips too.
  std::vector<uint32_t> all(300);
  for (uint32_t i = 0; i < 300; ++i) all[i] = i;
  EXPECT_EQ(roundtrip(3000, all), all);
}

TEST(ContentCodec, DamagedListsAreRefusedWithoutReadingPastThem) {
  // A small list whose gamma code claims more slots than the universe.
  const uint8_t big_n[] = {0x00, 0x00, 0x01, 0x00};
  std::vector<uint32_t> out;
  EXPECT_FALSE(c::decode(c::list_of(10, c::SMALL, big_n, sizeof big_n), out));
  // All-zero bytes: no gamma code at all.
  const uint8_t zeros[8] = {};
  EXPECT_FALSE(c::decode(c::list_of(10, c::SMALL, zeros, sizeof zeros), out));
  // A bitmap of the wrong length, and one with a bit beyond the universe.
  const uint8_t bm[] = {0x01, 0x80};
  EXPECT_FALSE(c::decode(c::list_of(8, c::BITMAP, bm, 2), out));
  EXPECT_FALSE(c::decode(c::list_of(12, c::BITMAP, bm, 2), out));
  // A blocked list whose count needs more skip entries than it holds.
  const uint8_t blocked[] = {0x00, 0x10, 0x00, 0x00, 0x01};
  EXPECT_FALSE(c::list_of(100000, c::BLOCKED, blocked, sizeof blocked).ok);
  EXPECT_FALSE(c::list_of(100000, c::BLOCKED, blocked, 3).ok);
  // A blocked list with its skip entry's slot moved beyond the universe,
  // and one whose skip position disagrees with what its block used.
  const auto slots = spread(200, 5000, 3);
  c::Postings p;
  p.push(5000, 1, slots);
  auto bad = p.data;
  bad[4 + 2] = 0xFF;  // last slot of block 0 >= universe
  EXPECT_FALSE(c::decode(c::list_of(5000, c::BLOCKED, bad.data(), bad.size()), out));
  bad = p.data;
  bad[4 + 4] ^= 0x01;  // bit position of block 1
  EXPECT_FALSE(c::decode(c::list_of(5000, c::BLOCKED, bad.data(), bad.size()), out));
  // Every single-byte change of a list either decodes to valid slots or is
  // refused; none yields a slot beyond the universe.
  for (size_t i = 0; i < p.data.size(); ++i) {
    for (uint8_t x : {0x01, 0x80, 0xFF}) {
      auto m = p.data;
      m[i] ^= x;
      out.clear();
      if (c::decode(c::list_of(5000, c::BLOCKED, m.data(), m.size()), out)) {
        for (size_t k = 0; k < out.size(); ++k) {
          ASSERT_LT(out[k], 5000u);
          if (k) {
            ASSERT_LT(out[k - 1], out[k]);
          }
        }
      }
    }
  }
}

TEST(ContentCodec, RandomListsRoundTrip) {
  std::mt19937 rng(7);
  for (int i = 0; i < 300; ++i) {
    const uint32_t universe = 1 + rng() % 5000;
    const uint32_t n = 1 + rng() % universe;
    const auto slots = spread(n, universe, rng());
    ASSERT_EQ(roundtrip(universe, slots), slots) << universe << " " << n;
  }
}
