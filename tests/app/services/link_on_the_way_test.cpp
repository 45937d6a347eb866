// "A link anywhere on the way": every listing that can lead to a move or a
// deletion, planted with a symbolic link at its root (or a folder on its
// way) that points into the person's own files. Each case runs the real
// listing and the real action on a temporary HOME; afterwards every file
// outside the Trash is exactly as it was, and the outcome says why nothing
// happened. The volume cases run on a private tmpfs mount in a child (and
// are skipped where no mount namespace can be had).
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "aitools/AITools.h"
#include "services/TrashCan.h"
#include "services/TrashScan.h"
#include "services/TrashService.h"
#include "services/trash_fixture.h"
#include "optimize/OptimizeCatalog.h"
#include "optimize/OptimizeRunner.h"
#include "platform/places.h"
#include "software/Uninstaller.h"

namespace {

// The person's files that a followed link would reach.
void plantPersonalFiles(const TrashHome& home) {
  home.write("Documents/report.txt", "quarterly report");
  home.write("Documents/files/thesis.tex", "chapter one");   // looks like a trash's files/
  home.write("Documents/info/thesis.tex.trashinfo", "[Trash Info]\nPath=/x\n");
  // Fails to parse, so a listing of broken preferences that followed a link to Documents would
  // pick it up.
  home.write("Documents/broken.plist", "not a property list");
  home.write("Documents/2019/rollout.jsonl", "an old session-like file");
  // The folders large and normal are names that a thumbnail cache uses, so a linked cache would
  // lead straight to these photos.
  home.write("Pictures/large/holiday.jpg", "photo");
  home.write("Pictures/normal/cat.jpg", "photo");
  // Access and modification times are both set far back, so that age cannot be the reason a
  // listing leaves these entries out.
  const timespec old[2] = {{946684800, 0}, {946684800, 0}};  // 2000-01-01
  // The dates are set after every file is written, because adding a file to a folder renews the
  // folder's own modification time.
  for (const char* rel : {"Documents/report.txt", "Documents/2019/rollout.jsonl", "Documents/2019", "Documents/files"}) {
    ::utimensat(AT_FDCWD, home.path(rel).c_str(), old, AT_SYMLINK_NOFOLLOW);
  }
}

// The target comes first and the place of the link second, both relative to the home. Only the
// parents of the link are created: the place itself must still be free, or the call throws.
void link(const TrashHome& home, const std::string& target, const std::string& at) {
  fs::create_directories(fs::path(home.path(at)).parent_path());
  fs::create_directory_symlink(home.path(target), home.path(at));
}

// The Trash as the clean run empties it: scanned, then every listed entry
// deleted for good. Answers the issue, or "entries" when any was listed.
std::string emptyTrash(const vesk::platform::Places& places) {
  const TrashScan::Result scan = TrashScan::scan(TrashScan::places(places));
  // The issue opens the report and the outcome of each removal follows, so a link that was
  // followed shows up by the names of the entries reached.
  std::string out = scan.issue ? scan.issue->toStdString() : std::string("no issue");
  for (const ScanItem& item : scan.items) {
    out += " | " + item.path + ": " + TrashService::removeForGood(item).message.toStdString();
  }
  return out;
}

// The loop below calls plant, takes a snapshot, then calls act. Whatever act changes in the
// snapshot therefore counts against the case.
struct Case {
  const char* what;
  std::function<void(TrashHome&)> plant;
  // Runs the listing and the action; answers what it reported.
  std::function<std::string(TrashHome&)> act;
  std::string expected;  // a piece of the report
};

TEST(LinkOnTheWay, NothingOutsideThePlanChanges) {
  const std::string linked = TrashScan::kLinkedTrash;
  const Case cases[] = {
      {"the home Trash folder",
       [](TrashHome& h) { link(h, "Documents", ".local/share/Trash"); },
       [](TrashHome& h) { return emptyTrash(vesk::platform::FakePlaces(h.root())); }, linked},
      {"the home Trash's files/",
       [](TrashHome& h) {
         // The Trash and its info/ are real folders here, which leaves files/ as the only link.
         fs::create_directories(h.trash() + "/info");
         link(h, "Documents/files", ".local/share/Trash/files");
       },
       [](TrashHome& h) { return emptyTrash(vesk::platform::FakePlaces(h.root())); }, linked},
      {"the home Trash's info/",
       [](TrashHome& h) {
         // The entry in files/ is real and only info/ is linked, so the scan must refuse a Trash
         // whose files/ is in order.
         h.write(".local/share/Trash/files/old.txt", "trashed");
         link(h, "Documents/info", ".local/share/Trash/info");
       },
       [](TrashHome& h) {
         // Neither scanned nor emptied, even by a removal handed the entry.
         const std::string entry = h.trash() + "/files/old.txt";
         // The item is built by hand because the scan lists none. Its size is the 7 bytes of
         // "trashed" and its identity is read from the entry itself, so neither gives the removal
         // a reason to refuse.
         const ScanItem item{entry, 7, "trash", TargetRoot::user, RiskLevel::safe, "", TrashHome::identity(entry)};
         return emptyTrash(vesk::platform::FakePlaces(h.root())) + " / " +
                TrashService::removeForGood(item).message.toStdString();
       },
       linked},
      {"a volume's .Trash-$uid",
       [](TrashHome& h) { link(h, "Documents", "mnt/.Trash-" + std::to_string(::getuid())); },
       [](TrashHome& h) {
         vesk::platform::FakePlaces places(h.root());
         // The volume is a plain folder inside the home, so no mount is needed. The path handed
         // over ends in files, while the link is the folder above it.
         places.setTopTrashDirs({h.path("mnt/.Trash-" + std::to_string(::getuid()) + "/files")});
         return emptyTrash(places);
       },
       linked},
      {"a volume's .Trash-$uid/files",
       [](TrashHome& h) {
         fs::create_directories(h.path("mnt/.Trash-" + std::to_string(::getuid()) + "/info"));
         // Here the link is the last part of the path, where the case before had it one step
         // earlier. Both must give the same issue.
         link(h, "Documents/files", "mnt/.Trash-" + std::to_string(::getuid()) + "/files");
       },
       [](TrashHome& h) {
         vesk::platform::FakePlaces places(h.root());
         places.setTopTrashDirs({h.path("mnt/.Trash-" + std::to_string(::getuid()) + "/files")});
         return emptyTrash(places);
       },
       linked},
      {"an AI tool's session folder",
       [](TrashHome& h) {
         // Writing this file makes the tool's own folder a real one, so that only its sessions
         // folder is a link.
         h.write(".codex/cache/x", "c");
         link(h, "Documents", ".codex/sessions");
       },
       [](TrashHome&) { return std::to_string(AITools::staleSessions("codex", 30, 100).size()) + " sessions"; },
       "0 sessions"},
      {"an AI tool's own folder",
       [](TrashHome& h) {
         // The codex folder is a link to a folder whose sessions folder is a link too, while the
         // claude one points straight at Documents.
         h.write("Stash/codex/cache/x", "c");
         link(h, "Documents", "Stash/codex/sessions");
         link(h, "Stash/codex", ".codex");
         link(h, "Documents", ".claude");
       },
       [](TrashHome&) {
         // The two counts are added, so one old file listed for either tool changes the report.
         return std::to_string(AITools::staleSessions("codex", 30, 100).size() +
                               AITools::staleSessions("claude-code", 30, 100).size()) +
                " sessions";
       },
       "0 sessions"},
      {"the preferences folder",
       [](TrashHome& h) { link(h, "Documents", "Library/Preferences"); },
       [](TrashHome&) {
         OptimizeTask task;
         // The real listing feeds the real action. A followed link would list broken.plist, while
         // an empty list ends in the message that there is nothing to clean.
         task.action = OptimizeAction::toTrash(OptimizeCatalog::brokenPlists(), OptimizeAction::Recheck::stillUnparsable);
         return OptimizeRunner::run(task).message.toStdString();
       },
       "没有可清理的项"},
      {"the shared file lists folder",
       [](TrashHome& h) { link(h, "Documents", "Library/Application Support/com.apple.sharedfilelist"); },
       [](TrashHome&) {
         OptimizeTask task;
         // No second check is asked for before the move, so the listing alone has to keep the
         // linked folder out.
         task.action = OptimizeAction::toTrash(OptimizeCatalog::sharedFileLists(), OptimizeAction::Recheck::none);
         return OptimizeRunner::run(task).message.toStdString();
       },
       "没有可清理的项"},
      {"the saved window states folder",
       [](TrashHome& h) { link(h, "Documents", "Library/Saved Application State"); },
       [](TrashHome&) {
         OptimizeTask task;
         // The listing and the second check before the move each receive the current time, against
         // which the folders dated 2000 in Documents are long stale.
         task.action = OptimizeAction::toTrash(OptimizeCatalog::staleSavedStatePaths(QDateTime::currentSecsSinceEpoch()),
                                               OptimizeAction::Recheck::stillStale, QDateTime::currentSecsSinceEpoch());
         return OptimizeRunner::run(task).message.toStdString();
       },
       "没有可清理的项"},
      {"the Library folder itself",
       [](TrashHome& h) {
         // The link sits one level above the preferences folder, which is itself a real folder
         // with a broken file in it.
         h.write("Elsewhere/Preferences/x.plist", "broken");
         link(h, "Elsewhere", "Library");
       },
       [](TrashHome&) { return std::to_string(OptimizeCatalog::brokenPlists().size()) + " plists"; }, "0 plists"},
      {"the thumbnail cache",
       [](TrashHome& h) { link(h, "Pictures", ".cache/thumbnails"); },
       [](TrashHome&) {
         for (const OptimizeTask& t : OptimizeCatalog::build()) {
           // The task is found by its title. If no title matches, the fallback text below lacks
           // the expected words and the case fails instead of passing unnoticed.
           if (t.title == QStringLiteral("刷新文件缩略图")) return OptimizeRunner::run(t).message.toStdString();
         }
         return std::string("no thumbnail task");
       },
       "未检测到"},
      {"a program folder named like the application",
       [](TrashHome& h) {
         // This case plants no link. The folder matches the application's name and holds its
         // program, but it also holds a project of the person's.
         h.write("Code/bin/code", "#!/bin/sh\n");
         h.write("Code/projects/app/main.c", "int main(){}");
       },
       [](TrashHome& h) {
         InstalledApp app;
         app.name = "Code";
         app.bundleId = "code";
         app.path = QString::fromStdString(h.path("Code/bin/code"));
         app.entryPath = QString::fromStdString(h.path(".local/share/applications/code.desktop"));
         app.source = InstalledApp::Source::home;
         const auto unit = Uninstaller::ownedProgram(app, {}, QString::fromStdString(h.root()));
         // Only a unit of the folder kind counts as taking the folder. No unit, or one of another
         // kind, gives the expected answer.
         return unit && unit->kind == OwnedProgram::Kind::folder ? "takes the folder " + unit->path.toStdString()
                                                                 : std::string("takes no folder");
       },
       "takes no folder"},
  };
  // Each case gets a fresh home, so a link planted for one cannot affect the next.
  for (const Case& c : cases) {
    TrashHome home;
    plantPersonalFiles(home);
    c.plant(home);
    // Taken after planting, so the link and the case's own files belong to the state that must
    // stay the same.
    const auto before = home.snapshot();
    const std::string report = c.act(home);
    EXPECT_NE(report.find(c.expected), std::string::npos) << c.what << ": " << report;
    EXPECT_EQ(home.snapshot(), before) << c.what << ": " << report;
  }
}

// A file on another file system goes to that file system's own trash, which
// is never one reached through a link.
TEST(LinkOnTheWay, AVolumeTrashThatIsALinkIsNeverMovedInto) {
  TrashHome home;
  plantPersonalFiles(home);
  const std::string mnt = home.path("mnt");
  // The child returns its findings as text, since a failed expectation inside it would not reach
  // the parent's test result. An empty string means that both rounds passed.
  const std::string verdict = inChild([&]() -> std::string {
    if (std::string why = mountTmpfs(mnt); !why.empty()) return "SKIP " + why;
    const std::string uid = std::to_string(::getuid());
    const std::string file = mnt + "/stick-file.bin";
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // the file's identity is read below.
    std::ofstream(file) << "on the stick";
    std::string out;
    // These are labels for the two rounds: first the trash folder itself is the link, then only
    // its files/ folder is.
    for (const char* trash : {".Trash-", ".Trash-files"}) {
      // Both rounds use the same path, so the first link has to go. Removing it deletes the link
      // and leaves Documents alone.
      fs::remove_all(mnt + "/.Trash-" + uid);
      if (std::string(trash) == ".Trash-") {
        fs::create_directory_symlink(home.path("Documents"), mnt + "/.Trash-" + uid);
      } else {
        fs::create_directories(mnt + "/.Trash-" + uid + "/info");
        fs::create_directory_symlink(home.path("Documents/files"), mnt + "/.Trash-" + uid + "/files");
      }
      const auto before = home.snapshot();
      const TrashCan::Moved moved = TrashCan::moveToTrash(file, TrashHome::identity(file), home.trash());
      // A move that reports success is itself a finding, because the only trash on this volume is
      // reached through a link. The file must also still be in its place.
      if (moved.error == 0) out += std::string(trash) + " moved to " + moved.trashedTo + "; ";
      if (home.snapshot() != before) out += std::string(trash) + " changed the home; ";
      if (!fs::exists(file)) out += std::string(trash) + " lost the file; ";
    }
    return out;
  });
  // The skip is raised here in the parent, where it counts for the test. The prefix is five
  // characters long, and the reason follows it.
  if (verdict.rfind("SKIP ", 0) == 0) GTEST_SKIP() << verdict.substr(5);
  EXPECT_EQ(verdict, "");
}

}  // namespace
