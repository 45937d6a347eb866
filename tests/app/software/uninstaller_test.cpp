// The removal routine with fake engine answers and a recording mover: what
// it refuses, what it moves and in which order, what it keeps and what the
// outcome says. Running copies come from the fake layer, and once from
// real processes.
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include "L10n.h"
#include "clean/scan_item.h"
#include "AppState.h"
#include "fixture.h"
#include "platform/running_copies.h"
#include "software/Uninstaller.h"

namespace {

// Every service the uninstall calls is replaced by a lambda that reads its answer from a member
// and records the call in another, so a test steers a run by changing members after SetUp() and
// then reads what happened. The members are public because the Case lambdas below reach them
// through a plain Uninstall&, which protected access would not allow from a test's derived class.
class Uninstall : public ::testing::Test {
 public:
  // Also called again inside RefusalsTouchNothing. It restores the services, the leftovers and the
  // app's main fields, but not app.brewToken, protection, brewAnswer, refuse, moved or scans; a
  // test that reuses the fixture must reset those itself.
  void SetUp() override {
    s.home = f.home;
    s.dataHome = f.dataHome;
    s.protection = [this](const std::string& id) -> std::optional<Protection> {
      protectionAsked.push_back(QString::fromStdString(id));
      return protection;
    };
    // The count shows whether leftovers were looked for at all, which an empty list of moves could
    // not tell.
    s.scanApp = [this](const std::string&, const std::string&) {
      ++scans;
      return leftovers;
    };
    s.executionPlan = everyItemPlanned;
    // A refused path is answered before it is recorded, so `moved` holds only what went. This
    // mover and the one for requests append to the same list, which makes the order across
    // program, entry and leftovers visible. The listed identity is ignored here; only the swap
    // test needs the real check.
    s.trashPath = [this](const QString& p, const std::optional<Identity>&) {
      if (refuse.contains(p)) return softwareOutcome(OutcomeKind::permission, "denied", {}, EACCES);
      moved.push_back(p);
      return softwareOutcome(OutcomeKind::moved);
    };
    s.trashRequest = [this](const ExecutionRequest& r) {
      const QString p = QString::fromStdString(r.path);
      if (refuse.contains(p)) return softwareOutcome(OutcomeKind::vanished, {}, {}, ENOENT);
      moved.push_back(p);
      return softwareOutcome(OutcomeKind::moved);
    };
    s.uninstallCask = [this](const QString& token) {
      casksRemoved.push_back(token);
      return brewAnswer;
    };
    // Built anew at each call, so entries a test adds to the maps later are seen. Both start
    // empty: no other entry uses the program or an icon.
    s.entryUses = [this] { return EntryUses{launched, icons}; };
    s.running = &running;

    app.name = "Foo";
    app.bundleId = "org.example.Foo";
    // Program and entry both lie in the fixture's home and the source is `home`, the combination
    // that may be uninstalled. The refusal cases each break one part of it.
    app.path = f.home + "/Apps/Foo.AppImage";
    app.entryPath = f.dataHome + "/applications/org.example.Foo.desktop";
    app.source = InstalledApp::Source::home;
    app.sizeBytes = 4096;
    // The program has to be a real file: the fake movers and the fake cask delete nothing, so it
    // is still there afterwards, which is what the case of a cask that leaves the program relies
    // on.
    SoftwareFixture::write(app.path, "x", 0755);
    leftovers.items = {item((f.home + "/.config/Foo").toStdString(), 100),
                       item((f.home + "/.cache/Foo").toStdString(), 20)};
  }

  SoftwareFixture f;
  vesk::platform::FakeRunningCopies running;
  UninstallServices s;
  InstalledApp app;
  // Two levels of answer: an empty optional means the protection state could not be read and
  // refuses the uninstall, while a default Protection lets it go on.
  std::optional<Protection> protection = Protection{};
  Plan leftovers;
  // `launched` maps a program's path to the ids of the entries that start it.
  QHash<QString, QStringList> launched, icons;
  QSet<QString> refuse;
  Outcome brewAnswer = softwareOutcome(OutcomeKind::deleted);
  QStringList moved, protectionAsked, casksRemoved;
  int scans = 0;
};

// Four paths move but the message and residueCount say 2, since program and entry are not
// leftovers. The leftover bytes are 100 + 20 = 120.
TEST_F(Uninstall, HomeAppGoesProgramFirstThenEntryAndLeftovers) {
  const UninstallOutcome o = Uninstaller::performUninstall(app, false, s);
  EXPECT_TRUE(o.succeeded());
  EXPECT_EQ(o.outcome.message, QStringLiteral("已移入废纸篓，清理 2 项残留"));
  EXPECT_EQ(moved, QStringList({app.path, app.entryPath, f.home + "/.config/Foo", f.home + "/.cache/Foo"}));
  EXPECT_EQ(o.appBytes, InstalledApp::bundleSize(app.path));  // what moved, measured when listed
  EXPECT_EQ(o.residueCount, 2);
  EXPECT_EQ(o.residueBytes, 120u);
  EXPECT_EQ(o.bundleId, app.bundleId);
  EXPECT_FALSE(o.id.isNull());
}

// Each row makes one change to an app that could otherwise go, and must end with its own message,
// kind and reason, and with nothing moved, scanned or counted.
TEST_F(Uninstall, RefusalsTouchNothing) {
  struct Case {
    const char* what;
    std::function<void(Uninstall&)> setup;
    QString message;
    OutcomeKind kind = OutcomeKind::refused;
    QString reason;
  };
  // Shared by the package, flatpak and snap sources and by a home entry whose program or entry
  // file lies outside the home folder.
  const QString notOurs = QStringLiteral("系统或软件包管理器安装的应用，请用安装它的工具卸载");
  const Case cases[] = {
      {"no readable protection answer", [](Uninstall& t) { t.protection.reset(); },
       QStringLiteral("无法确认保护状态，未卸载"), OutcomeKind::refused, "unverified"},
      {"protected with a level",
       [](Uninstall& t) { t.protection = Protection{true, "vendor_managed", std::nullopt}; },
       QStringLiteral("受保护应用（vendor_managed），不允许卸载"), OutcomeKind::refused, "protected"},
      {"protected without a level", [](Uninstall& t) { t.protection = Protection{true, std::nullopt, std::nullopt}; },
       QStringLiteral("受保护应用（system），不允许卸载"), OutcomeKind::refused, "protected"},
      {"a system volume bundle",
       [](Uninstall& t) {
         t.app.source = InstalledApp::Source::bundle;
         t.app.path = "/System/Applications/Foo.app";
       },
       L10n::t(QStringLiteral("位于系统卷，macOS 不允许卸载")), OutcomeKind::refused, "system-volume"},
      {"a package", [](Uninstall& t) { t.app.source = InstalledApp::Source::package; }, notOurs, OutcomeKind::refused, "not-ours"},
      {"a flatpak", [](Uninstall& t) { t.app.source = InstalledApp::Source::flatpak; }, notOurs, OutcomeKind::refused, "not-ours"},
      {"a snap", [](Uninstall& t) { t.app.source = InstalledApp::Source::snap; }, notOurs, OutcomeKind::refused, "not-ours"},
      {"a home entry launching /opt", [](Uninstall& t) { t.app.path = "/opt/foo/foo"; }, notOurs, OutcomeKind::refused, "not-ours"},
      {"an entry outside the home folder",
       [](Uninstall& t) { t.app.entryPath = t.f.systemData + "/applications/org.example.Foo.desktop"; }, notOurs,
       OutcomeKind::refused, "not-ours"},
      {"an unmovable program",
       [](Uninstall& t) { t.refuse.insert(t.app.path); }, QStringLiteral("应用本体未移除：权限不足"),
       OutcomeKind::permission, ""},
      {"a cask that fails",
       [](Uninstall& t) {
         // The cask's message, kind and reason reach the outcome unchanged. A mover's refusal
         // differs: in the unmovable program's row its "denied" is replaced by a text made for the
         // permission kind.
         t.app.brewToken = "foo";
         t.brewAnswer = softwareOutcome(OutcomeKind::failed, QStringLiteral("Homebrew 未安装 foo"), QStringLiteral("not-installed"));
       },
       QStringLiteral("Homebrew 未安装 foo"), OutcomeKind::failed, "not-installed"},
      {"a cask that leaves the program", [](Uninstall& t) { t.app.brewToken = "foo"; },
       QStringLiteral("操作后 App 仍留在磁盘上"), OutcomeKind::failed, "still-present"},
  };
  for (const Case& c : cases) {
    // SetUp() comes first, then the members it leaves alone, then the row's own change; in another
    // order a row would lose its change or inherit the one before it.
    SetUp();
    app.brewToken.reset();
    protection = Protection{};
    brewAnswer = softwareOutcome(OutcomeKind::deleted);
    refuse.clear();
    moved.clear();
    scans = 0;
    c.setup(*this);
    // The flag asks for browser profiles to go too, so the refusals are shown to hold even for the
    // widest request.
    const UninstallOutcome o = Uninstaller::performUninstall(app, true, s);
    EXPECT_FALSE(o.succeeded()) << c.what;
    EXPECT_EQ(o.outcome.message, c.message) << c.what;
    EXPECT_EQ(o.outcome.kind, c.kind) << c.what;
    EXPECT_EQ(o.outcome.reason, c.reason) << c.what;
    EXPECT_EQ(o.outcome.path, app.path) << c.what;
    EXPECT_TRUE(moved.isEmpty()) << c.what;
    EXPECT_EQ(scans, 0) << c.what;  // no leftover of an app still there is even looked for
    EXPECT_EQ(o.appBytes + o.residueBytes + quint64(o.residueCount), 0u) << c.what;
  }
}

// Moving the program is not enough for success: the entry has to go as well before leftovers are
// looked for, so scans stays 0 although the program has already moved.
TEST_F(Uninstall, ProgramMovedButEntryRefusedKeepsLeftovers) {
  refuse.insert(app.entryPath);
  const UninstallOutcome o = Uninstaller::performUninstall(app, false, s);
  EXPECT_FALSE(o.succeeded());
  EXPECT_EQ(o.outcome.message, QStringLiteral("应用本体未移除：权限不足"));
  EXPECT_EQ(scans, 0);
}

// No other entry launches this interpreter; it stays because nothing ties it to "Notebook",
// neither its file name nor a folder above it. The entry and the leftovers still go, so the run
// succeeds with 0 application bytes.
TEST_F(Uninstall, SharedProgramStays) {
  SoftwareFixture::write(f.home + "/miniconda3/bin/python", "x", 0755);
  app.path = f.home + "/miniconda3/bin/python";
  app.name = "Notebook";
  const UninstallOutcome o = Uninstaller::performUninstall(app, false, s);
  EXPECT_TRUE(o.succeeded());
  EXPECT_EQ(moved.first(), app.entryPath);
  EXPECT_FALSE(moved.contains(app.path));
  EXPECT_EQ(o.appBytes, 0u);
  EXPECT_TRUE(o.outcome.message.contains(QStringLiteral("可能与其他软件共用，已保留"))) << o.outcome.message;
}

// Three answers besides "nothing": the file as a whole, the folder that belongs to the
// application, or the program alone when its folder may hold other things. The files are really
// written because the decision depends on what is on disk, such as a repository's folder or a
// file's first bytes.
TEST_F(Uninstall, OwnedProgramTable) {
  const QString h = f.home;
  SoftwareFixture::write(h + "/Apps/Foo.AppImage", "x", 0755);
  SoftwareFixture::write(h + "/opt/Foo Studio/bin/foo", "x", 0755);
  SoftwareFixture::write(h + "/Apps/Foo/foo", "x", 0755);
  SoftwareFixture::write(h + "/miniconda3/bin/python", "x", 0755);
  SoftwareFixture::write(h + "/Code/bin/code", "x", 0755);
  SoftwareFixture::write(h + "/src/tools/Foo/lib/bin/foo", "x", 0755);
  // A source tree under version control with the program built inside.
  SoftwareFixture::write(h + "/src/editor/main.c", "int main(){}");
  // Without this folder ~/src/editor/editor/editor would be laid out just like ~/Apps/Foo/foo,
  // whose folder goes whole.
  SoftwareFixture::write(h + "/src/editor/.git/HEAD", "ref: refs/heads/main\n");
  SoftwareFixture::write(h + "/src/editor/build/editor", "x", 0755);
  SoftwareFixture::write(h + "/src/editor/editor/editor", "x", 0755);
  SoftwareFixture::write(h + "/src/hg/Foo/foo", "x", 0755);
  // The marker sits beside Foo, not in it, so the folders above the candidate have to be checked
  // too.
  SoftwareFixture::write(h + "/src/hg/.hg/store", "x");
  SoftwareFixture::write(h + "/Downloads/Foo/foo", "x", 0755);
  SoftwareFixture::write(h + "/Downloads/Foo/bin/foo", "x", 0755);
  // The literal is split because the E would otherwise be read as a further hex digit of the
  // escape. The explicit length of 11 is needed because the bytes contain a zero, at which a plain
  // string conversion would stop.
  QByteArray elf("\x7f" "ELF\x02\x01\x01\0AI\x02", 11);
  // The name has no .AppImage ending, so only the content can identify it.
  SoftwareFixture::write(h + "/bin/foo-runner", elf + "rest", 0755);
  using K = OwnedProgram::Kind;
  struct Case {
    const char* what;
    QString path;
    QString name;
    QHash<QString, QStringList> launched;
    std::optional<OwnedProgram> want;
  };
  const Case cases[] = {
      {"an AppImage by name", h + "/Apps/Foo.AppImage", "Foo", {}, OwnedProgram{h + "/Apps/Foo.AppImage", K::wholeFile}},
      {"an AppImage by its magic", h + "/bin/foo-runner", "Runner", {}, OwnedProgram{h + "/bin/foo-runner", K::wholeFile}},
      {"a folder named after the application above its bin", h + "/opt/Foo Studio/bin/foo", "Foo Studio", {},
       OwnedProgram{h + "/opt/Foo Studio", K::folder}},
      {"the program's own folder named after it", h + "/Apps/Foo/foo", "Foo", {}, OwnedProgram{h + "/Apps/Foo", K::folder}},
      {"a shared interpreter", h + "/miniconda3/bin/python", "Notebook", {}, std::nullopt},
      {"a folder another entry launches from", h + "/opt/Foo Studio/bin/foo", "Foo Studio",
       {{h + "/opt/Foo Studio/bin/helper", {"other"}}}, std::nullopt},
      {"its own entry launching it", h + "/Apps/Foo.AppImage", "Foo",
       {{h + "/Apps/Foo.AppImage", {"org.example.Foo"}}}, OwnedProgram{h + "/Apps/Foo.AppImage", K::wholeFile}},
      {"outside the home folder", "/usr/bin/foo", "Foo", {}, std::nullopt},
      {"no program", "", "Foo", {}, std::nullopt},
      // The person's own folders: code.desktop never takes ~/Code with it.
      {"a folder directly in the home folder", h + "/Code/bin/code", "Code", {},
       OwnedProgram{h + "/Code/bin/code", K::programAlone}},
      {"a named folder further up than the program's own", h + "/src/tools/Foo/lib/bin/foo", "Foo", {},
       OwnedProgram{h + "/src/tools/Foo/lib/bin/foo", K::programAlone}},
      // A build folder is no installation: ~/src/editor never goes.
      {"a build inside a source tree", h + "/src/editor/build/editor", "editor", {},
       OwnedProgram{h + "/src/editor/build/editor", K::programAlone}},
      {"a named folder inside a working tree", h + "/src/editor/editor/editor", "editor", {},
       OwnedProgram{h + "/src/editor/editor/editor", K::programAlone}},
      {"a named folder inside another version control's tree", h + "/src/hg/Foo/foo", "Foo", {},
       OwnedProgram{h + "/src/hg/Foo/foo", K::programAlone}},
      {"a folder directly in a personal place", h + "/Downloads/Foo/foo", "Foo", {},
       OwnedProgram{h + "/Downloads/Foo/foo", K::programAlone}},
      {"a folder directly in a personal place, above its bin", h + "/Downloads/Foo/bin/foo", "Foo", {},
       OwnedProgram{h + "/Downloads/Foo/bin/foo", K::programAlone}},
  };
  for (const Case& c : cases) {
    InstalledApp a = app;
    a.path = c.path;
    a.name = c.name;
    // The other rows keep org.example.Foo, which the row "its own entry launching it" needs: a
    // launch by the app's own id does not count as sharing, while one by "other" does.
    a.bundleId = c.name == "editor" ? "editor" : app.bundleId;
    const std::optional<OwnedProgram> got = Uninstaller::ownedProgram(a, c.launched, h);
    // Compares path and kind together, and an empty answer equals only an expected empty one.
    EXPECT_EQ(got, c.want) << c.what << ": " << (got ? got->path : QString("nothing"));
  }
}

// The program of a source tree goes alone, and the outcome says what stayed.
TEST_F(Uninstall, AProgramBuiltInASourceTreeGoesAloneAndTheOutcomeSaysSo) {
  SoftwareFixture::write(f.home + "/src/editor/main.c", "int main(){}");
  SoftwareFixture::write(f.home + "/src/editor/.git/HEAD", "ref: refs/heads/main\n");
  SoftwareFixture::write(f.home + "/src/editor/build/editor", "x", 0755);
  app.name = "editor";
  app.bundleId = "editor";
  app.path = f.home + "/src/editor/build/editor";
  const UninstallOutcome o = Uninstaller::performUninstall(app, false, s);
  EXPECT_TRUE(o.succeeded());
  EXPECT_EQ(moved.first(), app.path);
  EXPECT_FALSE(moved.contains(f.home + "/src/editor"));
  EXPECT_FALSE(moved.contains(f.home + "/src/editor/build"));
  // The folder named is the one directly around the program, build, not the top of the source
  // tree.
  EXPECT_TRUE(o.outcome.message.contains(QStringLiteral("只移走了程序文件，它所在的文件夹 ") + f.home + "/src/editor/build"))
      << o.outcome.message;
  // programNote() describes the decision stored in app.owned, so it has to be filled in first. The
  // uninstall above ran without it and decided for itself.
  app.owned = Uninstaller::ownedProgram(app, {}, f.home);
  EXPECT_TRUE(Uninstaller::programNote(app).startsWith(QStringLiteral("只移走程序文件 ") + app.path)) << Uninstaller::programNote(app);
}

// What goes is listed (with its identity) when the uninstall decides, before
// running copies end: a program swapped for another file by then is not
// moved, and the application is reported as not removed.
TEST_F(Uninstall, AProgramSwappedAfterTheDecisionStays) {
  // The real mover is needed here because the fixture's fake ignores the identity it is given.
  const UninstallServices real = AppState::systemServices().software.uninstall;
  s.trashPath = [&](const QString& p, const std::optional<Identity>& listed) {
    if (p == app.path) {
      // The swap happens inside the call, after the identity was listed. Renaming the old file
      // instead of overwriting it keeps it in existence, so the new one at this path is truly
      // another file.
      QFile::rename(p, p + ".old");
      SoftwareFixture::write(p, "another program", 0755);
    }
    return real.trashPath(p, listed);
  };
  const UninstallOutcome o = Uninstaller::performUninstall(app, false, s);
  EXPECT_FALSE(o.succeeded());
  EXPECT_TRUE(o.outcome.message.startsWith(QStringLiteral("应用本体未移除："))) << o.outcome.message.toStdString();
  QFile swapped(app.path);
  ASSERT_TRUE(swapped.open(QIODevice::ReadOnly));
  EXPECT_EQ(swapped.readAll(), QByteArray("another program"));
  EXPECT_EQ(scans, 0);  // no leftover moves while the application stays
}

TEST_F(Uninstall, BrowserKeepsProfileUnlessAsked) {
  app.name = "Firefox";
  app.bundleId = "org.mozilla.firefox";
  const std::string base = (f.home + "/.mozilla/firefox/x.default").toStdString();
  // Sizes 10, 20, 30 and 40 tell the items apart in the sums. The last lies in a sibling folder
  // whose name only begins like the profile's.
  leftovers.items = {item(base + "/cache2/entries", 10), item(base + "/places.sqlite", 20),
                     item(base + "/logins.json.wallet", 30), item(base + "-nightly/prefs.js", 40)};
  // kinds: cache, personal, sensitive, shared
  UninstallOutcome keep = Uninstaller::performUninstall(app, false, s);
  // Only the cache item goes; the other three are counted as preserved.
  EXPECT_EQ(keep.residueCount, 1);
  EXPECT_EQ(keep.preservedCount, 3);
  EXPECT_EQ(keep.outcome.message, QStringLiteral("已移入废纸篓，清理 1 项残留；已保留 3 项浏览器个人资料"));
  moved.clear();
  UninstallOutcome all = Uninstaller::performUninstall(app, true, s);
  EXPECT_EQ(all.residueCount, 3);
  // 10 + 20 + 30: personal and sensitive items now go as well, and the 40 bytes of shared data do
  // not.
  EXPECT_EQ(all.residueBytes, 60u);
  EXPECT_EQ(all.preservedCount, 1);  // shared data always stays
}

// A leftover that cannot move does not undo the success. Only the 100 bytes of .config/Foo count;
// the refused 20 appear in the message as one item not handled.
TEST_F(Uninstall, LeftoversNotMovedAreCounted) {
  refuse.insert(f.home + "/.cache/Foo");
  const UninstallOutcome o = Uninstaller::performUninstall(app, false, s);
  EXPECT_TRUE(o.succeeded());
  EXPECT_EQ(o.outcome.message, QStringLiteral("已移入废纸篓，1 项残留未处理"));
  EXPECT_EQ(o.residueCount, 1);
  EXPECT_EQ(o.residueBytes, 100u);
}

TEST_F(Uninstall, CaskRemovalThenLeftovers) {
  app.brewToken = "foo";
  QFile::remove(app.path);  // brew took it
  const UninstallOutcome o = Uninstaller::performUninstall(app, false, s);
  EXPECT_TRUE(o.succeeded());
  EXPECT_EQ(casksRemoved, QStringList({"foo"}));
  // Neither program nor entry is handed to the mover: on this route the cask's removal stands in
  // for both, and only leftovers follow.
  EXPECT_EQ(moved, QStringList({f.home + "/.config/Foo", f.home + "/.cache/Foo"}));
}

// Copies of the program are asked to end before anything moves; one that
// ignores the request is forced; a program elsewhere is left alone.
TEST_F(Uninstall, RunningCopiesEndBeforeTheMove) {
  const std::string program = QFile::encodeName(app.path).toStdString();
  running.run(101, program);
  running.run(102, program, /*stubborn=*/true);
  running.run(103, "/usr/bin/sleep");
  // Starts with a dummy id, so it can be empty at the end only if the mover was reached for the
  // program and found no copy running.
  std::vector<int32_t> stillRunning{-1};
  s.trashPath = [&](const QString& p, const std::optional<Identity>&) {
    if (p == app.path) stillRunning = running.under(program);
    moved.push_back(p);
    return softwareOutcome(OutcomeKind::moved);
  };
  EXPECT_TRUE(Uninstaller::performUninstall(app, false, s).succeeded());
  EXPECT_TRUE(stillRunning.empty());
  EXPECT_EQ(running.asked(), std::vector<int32_t>({101, 102}));
  // Both copies of the program were asked, but only 102 ignored it and had to be forced. 103 runs
  // another path and appears in neither list.
  EXPECT_EQ(running.forced(), std::vector<int32_t>({102}));
  EXPECT_EQ(running.under("/usr/bin/sleep"), std::vector<int32_t>({103}));
}

TEST_F(Uninstall, RunningCopyEndsFirst) {
  s.running = &vesk::platform::RunningCopies::system();
  const std::string program = QFile::encodeName(app.path).toStdString();
  // A copy of sleep posing as the AppImage, and one that ignores SIGTERM.
  QFile::remove(app.path);
  // QFile::copy() does not overwrite, so the file written by SetUp() had to be removed first.
  ASSERT_TRUE(QFile::copy("/bin/sleep", app.path));
  QProcess polite, stubborn;
  polite.start(app.path, {"30"});
  ASSERT_TRUE(polite.waitForStarted());
  // An ignored signal stays ignored across exec, and exec replaces the shell, so what runs is the
  // program itself under its own path, deaf to SIGTERM. The path after the script becomes $0.
  stubborn.start("/bin/sh", {"-c", "trap '' TERM; exec \"$0\" 30", app.path});
  ASSERT_TRUE(stubborn.waitForStarted());
  // waitForStarted() proves only that the shell has started. Waiting for two copies makes sure its
  // exec is done; before that the stubborn copy would not be found under the program's path.
  ASSERT_TRUE(QTest::qWaitFor([&] { return vesk::platform::RunningCopies::system().under(program).size() == 2; }, 3000));
  QProcess bystander;  // the same program from elsewhere is not ours
  bystander.start("/bin/sleep", {"30"});
  ASSERT_TRUE(bystander.waitForStarted());

  // How long copies get to quit by themselves before they are forced; the stubborn one will not
  // use the chance.
  s.quitGrace = std::chrono::milliseconds(500);
  // Stays false if the program never reaches the mover, so the check below cannot pass by
  // accident.
  bool endedBeforeMove = false;
  s.trashPath = [&](const QString& p, const std::optional<Identity>&) {
    // A copy ended by SIGKILL may still be listed for a moment while the
    // kernel tears it down; one that was never signalled would still run.
    if (p == app.path)
      endedBeforeMove = QTest::qWaitFor([&] { return vesk::platform::RunningCopies::system().under(program).empty(); }, 1000);
    moved.push_back(p);
    return softwareOutcome(OutcomeKind::moved);
  };
  Uninstaller::performUninstall(app, false, s);
  EXPECT_TRUE(endedBeforeMove);
  // The event loop run while waiting above may already have reaped a copy,
  // and waitForFinished() answers false for a process that has finished.
  const auto ended = [](QProcess& p) { return p.state() == QProcess::NotRunning || p.waitForFinished(3000); };
  EXPECT_TRUE(ended(polite));
  EXPECT_TRUE(ended(stubborn));
  // It runs the same code as the two copies but from /bin/sleep, so copies are matched by path and
  // not by content.
  EXPECT_EQ(bystander.state(), QProcess::Running);
  // The uninstall rightly left it running, so the test ends it here, before its QProcess is
  // destroyed.
  bystander.kill();
  bystander.waitForFinished();
}

}  // namespace
