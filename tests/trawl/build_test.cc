// Index::build from made-up listings: numbering and name order, folder
// ordinals, priors, the order of each name's entries, lookups and paths,
// and the derived orders.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "index.h"

using namespace trawl::index;
namespace walk = trawl::walk;

namespace {

// Listings for a set of paths: "a/b/" is a folder, "a/b" a file whose size is
// its path length. Missing parents become folders. Listing ids are handed
// out in reverse creation order, and the listings are returned reversed, so
// nothing depends on the order a walk produced.
std::vector<walk::Listing> listings_of(const std::vector<std::string>& paths) {
  struct Node {
    std::map<std::string, std::pair<bool, uint64_t>> kids;  // name -> (folder, size)
  };
  std::map<std::string, Node> dirs;
  dirs[""];
  for (const auto& raw : paths) {
    const bool folder = !raw.empty() && raw.back() == '/';
    const std::string p = folder ? raw.substr(0, raw.size() - 1) : raw;
    std::string parent;
    size_t i = 0;
    while (true) {
      size_t j = p.find('/', i);
      const std::string name = p.substr(i, j == std::string::npos ? std::string::npos : j - i);
      const bool last = j == std::string::npos;
      const std::string here = parent.empty() ? name : parent + "/" + name;
      auto& slot = dirs[parent].kids[name];
      if (!last || folder) {
        slot = {true, 0};
        dirs[here];
      } else {
        slot = {false, p.size()};
      }
      if (last) break;
      parent = here;
      i = j + 1;
    }
  }
  std::map<std::string, uint32_t> ids;
  uint32_t next = static_cast<uint32_t>(dirs.size()) - 1;
  for (const auto& [path, node] : dirs) ids[path] = path.empty() ? 0 : next--;
  std::vector<walk::Listing> out;
  for (const auto& [path, node] : dirs) {
    walk::Listing l;
    l.id = ids[path];
    // Entries in reverse name order: the build must sort them.
    for (auto it = node.kids.rbegin(); it != node.kids.rend(); ++it) {
      walk::RawEnt e{};
      e.name_off = static_cast<uint32_t>(l.names.size());
      e.name_len = static_cast<uint16_t>(it->first.size());
      e.size = it->second.second;
      e.mtime = 1000 + static_cast<uint32_t>(it->first.size());
      e.flags = it->second.first ? walk::KIND_DIR : walk::KIND_FILE;
      e.child = it->second.first ? ids[path.empty() ? it->first : path + "/" + it->first] : walk::NONE;
      l.names += it->first;
      l.ents.push_back(e);
    }
    out.push_back(std::move(l));
  }
  std::reverse(out.begin(), out.end());
  return out;
}

int8_t prior_of(const Index& idx, const std::string& path) {
  auto e = idx.lookup(path);
  EXPECT_TRUE(e) << path;
  auto o = e ? idx.dir_of(*e) : std::nullopt;
  EXPECT_TRUE(o) << path;
  return o ? idx.dir_prior(*o) : 0;
}

}  // namespace

TEST(Build, FolderPriors) {
  std::vector<std::string> paths = {"Users/someone/Library/Caches/", "Applications/Editor.app/",
                                    "System/Library/", "usr/", "Users/someone/Documents/x.txt"};
  std::string chain = "System";
  for (int i = 0; i < 10; ++i) chain += "/Library";
  paths.push_back(chain + "/");
  auto idx = Index::build(listings_of(paths), 0, 0, "/Users/someone/");
  struct Case {
    const char* path;
    int prior;
  } cases[] = {
      {"/Users", 0},           {"/Users/someone", 15}, {"/Users/someone/Library", -5},
      {"/Users/someone/Library/Caches", -25}, {"/Applications", 10},
      {"/Applications/Editor.app", -15},      {"/System", -40}, {"/System/Library", -60},
      {"/usr", -35},           {"/", 0},      {"/Users/someone/Documents", 15},
  };
  for (const auto& c : cases) EXPECT_EQ(prior_of(*idx, c.path), c.prior) << c.path;
  EXPECT_EQ(prior_of(*idx, "/" + chain), -100);
  // Without a home folder nobody gets the bonus.
  auto none = Index::build(listings_of(paths), 0, 0, "/");
  EXPECT_EQ(prior_of(*none, "/Users/someone"), 0);
  auto elsewhere = Index::build(listings_of(paths), 0, 0, "/home/other");
  EXPECT_EQ(prior_of(*elsewhere, "/Users/someone"), 0);
  EXPECT_EQ(idx->top_prior(), 15);
}

TEST(Build, NumberingNameOrderAndFolderTables) {
  auto idx = Index::build(listings_of({"z", "ab", "a", "\xc3\xa9", "d/", "e/f/g", "e/h"}), 0, 0, "");
  // Root children in unsigned byte order, prefixes first.
  std::vector<std::string> names;
  auto [first, end] = idx->children(0);
  for (uint32_t x = first; x < end; ++x) names.push_back(std::string(idx->uname(idx->entry_name(x)).view()));
  EXPECT_EQ(names, (std::vector<std::string>{"a", "ab", "d", "e", "z", "\xc3\xa9"}));
  EXPECT_EQ(first, 1u);
  // Depth first: e's children follow the root's block, f's follow e's.
  EXPECT_EQ(idx->path(7), "/e/f");
  EXPECT_EQ(idx->path(8), "/e/h");
  EXPECT_EQ(idx->path(9), "/e/f/g");
  // The empty folder d: an ordinal, no children, first = the next id, end = first.
  auto d = idx->dir_of(*idx->lookup("/d"));
  ASSERT_TRUE(d);
  EXPECT_EQ(idx->dir_len(*d), 0u);
  EXPECT_EQ(idx->dir_end(*d), idx->dir_first(*d));
  EXPECT_EQ(idx->dirs_before(0), 0u);
  EXPECT_EQ(idx->dirs_before(idx->entry_count()), idx->dir_count());
  EXPECT_EQ(idx->dir_count(), 4u);      // /, d, e, f
  EXPECT_EQ(idx->block_count(), 4u);    // root run + /, e, f (d is empty)
  // Subtree of e covers f, h, g.
  auto e = *idx->dir_of(*idx->lookup("/e"));
  EXPECT_EQ(idx->dir_first(e), 7u);
  EXPECT_EQ(idx->dir_end(e), 10u);
  EXPECT_EQ(idx->dir_end(0), idx->entry_count());
  // Root: folder flag in the low half of byte 0; entry 1 ("a", a file) in the high half.
  const uint8_t b0 = idx->image()[idx->section_start(ENTRY_FLAGS)];
  EXPECT_EQ(b0 & 0xF, 1);
  EXPECT_EQ(b0 >> 4, 0);
  // Entry blocks: one block, largest size code is the longest path, times.
  auto blk = idx->entry_block(0);
  EXPECT_EQ(blk[0], 5u);  // "e/f/g"
  EXPECT_EQ(blk[1], 0u);  // the root's time
  EXPECT_EQ(blk[3], 0b11u);
}

TEST(Build, EntriesOfANameBestPlacedFirst) {
  auto idx = Index::build(listings_of({"System/x", "Users/someone/x", "Applications/x", "Zeta/x"}), 0, 0,
                          "/Users/someone");
  const uint32_t xid = idx->entry_name(*idx->lookup("/System/x"));
  std::vector<std::string> order;
  for (uint32_t p = idx->name_run(xid); p < idx->name_run(xid + 1); ++p) order.push_back(idx->path(idx->name_entry(p)));
  // Users/someone (15), Applications (10), then Zeta and System... Zeta is
  // -35, System -40.
  EXPECT_EQ(order, (std::vector<std::string>{"/Users/someone/x", "/Applications/x", "/Zeta/x", "/System/x"}));
  EXPECT_EQ(idx->name_prior(xid), 15);
  EXPECT_EQ(idx->name_prior(0), -128);
  EXPECT_EQ(idx->name_run(idx->name_count()), idx->entry_count());
}

TEST(Build, MissingRootListingGivesTheRootAlone) {
  std::vector<walk::Listing> ls(1);
  ls[0].id = 5;
  auto idx = Index::build(std::move(ls), 0, 0, "");
  EXPECT_EQ(idx->entry_count(), 1u);
  EXPECT_EQ(idx->dir_count(), 1u);
  EXPECT_TRUE(idx->verify());
  auto none = Index::build({}, 0, 0, "");
  EXPECT_EQ(none->entry_count(), 1u);
}

TEST(Build, FolderWithoutListingHasNoOrdinal) {
  auto ls = listings_of({"a/b", "c/"});
  for (auto& l : ls) {
    if (l.id != 0) continue;
    for (auto& e : l.ents) {
      if (l.name(e) == "a") e.child = walk::NONE;
    }
  }
  auto idx = Index::build(std::move(ls), 0, 0, "");
  auto a = idx->lookup("/a");
  ASSERT_TRUE(a);
  EXPECT_FALSE(idx->dir_of(*a));
  EXPECT_FALSE(idx->lookup("/a/b"));
  EXPECT_EQ(idx->entry_count(), 3u);  // root, a, c
}

TEST(Build, DeepPathsAndLookups) {
  std::string p;
  for (int i = 0; i < 300; ++i) p += (i ? "/" : "") + std::string("level") + std::to_string(i);
  auto idx = Index::build(listings_of({p + "/leaf", "Makefile", "MAKEFILE.txt"}), 0, 0, "");
  auto leaf = idx->lookup("/" + p + "/leaf");
  ASSERT_TRUE(leaf);
  EXPECT_EQ(idx->path(*leaf), "/" + p + "/leaf");
  EXPECT_EQ(idx->lookup(""), std::optional<uint32_t>(0));
  EXPECT_EQ(idx->lookup("///"), std::optional<uint32_t>(0));
  EXPECT_EQ(idx->lookup("/makefile"), idx->lookup("/Makefile"));
  EXPECT_FALSE(idx->lookup("/Makefile/x"));
  EXPECT_FALSE(idx->lookup("/nothing"));
  EXPECT_EQ(idx->path(0), "/");
}

TEST(DerivedOrders, ByKeyAndCounts) {
  std::vector<std::string> paths;
  // 20000 names with lengths 1..60 spread, so the scores spread too.
  for (int i = 0; i < 20000; ++i) {
    paths.push_back("f" + std::string(static_cast<size_t>(i % 60), 'q') + std::to_string(i));
  }
  paths.push_back("ab");
  auto idx = Index::build(listings_of(paths), 0, 0, "");
  const ByKey& bk = idx->by_key();
  EXPECT_LE(bk.top.size(), 16384u);
  EXPECT_GT(bk.threshold, -128);
  uint64_t above = 0;
  std::vector<uint64_t> per_score(256, 0);
  for (uint64_t k = 0; k < idx->name_count(); ++k) {
    const auto ni = NameInfo::unpack(idx->name_info(k));
    if (ni.score >= bk.threshold) ++above;
    ++per_score[ni.score + 128];
  }
  EXPECT_EQ(above, bk.top.size());
  for (size_t i = 1; i < bk.top.size(); ++i) {
    const auto& x = bk.top[i - 1];
    const auto& y = bk.top[i];
    EXPECT_TRUE(x.first > y.first || (x.first == y.first && x.second < y.second));
  }
  ASSERT_EQ(bk.score_counts.size(), static_cast<size_t>(128 - bk.threshold));
  for (int s = bk.threshold; s <= 127; ++s) EXPECT_EQ(bk.score_counts[s - bk.threshold], per_score[s + 128]);
  const uint32_t ab = idx->entry_name(*idx->lookup("/ab"));
  const auto& shorts = bk.short_by_lead['a'];
  EXPECT_TRUE(std::count(shorts.begin(), shorts.end(), ab));
  // Class counts: every name but the root's has an 'f'.
  EXPECT_EQ(idx->counts()[0][5], 20000u);
  EXPECT_EQ(idx->counts()[0][0], 1u);  // only "ab" has an 'a'

  auto small = Index::build(listings_of({"a", "b"}), 0, 0, "");
  EXPECT_EQ(small->by_key().threshold, -128);
  EXPECT_EQ(small->by_key().top.size(), small->name_count());
}

TEST(DerivedOrders, MemoPlanCutsTheTree) {
  std::vector<std::string> paths = {"small/a/", "small/b/c/", "leaf/"};
  for (int i = 0; i < 5000; ++i) paths.push_back("big/s" + std::to_string(i % 3) + "/d" + std::to_string(i) + "/");
  auto idx = Index::build(listings_of(paths), 0, 0, "");
  idx->prefault();
  const MemoPlan& plan = idx->memo_plan();
  // Every folder but the root is in exactly one of serial or a piece.
  std::vector<int> seen(idx->dir_count(), 0);
  for (uint32_t o : plan.serial) ++seen[o];
  uint32_t prev_end = 0;
  for (const auto& piece : plan.subtrees) {
    EXPECT_GE(piece.start, prev_end);
    EXPECT_LE(piece.end - piece.start, 4096u);
    prev_end = piece.end;
    for (uint32_t o = piece.start; o < piece.end; ++o) {
      ++seen[o];
      EXPECT_GE(idx->dir_entry(o), idx->dir_first(piece.root));
      EXPECT_LT(idx->dir_entry(o), idx->dir_end(piece.root));
    }
  }
  EXPECT_EQ(seen[0], 0);
  for (size_t o = 1; o < seen.size(); ++o) EXPECT_EQ(seen[o], 1) << o;
  // "big" holds 5003 folders: never a piece root; its children are serial.
  const uint32_t big = *idx->dir_of(*idx->lookup("/big"));
  for (const auto& piece : plan.subtrees) EXPECT_NE(piece.root, big);
  EXPECT_TRUE(std::count(plan.serial.begin(), plan.serial.end(), *idx->dir_of(*idx->lookup("/big/s0"))));
}
