// Walks a generated tree, builds, saves and reloads its index, and compares
// every entry with an independent walk of the same tree (opendir + lstat).
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "index.h"
#include "store.h"
#include "walk.h"

using trawl::index::Index;
namespace walk = trawl::walk;

namespace {

// What the disk says about one path, held in the index's own terms so that compare can test for
// plain equality. children holds bare names, not paths, and stays empty both for an empty folder
// and for one that cannot be opened.
struct Ref {
  uint8_t kind = 0;
  uint64_t size = 0;
  std::set<std::string> children;
};

// The numbers are those compare expects in the low two bits of entry_flags. FIFOs, sockets and
// devices all fall into 3.
uint8_t kind_of(mode_t m) {
  if (S_ISREG(m)) return 0;
  if (S_ISDIR(m)) return 1;
  if (S_ISLNK(m)) return 2;
  return 3;
}

// rel is "" for the root, else "/a/b".
void ref_walk(const std::string& root, const std::string& rel, std::map<std::string, Ref>& out) {
  // The entry is made before opendir is tried, so an unreadable folder still counts as an entry,
  // with no children.
  Ref& me = out[rel.empty() ? "/" : rel];
  me.kind = 1;
  DIR* d = opendir((root + rel).c_str());
  if (!d) return;
  // Subfolders wait until this folder's stream is closed, so only one stream is open at a time,
  // however deep the chain goes.
  std::vector<std::string> subdirs;
  while (dirent* de = readdir(d)) {
    const std::string name = de->d_name;
    if (name == "." || name == "..") continue;
    struct stat st{};
    const std::string child = rel + "/" + name;
    // lstat describes a link itself, so a dangling link succeeds here and a link to a folder is
    // not queued as a subfolder.
    ASSERT_EQ(lstat((root + child).c_str(), &st), 0) << child;
    out[rel.empty() ? "/" : rel].children.insert(name);
    Ref r;
    r.kind = kind_of(st.st_mode);
    // The index keeps sizes as a code that loses precision for large files, so the expected size
    // takes the same round trip. The sparse file, 3 GiB + 12345 bytes, comes back as 3 GiB because
    // the remainder is less than one 2 MiB unit. Folders count as 0.
    r.size = r.kind == 1 ? 0 : trawl::index::size_bytes(trawl::index::size_code(st.st_size));
    out[child] = r;
    if (r.kind == 1) subdirs.push_back(child);
  }
  closedir(d);
  for (const auto& s : subdirs) ref_walk(root, s, out);
}

// The temporary stream is closed at the end of the statement, so the file is complete on return.
// The parent folder must already exist, and a failed open goes unreported.
void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A tree with the awkward cases: raw and Unicode names, packed names, links,
// a hard link, a sparse file above 2 GiB, a FIFO, an empty and a locked folder,
// a folder with hundreds of files and a deep chain.
std::string make_tree() {
  char tmpl[] = "/tmp/trawl-tree-XXXXXX";
  if (!mkdtemp(tmpl)) return "";
  const std::string r = tmpl;
  // mkdtemp creates the folder with mode 0700, which would shut out the child once it runs as
  // nobody.
  chmod(r.c_str(), 0755);
  write_file(r + "/plain.txt", "hello");
  write_file(r + "/naïve 日本語.txt", "unicode");
  write_file(r + "/\xff\xfe-raw-bytes", "raw");
  write_file(r + "/0123456789abcdef0123456789abcdef.cache", "x");
  write_file(r + "/123e4567-e89b-12d3-a456-426614174000", "uuid");
  // This name and the next differ only in case, so the tree needs a case-sensitive file system to
  // hold both.
  write_file(r + "/Makefile", "M");
  write_file(r + "/makefile", "m");
  mkdir((r + "/sub").c_str(), 0755);
  for (int i = 0; i < 300; ++i) {
    // Sizes run from 0 bytes for f0 to 2093 for f299.
    write_file(r + "/sub/f" + std::to_string(i), std::string(static_cast<size_t>(i * 7), 'z'));
  }
  std::string deep = r + "/sub";
  // The path grows with each step, so every mkdir depends on the one before. The last folder, d39,
  // holds nothing but the file bottom, which OddRootsGiveOneEmptyListing counts on.
  for (int i = 0; i < 40; ++i) {
    deep += "/d" + std::to_string(i);
    mkdir(deep.c_str(), 0755);
  }
  write_file(deep + "/bottom", "b");
  symlink("sub", (r + "/link-to-sub").c_str());
  symlink("nowhere", (r + "/dangling").c_str());
  link((r + "/plain.txt").c_str(), (r + "/sub/hard").c_str());
  {
    // ftruncate sets the length without writing data, so the file takes almost no disk space.
    int fd = open((r + "/sparse.img").c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd >= 0) {
      (void)!ftruncate(fd, (3ll << 30) + 12345);
      close(fd);
    }
  }
  mkfifo((r + "/pipe").c_str(), 0644);
  mkdir((r + "/empty").c_str(), 0755);
  mkdir((r + "/Applications").c_str(), 0755);
  mkdir((r + "/Applications/Editor.app").c_str(), 0755);
  write_file(r + "/Applications/Editor.app/Info.plist", "<plist/>");
  mkdir((r + "/locked").c_str(), 0755);
  write_file(r + "/locked/secret.txt", "s");
  // The mode is cleared only after secret.txt exists, since an ordinary user could not create it
  // afterwards.
  chmod((r + "/locked").c_str(), 0);
  // Where the index is saved: writable by the child whatever its user.
  mkdir((r + "-out").c_str(), 0777);
  // The umask cuts the mode given to mkdir, for example to 0755 under umask 022, so it is set
  // again here.
  chmod((r + "-out").c_str(), 0777);
  return r;
}

void remove_tree(const std::string& r) {
  // Without this, an ordinary user's rm could not list the folder and would leave the tree behind.
  chmod((r + "/locked").c_str(), 0755);
  std::string cmd = "rm -rf '" + r + "' '" + r + "-out'";
  (void)!system(cmd.c_str());
}

// Drops to nobody when running as root, so the locked folder is really
// unreadable. Runs in a forked child only.
void drop_privileges() {
  if (geteuid() != 0) return;
  const passwd* pw = getpwnam("nobody");
  const uid_t uid = pw ? pw->pw_uid : 65534;
  const gid_t gid = pw ? pw->pw_gid : 65534;
  // The order matters: once the user id is given up, the process may no longer change its groups.
  // Real, effective and saved ids are all set, so root cannot be regained.
  if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0) {
    ADD_FAILURE() << "cannot drop to nobody";
  }
}

// Equal counts, each index path present in ref, and each path looking up to its own entry number
// together prove that both sides hold the same set of paths.
void compare(const Index& idx, const std::map<std::string, Ref>& ref) {
  EXPECT_EQ(idx.entry_count(), ref.size());
  std::string p;
  for (uint32_t e = 0; e < idx.entry_count(); ++e) {
    idx.path(e, p);
    auto it = ref.find(p);
    ASSERT_NE(it, ref.end()) << "index has " << p << " which the disk does not";
    const Ref& r = it->second;
    EXPECT_EQ(idx.entry_flags(e) & 3, r.kind) << p;
    EXPECT_EQ(idx.entry_size(e), r.size) << p;
    EXPECT_EQ(idx.lookup(p), std::optional<uint32_t>(e)) << p;
    // Entry 0 is the root and has no parent to check. For "/sub/f7" the parent is "/sub"; for
    // "/sub" the last slash is at 0, so the parent is "/".
    if (e != 0) {
      const size_t slash = p.rfind('/');
      const std::string parent = slash == 0 ? "/" : p.substr(0, slash);
      EXPECT_EQ(idx.path(idx.parent(e)), parent) << p;
    }
    std::set<std::string> kids;
    if (auto o = idx.dir_of(e)) {
      auto [first, end] = idx.children(*o);
      std::string prev;
      for (uint32_t ch = first; ch < end; ++ch) {
        const std::string name(idx.uname(idx.entry_name(ch)).view());
        // The strict comparison also rules out a name listed twice in one folder.
        if (ch > first) {
          EXPECT_LT(prev, name) << "children out of name order in " << p;
        }
        prev = name;
        kids.insert(name);
        EXPECT_EQ(idx.parent(ch), e);
      }
    } else {
      // This covers the locked folder too: it must have a listing, though an empty one.
      EXPECT_NE(r.kind, 1) << "folder without a listing: " << p;
    }
    EXPECT_EQ(kids, r.children) << p;
  }
}

}  // namespace

// First in this file: it forks before the thread pool exists in this process.
TEST(RoundTrip, SavedIndexMatchesAFreshWalk) {
  const std::string root = make_tree();
  ASSERT_FALSE(root.empty());
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // The checks in this branch are EXPECT, not ASSERT: a failed ASSERT would return from the test
  // body and leave the child running the remaining tests. Failures are recorded only in the
  // child's memory, so the exit status carries the result to the parent.
  if (pid == 0) {
    drop_privileges();
    // The save folder lies beside the tree, not in it, so saving does not alter what ref_walk sees
    // later.
    const std::string folder = root + "-out/cache/ai.vesk.app/trawl";
    auto opened = trawl::store::open_or_build(folder, [&] {
      return Index::build(walk::scan_with(root, 4, false), 42, 1700000000, "/nonexistent");
    });
    EXPECT_EQ(opened.origin, trawl::store::Origin::built);
    EXPECT_FALSE(opened.save_error) << opened.save_error.message();
    struct stat st{};
    EXPECT_EQ(stat((folder + "/index.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    auto back = Index::load(folder + "/index.bin");
    EXPECT_TRUE(back);
    std::map<std::string, Ref> ref;
    ref_walk(root, "", ref);
    // This checks the setup itself: if the file was seen, the drop to nobody did not take effect.
    EXPECT_TRUE(ref.count("/locked/secret.txt") == 0) << "the locked folder was readable";
    if (back) {
      EXPECT_EQ(back->event_id(), 42u);
      compare(*back, ref);
      // The symbolic link to a folder is not followed.
      auto link = back->lookup("/link-to-sub");
      EXPECT_TRUE(link && (back->entry_flags(*link) & 3) == 2 && !back->dir_of(*link));
      EXPECT_FALSE(back->lookup("/link-to-sub/f1"));
      // Case-insensitive fallback and exact preference.
      EXPECT_EQ(back->lookup("/MAKEFILE"), back->lookup("/Makefile"));
      EXPECT_NE(back->lookup("/makefile"), back->lookup("/Makefile"));
      EXPECT_EQ(back->lookup("//sub//f7/"), back->lookup("/sub/f7"));
      EXPECT_FALSE(back->lookup("/plain.txt/more"));
      // The sparse file keeps its logical size (in 2 MiB units above 2 GiB).
      auto sparse = back->lookup("/sparse.img");
      EXPECT_TRUE(sparse && back->entry_size(*sparse) == (3ull << 30));
    }
    auto refused = walk::refused();
    EXPECT_TRUE(std::count(refused.begin(), refused.end(), root + "/locked")) << "locked folder not recorded";
    trawl::engine::note_skipped(folder);
    std::ifstream in(folder + "/skipped");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, root + "/locked\n");
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // Cleanup comes before the checks on the status, so a failing child does not leave the tree
  // behind.
  remove_tree(root);
  ASSERT_TRUE(WIFEXITED(status)) << "child crashed";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "see the child's failures above";
}

TEST(Walker, ListingsAreNumberedOnceEach) {
  const std::string root = make_tree();
  auto ls = walk::scan_with(root, 3, true);
  std::vector<uint32_t> ids;
  std::set<uint32_t> children;
  for (const auto& l : ls) {
    ids.push_back(l.id);
    for (const auto& e : l.ents) {
      EXPECT_EQ(e.flags & 0xF0, 0);
      if (e.child != walk::NONE) {
        // insert reports false for a repeated id, so no two entries may point to the same listing.
        EXPECT_TRUE(children.insert(e.child).second);
      }
    }
  }
  std::sort(ids.begin(), ids.end());
  for (uint32_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], i);
  // Every listing but the root's is some entry's child.
  EXPECT_EQ(children.size() + 1, ids.size());
  remove_tree(root);
}

// A file that cannot be opened gives an empty string, not an error.
std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// However the threads meet the folders, the saved image is the one a
// single-thread walk gives, byte for byte.
TEST(Walker, ParallelWalkSavesTheBytesOfASerialOne) {
  const std::string root = make_tree();
  ASSERT_FALSE(root.empty());
  // Wide enough that every thread takes folders.
  for (int d = 0; d < 60; ++d) {
    const std::string dir = root + "/wide/w" + std::to_string(d % 7) + "/" + std::to_string(d);
    ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
    // Multiplying by 37 modulo 101 gives 25 distinct names in scattered order: folder 0 gets f0,
    // f37, f74, then f10. Creation order therefore differs from name order.
    for (int f = 0; f < 25; ++f) write_file(dir + "/f" + std::to_string((f * 37 + d) % 101), std::string(f, 'x'));
  }
  auto saved = [&](unsigned threads, const std::string& file) {
    auto idx = Index::build(walk::scan_with(root, threads, false), 7, 1700000000, root + "/sub");
    const auto err = idx->save(file);
    EXPECT_FALSE(err) << err.message();
    return file_bytes(file) + '|' + file_bytes(file + ".sum");
  };
  const std::string serial = saved(1, root + "-serial.bin");
  // Guards against two empty reads passing as equal images.
  ASSERT_GT(serial.size(), 4096u);
  // 8 appears twice because the threads can meet the folders in a different order on each run.
  for (unsigned threads : {2u, 8u, 8u}) {
    EXPECT_TRUE(saved(threads, root + "-parallel.bin") == serial) << threads << " threads";
  }
  // These files sit beside the root, where remove_tree does not reach.
  for (const char* f : {"-serial.bin", "-serial.bin.sum", "-parallel.bin", "-parallel.bin.sum"}) {
    unlink((root + f).c_str());
  }
  remove_tree(root);
}

TEST(Walker, OddRootsGiveOneEmptyListing) {
  const std::string root = make_tree();
  // The fourth root is a real folder reached through a link, and it is turned away like the link
  // itself. scan_with still returns listing 0 for each of these, while list_one returns no value.
  for (const std::string& r : {root + "/plain.txt", root + "/link-to-sub", root + "/missing",
                              root + "/link-to-sub/d0", std::string()}) {
    auto ls = walk::scan_with(r, 2, false);
    ASSERT_EQ(ls.size(), 1u) << r;
    EXPECT_EQ(ls[0].id, 0u);
    EXPECT_TRUE(ls[0].ents.empty()) << r;
    EXPECT_FALSE(walk::list_one(r)) << r;
  }
  auto flat = walk::scan_with(root + "/sub/d0/d1/d2/d3/d4/d5/d6/d7/d8/d9/d10/d11/d12/d13/d14/d15/d16/d17/d18/d19/d20/d21/d22/d23/d24/d25/d26/d27/d28/d29/d30/d31/d32/d33/d34/d35/d36/d37/d38/d39", 2, false);
  ASSERT_EQ(flat.size(), 1u);
  EXPECT_EQ(flat[0].ents.size(), 1u);
  auto one = walk::list_one(root + "/empty");
  ASSERT_TRUE(one);
  EXPECT_TRUE(one->ents.empty());
  std::string with_nul = root + "/sub";
  // A C call would stop at the NUL and open the existing sub folder, so the name must be refused,
  // not cut short.
  with_nul.push_back('\0');
  with_nul += "x";
  EXPECT_FALSE(walk::list_one(with_nul));
  remove_tree(root);
}

TEST(Walker, OtherFileSystemsAreNotEntered) {
  struct stat r{}, p{};
  if (lstat("/", &r) != 0 || lstat("/proc", &p) != 0 || r.st_dev == p.st_dev) {
    GTEST_SKIP() << "no separate /proc here";
  }
  auto l = walk::list_one("/");
  ASSERT_TRUE(l);
  bool seen = false;
  for (const auto& e : l->ents) {
    if (l->name(e) == "proc") {
      seen = true;
      EXPECT_EQ(e.flags & 3, walk::KIND_DIR);
      EXPECT_TRUE(e.flags & walk::FLAG_MOUNT);
      // The mount point stays visible as an entry of its parent, but no listing hangs from it.
      EXPECT_EQ(e.child, walk::NONE);
    }
  }
  EXPECT_TRUE(seen);
}

// Last: the gated list can be set only once per process.
TEST(Walker, GatedFoldersAreNotEntered) {
  const std::string root = make_tree();
  walk::set_gated({root + "/sub"});
  walk::set_gated({root + "/empty"});  // ignored: the first setter wins
  EXPECT_TRUE(walk::is_gated(root + "/sub/d0"));
  // A shared prefix is not enough: the match must end at a slash or at the end of the path.
  EXPECT_FALSE(walk::is_gated(root + "/subway"));
  EXPECT_FALSE(walk::list_one(root + "/sub"));
  auto ls = walk::scan_with(root, 2, false);
  auto idx = Index::build(std::move(ls), 0, 0, "");
  auto sub = idx->lookup("/sub");
  ASSERT_TRUE(sub);
  // A gated folder keeps its entry but has no listing at all, unlike the locked folder, whose
  // listing is empty.
  EXPECT_FALSE(idx->dir_of(*sub));
  EXPECT_TRUE(idx->lookup("/empty"));
  EXPECT_TRUE(idx->dir_of(*idx->lookup("/empty")));
  remove_tree(root);
}
