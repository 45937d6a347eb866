// The index image's building blocks: lengths, packed columns, size codes,
// name masks and features, name packing, name records and extension slots.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "index.h"

using namespace trawl::index;

namespace {

// Gives from_map a private copy of the bytes and the mapping with it; nothing here unmaps it. mmap
// refuses a length of zero, so an empty string gets a one-byte request while from_map is still
// told 0.
std::shared_ptr<const Index> from_bytes(const std::string& bytes) {
  void* m = mmap(nullptr, bytes.size() ? bytes.size() : 1, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  std::memcpy(m, bytes.data(), bytes.size());
  return Index::from_map(m, bytes.size());
}

std::string image_of(const Index& idx) {
  auto img = idx.image();
  return std::string(reinterpret_cast<const char*>(img.data()), idx.image_end());
}

std::shared_ptr<const Index> root_alone() {
  trawl::walk::Listing root;
  std::vector<trawl::walk::Listing> ls;
  ls.push_back(root);
  return Index::build(std::move(ls), 7, 1700000000, "/home/someone");
}

}  // namespace

TEST(Layout, SmallestIndexLengths) {
  Counts c;
  c.entry_count = 1;
  c.dir_count = 1;
  c.name_count = 1;
  c.name_byte_count = 0;
  c.block_count = 1;
  c.name_shift = 5;
  auto lens = section_lens(c);
  ASSERT_TRUE(lens);
  const Lens want = {1184, 4, 4, 0, 8, 9, 8, 4, 8, 24, 24, 24, 24, 24, 24, 1, 24, 9, 8, 1, 4, 1, 4096, 16};
  EXPECT_EQ(*lens, want);
  // A zero-length section takes no room.
  const Placement p = place(*lens);
  EXPECT_EQ(p.start[NAME_BYTES], p.start[NAME_BYTES + 1]);
  EXPECT_EQ(p.start[0], 4096u);
}

TEST(Layout, OutOfRangeHeadersAreRefused) {
  Counts c;
  // A length computed from this count could wrap around 64 bits and look small, so it must be
  // refused. The cases below put the previous bad field back to a small value first, leaving one
  // bad value at a time.
  c.entry_count = ~0ull;
  c.dir_count = 1;
  c.name_count = 1;
  c.block_count = 1;
  EXPECT_FALSE(section_lens(c));
  c.entry_count = 1;
  c.name_shift = 64;
  EXPECT_FALSE(section_lens(c));
  c.name_shift = 0;
  c.words[3] = ~0ull;
  EXPECT_FALSE(section_lens(c));
}

TEST(Layout, RunPackedColumnRoundTrips) {
  // Blocks: all equal (width 0), a spread, a short last block.
  std::vector<uint32_t> v;
  for (int i = 0; i < 64; ++i) v.push_back(77);
  // Offsets reach 63 * 37 = 2331, too many for 11 bits, so this block needs 12 bits a value and 64
  // * 12 / 64 = 12 words. The next block sits near the top of 32 bits, where base plus offset must
  // not wrap.
  for (int i = 0; i < 64; ++i) v.push_back(1000 + i * 37);
  for (int i = 0; i < 10; ++i) v.push_back(0xFFFFFFF0u + i);
  auto runs = runs_of(v);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].width, 0u);
  EXPECT_EQ(runs[0].base, 77u);
  const uint64_t K = runs.size();
  // One header per block, the packed words, and two more words: a closing header, and a spare one
  // so that an 8-byte read near the end stays inside the section.
  const uint64_t len = 8 * (K + run_words(runs) + 2);
  std::vector<uint8_t> sec(len, 0);
  put_runs(sec.data(), len, v, runs);
  // Read back with the documented formula.
  for (size_t i = 0; i < v.size(); ++i) {
    uint64_t h, nx;
    std::memcpy(&h, sec.data() + 8 * (i / 64), 8);
    std::memcpy(&nx, sec.data() + 8 * (i / 64 + 1), 8);
    // A header has the block's first word in its high half and its base in the low half. 64 values
    // of w bits fill exactly w words, so the distance to the next block's start is the width; the
    // last block needs the closing header for this. With i = 65, start is 4 and w is 12: bit 4 *
    // 64 + 12 = 268, so byte 33, shift 4, and 1000 + 37 = 1037.
    const uint64_t start = h >> 32, w = (nx >> 32) - start;
    const uint64_t t = start * 64 + (i % 64) * w;
    uint64_t word;
    std::memcpy(&word, sec.data() + t / 8, 8);
    const uint64_t val = w ? (word >> (t % 8)) & ((1ull << w) - 1) : 0;
    EXPECT_EQ(static_cast<uint32_t>((h & 0xFFFFFFFF) + val), v[i]) << i;
  }
  uint64_t endw;
  std::memcpy(&endw, sec.data() + 8 * K, 8);
  EXPECT_EQ(endw >> 32, K + 1 + run_words(runs));
}

// Below 2^31 the code is the size itself. From there the top bit is set and the low 31 bits count
// units of 2^21 bytes, rounded down: 2^31 / 2^21 = 1024 gives 0x80000400, and one byte more gives
// the same code and reads back as 2^31. Sizes too large for 31 bits of units stop at 0xFFFFFFFF.
TEST(SizeCode, Boundaries) {
  struct Case {
    uint64_t bytes;
    uint32_t code;
    uint64_t back;
  } cases[] = {
      {0, 0, 0},
      {2147483647ull, 2147483647u, 2147483647ull},
      {2147483648ull, 0x80000400u, 2147483648ull},
      {2147483649ull, 0x80000400u, 2147483648ull},
      {(1ull << 52) - (1ull << 21), 0xFFFFFFFFu, (1ull << 52) - (1ull << 21)},
      {(1ull << 52) - (1ull << 21) - 1, 0xFFFFFFFEu, (1ull << 52) - (2ull << 21)},
      {~0ull, 0xFFFFFFFFu, 0x7FFFFFFFull << 21},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(size_code(c.bytes), c.code) << c.bytes;
    EXPECT_EQ(size_bytes(size_code(c.bytes)), c.back) << c.bytes;
  }
}

// Letters set bits from 0 on, and a word start sets 41 + byte % 23, which stays within bit 63.
// Since 97 % 23 and 120 % 23 are both 5, a and x share bit 46: a set bit means a possible match,
// not a certain one.
TEST(NameMask, ClassesAndWordStarts) {
  auto bit = [](int k) { return 1ull << k; };
  EXPECT_EQ(name_mask(""), 0u);
  EXPECT_EQ(name_mask("a"), bit(0) | bit(46));
  EXPECT_EQ(name_mask(".a"), bit(0) | bit(36) | bit(46));
  EXPECT_EQ(name_mask("."), bit(36) | bit(41));
  // x, two spaces, y: word starts x, the second space, y.
  EXPECT_EQ(name_mask("x  y"), bit(23) | bit(24) | bit(38) | bit(41 + 'x' % 23) |
                                   bit(41 + ' ' % 23) | bit(41 + 'y' % 23));
  EXPECT_EQ(name_mask("\xc3\xa9\x01"), bit(39) | bit(40) | bit(41 + 0xC3 % 23));
}

TEST(PriorAdjust, Table) {
  struct Case {
    const char* name;
    uint8_t depth;
    int32_t want;
  } cases[] = {
      {"Applications", 1, 10}, {"Users", 1, 0},      {"Volumes", 1, -10},
      {"Library", 1, -25},     {"opt", 1, -25},      {"System", 1, -40},
      {"usr", 1, -35},         {"Foo.app", 1, -35},  {"Foo.app", 2, -25},
      {".framework", 3, -25},  {"X.FRAMEWORK", 3, -20}, {"CACHES", 4, 0},
      {"Caches", 4, -20},      {"caches", 4, -20},   {"Applications", 3, 30},
      {"", 2, 0},              {".git", 2, -25},     {"node_modules", 5, -30},
      {"build", 2, -12},       {"Group Containers", 2, -10},
      {"Application Support", 3, -5}, {"Documents", 3, 0}, {".app", 2, -25},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(prior_adjust(c.name, c.depth), c.want) << c.name << " at " << int(c.depth);
  }
}

TEST(PackName, StoredForms) {
  const std::string hex40(40, 'a');
  auto p40 = pack_name(hex40);
  // A packed name is the byte 255 and then runs, each behind a control byte. For 40 hex digits
  // that is 0x80 + 39 = 0xA7 and 20 bytes, so 1 + 1 + 20 = 22.
  ASSERT_EQ(p40.size(), 22u);
  EXPECT_EQ(uint8_t(p40[0]), 255);
  EXPECT_EQ(uint8_t(p40[1]), 0xA7);
  EXPECT_EQ(pack_name(std::string(15, 'a')), std::string(15, 'a'));

  auto mixed = pack_name("abcdef-0123456789abcdef0123.txt");
  // Here abcdef is too short a run and stays literal with the dash, behind a 7. Then 20 digits
  // take 0x80 + 19 = 0x93 and 10 bytes, and .txt takes a 4 and 4 bytes: 1 + 8 + 11 + 5 = 25.
  ASSERT_EQ(mixed.size(), 25u);
  EXPECT_EQ(uint8_t(mixed[1]), 7);
  EXPECT_EQ(uint8_t(mixed[9]), 0x93);

  auto uuid = pack_name("123e4567-e89b-12d3-a456-426614174000");
  ASSERT_EQ(uuid.size(), 18u);
  EXPECT_EQ(uint8_t(uuid[1]), 0xFE);
  EXPECT_EQ(uint8_t(pack_name("123E4567-E89B-12D3-A456-426614174000")[1]), 0xFF);
  EXPECT_NE(uint8_t(pack_name("123e4567-E89b-12d3-a456-426614174000")[1]), 0xFE);

  auto p16 = pack_name("0123456789abcdef");
  EXPECT_EQ(p16.size(), 10u);
  EXPECT_EQ(uint8_t(p16[1]), 0x8F);
  EXPECT_EQ(pack_name("0123456789abcdefg").size(), 12u);

  // A name starting with the reserved byte is packed even when packing
  // does not shorten it.
  const std::string odd("\xff" "abc", 4);
  auto po = pack_name(odd);
  EXPECT_EQ(uint8_t(po[0]), 255);
  EXPECT_EQ(uint8_t(po[1]), 4);
}

TEST(NameRecords, InfoFeaturesAndSlotsReadBack) {
  // Names go through a real build so that every reader is exercised.
  trawl::walk::Listing root;
  const std::vector<std::string> names = {
      ".app", "Foo.APP", "archive.tar.gz", ".bashrc", "a", ".", std::string(100, 'x'),
      std::string("\xff\xfe" "raw", 5), "123e4567-e89b-12d3-a456-426614174000",
      "DEADBEEFDEADBEEFDEADBEEF.bin", "trailing."};
  for (const auto& n : names) {
    trawl::walk::RawEnt e{};
    e.name_off = static_cast<uint32_t>(root.names.size());
    e.name_len = static_cast<uint16_t>(n.size());
    e.child = trawl::walk::NONE;
    root.names += n;
    root.ents.push_back(e);
  }
  std::vector<trawl::walk::Listing> ls{root};
  auto idx = Index::build(std::move(ls), 0, 0, "");
  ASSERT_TRUE(idx);
  auto id_of = [&](const std::string& n) -> uint64_t {
    auto e = idx->lookup("/" + n);
    EXPECT_TRUE(e) << n;
    return idx->entry_name(*e);
  };
  for (const auto& n : names) {
    EXPECT_EQ(idx->uname(id_of(n)).view(), n);
    EXPECT_GE(idx->uname(id_of(n)).readable(), n.size());
  }
  // Root: empty name, prior -128, score -118, no features, slot 0.
  EXPECT_EQ(idx->uname(0).view(), "");
  auto root_info = NameInfo::unpack(idx->name_info(0));
  EXPECT_EQ(root_info.score, -118);
  EXPECT_EQ(root_info.len, 0);
  EXPECT_EQ(idx->name_slot(0), 0);
  for (int f = 0; f < FEATURES; ++f) EXPECT_FALSE(idx->name_feature(0, f));

  auto feats = [&](const std::string& n) {
    std::vector<int> out;
    for (int f = 0; f < FEATURES; ++f) {
      if (idx->name_feature(id_of(n), f)) out.push_back(f);
    }
    return out;
  };
  // Both lists follow the name mask: feature 41 + k goes with mask bit k, so a, with bits 0 and
  // 46, gives 41 and 87. Beyond those, 105 is seen on the names with a leading dot here, and 106
  // on .app but not on Foo.APP.
  EXPECT_EQ(feats("a"), (std::vector<int>{41, 87}));
  EXPECT_EQ(feats("."), (std::vector<int>{77, 82, 105}));
  auto app = feats(".app");
  EXPECT_TRUE(std::count(app.begin(), app.end(), 105) && std::count(app.begin(), app.end(), 106));
  auto upper = feats("Foo.APP");
  EXPECT_FALSE(std::count(upper.begin(), upper.end(), 106));

  // Names under the root have prior 0.
  auto app_info = NameInfo::unpack(idx->name_info(id_of(".app")));
  EXPECT_EQ(app_info.score, 0 + 27 - 1);
  // The leading dot counts neither in the length nor in the stem, and the lead is the a after it.
  // In archive.tar.gz the stem ends at the last dot: archive.tar is 11.
  EXPECT_EQ(app_info.len, 3);
  EXPECT_EQ(app_info.stem, 3);
  EXPECT_EQ(app_info.lead, 'a');
  EXPECT_EQ(NameInfo::unpack(idx->name_info(id_of("archive.tar.gz"))).stem, 11);
  EXPECT_EQ(NameInfo::unpack(idx->name_info(id_of(".bashrc"))).stem, 6);
  EXPECT_EQ(NameInfo::unpack(idx->name_info(id_of(std::string(100, 'x')))).score, 10 - 26);

  // Slots: app (.app and Foo.APP) and the empty extension (. and
  // trailing.) both count 2; the empty one sorts first.
  const uint8_t app_slot = idx->name_slot(id_of(".app"));
  EXPECT_EQ(app_slot, idx->name_slot(id_of("Foo.APP")));
  EXPECT_EQ(app_slot, 2);
  auto key = idx->slot_key(app_slot);
  // The key starts with its length and then has the extension in lower case, which is how Foo.APP
  // can share the slot.
  EXPECT_EQ(key[0], 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(key.data()) + 1, 3), "app");
  EXPECT_EQ(idx->name_slot(id_of("a")), 0);
  const uint8_t empty_slot = idx->name_slot(id_of("trailing."));
  ASSERT_EQ(empty_slot, 1);
  for (uint8_t b : idx->slot_key(empty_slot)) EXPECT_EQ(b, 0);
}

TEST(ExtSlots, RankingAndOverflow) {
  std::vector<std::string> store;
  // 300 distinct keys; key i occurs 300 - i times, so keys 254.. get 255.
  for (int i = 0; i < 300; ++i) {
    for (int j = 0; j < 300 - i; ++j) store.push_back("f" + std::to_string(j) + ".e" + std::to_string(i));
  }
  store.push_back("x.css");
  store.push_back("x.js");
  store.push_back("x.json");
  store.push_back("x.0123456789abcdef");  // 16 bytes: no key
  std::vector<std::string_view> views(store.begin(), store.end());
  Slots s = ext_slots(views);
  EXPECT_EQ(s.slot[0], 1);  // e0 is the most frequent
  EXPECT_EQ(s.slot[store.size() - 1], 255);
  // Every name of key i < 254 gets slot i + 1; later keys get 255.
  size_t at = 0;
  for (int i = 0; i < 300; ++i) {
    // Slot 0 is for names without an extension and 255 for those past the table, which leaves 1 to
    // 254 for the most frequent: i = 253 gets 254, i = 254 gets 255.
    for (int j = 0; j < 300 - i; ++j, ++at) ASSERT_EQ(s.slot[at], i < 254 ? i + 1 : 255) << i;
  }
  std::vector<std::string_view> small = {"a.json", "a.js", "a.css", "b.css"};
  Slots t = ext_slots(small);
  EXPECT_EQ(t.slot[2], 1);  // css twice
  EXPECT_EQ(t.slot[1], 2);  // js before json on equal counts
  EXPECT_EQ(t.slot[0], 3);
  // Keys take 16 bytes per slot, one for the length and up to 15 for the text, so slot 1 has its
  // length at 16 and css from 17.
  EXPECT_EQ(t.keys[16 * 1], 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.keys.data()) + 17, 3), "css");
  for (int k : {0, 4, 255}) {
    for (int i = 0; i < 16; ++i) EXPECT_EQ(t.keys[16 * k + i], 0) << k;
  }
}

TEST(FromMap, LengthAndMagicChecks) {
  auto idx = root_alone();
  const std::string img = image_of(*idx);
  EXPECT_EQ(img.size() % 64, 0u);
  EXPECT_TRUE(from_bytes(img));
  EXPECT_TRUE(from_bytes(img + std::string(100, '\x5a')));  // extra bytes are ignored
  EXPECT_FALSE(from_bytes(img.substr(0, img.size() - 1)));
  EXPECT_FALSE(from_bytes(img.substr(0, 127)));
  std::string bad = img;
  bad[7] = '5';
  EXPECT_FALSE(from_bytes(bad));
  EXPECT_FALSE(from_bytes(""));
}

TEST(SaveLoad, SmallestIndexIsByteStable) {
  auto idx = root_alone();
  EXPECT_EQ(idx->entry_count(), 1u);
  EXPECT_EQ(idx->dir_count(), 1u);
  EXPECT_EQ(idx->name_count(), 1u);
  EXPECT_EQ(idx->block_count(), 1u);
  char tmpl[] = "/tmp/trawl-fmt-XXXXXX";
  ASSERT_TRUE(mkdtemp(tmpl));
  const std::string a = std::string(tmpl) + "/index.bin";
  // A true result from save means failure, hence ASSERT_FALSE for success.
  ASSERT_FALSE(idx->save(a));
  auto back = Index::load(a);
  ASSERT_TRUE(back);
  EXPECT_EQ(image_of(*back), image_of(*idx));
  EXPECT_EQ(back->event_id(), 7u);
  EXPECT_EQ(back->built_at(), 1700000000u);
  // Bytes 52-55 stay zero.
  for (int i = 52; i < 56; ++i) EXPECT_EQ(back->image()[i], 0);
  ASSERT_FALSE(back->save(a));
  auto again = Index::load(a);
  ASSERT_TRUE(again);
  EXPECT_EQ(image_of(*again), image_of(*idx));
  // The owner's advanced event id is what a save records; nothing else moves.
  again->set_event_id(99);
  ASSERT_FALSE(again->save(a));
  auto later = Index::load(a);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->event_id(), 99u);
  // The changed event id lies within the first 56 bytes, so all bytes after them must be the same.
  EXPECT_EQ(image_of(*later).substr(56), image_of(*idx).substr(56));
  struct stat st{};
  ASSERT_EQ(stat(a.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(access((std::string(tmpl) + "/index.tmp").c_str(), F_OK), 0);
  std::string cmd = std::string("rm -rf ") + tmpl;
  ASSERT_EQ(system(cmd.c_str()), 0);
}
