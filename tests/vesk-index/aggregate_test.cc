// Aggregating search rows into a folder's children and largest files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "analyze.h"

using namespace vesk_index::analyze;
using trawl::query::Row;

namespace {
// The last field of a row is its kind: 0 file, 1 folder, 2 link, 3 anything else.
Row file(std::string path, uint64_t size) { return Row{std::move(path), size, 0, 0, 0}; }
Row dir(std::string path) { return Row{std::move(path), 0, 0, 0, 1}; }
// Links and other kinds carry a size that is not zero, so a total that wrongly included it would
// show.
Row link(std::string path) { return Row{std::move(path), 99, 0, 0, 2}; }
Row other(std::string path) { return Row{std::move(path), 7, 0, 0, 3}; }
}  // namespace

TEST(Aggregate, ChildrenSizesAndSkips) {
  const Folder f{"/d", "/d"};
  // Files count towards the child they lie below: `a` gets 10 from `x` and 5 from `b/y`. The last
  // three rows are not below the folder: `/d` is the folder itself, `/dx/y` only shares its first
  // letters, and `/d/` has no name after the slash.
  const auto l = aggregate({file("/d/a/x", 10), file("/d/a/b/y", 5), dir("/d/a"), dir("/d/empty"), file("/d/f", 3),
                            link("/d/l"), link("/d/a/l2"), other("/d/sock"), file("/d/.DS_Store", 100),
                            file("/d/a/.ds_STORE", 100), file("/d/.DS_STORE/x", 100), file("/d", 1000),
                            file("/dx/y", 1000), file("/d/", 1000)},
                           f);
  ASSERT_EQ(l.children.size(), 4u);
  EXPECT_EQ(l.children[0].name, "a");
  EXPECT_TRUE(l.children[0].dir);
  EXPECT_EQ(l.children[0].bytes, 15u);
  EXPECT_EQ(l.children[0].path, "/d/a");
  EXPECT_EQ(l.children[1].name, "f");
  EXPECT_EQ(l.children[1].bytes, 3u);
  // `empty` and `sock` both come to 0 bytes, so their names decide the order.
  EXPECT_EQ(l.children[2].name, "empty");
  EXPECT_TRUE(l.children[2].dir);
  EXPECT_EQ(l.children[3].name, "sock");
  EXPECT_FALSE(l.children[3].dir);
  EXPECT_EQ(l.children[3].bytes, 0u);
  EXPECT_EQ(l.largest.size(), 3u);
  EXPECT_EQ(l.largest[0].name, "x");
  EXPECT_FALSE(l.partial);
  // All rows given are counted, including the links, the `.DS_Store` entries and the paths outside
  // the folder.
  EXPECT_EQ(l.entries, 14u);
}

TEST(Aggregate, OrderLargestAndCap) {
  std::vector<Row> rows;
  for (int i = 0; i < 61; ++i) rows.push_back(file("/r/f" + std::to_string(i), 100));
  rows.push_back(file("/r/B", 7));
  rows.push_back(file("/r/a", 7));
  const auto l = aggregate(rows, Folder{"", ""});
  // Sixty-one files of equal size: the first sixty in row order stay.
  ASSERT_EQ(l.largest.size(), 60u);
  // Only the last of the equal files is dropped, and the two 7-byte files do not displace any of
  // the 100-byte ones.
  for (const auto& c : l.largest) EXPECT_NE(c.name, "f60");
  // Equal sizes by name in byte order: B before a.
  EXPECT_EQ(l.children[0].name, "r");
  const auto two = aggregate({file("/B", 7), file("/a", 7), file("/b", 7)}, Folder{"", ""});
  EXPECT_EQ(two.children[0].name, "B");
  EXPECT_EQ(two.children[1].name, "a");
  EXPECT_EQ(two.children[0].path, "/B");
  // One row more than the cap. The extra `/y` is cut off, so `z` is the only child, and both it
  // and the listing are marked partial. The repeated path is added up row by row, not merged, so
  // its bytes equal the number of rows kept.
  std::vector<Row> many(ROW_CAP, file("/z/q/w", 1));
  many.push_back(file("/y", 5));
  const auto capped = aggregate(std::move(many), Folder{"", ""});
  EXPECT_TRUE(capped.partial);
  EXPECT_EQ(capped.entries, ROW_CAP);
  ASSERT_EQ(capped.children.size(), 1u);
  EXPECT_TRUE(capped.children[0].partial);
  EXPECT_EQ(capped.children[0].bytes, ROW_CAP);
}

TEST(Aggregate, RawNamesRePrefixAndBigFiles) {
  // Names that differ only in bytes that are not UTF-8 stay apart; items
  // that cannot be sent are left out and the listing says so.
  const auto l = aggregate({file("/d/a\xff", 1), file("/d/a\xfe", 2), file("/d/ok", 3)}, Folder{"/d", "/d"});
  ASSERT_EQ(l.children.size(), 1u);
  EXPECT_EQ(l.children[0].name, "ok");
  // The two unsendable files are missing from `largest` as well, not just from the children.
  EXPECT_EQ(l.largest.size(), 1u);
  EXPECT_TRUE(l.partial);
  // A folder reached through a link keeps the prefix it was asked with.
  const auto r = aggregate({file("/real/x/y", 4)}, Folder{"/link", "/real"});
  EXPECT_EQ(r.children[0].path, "/link/x");
  EXPECT_EQ(r.largest[0].path, "/link/x/y");
  // A sparse file over 1 GiB counts its allocated blocks.
  char tmpl[] = "/tmp/vesk-agg-XXXXXX";
  // `mkdtemp` writes the final name into its argument, so the template has to be a writable array.
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string sparse = std::string(tmpl) + "/sparse";
  const int fd = ::open(sparse.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  // Extending by truncation gives a length of 10 GiB without allocating it; the single byte
  // written next takes up only a little real space.
  ASSERT_EQ(::ftruncate(fd, 10ll << 30), 0);
  ASSERT_EQ(::pwrite(fd, "x", 1, 0), 1);
  ::close(fd);
  // `gone` is never created, so there are no blocks to look up and the row's own 3 GiB stands.
  const auto s = aggregate({file(sparse, 10ull << 30), file(std::string(tmpl) + "/gone", 3ull << 30),
                            file(std::string(tmpl) + "/exact", 1ull << 30)},
                           Folder{tmpl, tmpl});
  for (const auto& c : s.children) {
    if (c.name == "sparse") {
      // An upper bound, because how many blocks one byte takes depends on the file system.
      EXPECT_LT(c.bytes, 1ull << 30);
    } else if (c.name == "gone") {
      EXPECT_EQ(c.bytes, 3ull << 30);
    } else if (c.name == "exact") {
      EXPECT_EQ(c.bytes, 1ull << 30);
    }
  }
  ::unlink(sparse.c_str());
  ::rmdir(tmpl);
}

TEST(Aggregate, JsonShapeAndDsStore) {
  EXPECT_EQ(children_json({}), "[]");
  // A quote has to be escaped in the name and in the path alike.
  EXPECT_EQ(children_json({Child{"a\"b", "/x/a\"b", true, 5, false}}),
            "[{\"name\":\"a\\\"b\",\"path\":\"/x/a\\\"b\",\"dir\":true,\"bytes\":5,\"partial\":false}]");
  DirListing l;
  l.entries = 3;
  EXPECT_EQ(listing_json(l), "{\"partial\":false,\"entries\":3,\"children\":[],\"largest\":[]}");
  // The whole name must match, in any mix of case: a missing dot or an extra character makes it an
  // ordinary file.
  for (auto [name, want] : std::vector<std::pair<const char*, bool>>{
           {".DS_Store", true}, {".ds_store", true}, {".DS_STORE", true}, {"DS_Store", false}, {".DS_Store2", false}}) {
    EXPECT_EQ(is_ds_store(name), want) << name;
  }
  EXPECT_EQ(normalise("/tmp//").trimmed, "/tmp");
  // The root becomes an empty string, so that joining a slash and a name gives `/B`, not `//B`.
  EXPECT_EQ(normalise("/").trimmed, "");
  EXPECT_EQ(normalise("/").base, "");
}
