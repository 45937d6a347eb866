// Races, in bounded rounds, against a thread that swaps what the mover and
// the permanent removal act on: a parent for a link, an entry for its
// sibling (renameat2 exchange), a freed inode number taken by a new file.
// Nothing outside the plan changes, and every outcome matches what happened.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <thread>

#include "services/TrashCan.h"
#include "services/TrashService.h"
#include "services/trash_fixture.h"
#include "services/FileWalk.h"

namespace {

// Swaps two names (of one folder, or of two) back and forth until stopped.
class Swapper {
 public:
  Swapper(int dirFd, std::string a, std::string b) : Swapper(dirFd, std::move(a), dirFd, std::move(b)) {}
  Swapper(int dirA, std::string a, int dirB, std::string b) : m_stop(false) {
    m_thread = std::thread([this, dirA, dirB, a = std::move(a), b = std::move(b)] {
      while (!m_stop.load()) ::renameat2(dirA, a.c_str(), dirB, b.c_str(), RENAME_EXCHANGE);
    });
  }
  ~Swapper() {
    m_stop = true;
    m_thread.join();
  }

 private:
  std::atomic<bool> m_stop;
  std::thread m_thread;
};

TEST(SwapRace, AFilesFolderSwappedForALinkNeverLeadsTheRemovalThere) {
  TrashHome home;
  const std::string personal = home.write("Documents/victim.txt", "personal");
  const std::string files = home.trash() + "/files";
  home.write(".local/share/Trash/files/victim.txt", "trashed");
  fs::create_directories(home.trash() + "/info");
  fs::create_directory_symlink(home.path("Documents"), home.trash() + "/decoy");
  FileWalk::Fd trashDir = FileWalk::openFolder(home.trash(), O_PATH);
  FileWalk::Fd realFiles = FileWalk::openFolder(files, O_PATH);  // follows the folder wherever it is renamed
  ASSERT_TRUE(trashDir.ok() && realFiles.ok());
  int removed = 0, refused = 0;
  {
    Swapper swap(trashDir.get(), "files", "decoy");
    for (int round = 0; round < 400; ++round) {
      int fd = ::openat(realFiles.get(), "victim.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      ASSERT_GE(fd, 0);
      ::close(fd);
      const std::optional<FileWalk::Status> st = FileWalk::statusAt(realFiles.get(), "victim.txt");
      ASSERT_TRUE(st);
      const ScanItem entry{files + "/victim.txt", 1, "trash", TargetRoot::user, RiskLevel::safe, "", st->identity};
      const TrashService::Outcome o = TrashService::removeForGood(entry);
      const bool gone = !FileWalk::statusAt(realFiles.get(), "victim.txt");
      ASSERT_EQ(o.success, gone) << round << " " << o.message.toStdString();
      (o.success ? removed : refused) += 1;
      ASSERT_EQ(TrashHome::read(personal), "personal") << round;
    }
  }
  EXPECT_EQ(removed + refused, 400);
  RecordProperty("removed", removed);
}

// Rounds of a move of "a" while a thread exchanges "a" and "b"; with
// `recreate`, another thread also makes a new "a" whenever the name is free,
// so that a swapped-in entry cannot always be moved back.
void exchangeRounds(bool recreate) {
  TrashHome home;
  const std::string dir = home.path("Library/Caches/com.app");
  fs::create_directories(dir);
  FileWalk::Fd folder = FileWalk::openFolder(dir, O_PATH);
  ASSERT_TRUE(folder.ok());
  int moved = 0, refused = 0, keptInTrash = 0;
  for (int round = 0; round < 200; ++round) {
    fs::remove_all(home.trash());
    for (const auto& e : fs::directory_iterator(dir)) fs::remove(e.path());
    home.write("Library/Caches/com.app/a", "planned");
    home.write("Library/Caches/com.app/b", "sibling");
    const std::optional<FileWalk::Status> planned = FileWalk::statusAt(folder.get(), "a");
    ASSERT_TRUE(planned);
    TrashCan::Moved m;
    {
      std::atomic<bool> stop(false);
      std::thread maker;
      if (recreate) {
        maker = std::thread([&] {
          while (!stop.load()) {
            const int fd = ::openat(folder.get(), "a", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) {
              (void)!::write(fd, "newcomer", 8);
              ::close(fd);
            }
          }
        });
      }
      Swapper swap(folder.get(), "a", "b");
      m = TrashCan::moveToTrash(dir + "/a", planned->identity, home.trash());
      stop = true;
      if (maker.joinable()) maker.join();
    }
    // Where each file ended up, by content.
    bool siblingHome = false;
    for (const auto& e : fs::directory_iterator(dir)) siblingHome |= TrashHome::read(e.path()) == "sibling";
    if (m.error == 0) {
      ++moved;
      ASSERT_EQ(TrashHome::read(m.trashedTo), "planned") << round;
      ASSERT_TRUE(siblingHome) << round;
    } else if (m.error == TrashCan::kReplacedKeptInTrash) {
      // Said so, and restorable: the swapped-in sibling lies in the Trash
      // with its description.
      ++keptInTrash;
      ASSERT_EQ(TrashHome::read(m.trashedTo), "sibling") << round;
      const std::string name = fs::path(m.trashedTo).filename().string();
      ASSERT_TRUE(fs::exists(home.trash() + "/info/" + name + ".trashinfo")) << round;
    } else {
      ++refused;
      ASSERT_TRUE(siblingHome) << round << " error " << m.error;
    }
  }
  EXPECT_EQ(moved + refused + keptInTrash, 200);
}

TEST(SwapRace, AnEntryExchangedWithItsSiblingIsNeverMovedInItsPlace) { exchangeRounds(false); }

// Where each content of a round lies now: files/, the person's folder, and
// any folder the removal set aside in the Trash.
std::map<std::string, int> contentsNow(const TrashHome& home) {
  std::map<std::string, int> found;
  for (const std::string& dir : {home.trash() + "/files", home.path("Documents"), home.trash()}) {
    if (!fs::exists(dir)) continue;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
      if (dir == home.trash() && it.depth() == 0 && it->path().filename().string().rfind(".vesk-removing-", 0) != 0) {
        it.disable_recursion_pending();
        continue;
      }
      if (it->is_regular_file()) ++found[TrashHome::read(it->path().string())];
    }
  }
  return found;
}

struct RemovalExchange {
  const char* what;
  bool folders;   // the entry and what it is exchanged with are folders
  bool personal;  // exchanged with a file of the person's own, outside the Trash
  int rounds;
};

// Rounds of a permanent removal of the Trash entry "a" while a thread of the
// same user exchanges it (renameat2 RENAME_EXCHANGE) with an unticked sibling
// entry or with a file in ~/Documents: only ever the listed entry is removed,
// the other is never lost or emptied, and every outcome says what happened.
TEST(SwapRace, APermanentRemovalNeverDeletesWhatAnExchangePutsUnderItsName) {
  const RemovalExchange cases[] = {
      {"an unticked sibling entry", false, false, 3000},
      {"a file of the person's own", false, true, 3000},
      {"a sibling folder", true, false, 1000},
  };
  for (const RemovalExchange& c : cases) {
    TrashHome home;
    const std::string files = home.trash() + "/files";
    fs::create_directories(files);
    fs::create_directories(home.trash() + "/info");
    fs::create_directories(home.path("Documents"));
    FileWalk::Fd filesFd = FileWalk::openFolder(files, O_PATH);
    FileWalk::Fd docsFd = FileWalk::openFolder(home.path("Documents"), O_PATH);
    ASSERT_TRUE(filesFd.ok() && docsFd.ok());
    const std::string other = c.personal ? "report.txt" : "b";
    const int otherDir = c.personal ? docsFd.get() : filesFd.get();
    int removed = 0, refused = 0, keptAside = 0;
    for (int round = 0; round < c.rounds; ++round) {
      for (const auto& e : fs::directory_iterator(files)) fs::remove_all(e.path());
      for (const auto& e : fs::directory_iterator(home.trash())) {
        if (e.path().filename().string().rfind(".vesk-removing-", 0) == 0) fs::remove_all(e.path());
      }
      fs::remove_all(home.path("Documents/report.txt"));
      const std::string otherPath = c.personal ? home.path("Documents/report.txt") : files + "/b";
      if (c.folders) {
        home.write(".local/share/Trash/files/a/x.txt", "listed");
        fs::create_directories(otherPath);
        std::ofstream(otherPath + "/y.txt") << "kept";
      } else {
        home.write(".local/share/Trash/files/a", "listed");
        std::ofstream(otherPath) << "kept";
      }
      home.write(".local/share/Trash/info/a.trashinfo", "[Trash Info]\nPath=/x/a\n");
      const std::optional<FileWalk::Status> listed = FileWalk::statusAt(filesFd.get(), "a");
      ASSERT_TRUE(listed);
      const ScanItem entry{files + "/a", 6, "trash", TargetRoot::user, RiskLevel::safe, "", listed->identity};
      TrashService::Outcome o;
      {
        Swapper swap(filesFd.get(), "a", otherDir, other);
        o = TrashService::removeForGood(entry);
      }
      const std::map<std::string, int> now = contentsNow(home);
      ASSERT_EQ(now.count("kept") ? now.at("kept") : 0, 1) << c.what << ", round " << round << ": " << o.message.toStdString();
      const bool listedThere = now.count("listed") != 0;
      ASSERT_EQ(o.success, !listedThere) << c.what << ", round " << round << ": " << o.message.toStdString();
      if (o.success) {
        ++removed;
      } else if (o.error == TrashCan::kReplacedKeptAside) {
        ++keptAside;
      } else {
        ASSERT_EQ(o.kind, OutcomeKind::replaced) << c.what << ", round " << round << ": " << o.message.toStdString();
        ++refused;
      }
    }
    EXPECT_EQ(removed + refused + keptAside, c.rounds);
    std::printf("%s: %d rounds, %d removed, %d refused as replaced, %d kept aside, nothing else lost\n", c.what,
                c.rounds, removed, refused, keptAside);
  }
}

TEST(SwapRace, ASwappedInEntryThatCannotGoBackStaysRestorableAndIsReported) { exchangeRounds(true); }

// Frees the listed file's inode number and makes new files until one takes
// it (ext4 hands freed numbers out again); "" when the check held, "SKIP"
// when no number came round.
std::string reuseRound(const std::string& where) {
  fs::create_directories(where);
  const std::string path = where + "/entry";
  std::ofstream(path) << "listed";
  const std::optional<FileWalk::Status> listed = FileWalk::statusNow(path);
  if (!listed) return "cannot list";
  fs::remove(path);
  for (int attempt = 0; attempt < 5000; ++attempt) {
    const std::string candidate = where + "/new" + std::to_string(attempt);
    std::ofstream(candidate) << "new file";
    const std::optional<FileWalk::Status> now = FileWalk::statusNow(candidate);
    if (!now || now->identity.ino != listed->identity.ino || now->identity.dev != listed->identity.dev) continue;
    fs::rename(candidate, path);  // the new file under the listed name
    const std::optional<FileWalk::Status> there = FileWalk::statusNow(path);
    if (!there) return "lost the new file";
    if (FileWalk::sameFile(listed->identity, there->identity)) return "a new file passed for the listed one";
    const int e = TrashCan::removeForGood(path, listed->identity);
    if (e != TrashCan::kReplaced) return "removal answered " + std::to_string(e);
    if (TrashHome::read(path) != "new file") return "the new file changed";
    return {};
  }
  return "SKIP";
}

TEST(SwapRace, AFreedInodeNumberTakenByANewFileIsNotTheListedOne) {
  TrashHome home;
  // The home's own file system first, then a private tmpfs.
  std::string verdict = reuseRound(home.path("reuse"));
  if (verdict == "SKIP") {
    verdict = inChild([&]() -> std::string {
      const std::string mnt = home.path("mnt");
      if (std::string why = mountTmpfs(mnt); !why.empty()) return "SKIP " + why;
      return reuseRound(mnt);
    });
  }
  if (verdict.rfind("SKIP", 0) == 0) GTEST_SKIP() << "no inode number came round on these file systems";
  EXPECT_EQ(verdict, "");
}

}  // namespace
