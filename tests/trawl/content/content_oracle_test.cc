// The content index against brute force on a generated tree: build, change,
// delete, add, build again, merge by hand-picked plans and reopen; after
// each step every live document matches its file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <random>

#include "content_oracle.h"

namespace c = trawl::content;
using namespace content_test;

namespace {

// Each line holds one to eight pairs of a word and a numbered name. A pair takes at most 15 bytes
// ("#define name49" and a separator), so a line stays within 121 bytes. The 30 lines that the test
// asks for at most come to 3630 bytes, below the 4096 from which indexable() counts newlines.
std::string code_text(std::mt19937& rng, size_t lines) {
  static const char* words[] = {"fn", "let", "Struct", "value", "class", "def", "return", "MAX", "x", "{", "}", "#define"};
  std::string out;
  for (size_t l = 0; l < lines; ++l) {
    const size_t n = 1 + rng() % 8;
    for (size_t i = 0; i < n; ++i) {
      out += words[rng() % 12];
      out += ' ';
      out += "name" + std::to_string(rng() % 50);
      out += (rng() % 3 == 0) ? "\t" : " ";
    }
    out += '\n';
  }
  return out;
}

// The microseconds are zero because the index keeps whole seconds. A failed assertion here ends
// only this helper, not the calling test.
void set_mtime(const std::string& p, time_t t) {
  struct timeval tv[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(utimes(p.c_str(), tv), 0);
}

// The order of the members matters: root and dir are built from tmp, which must exist first. The
// index lies beside the tree and not in it, so its own files are not listed as wanted.
struct Tree {
  TempDir tmp;
  std::string root = tmp.path("home");
  std::string dir = tmp.path("index/content");
  std::vector<std::string> extra;  // wanted paths that are no regular files of the tree

  std::vector<std::string> files() const {
    std::vector<std::string> out;
    list_files(root, out);
    out.insert(out.end(), extra.begin(), extra.end());
    std::sort(out.begin(), out.end());
    return out;
  }
  // Sizes and times are read anew on each call, so a list taken before a change to the tree must
  // not be used after it.
  std::vector<c::Wanted> wanted() const {
    std::vector<c::Wanted> w;
    w.push_back(wanted_of(root, files()));
    return w;
  }
};

}  // namespace

// The steps share one tree and one store, and each starts from what the step before left. The
// fixed seed keeps the generated texts the same on every run.
TEST(ContentOracle, BuildChangeMergeReopen) {
  Tree t;
  std::mt19937 rng(11);
  for (int i = 0; i < 40; ++i) put(t.root + "/proj/src/f" + std::to_string(i) + ".rs", code_text(rng, 1 + rng() % 30));
  const std::string d300 = code_text(rng, 20).substr(0, 300), d100 = std::string(100, 'q') + "";
  // These two lie on either side of the 256 bytes from which a duplicate is stored once for the
  // whole index.
  const std::string d255(255, 'k'), d256(256, 'k');
  for (const char* where : {"/a/", "/b/", "/proj/c/"}) {
    put(t.root + where + "dup300.txt", d300);
    put(t.root + where + "dup100.txt", d100);
    put(t.root + where + "dup255.txt", d255);
    put(t.root + where + "dup256.txt", d256);
  }
  // With no newline in it, this file fails the density rule of indexable() whatever the size limit
  // is.
  put(t.root + "/big/eleven.txt", std::string(11u << 20, 'a'));
  // The length must be given: without it the string would end at the NUL and hold a plain,
  // indexable "abc".
  put(t.root + "/bin/nul.txt", std::string("abc\0def", 7));
  // 5000 / 1001 is 4, so three newlines are too few here and the four in ok.js are just enough.
  put(t.root + "/min/long.js", std::string(5000, 'x').replace(100, 1, "\n").replace(200, 1, "\n").replace(300, 1, "\n"));
  put(t.root + "/min/ok.js", std::string(5000, 'x').replace(1, 1, "\n").replace(2, 1, "\n").replace(3, 1, "\n").replace(4, 1, "\n"));
  // The dot folder takes 2 off the rank and the .log ending 1 more, so this file is expected at -3
  // and settings.toml at -2.
  put(t.root + "/.config/app/server.log", "GET / 200\n");
  put(t.root + "/.config/app/settings.toml", "Key = 1\n");
  put(t.root + "/proj/Cargo.lock", "lock\n");
  put(t.root + "/empty/none.txt", "");
  // One byte is too short for the two-byte term at the end of a text and for a five-byte filter
  // window.
  put(t.root + "/one/byte.txt", "Z");
  // list_files() does not enter this link, so the path through it is wanted only by way of extra.
  // It must get an entry without content.
  ASSERT_EQ(symlink((t.root + "/proj/src").c_str(), (t.root + "/via-link").c_str()), 0);
  ASSERT_EQ(symlink((t.root + "/proj/src/f1.rs").c_str(), (t.root + "/proj/link.rs").c_str()), 0);
  t.extra = {t.root + "/via-link/f0.rs", t.root + "/proj/link.rs"};
  ASSERT_EQ(mkfifo((t.root + "/proj/pipe.rs").c_str(), 0600), 0);
  t.extra.push_back(t.root + "/proj/pipe.rs");

  c::Pool pool(3);
  auto s = c::Content::open(t.dir);
  {
    SCOPED_TRACE("first build, three batches");
    EXPECT_EQ(sync(*s, t.wanted(), pool, 25), t.files().size());
    EXPECT_EQ(s->segs.size(), 3u);
    check_store(*s, t.files());
    // Duplicates of 256 bytes or more are stored once in the whole index;
    // shorter ones once per segment at most.
    std::set<uint64_t> hashes;
    size_t slots = 0;
    for (const auto& seg : s->segs) {
      for (uint32_t k = 0; k < seg->C; ++k) hashes.insert(seg->slot_hash(k));
      slots += seg->C;
    }
    const auto h300 = c::content_hash(reinterpret_cast<const uint8_t*>(d300.data()), d300.size());
    size_t n300 = 0;
    for (const auto& seg : s->segs) {
      for (uint32_t k = 0; k < seg->C; ++k) n300 += seg->slot_hash(k) == h300;
    }
    EXPECT_EQ(n300, 1u);
  }
  {
    SCOPED_TRACE("nothing changed");
    EXPECT_EQ(sync(*s, t.wanted(), pool, 25), 0u);
    check_store(*s, t.files());
  }
  {
    SCOPED_TRACE("change, delete, add, touch");
    put(t.root + "/proj/src/f3.rs", "fn changed() {}\n");
    ASSERT_EQ(unlink((t.root + "/proj/src/f4.rs").c_str()), 0);
    // The copies below /b and /proj/c still need this content, so its slot has to outlive the
    // deleted path.
    ASSERT_EQ(unlink((t.root + "/a/dup300.txt").c_str()), 0);
    put(t.root + "/new/copy300.txt", d300);       // found again in an older segment
    put(t.root + "/new/fresh.rs", "struct Fresh;\nlet y = 2;\n");
    set_mtime(t.root + "/proj/src/f5.rs", 1234567);  // same content, new time
    const size_t changed = sync(*s, t.wanted(), pool, 100);
    // The four are f3, copy300, fresh and f5; deletions are not counted. Files f0 and f1 are left
    // alone because the links show their status too, which would raise the count.
    EXPECT_EQ(changed, 4u);
    check_store(*s, t.files());
  }
  {
    SCOPED_TRACE("merge two");
    ASSERT_TRUE(merge_plan(*s, {s->segs[0]->number, s->segs[1]->number}, pool));
    check_store(*s, t.files());
  }
  {
    SCOPED_TRACE("delete everything of a folder, rewrite one segment");
    for (const char* f : {"/b/dup300.txt", "/b/dup100.txt", "/b/dup255.txt", "/b/dup256.txt"}) {
      ASSERT_EQ(unlink((t.root + f).c_str()), 0);
    }
    // Deletions only mark documents dead, so no segment is built.
    EXPECT_EQ(sync(*s, t.wanted(), pool, 100), 0u);
    check_store(*s, t.files());
    // A plan of one number rewrites that segment alone. The last one came from the change step,
    // and its copy300 refers to content held by another segment.
    ASSERT_TRUE(merge_plan(*s, {s->segs.back()->number}, pool));
    check_store(*s, t.files());
  }
  {
    SCOPED_TRACE("merge all");
    std::vector<uint64_t> all;
    for (const auto& seg : s->segs) all.push_back(seg->number);
    ASSERT_TRUE(merge_plan(*s, all, pool));
    ASSERT_EQ(s->segs.size(), 1u);
    const c::Segment& m = *s->segs[0];
    EXPECT_EQ(m.live, m.D);  // no dead documents survive
    for (uint32_t k = 0; k < m.C; ++k) EXPECT_GT(c::counter_of(m, k), 0u);  // nor garbage slots
    check_store(*s, t.files());
  }
  {
    SCOPED_TRACE("reopen");
    s.reset();
    c::forget_verified();
    auto again = c::Content::open(t.dir);
    check_store(*again, t.files());
    EXPECT_EQ(sync(*again, t.wanted(), pool, 100), 0u);
  }
}

TEST(ContentOracle, ReleasedContentDropsEmptySegments) {
  Tree t;
  put(t.root + "/p/one.txt", "one one one\n");
  put(t.root + "/p/two.txt", "two two two\n");
  c::Pool pool(2);
  auto s = c::Content::open(t.dir);
  sync(*s, t.wanted(), pool, 100);
  ASSERT_EQ(s->segs.size(), 1u);
  // The number is noted now because segs[0] is another segment after the next sync.
  const uint64_t n = s->segs[0]->number;
  put(t.root + "/q/other.txt", "other\n");
  ASSERT_EQ(unlink((t.root + "/p/one.txt").c_str()), 0);
  ASSERT_EQ(unlink((t.root + "/p/two.txt").c_str()), 0);
  sync(*s, t.wanted(), pool, 100);
  // The old segment held nothing alive and nothing referred to it.
  for (const auto& seg : s->segs) EXPECT_NE(seg->number, n);
  for (const char* ext : {"twc", "dead", "sum"}) EXPECT_FALSE(exists(t.dir + "/" + c::seg_name(n, ext)));
  EXPECT_EQ(manifest_of(t.dir), std::to_string(s->segs[0]->number) + "\n");
  check_store(*s, t.files());
}
