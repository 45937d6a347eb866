// The wanted-file listing over a temporary home's real name index and its
// overlay: one folder's files, a batch of folders, and a fixture home that
// names each file's verdict.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "content/wanted.h"
#include "scope_fixture.h"

namespace {

using trawl::content::Docs;
using trawl::content::Scope;
using trawl::content::wanted_now;
using trawl::content::wants;
using trawl_test::Home;
using trawl_test::SkipPath;

std::map<std::string, std::pair<uint64_t, uint32_t>> docs_of(const Docs& l, const std::string& base) {
  std::map<std::string, std::pair<uint64_t, uint32_t>> out;
  for (size_t i = 0; i < l.size(); ++i) {
    std::string p(l.path(i));
    EXPECT_EQ(p.compare(0, base.size() + 1, base + "/"), 0) << p;
    out[p.substr(base.size() + 1)] = {l.entries()[i].size, l.entries()[i].mtime};
  }
  return out;
}

std::set<std::string> names_of(const Docs& l, const std::string& base) {
  std::set<std::string> out;
  for (const auto& [k, v] : docs_of(l, base)) out.insert(k);
  return out;
}

trawl::live::OEnt oent(uint64_t size, uint32_t mtime, uint8_t kind = 0) {
  trawl::live::OEnt o;
  o.size = size;
  o.mtime = mtime;
  o.flags = kind;
  return o;
}

class WantedFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    h.put("p/.git/HEAD");
    h.put("p/a.c", "aaa");
    h.put("p/gone.c");
    h.put("p/img.png");
    h.put("p/sub/b.c");
    h.put("p/node_modules/x.js");
    h.put("node_modules/y.js");
    h.mk("p/data");
    // Larger than any listing takes, without writing it.
    h.put("p/data/huge.txt");
    (void)!truncate(h.at("p/data/huge.txt").c_str(), 10485761);
    live = h.index();
  }
  std::set<std::string> listed(const std::string& rel, bool deep) {
    Scope s(h.path(), wanted_now(*live));
    Docs l = s.wanted(*live, h.at(rel), deep);
    l.sort();
    return names_of(l, h.path());
  }

  Home h;
  std::unique_ptr<trawl::live::Live> live;
  SkipPath none;
};

TEST_F(WantedFolder, IndexAndOverlay) {
  using S = std::set<std::string>;
  EXPECT_EQ(listed("p", false), (S{"p/a.c", "p/gone.c"}));
  EXPECT_EQ(listed("p", true), (S{"p/a.c", "p/gone.c", "p/sub/b.c", "p/node_modules/x.js"}));
  // Excluded: nothing, though the index holds files there.
  EXPECT_EQ(listed("node_modules", true), S{});
  EXPECT_EQ(listed("node_modules", false), S{});

  // Overlay edits: a changed file, a deletion, new files and a new folder.
  live->remove_path(h.at("p/a.c"));
  live->put(h.at("p/a.c"), oent(3000, 42));
  live->remove_path(h.at("p/gone.c"));
  live->put(h.at("p/new.c"), oent(5, 43));
  live->put(h.at("p/sub/o.c"), oent(6, 44));
  live->put(h.at("p/newdir"), oent(0, 45, 1));
  live->put(h.at("p/newdir/n.c"), oent(7, 46));
  live->put(h.at("p/newdir/link.c"), oent(7, 46, 2));
  live->put(h.at("p/new.png"), oent(7, 46));
  live->put(h.at("node_modules/z.js"), oent(7, 46));
  EXPECT_EQ(listed("p", false), (S{"p/a.c", "p/new.c"}));
  EXPECT_EQ(listed("p", true),
            (S{"p/a.c", "p/new.c", "p/sub/b.c", "p/sub/o.c", "p/node_modules/x.js", "p/newdir/n.c"}));
  EXPECT_EQ(listed("p/newdir", false), (S{"p/newdir/n.c"}));
  EXPECT_EQ(listed("node_modules", true), S{});

  Scope s(h.path(), wanted_now(*live));
  Docs l = s.wanted(*live, h.at("p"), false);
  const auto docs = docs_of(l, h.path());
  EXPECT_EQ(docs.at("p/a.c"), (std::pair<uint64_t, uint32_t>{3000, 42}));
  EXPECT_EQ(l.size(), 2u);  // the replaced entry only once
}

std::vector<std::pair<std::string, bool>> shape(const std::vector<trawl::content::Wanted>& w, const Home& h) {
  std::vector<std::pair<std::string, bool>> out;
  for (const auto& e : w) out.emplace_back(e.folder == h.path() ? "~" : e.folder.substr(h.path().size() + 1), e.deep);
  return out;
}

TEST(Wants, EditingTheSkipFileListsTheRootDeep) {
  Home h;
  h.put("a/x.c");
  h.put("idx/content-skip.txt", "a\n");
  auto live = h.index();
  SkipPath skip(h.at("idx/content-skip.txt"));
  using Shape = std::vector<std::pair<std::string, bool>>;
  // The first call after start only stores what it saw. The stored list is
  // the process's: this is the first test here to call wants, and ctest runs
  // each test in a process of its own.
  auto first = wants(*live, h.path(), {h.at("a")}, {});
  ASSERT_EQ(shape(first, h), (Shape{{"a", false}}));
  EXPECT_EQ(first[0].docs.size(), 0u);  // skipped
  EXPECT_EQ(shape(wants(*live, h.path(), {}, {}), h), Shape{});
  h.put("idx/content-skip.txt", "b\n");
  auto w = wants(*live, h.path(), {}, {});
  EXPECT_EQ(shape(w, h), (Shape{{"~", true}}));
  ASSERT_EQ(w[0].docs.size(), 1u);
  EXPECT_EQ(w[0].docs.path(0), h.at("a/x.c"));
  EXPECT_EQ(shape(wants(*live, h.path(), {}, {}), h), Shape{});
  h.put("idx/content-skip.txt", "b\nc\n");
  EXPECT_EQ(shape(wants(*live, h.path(), {}, {}), h), (Shape{{"~", true}}));
}

TEST(Wants, BatchOfFolders) {
  Home h;
  h.put("p/.git/HEAD");
  h.put("p/.gitignore", "*.log\n");
  h.put("p/a.c");
  h.put("q/b.c");
  h.mk("node_modules");
  h.mk("idx");
  auto live = h.index();
  SkipPath skip(h.at("idx/content-skip.txt"));
  using Shape = std::vector<std::pair<std::string, bool>>;
  // Lists everything once, so every repository's ".git" is marked; then a
  // repository appears.
  wants(*live, h.path(), {}, {h.path()});
  live->put(h.at("r"), oent(0, 50, 1));
  live->put(h.at("r/.git"), oent(0, 50, 1));
  const std::vector<std::string> all{h.at("p"), h.at("q"), h.at("r"), h.at("node_modules"), h.path() + "X"};
  EXPECT_EQ(shape(wants(*live, h.path(), all, {}), h), (Shape{{"p", false}, {"q", false}, {"r", true}}));
  EXPECT_EQ(shape(wants(*live, h.path(), all, {}), h), (Shape{{"p", false}, {"q", false}, {"r", false}}));
  // A ".gitignore" appears, changes, goes.
  live->put(h.at("q/.gitignore"), oent(4, 50));
  EXPECT_EQ(shape(wants(*live, h.path(), {h.at("q")}, {}), h), (Shape{{"q", true}}));
  live->put(h.at("q/.ignore"), oent(4, 50));
  live->put(h.at("q/.gitignore"), oent(4, 51));
  EXPECT_EQ(shape(wants(*live, h.path(), {h.at("q")}, {}), h), (Shape{{"q", true}}));
  live->remove_path(h.at("p/.gitignore"));
  EXPECT_EQ(shape(wants(*live, h.path(), {h.at("p")}, {}), h), (Shape{{"p", true}}));
  EXPECT_EQ(shape(wants(*live, h.path(), {h.at("p")}, {}), h), (Shape{{"p", false}}));
  live->remove_path(h.at("p/.git"));
  EXPECT_EQ(shape(wants(*live, h.path(), {h.at("p")}, {}), h), (Shape{{"p", true}}));
  // Forced folders: in scope, above the root, elsewhere.
  const std::string parent = h.path().substr(0, h.path().rfind('/'));
  EXPECT_EQ(shape(wants(*live, h.path(), {h.at("p")}, {h.at("p"), "/", parent, "/elsewhere", h.at("node_modules")}),
                  h),
            (Shape{{"~", true}, {"p", false}, {"p", true}}));
  // The listing is sorted and gives the index's sizes and times.
  auto w = wants(*live, h.path(), {}, {h.at("q")});
  ASSERT_EQ(w.size(), 1u);
  ASSERT_EQ(w[0].docs.size(), 3u);
  EXPECT_EQ(w[0].docs.path(0), h.at("q/.gitignore"));
  EXPECT_EQ(w[0].docs.entries()[0].mtime, 51u);
  const auto [found, i] = w[0].docs.find(h.at("q/b.c"));
  ASSERT_TRUE(found);
  struct stat st{};
  ASSERT_EQ(lstat(h.at("q/b.c").c_str(), &st), 0);
  EXPECT_EQ(w[0].docs.entries()[i].mtime, static_cast<uint32_t>(st.st_mtime));
  EXPECT_EQ(w[0].docs.entries()[i].size, 1u);
}

// A home with a bit of everything, each file named with its verdict; the
// root's deep listing must hold exactly the files named wanted.
TEST(WantedHome, EveryFileAsNamed) {
  Home h;
  const auto files = trawl_test::named_home(h);
  std::set<std::string> want;
  for (const auto& f : files) {
    if (f.wanted) want.insert(f.rel);
  }
  auto live = h.index();
  SkipPath skip(h.at("xdg/vesk/trawl/content-skip.txt"));
  const auto w = wants(*live, h.path(), {}, {h.path()});
  ASSERT_EQ(w.size(), 1u);
  EXPECT_TRUE(w[0].deep);
  EXPECT_EQ(names_of(w[0].docs, h.path()), want);
  for (size_t i = 0; i < w[0].docs.size(); ++i) {
    struct stat st{};
    ASSERT_EQ(lstat(std::string(w[0].docs.path(i)).c_str(), &st), 0);
    EXPECT_EQ(w[0].docs.entries()[i].size, static_cast<uint64_t>(st.st_size));
    EXPECT_EQ(w[0].docs.entries()[i].mtime, static_cast<uint32_t>(st.st_mtime));
    if (i) {
      EXPECT_LT(w[0].docs.path(i - 1), w[0].docs.path(i));
    }
  }
  // Each folder on its own agrees with the whole.
  Scope s(h.path(), wanted_now(*live));
  std::set<std::string> by_folder;
  for (const auto& f : files) {
    const std::string folder = h.at(f.rel.substr(0, f.rel.rfind('/')));
    for (const auto& n : names_of(s.wanted(*live, f.rel.find('/') == std::string::npos ? h.path() : folder, false),
                                  h.path())) {
      by_folder.insert(n);
    }
  }
  EXPECT_EQ(by_folder, want);
}

}  // namespace
