// The update controller against a feed served on 127.0.0.1: newer, equal
// and older versions, failures, the language parameter, the address rules,
// and that one press makes one request.
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "feed_server.h"
#include "platform/workspace.h"
#include "settings/SettingsController.h"
#include "settings/Updater.h"

namespace {

// Each test starts from cleared settings with Chinese stored, because the expected titles are
// Chinese text. The server and the fake workspace are members, so they outlive the updaters, which
// are locals of the test bodies.
class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QSettings().clear();
    QSettings().setValue("vesk.language", "zh-Hans");
  }
  void TearDown() override { QSettings().clear(); }

  // Feeds are compared with version 1.2.0. The default delay of -1 leaves the background check
  // off, which the tests that count requests rely on. The updater gets a plain pointer to the
  // fixture's workspace, so opening a page is recorded there and no browser starts.
  std::unique_ptr<Updater> make(const QUrl& feed, int delay = -1) {
    Updater::Options o;
    o.feed = feed;
    o.currentVersion = "1.2.0";
    o.firstCheckDelayMs = delay;
    o.workspace = &workspace;
    return std::make_unique<Updater>(o);
  }
  // The spy is attached before the call because a check may finish inside it. wait() sees just the
  // signals that come later, so the count is looked at first; otherwise such a check would sit out
  // the full five seconds and fail.
  static void check(Updater& u) {
    QSignalSpy done(&u, &Updater::checkFinished);
    u.checkForUpdates();
    ASSERT_TRUE(done.count() > 0 || done.wait(5000));
  }

  FeedServer server;
  vesk::platform::FakeWorkspace workspace;
};

TEST_F(UpdaterTest, ANewerVersionIsPublishedAndANewerlessCheckClearsIt) {
  auto u = make(server.url());
  QSignalSpy changes(u.get(), &Updater::availableVersionChanged);
  server.body = FeedServer::feed("2.4.1");
  check(*u);
  EXPECT_EQ(u->availableVersion(), "2.4.1");
  EXPECT_EQ(u->resultKind(), "found");
  EXPECT_EQ(u->result(), Updater::Result::found);
  EXPECT_EQ(u->resultTitle(), "更新 2.4.1");
  ASSERT_TRUE(u->resultHasPage());
  u->openResultPage();
  EXPECT_EQ(workspace.opened, std::vector<std::string>{"https://vesk.example/releases/2.4.1"});

  check(*u);  // the same version again: no second announcement
  // The count covers changes of the value, not checks: going from empty to 2.4.1 is one, and
  // repeating 2.4.1 adds none.
  EXPECT_EQ(changes.count(), 1);

  // Equal, older and shorter: 1.2 has no third part and must still not count as newer than 1.2.0.
  for (const char* notNewer : {"1.2.0", "1.1.9", "1.2"}) {
    server.body = FeedServer::feed(notNewer);
    check(*u);
    EXPECT_EQ(u->availableVersion(), "") << notNewer;
    EXPECT_EQ(u->resultKind(), "current");
    EXPECT_EQ(u->resultTitle(), "已是最新");
  }
  // The first feed of the loop clears 2.4.1, which is the second change; the other two find the
  // value already empty and signal nothing.
  EXPECT_EQ(changes.count(), 2);
  u->dismissResult();
  EXPECT_EQ(u->resultKind(), "");
}

TEST_F(UpdaterTest, AFailedCheckSaysSoAndKeepsWhatWasKnown) {
  auto u = make(server.url());
  server.body = FeedServer::feed("3.0");
  check(*u);
  ASSERT_EQ(u->availableVersion(), "3.0");

  // Three stages of failure: an HTTP error, well-formed XML whose item names no version, and text
  // that is not XML. Each must leave the 3.0 found above in place.
  const struct {
    int status;
    QByteArray body;
  } cases[] = {{404, "not here"}, {200, "<rss><channel><item></item></channel></rss>"}, {200, "<<<"}};
  for (const auto& c : cases) {
    server.status = c.status;
    server.body = c.body;
    check(*u);
    EXPECT_EQ(u->resultKind(), "failed") << c.body.constData();
    EXPECT_EQ(u->resultTitle(), "检查更新失败");
    EXPECT_FALSE(u->resultDetail().isEmpty());
    EXPECT_EQ(u->availableVersion(), "3.0");
  }

  QUrl closed = server.url();
  closed.setPort(1);  // nothing listens there
  // The feed address is fixed when an updater is made, so the unreachable port needs a second one.
  auto v = make(closed);
  check(*v);
  EXPECT_EQ(v->resultKind(), "failed");
}

TEST_F(UpdaterTest, TheFeedIsAskedWithTheInterfaceLanguage) {
  server.body = FeedServer::feed("1.0");
  const struct {
    const char* stored;
    const char* lang;
  } cases[] = {{"ja", "ja"}, {"zh-Hant", "zh-Hant"}, {"en", "en"}};
  for (const auto& c : cases) {
    QSettings().setValue("vesk.language", c.stored);
    // The address already carries lang=xx. The request must replace that value and keep
    // channel=stable, so for "ja" the query ends as channel=stable&lang=ja, with a single lang
    // parameter.
    auto u = make(server.url("/feed.xml?channel=stable&lang=xx"));
    check(*u);
    ASSERT_FALSE(server.requests.isEmpty());
    EXPECT_EQ(server.requests.last(),
              QByteArray("GET /feed.xml?channel=stable&lang=") + c.lang + " HTTP/1.1");
  }
  // "system" is a stored choice and not a language, so it has to be resolved before it goes into a
  // request.
  QSettings().setValue("vesk.language", "system");
  EXPECT_NE(Updater::feedLanguage(), "system");
}

TEST_F(UpdaterTest, WithoutAFeedNothingIsSentAndTheUserIsTold) {
  // A delay of 0 makes the background check due at once, and the wait gives it the chance to run
  // before the manual check.
  auto u = make(QUrl(), 0);
  QTest::qWait(100);
  u->checkForUpdates();
  EXPECT_EQ(u->resultKind(), "unavailable");
  EXPECT_EQ(u->resultTitle(), "此版本不提供应用内更新");
  EXPECT_FALSE(u->checking());
  QTest::qWait(100);
  EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(UpdaterTest, OnlyHttpsOrLoopbackFeedsAreRead) {
  const struct {
    const char* url;
    bool ok;
  } cases[] = {
      {"https://updates.example/appcast.xml", true}, {"http://127.0.0.1:8080/a", true},
      {"http://[::1]/a", true},                      {"http://localhost/a", true},
      {"http://updates.example/appcast.xml", false}, {"http://127.0.0.1.example/a", false},
      {"file:///etc/passwd", false},                 {"ftp://updates.example/a", false},
      {"https:///nohost", false},
  };
  // The host is compared as a whole: 127.0.0.1.example begins like the loopback address but is
  // another host. An https address without a host is turned down too.
  for (const auto& c : cases) EXPECT_EQ(Updater::isAcceptableFeed(QUrl(c.url)), c.ok) << c.url;

  auto u = make(QUrl("http://updates.example/appcast.xml"));
  // A refused address still ends in checkFinished with a result, so a caller waiting for the
  // signal is not left hanging.
  check(*u);
  EXPECT_EQ(u->resultKind(), "failed");
}

TEST_F(UpdaterTest, TheBackgroundCheckRunsOnceAfterItsDelay) {
  server.body = FeedServer::feed("9.9");
  auto u = make(server.url(), 50);
  QSignalSpy done(u.get(), &Updater::checkFinished);
  ASSERT_TRUE(done.wait(5000));
  EXPECT_EQ(u->availableVersion(), "9.9");
  EXPECT_EQ(u->resultKind(), "");  // no dialog for a check the user did not ask for
  // Four times the 50 ms delay, so a timer that repeats would show up as further requests.
  QTest::qWait(200);
  EXPECT_EQ(server.requests.size(), 1);
}

TEST_F(UpdaterTest, OnePressOfTheAboutButtonIsOneCheck) {
  server.body = FeedServer::feed("1.0");
  auto u = make(server.url());
  SettingsServices services;
  services.updater = u.get();
  SettingsController::setServicesForTesting(&services);
  {
    SettingsController c;
    QSignalSpy done(u.get(), &Updater::checkFinished);
    c.checkForUpdates();
    ASSERT_TRUE(done.wait(5000));
    // Leaves time for a second request, which would arrive after the first check has finished.
    QTest::qWait(100);
  }
  // The controller is gone by now, and the services are a local of this test, so the pointer to
  // them is withdrawn before they are.
  SettingsController::setServicesForTesting(nullptr);
  EXPECT_EQ(server.requests.size(), 1);
}

}  // namespace
