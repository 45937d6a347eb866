// A FIFO planted at every file a scan opens: the scan finishes (each runs in
// a child whose alarm ends it, so a wait for a writer fails the test rather
// than hanging it) and tells what it passed over.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "services/TrashScan.h"
#include "services/trash_fixture.h"
#include "optimize/OptimizeCatalog.h"
#include "optimize/OptimizeRunner.h"
#include "platform/desktop_entries.h"
#include "platform/places.h"
#include "software/StartupItem.h"

namespace {

std::string withAlarm(const std::function<std::string()>& body) {
  return inChild([&] {
    ::alarm(20);
    return body();
  });
}

void fifo(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

TEST(FifoAtEveryRead, TheTrashScanPassesOverAPlantedDescription) {
  TrashHome home;
  home.write(".local/share/Trash/files/a.txt", "a");
  home.write(".local/share/Trash/files/b.txt", "bb");
  home.write(".local/share/Trash/info/b.txt.trashinfo", "[Trash Info]\nPath=/home/u/b.txt\n");
  fifo(home.trash() + "/info/a.txt.trashinfo");
  // A FIFO in files/ is an entry like any other (its own size, nothing read).
  fifo(home.trash() + "/files/pipe");
  EXPECT_EQ(withAlarm([&] {
              const auto r = TrashScan::scan(TrashScan::places(vesk::platform::FakePlaces(home.root())));
              if (r.items.size() != 3) return std::string("items ") + std::to_string(r.items.size());
              if (r.originalPaths.count(home.trash() + "/files/a.txt") != 0) return std::string("read the FIFO");
              if (r.originalPaths.count(home.trash() + "/files/b.txt") != 1) return std::string("lost b");
              return std::string();
            }),
            "");
}

TEST(FifoAtEveryRead, TheOptimizeCatalogueAndItsRecheckPassOverAPlantedPlist) {
  TrashHome home;
  home.write("Library/Preferences/broken.plist", "not a plist");
  home.write("Library/Preferences/later.plist", "not a plist either");
  fifo(home.path("Library/Preferences/x.plist"));
  EXPECT_EQ(withAlarm([&] {
              const std::vector<ListedPath> listed = OptimizeCatalog::brokenPlists();
              if (listed.size() != 2) return std::string("listed ") + std::to_string(listed.size());
              for (const ListedPath& p : listed) {
                if (p.path.find("x.plist") != std::string::npos) return std::string("listed the FIFO");
              }
              // Swapped for a FIFO after the listing: the re-check before the
              // move reads nothing from it, and the swap is never moved.
              fs::remove(home.path("Library/Preferences/later.plist"));
              ::mkfifo(home.path("Library/Preferences/later.plist").c_str(), 0600);
              OptimizeTask task;
              task.action = OptimizeAction::toTrash(listed, OptimizeAction::Recheck::stillUnparsable);
              const OptimizeRunner::Result r = OptimizeRunner::run(task);
              struct stat st {};
              if (::lstat(home.path("Library/Preferences/later.plist").c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) {
                return std::string("moved the swapped-in FIFO");
              }
              if (!r.ok || !r.message.startsWith(QStringLiteral("已移入废纸篓 1 项"))) return r.message.toStdString();
              return std::string();
            }),
            "");
}

}  // namespace

namespace {

TEST(FifoAtEveryRead, ADesktopEntryThatIsAFifoIsRefusedAtOnce) {
  TrashHome home;
  fifo(home.path(".local/share/applications/planted.desktop"));
  home.write(".local/share/applications/real.desktop", "[Desktop Entry]\nName=Real\nExec=real\nType=Application\n");
  EXPECT_EQ(withAlarm([&] {
              vesk::platform::DesktopKeyFile planted, real;
              std::string error;
              if (planted.loadFile(home.path(".local/share/applications/planted.desktop"), false, &error)) {
                return std::string("loaded a FIFO");
              }
              if (!real.loadFile(home.path(".local/share/applications/real.desktop"))) return std::string("lost real");
              return std::string();
            }),
            "");
}

}  // namespace

namespace {

// A unit folder is the user's to fill: a FIFO there, and unit files of a
// quarter and of two gigabytes (sparse: they cost no disk), are passed over
// without a wait and without reading them in; the unit beside them is listed.
TEST(FifoAtEveryRead, AUnitFileThatIsAFifoOrAGiantIsPassedOver) {
  TrashHome home;
  const std::string units = home.path(".config/systemd/user");
  home.write(".config/systemd/user/ok.service", "[Service]\nExecStart=/bin/true\n[Install]\nWantedBy=default.target\n");
  fifo(units + "/x.service");
  for (const auto& [name, size] : {std::pair{"big.service", off_t{256} << 20}, std::pair{"huge.service", off_t{2} << 30}}) {
    home.write(".config/systemd/user/" + std::string(name), "[Service]\nExecStart=/bin/big\n[Install]\nWantedBy=x\n");
    ASSERT_EQ(::truncate((units + "/" + name).c_str(), size), 0) << name;
  }
  StartupItem::Folders folders;
  folders.userUnits = QString::fromStdString(units);
  EXPECT_EQ(withAlarm([&] {
              const QList<StartupItem> items = StartupItem::scan(folders);
              std::string labels;
              for (const StartupItem& i : items) labels += i.label.toStdString() + " ";
              return labels;
            }),
            "ok ");
}

}  // namespace
