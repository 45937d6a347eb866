// Segment files: golden bytes from an independent writer, the loader's
// refusals of damaged files, dead markers, paths and the folder queries.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "content/codec.h"
#include "content/segment.h"
#include "content_fixture.h"

namespace c = trawl::content;
using content_test::Doc;
using content_test::get;
using content_test::put;
using content_test::seg_of;
using content_test::TempDir;

namespace {

// The loader expects 16 hex digits padded with zeros, then a newline. The hash is taken straight
// from the library, so the tests do not rely on the writer for it.
std::string sum_text(const std::string& bytes) {
  char t[32];
  std::snprintf(t, sizeof t, "%016llx\n", static_cast<unsigned long long>(XXH3_64bits(bytes.data(), bytes.size())));
  return t;
}

// Replaces segment n's file with `bytes` and a matching checksum.
void replace(const std::string& dir, uint64_t n, const std::string& bytes) {
  // With a matching checksum the loader cannot refuse the bytes for their sum, so a refusal must
  // come from its checks of the layout.
  put(dir + "/" + c::seg_name(n, "twc"), bytes);
  put(dir + "/" + c::seg_name(n, "sum"), sum_text(bytes));
  c::forget_verified();
}

// The paths are out of order on purpose, as document numbers and path order are separate things.
// Keys 1 and 2 are each shared by two documents. In /a/b0 the '0' is the byte right after '/', so
// this path sorts directly behind everything below /a/b/.
std::vector<Doc> docs_abc() {
  return {{"/a/x", 1}, {"/a/b/y", 2}, {"/a/b0", c::NO_KEY}, {"/a/c", 1}, {"/a/b/z/w", 2}};
}

}  // namespace

TEST(ContentSegment, WriterMatchesIndependentGoldenBytes) {
  TempDir gold, out;
  const std::string cmd =
      "python3 " + std::string(TEST_SRC_DIR) + "/content/golden_segments.py " + gold.path() + " 2>&1";
  // A machine without python3 skips the test, while a generator that runs and fails is an error.
  if (std::system("python3 -c '' 2>/dev/null") != 0) GTEST_SKIP() << "python3 is not installed";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  for (int n = 0; n < 4; ++n) {
    SCOPED_TRACE(n);
    const auto j = nlohmann::json::parse(get(gold.path("case-" + std::to_string(n) + ".json")));
    std::vector<std::string> paths;
    for (const auto& d : j["docs"]) paths.push_back(d["path"].get<std::string>());
    std::vector<c::DocRecord> docs;
    for (size_t i = 0; i < paths.size(); ++i) {
      const auto& d = j["docs"][i];
      docs.push_back(c::DocRecord{paths[i], d["size"].get<uint64_t>(), d["mtime"].get<uint32_t>(),
                                  d["key"].get<uint32_t>(), static_cast<int8_t>(d["rank"].get<int>())});
    }
    std::vector<std::vector<uint64_t>> words;
    for (const auto& s : j["slots"]) words.push_back(s["words"].get<std::vector<uint64_t>>());
    std::vector<c::SlotRecord> slots;
    for (size_t i = 0; i < words.size(); ++i) {
      const auto& s = j["slots"][i];
      slots.push_back(c::SlotRecord{words[i], s["hash"].get<uint64_t>(), s["key"].get<uint32_t>(),
                                    s["owner"].get<uint32_t>()});
    }
    std::vector<c::Postings> chunks;
    for (const auto& ch : j["chunks"]) {
      c::Postings p;
      for (const auto& t : ch) {
        // Each term is a pair in the JSON: its key, then the list of slots that hold it.
        p.push(static_cast<uint32_t>(slots.size()), t[0].get<uint32_t>(), t[1].get<std::vector<uint32_t>>());
      }
      chunks.push_back(std::move(p));
    }
    auto seg = c::write_segment(out.path(), 10 + n, docs, slots, std::move(chunks));
    ASSERT_TRUE(seg);
    const std::string mine = get(out.path(c::seg_name(10 + n, "twc")));
    const std::string want = get(gold.path("case-" + std::to_string(n) + ".twc"));
    // The sizes are compared first, and the bytes as a plain bool, so a mismatch does not print
    // whole binary files.
    ASSERT_EQ(mine.size(), want.size());
    EXPECT_TRUE(mine == want);
    EXPECT_EQ(mine.size() % 64, 0u);
    // And it reads back: every path, and every term's slots.
    c::forget_verified();
    auto again = c::Segment::load(out.path(), 10 + n);
    ASSERT_TRUE(again);
    for (uint32_t d = 0; d < again->D; ++d) EXPECT_EQ(again->path(d), paths[d]);
    size_t t = 0;
    for (const auto& ch : j["chunks"]) {
      for (const auto& term : ch) {
        auto e = again->find_term(term[0].get<uint32_t>());
        ASSERT_TRUE(e);
        std::vector<uint32_t> got;
        ASSERT_TRUE(c::decode(again->list_of(*e), got));
        EXPECT_EQ(got, term[1].get<std::vector<uint32_t>>());
        ++t;
      }
    }
    // The count runs over all chunks, so equality also shows that the segment has no term beyond
    // the expected ones and that no key occurs in two chunks.
    EXPECT_EQ(again->K, t);
  }
}

TEST(ContentSegment, EdgeLayouts) {
  TempDir t;
  // Documents only: no terms, slots or filter words.
  auto s = seg_of(t.path(), 1, {{"/x/a"}, {"/x/b"}}, {});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->K, 0u);
  EXPECT_EQ(s->C, 0u);
  EXPECT_EQ(s->B, 0u);
  EXPECT_EQ(s->F, 0u);
  // One document: its path entry is 0x00 and the length.
  s = seg_of(t.path(), 2, {{"/only/one"}}, {});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->u32(c::PATH_BLOCKS, 0), 0u);
  EXPECT_EQ(s->at(c::PATH_AREA)[0], 0u);
  EXPECT_EQ(s->at(c::PATH_AREA)[1], 9u);
  // Seventeen: document 16 starts block 1 with a whole path.
  std::vector<Doc> many;
  // Starting at 100 keeps all names at three digits, so their byte order is their number order.
  for (int i = 0; i < 17; ++i) many.push_back({"/same/prefix/f" + std::to_string(100 + i)});
  s = seg_of(t.path(), 3, many, {});
  ASSERT_TRUE(s);
  // Documents 0 to 15 fill block 0. Document 16 shares a long prefix with document 15, yet its
  // entry must start with 0 so that the block can be read without the one before it.
  const uint32_t b1 = s->u32(c::PATH_BLOCKS, 1);
  EXPECT_EQ(s->at(c::PATH_AREA)[b1], 0u);
  EXPECT_EQ(s->path(16), "/same/prefix/f116");
  EXPECT_EQ(s->path(15), "/same/prefix/f115");
  // Both lists empty: nothing is written.
  EXPECT_FALSE(c::write_segment(t.path(), 4, {}, {}, {}));
  EXPECT_FALSE(content_test::exists(t.path(c::seg_name(4, "twc"))));
  // Files are private.
  EXPECT_EQ(content_test::mode_of(t.path(c::seg_name(1, "twc"))), 0600u);
  EXPECT_EQ(content_test::mode_of(t.path(c::seg_name(1, "sum"))), 0600u);
}

TEST(ContentSegment, DamagedFilesAreRefused) {
  TempDir t;
  ASSERT_TRUE(seg_of(t.path(), 1, docs_abc(), {1, 2}));
  const std::string good = get(t.path(c::seg_name(1, "twc")));
  const std::string twc = t.path(c::seg_name(1, "twc"));
  // The string is taken by value, so the good bytes stay intact for the next case.
  auto set32 = [](std::string b, size_t at, uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
    return b;
  };
  // The intact segment is loaded once to learn where each section starts; the cases below patch
  // single values at those offsets.
  auto probe = c::Segment::load(t.path(), 1);
  ASSERT_TRUE(probe);
  const auto off = probe->off;
  // With fix_sum the checksum is made to fit the damage. The values are just outside what five
  // documents and two slots allow: path order 5 is one past the last document, 4. The count beyond
  // 32 bits sets the upper half of the 64-bit value at byte 8.
  struct Case {
    const char* what;
    std::string bytes;
    bool fix_sum;
  } cases[] = {
      {"63 bytes", good.substr(0, 63), true},
      {"another magic", "TWCSEG15" + good.substr(8), true},
      {"one byte short of its layout", good.substr(0, good.size() - 1), true},
      {"a flipped byte, old checksum", good.substr(0, 5000) + char(good[5000] ^ 1) + good.substr(5001), false},
      {"truncated, old checksum", good.substr(0, 4096), false},
      {"path order beyond D", set32(good, off[c::PATH_ORDER], 5), true},
      {"slot owner beyond D", set32(good, off[c::SLOT_OWNERS], 9), true},
      {"filter offsets going back", set32(good, off[c::FILTER_OFFSETS] + 8, 0), true},
      {"filter offsets beyond the words", set32(good, off[c::FILTER_OFFSETS] + 4, 3), true},
      {"term block beyond the stream", set32(good, off[c::TERM_BLOCKS] + 4, 1000), true},
      {"path block beyond the area", set32(good, off[c::PATH_BLOCKS], 1), true},
      {"a count beyond 32 bits", set32(good, 8 + 4, 1), true},
      {"a path cut in the middle", set32(good, off[c::PATH_AREA], 0x7F00), true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    if (k.fix_sum) {
      replace(t.path(), 1, k.bytes);
    } else {
      // The checksum on disk is the one an earlier case wrote for other bytes, so it does not
      // match these either.
      put(twc, k.bytes);
      c::forget_verified();
    }
    EXPECT_FALSE(c::Segment::load(t.path(), 1));
  }
  // A missing or unreadable checksum refuses the file too.
  replace(t.path(), 1, good);
  // The intact file must load again first, or the refusals below could come from leftover damage
  // and not from the checksum file.
  ASSERT_TRUE(c::Segment::load(t.path(), 1));
  c::forget_verified();
  ASSERT_EQ(unlink(t.path(c::seg_name(1, "sum")).c_str()), 0);
  EXPECT_FALSE(c::Segment::load(t.path(), 1));
  ASSERT_EQ(mkfifo(t.path(c::seg_name(1, "sum")).c_str(), 0600), 0);
  EXPECT_FALSE(c::Segment::load(t.path(), 1));  // and does not hang on a FIFO
  // A link in place of the segment is not followed.
  TempDir other;
  // The other folder holds a valid segment with the same number, and its checksum is copied along,
  // so the link itself is the only ground for refusal.
  ASSERT_TRUE(seg_of(other.path(), 1, docs_abc(), {1, 2}));
  unlink(twc.c_str());
  // The FIFO has to go first so that the copied checksum lands in a regular file.
  unlink(t.path(c::seg_name(1, "sum")).c_str());
  ASSERT_EQ(symlink(other.path(c::seg_name(1, "twc")).c_str(), twc.c_str()), 0);
  put(t.path(c::seg_name(1, "sum")), get(other.path(c::seg_name(1, "sum"))));
  c::forget_verified();
  EXPECT_FALSE(c::Segment::load(t.path(), 1));
}

TEST(ContentSegment, DeadMarkersAreCheckedLikeSegments) {
  TempDir t;
  std::vector<Doc> docs;
  // Seventy documents need two bitmap words: 64 bits in the first and bits 0 to 5 in the second.
  // Bit 5 there, 0x20, is document 69, the last one.
  for (int i = 0; i < 70; ++i) docs.push_back({"/d/" + std::to_string(1000 + i)});
  ASSERT_TRUE(seg_of(t.path(), 1, docs, {}));
  const std::string dead = t.path(c::seg_name(1, "dead"));
  // Written with the segment: all clear.
  EXPECT_EQ(get(dead), c::dead_marker(1, std::vector<uint64_t>{0, 0}));
  auto marker = [](uint64_t n, std::vector<uint64_t> w) { return c::dead_marker(n, w); };
  auto words = [](std::vector<uint64_t> w) { return std::string(reinterpret_cast<const char*>(w.data()), w.size() * 8); };
  // An absent marker means that no file is written, which differs from an empty one. In the case
  // 0x3 documents 0 and 1 are dead, leaving 70 - 2 = 68 alive. Bits from 6 up in the second word
  // belong to no document, so they are refused even under a correct checksum.
  struct Case {
    const char* what;
    std::optional<std::string> marker;
    std::optional<uint64_t> live;  // nothing: the segment is refused
  } cases[] = {
      {"all clear", marker(1, {0, 0}), 70},
      {"two dead", marker(1, {0x3, 0}), 68},
      {"one in the last word", marker(1, {0, 0x20}), 69},
      {"no marker", std::nullopt, std::nullopt},
      {"empty", std::string(), std::nullopt},
      {"the bitmap without its checksum", words({0x3, 0}), std::nullopt},
      {"another segment's marker", marker(2, {0x3, 0}), std::nullopt},
      {"bits at and above D", marker(1, {0, ~0ull}), std::nullopt},
      {"a word short", marker(1, {0x3}), std::nullopt},
      {"longer than needed", marker(1, {0x3, 0}) + "x", std::nullopt},
  };
  // The segment file stays the same and forget_verified is not called, so these cases also show
  // that the marker is checked on every load.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    unlink(dead.c_str());
    if (k.marker) put(dead, *k.marker);
    auto s = c::Segment::load(t.path(), 1);
    ASSERT_EQ(static_cast<bool>(s), k.live.has_value());
    if (s) {
      EXPECT_EQ(s->live, *k.live);
    }
  }
  // No flipped bit anywhere in a marker reads as other deletions.
  const std::string good = marker(1, {0x3, 0x10});
  // The flips reach every byte of the marker, not just the bitmap. Each starts from a fresh copy,
  // so exactly one bit is wrong: bit 9, for example, is mask 2 in byte 1.
  for (size_t bit = 0; bit < 8 * good.size(); ++bit) {
    std::string b = good;
    b[bit / 8] = static_cast<char>(b[bit / 8] ^ (1 << (bit % 8)));
    put(dead, b);
    EXPECT_FALSE(c::Segment::load(t.path(), 1)) << "bit " << bit;
  }
  // Nor does a marker that is not a regular file.
  unlink(dead.c_str());
  ASSERT_EQ(mkfifo(dead.c_str(), 0600), 0);
  EXPECT_FALSE(c::Segment::load(t.path(), 1));
}

TEST(ContentSegment, FolderQueries) {
  TempDir t;
  auto s = seg_of(t.path(), 1, docs_abc(), {1, 2});
  ASSERT_TRUE(s);
  // Documents: 0 /a/x, 1 /a/b/y, 2 /a/b0, 3 /a/c, 4 /a/b/z/w.
  EXPECT_EQ(s->direct_children("/a/"), (std::vector<uint32_t>{2, 3, 0}));
  EXPECT_EQ(s->direct_children("/a/b/"), (std::vector<uint32_t>{1}));
  EXPECT_TRUE(s->direct_children("/q/").empty());
  // Only the bitmap in memory is changed; the live count and the marker on disk stay as they were.
  s->dead[0] |= 1ull << 3;  // /a/c deleted
  EXPECT_EQ(s->direct_children("/a/"), (std::vector<uint32_t>{2, 0}));
  // Ranges are half-open positions in path order, not document numbers, and dead documents keep
  // their place: /a/ still covers five though /a/c is deleted. A prefix is compared as plain
  // bytes, so /a/b also takes in /a/b0, while the final slash in /a/b/ leaves it out.
  struct Case {
    const char* prefix;
    std::pair<uint64_t, uint64_t> range;
  } cases[] = {
      {"/a/", {0, 5}},   // covers every path
      {"/", {0, 5}},
      {"/b/", {0, 0}},   // beyond the last
      {"/0", {0, 0}},    // before the first
      {"/a/b/", {0, 2}},  // path order: /a/b/y, /a/b/z/w, /a/b0, /a/c, /a/x
      {"/a/b", {0, 3}},
      {"/a/bb", {3, 3}},  // between two paths, matching none
      {"/a/x", {4, 5}},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(s->prefix_run(k.prefix), k.range) << k.prefix;
  }
  // A key smaller than every key: nothing, and the search starts at 0.
  EXPECT_EQ(s->seek(0), 0u);
  EXPECT_FALSE(s->find_term(0x7FFFFFFF));
  EXPECT_TRUE(s->find_term(1));
}

TEST(ContentSegment, DocsSortAndFind) {
  c::Docs d;
  d.push("/b", 1, 1);
  d.push("/a", 2, 2);
  d.push("/b", 3, 3);
  d.push("/a/\xff", 4, 4);
  d.push("/a/b", 5, 5);
  d.sort();
  // Five were pushed, and sorting folds the two entries for /b into one.
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(d.path(0), "/a");
  EXPECT_EQ(d.path(1), "/a/b");
  EXPECT_EQ(d.path(2), "/a/\xff");  // bytes compare unsigned
  EXPECT_EQ(d[3].size, 1u);         // the first /b pushed stays
  EXPECT_EQ(d.find("/a/b"), std::make_pair(true, size_t{1}));
  // For a missing path the second value is where it would be inserted: /c belongs after all four.
  EXPECT_EQ(d.find("/c"), std::make_pair(false, size_t{4}));
  EXPECT_EQ(c::Docs().find("/x"), std::make_pair(false, size_t{0}));
  // A mapped buffer that runs out of room carries on in the heap.
  c::Docs m;
  m.reserve_paths(1u << 20);
  // This leaves 3 bytes of the reserved room, too few for the 9 of /overflow. The first path must
  // still read back whole after the second is added.
  const std::string big((1u << 20) - 3, 'p');
  m.push(big, 1, 1);
  m.push("/overflow", 2, 2);
  EXPECT_EQ(m.path(0), big);
  EXPECT_EQ(m.path(1), "/overflow");
}
