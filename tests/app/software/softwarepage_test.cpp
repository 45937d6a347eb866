// The software page's controllers over a SoftwareState: the uninstall
// sub-tab's list (search, filters, the sort flip), status lines, action
// bar's figures, sheets' cards and rows; relativeDate's table; the update
// sub-tab against a local feed server and a fake brew; and the startup
// sub-tab's switches with a fake systemctl.
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <mutex>

#include "clean/scan_item.h"
#include "feed_server.h"
#include "model_check.h"
#include "platform/running_apps.h"
#include "recorded_counters.h"
#include "software/InstalledAppModel.h"
#include "software/SoftwarePage.h"
#include "software/SoftwareTexts.h"
#include "services/Lanes.h"
#include "software/SoftwareState.h"
#include "software_services.h"
#include "startup_fixture.h"

namespace {

InstalledApp app(const QString& id, const QString& name, quint64 bytes = 0) {
  InstalledApp a;
  a.name = name;
  a.bundleId = id;
  a.path = "/opt/" + id;
  a.sizeBytes = bytes;
  return a;
}

QStringList ids(const QList<InstalledApp>& apps) {
  QStringList out;
  for (const InstalledApp& a : apps) out << a.bundleId;
  return out;
}

struct Page {
  // `fake` changes the state's services further.
  explicit Page(const std::function<void(SoftwareState::Services&)>& fake = {})
      : state(softwareServices(counters, [&](SoftwareState::Services& sv) {
          sv.runningApps = &running;
          if (fake) fake(sv);
        })) {
    // The texts are checked in the source language.
    QSettings().setValue(QStringLiteral("vesk.language"), QStringLiteral("zh-Hans"));
    page.setState(&state);
  }
  RecordedCounters counters;
  vesk::platform::FakeRunningApps running;
  SoftwareState state;
  SoftwarePage page;
  UninstallController& un() { return *page.uninstall(); }
  UpdateController& up() { return *page.updates(); }
  StartupController& st() { return *page.startup(); }
};

// The value of `role` in row `row` of a list model.
QVariant cell(QAbstractItemModel* model, int row, int role) { return model->data(model->index(row, 0), role); }

TEST(SoftwarePage, SearchAndFiltersNarrowTheList) {
  Page p;
  InstalledApp firefox = app("org.mozilla.firefox", "Firefox", 300);
  firefox.feedURL = "http://x/f";
  InstalledApp zed = app("dev.zed.Zed", "Zed", 100);
  zed.brewToken = "zed";
  zed.feedURL = "http://x/z";
  InstalledApp vpn = app("com.example.Vpn", "VPN", 200);
  vpn.advisories = {UninstallAdvisory{UninstallAdvisory::Kind::systemExtension}};
  p.state.setInstalledApps({firefox, zed, vpn});
  p.running.setApps({{42, "Zed", std::string("dev.zed.Zed"), "/opt/zed"}});
  (void)p.un().runningIds();  // the running applications arrive from the page's lane
  p.un().waitForRunningIds();

  struct Case {
    QString search;
    UninstallController::AppFilter filter;
    QStringList expected;
  };
  using F = UninstallController::AppFilter;
  const std::vector<Case> cases = {
      {" \t ", F::All, {"org.mozilla.firefox", "com.example.Vpn", "dev.zed.Zed"}},  // blanks: everything, by name
      {"FIREfox", F::All, {"org.mozilla.firefox"}},
      {"example", F::All, {"com.example.Vpn"}},  // part of the identifier
      {"", F::Running, {"dev.zed.Zed"}},
      {"", F::Homebrew, {"dev.zed.Zed"}},
      {"", F::Advisory, {"com.example.Vpn"}},
      {"", F::Outdated, {}},
      {"", F::UpToDate, {}},  // nothing before the first feed check
      {"zed", F::Advisory, {}},
  };
  for (const Case& c : cases) {
    p.state.setAppSearch(c.search);
    p.un().setAppFilter(c.filter);
    EXPECT_EQ(ids(p.un().filteredApps()), c.expected) << c.search << " " << int(c.filter);
    EXPECT_EQ(p.un().apps()->count(), c.expected.size());
  }
  p.state.setAppSearch("");
  p.state.setAppUpdates({{"dev.zed.Zed", "2.0"}});
  p.state.setAppUpdatesCheckedAt(QDateTime::currentDateTime());
  p.un().setAppFilter(F::Outdated);
  EXPECT_EQ(ids(p.un().filteredApps()), QStringList({"dev.zed.Zed"}));
  p.un().setAppFilter(F::UpToDate);  // checked, with a feed, no update; never the feedless VPN
  EXPECT_EQ(ids(p.un().filteredApps()), QStringList({"org.mozilla.firefox"}));
}

// The search matches exactly what a case-insensitive comparison of the
// name or the identifier matches, beyond ASCII too (letters with marks, a
// capital sharp s, a titlecase digraph, Greek, the micro sign, a letter
// outside the basic plane), and follows a new inventory whose applications changed names
// in place.
TEST(SoftwarePage, SearchMatchesCaseInsensitivelyBeyondAsciiAndFollowsRenames) {
  Page p;
  QList<InstalledApp> apps = {
      app("org.example.Aerzte", QString::fromUtf8("Ärzte Kalender")),
      app("org.example.Ecole", QString::fromUtf8("ÉCOLE en ligne")),
      app("org.example.Strasse", QString::fromUtf8("Straße")),
      app("org.example.Digraph", QString::fromUtf8("ǅungla")),
      app("org.example.Omega", QString::fromUtf8("ΩMEGA Notes")),
      app("org.example.Deseret", QString::fromUtf8("\U00010400 Reader")),
      app("org.Mozilla.Firefox", "Firefox"),
      app("net.example.Torrent", QString::fromUtf8("µTorrent")),  // the micro sign folds to Greek mu
  };
  p.state.setInstalledApps(apps);
  auto expected = [&](const QString& search) {
    QStringList out;
    for (const InstalledApp& a : apps) {
      if (a.name.contains(search, Qt::CaseInsensitive) || a.bundleId.contains(search, Qt::CaseInsensitive)) {
        out << a.bundleId;
      }
    }
    out.sort();
    return out;
  };
  auto shown = [&] {
    QStringList out = ids(p.un().filteredApps());
    out.sort();
    return out;
  };
  const QStringList searches = {
      QString::fromUtf8("ärz"), QString::fromUtf8("ÄRZTE"), QString::fromUtf8("école"), QString::fromUtf8("STRASSE"),
      QString::fromUtf8("STRAẞE"), QString::fromUtf8("ǆ"), QString::fromUtf8("Ǆ"), QString::fromUtf8("ωmega"),
      QString::fromUtf8("\U00010428"), QString::fromUtf8("μtorrent"), QString::fromUtf8("ΜTORRENT"), "MOZILLA",
      "fire", "e", "zz"};
  for (const QString& search : searches) {
    p.state.setAppSearch(search);
    EXPECT_EQ(shown(), expected(search)) << search.toStdString();
  }
  // Non-ASCII searches that must match something, so the table shows more
  // than agreement on empty results.
  for (const char* hit : {"ärz", "école", "STRAẞE", "ǆ", "ωmega", "\U00010428", "μtorrent"}) {
    p.state.setAppSearch(QString::fromUtf8(hit));
    EXPECT_FALSE(shown().isEmpty()) << hit;
  }

  // The same positions now hold other names: the search reads the new ones.
  apps[0].name = "Zither";
  apps[6].bundleId = "org.example.Browser";
  p.state.setInstalledApps(apps);
  p.state.setAppSearch(QString::fromUtf8("ärz"));
  EXPECT_TRUE(shown().isEmpty());
  p.state.setAppSearch("zither");
  EXPECT_EQ(shown(), QStringList({"org.example.Aerzte"}));
  p.state.setAppSearch("mozilla");
  EXPECT_TRUE(shown().isEmpty());
}

// Which applications run is read off the GUI thread: typing in the search
// with the "running" filter on never parses desktop entries or walks /proc
// there. The rows follow once the reading arrives.
TEST(SoftwarePage, RunningApplicationsAreReadOffTheGuiThread) {
  class Recording final : public vesk::platform::RunningApps {
   public:
    std::vector<vesk::platform::RunningApp> regularApplications() const override {
      std::lock_guard<std::mutex> lock(mutex);
      threads.push_back(QThread::currentThread());
      return {{42, "Zed", std::string("dev.zed.Zed"), "/opt/zed"}};
    }
    bool terminate(const vesk::platform::RunningApp&) override { return false; }
    mutable std::mutex mutex;
    mutable std::vector<QThread*> threads;
  };
  Recording recording;
  RecordedCounters counters;
  SoftwareState state{softwareServices(counters, [&](SoftwareState::Services& sv) { sv.runningApps = &recording; })};
  SoftwarePage page;
  page.setState(&state);
  state.setInstalledApps({app("org.mozilla.firefox", "Firefox", 300), app("dev.zed.Zed", "Zed", 100)});
  UninstallController& tab = *page.uninstall();
  tab.setAppFilter(UninstallController::AppFilter::Running);
  for (const char* typed : {"z", "ze", "zed", "ze", "z", ""}) {
    state.setAppSearch(QString::fromUtf8(typed));
    for (int row = 0; row < tab.apps()->count(); ++row) (void)cell(tab.apps(), row, UninstallController::RunningRole);
  }
  tab.waitForRunningIds();
  EXPECT_EQ(ids(tab.filteredApps()), QStringList({"dev.zed.Zed"}));
  ASSERT_EQ(tab.apps()->count(), 1);
  EXPECT_TRUE(cell(tab.apps(), 0, UninstallController::RunningRole).toBool());
  std::lock_guard<std::mutex> lock(recording.mutex);
  ASSERT_FALSE(recording.threads.empty());
  for (QThread* t : recording.threads) EXPECT_NE(t, QThread::currentThread());
  EXPECT_LE(recording.threads.size(), 2u) << "one reading per second at most";
}

TEST(SoftwarePage, SortMenuFlipsTheDirectionOnEveryChoice) {
  Page p;
  InstalledApp a = app("a", "beta", 10), b = app("b", "Alpha", 30), c = app("c", "alpha", 20), d = app("d", "Gamma", 5);
  b.lastUsed = QDateTime::currentDateTime().addDays(-3);
  d.lastUsed = QDateTime::currentDateTime().addDays(-1);
  p.state.setInstalledApps({a, b, c, d});
  EXPECT_EQ(ids(p.un().filteredApps()), QStringList({"b", "c", "a", "d"}));  // equal names keep list order

  p.un().chooseSort(int(SoftwareState::AppSortColumn::size));  // from name ascending: size descending
  EXPECT_FALSE(p.state.sortAscending());
  EXPECT_EQ(ids(p.un().filteredApps()), QStringList({"b", "c", "a", "d"}));
  EXPECT_EQ(p.un().sortLabel(), QStringLiteral("排序：占用体积"));
  p.un().chooseSort(int(SoftwareState::AppSortColumn::size));  // again: ascending
  EXPECT_EQ(ids(p.un().filteredApps()), QStringList({"d", "a", "c", "b"}));

  p.un().chooseSort(int(SoftwareState::AppSortColumn::lastUsed));  // descending: never used last, in list order
  EXPECT_EQ(ids(p.un().filteredApps()), QStringList({"d", "b", "a", "c"}));
  p.un().chooseSort(int(SoftwareState::AppSortColumn::name));
  EXPECT_TRUE(p.state.sortAscending());
  p.un().chooseSort(int(SoftwareState::AppSortColumn::name));  // descending: equal names still keep list order
  EXPECT_EQ(ids(p.un().filteredApps()), QStringList({"d", "a", "b", "c"}));
}

TEST(SoftwarePage, WithoutLastUsedDatesNothingReadsUnusedAndUnknownDatesSortLast) {
  Page p;
  InstalledApp a = app("a", "A", 10), b = app("b", "B", 30), c = app("c", "C", 20);
  b.lastUsed = QDateTime::currentDateTime().addDays(-3);
  p.state.setInstalledApps({a, b, c});
  const auto lastUsedText = [&](int row) {
    return cell(p.un().apps(), row, UninstallController::LastUsedTextRole).toString();
  };
  // This platform keeps no last-used dates: an app without one is unknown.
  ASSERT_FALSE(p.un().lastUsedKnown());
  EXPECT_EQ(lastUsedText(0), "");
  p.un().chooseSort(int(SoftwareState::AppSortColumn::lastUsed));  // descending
  EXPECT_EQ(ids(p.un().filteredApps()), QStringList({"b", "a", "c"}));
  p.un().chooseSort(int(SoftwareState::AppSortColumn::lastUsed));  // ascending: unknown still last
  EXPECT_EQ(ids(p.un().filteredApps()), QStringList({"b", "a", "c"}));

  // Where the platform keeps them, an app without a date was never used.
  p.un().setLastUsedKnown(true);
  EXPECT_EQ(ids(p.un().filteredApps()), QStringList({"a", "c", "b"}));
  EXPECT_EQ(lastUsedText(0), L10n::t("最近未用"));
}

TEST(SoftwarePage, ActionBarCountsSelectedAppsTheSearchHides) {
  Page p;
  p.state.setInstalledApps({app("a", "Alpha", 1000), app("b", "Beta", 2000)});
  EXPECT_FALSE(p.un().canScan());
  EXPECT_FALSE(p.un().canUninstall());
  EXPECT_EQ(p.un().uninstallTitle(), QStringLiteral("卸载 0 个应用"));
  p.un().toggleApp("a");
  p.un().toggleApp("b");
  p.un().toggleApp("b");
  p.un().toggleApp("b");
  p.state.setAppSearch("Beta");
  EXPECT_EQ(p.un().filteredApps().size(), 1);
  EXPECT_EQ(p.un().selectionTitle(), QStringLiteral("已选 2 个应用"));
  EXPECT_EQ(p.un().selectionDetail(), SoftwareTexts::sizeText(3000) + QStringLiteral(" · 扫描可列出卸载后残留"));
  EXPECT_EQ(p.un().uninstallTitle(), QStringLiteral("卸载 2 个应用"));
  EXPECT_TRUE(p.un().canScan());
  p.state.setIsUninstalling(true);
  p.state.setUninstallStatus("正在卸载 Alpha（1/2）");
  EXPECT_EQ(p.un().selectionDetail(), QStringLiteral("正在卸载 Alpha（1/2）"));
  EXPECT_FALSE(p.un().canUninstall());
  EXPECT_TRUE(p.un().canScan());  // the two buttons are independent
}

TEST(SoftwarePage, StatusLinesAndHeader) {
  Page p;
  EXPECT_EQ(p.un().softwareUpdateStatus(), QStringLiteral("这些 App 都没有提供更新源，无法检查版本"));
  p.state.setIsLoadingApps(true);
  EXPECT_EQ(p.page.headerCount(), QStringLiteral("扫描中…"));
  p.state.setInstalledApps({app("a", "A"), app("b", "B")});
  EXPECT_EQ(p.page.headerCount(), QStringLiteral("2 个应用"));  // a reload keeps the old count
  p.state.setUpdatableAppCount(2);
  EXPECT_EQ(p.un().softwareUpdateStatus(), QString());
  const QDateTime at = QDateTime::currentDateTime();
  p.state.setAppUpdatesCheckedAt(at);
  p.state.setAppUpdates({{"a", "2"}, {"b", "3"}});
  const QString time = at.time().toString("HH:mm");  // the Chinese clock, as on every tab
  EXPECT_EQ(p.un().softwareUpdateStatus(), QStringLiteral("发现 2 个更新 · 已检查 ") + time);
  p.state.setAppUpdates({});
  EXPECT_EQ(p.un().softwareUpdateStatus(), QStringLiteral("所有 App 都是最新版本 · 已检查 ") + time);
  p.state.setIsCheckingAppUpdates(true);
  EXPECT_EQ(p.un().softwareUpdateStatus(), QStringLiteral("正在检查 App 更新"));
}

TEST(SoftwarePage, RelativeDateTable) {
  using L = L10n::Language;
  struct Case {
    qint64 days;
    L language;
    const char* text;
  };
  const std::vector<Case> cases = {
      {0, L::zhHans, "今天"},       {1, L::zhHans, "昨天"},       {0, L::en, "Today"},
      {1, L::en, "Yesterday"},      {29, L::zhHans, "29 天前"},   {29, L::en, "29 days ago"},
      {30, L::zhHans, "1 个月前"},  {45, L::en, "1 month ago"}, {364, L::zhHans, "12 个月前"},
      {365, L::zhHans, "1 年前"},   {800, L::en, "2 years ago"}, {45, L::fr, "1 个月前"},
      {2, L::ja, "2 天前"},
  };
  for (const Case& c : cases) EXPECT_EQ(SoftwareTexts::relativeDate(c.days, c.language), c.text) << c.days;
  const QDateTime now = QDateTime::currentDateTime();
  EXPECT_EQ(SoftwareTexts::daysBetween(now.addSecs(-20 * 3600), now), 0);  // yesterday's date, not a whole day
  EXPECT_EQ(SoftwareTexts::daysBetween(now.addSecs(-49 * 3600), now), 2);
  EXPECT_EQ(SoftwareTexts::daysBetween(now.addDays(3), now), 0);  // a date ahead of the clock
}

TEST(SoftwarePage, LeftoverCardsAndTheBrowserSwitch) {
  Page p;
  p.state.setInstalledApps({app("org.mozilla.firefox", "Firefox"), app("org.chromium.Chromium", "Chromium"),
                            app("z.tool", "Tool")});
  Plan twelve;
  for (int i = 0; i < 12; ++i) twelve.items.push_back(item("/h/.cache/tool/f" + std::to_string(i), 1000));
  twelve.skipped = {"无权读取 /root", "second"};
  Plan browser;
  browser.items = {item("/h/.mozilla/firefox/abc.default/places.sqlite", 10),
                   item("/h/.mozilla/firefox/abc.default/key4.db", 20), item("/h/.cache/mozilla/firefox", 30)};
  Plan chromium;
  chromium.items = {item("/h/.config/chromium/Default/Bookmarks", 5)};
  chromium.items[0].risk = RiskLevel::caution;
  // Stored out of order: cards follow the bundle identifier.
  p.state.setAppScanResults(
      {{"z.tool", twelve}, {"org.mozilla.firefox", browser}, {"gone.app", Plan{}}, {"org.chromium.Chromium", chromium}});
  EXPECT_TRUE(p.un().residueShown());
  const QList<ResidueCard> cards = p.un().residueCards();
  ASSERT_EQ(cards.size(), 4);
  QStringList order;
  for (const ResidueCard& c : cards) order << c.bundleId;
  EXPECT_EQ(order, QStringList({"gone.app", "org.chromium.Chromium", "org.mozilla.firefox", "z.tool"}));

  const ResidueCard& gone = cards[0];
  EXPECT_EQ(gone.name, "gone.app");
  EXPECT_FALSE(gone.browser);
  EXPECT_EQ(gone.headline, QStringLiteral("命中 0 项 · ") + SoftwareTexts::sizeText(0));
  EXPECT_TRUE(gone.items.isEmpty());

  const ResidueCard& tool = cards[3];
  EXPECT_EQ(tool.headline, QStringLiteral("命中 12 项 · ") + SoftwareTexts::sizeText(12000));
  EXPECT_EQ(tool.items.size(), 8);
  EXPECT_EQ(tool.items[0].name, "f0");
  EXPECT_EQ(tool.skipped, QStringLiteral("无权读取 /root"));

  const ResidueCard& firefox = cards[2];
  EXPECT_TRUE(firefox.browser);
  EXPECT_EQ(firefox.name, "Firefox");
  using Trailing = UninstallController::KindTrailing;
  QHash<QString, Trailing> firefoxKinds;
  for (const ResidueKind& k : firefox.kinds) firefoxKinds.insert(k.kind, k.trailing);
  EXPECT_EQ(firefoxKinds.value("cache", Trailing::Keep), Trailing::None);
  EXPECT_TRUE(firefoxKinds.values().contains(Trailing::Switch));

  // The sheet's list shows the same cards, each with its item and kind lists.
  using U = UninstallController;
  SoftwareRows* shown = p.un().residues();
  ASSERT_EQ(shown->count(), 4);
  EXPECT_EQ(cell(shown, 3, U::CardBundleIdRole), "z.tool");
  auto* toolItems = qobject_cast<QAbstractItemModel*>(cell(shown, 3, U::CardItemsRole).value<QObject*>());
  ASSERT_NE(toolItems, nullptr);
  EXPECT_EQ(toolItems->rowCount(), 8);
  EXPECT_EQ(cell(toolItems, 0, U::ItemNameRole), "f0");
  auto* foxKinds = qobject_cast<QAbstractItemModel*>(cell(shown, 2, U::CardKindsRole).value<QObject*>());
  ASSERT_NE(foxKinds, nullptr);
  EXPECT_EQ(foxKinds->rowCount(), firefox.kinds.size());
  // Risks and row endings reach the views as the numbers of their enumerations.
  EXPECT_EQ(cell(foxKinds, 0, U::KindTrailingRole), int(firefox.kinds[0].trailing));
  auto* chromiumItems = qobject_cast<QAbstractItemModel*>(cell(shown, 1, U::CardItemsRole).value<QObject*>());
  ASSERT_NE(chromiumItems, nullptr);
  EXPECT_EQ(cell(chromiumItems, 0, U::ItemRiskRole), int(Risk::Level::Caution));

  // One flag per application: its switch rows move together, other cards stay.
  {
    ModelCheck check(shown);
    p.un().setDeletePersonal("org.mozilla.firefox", true);
    EXPECT_TRUE(ModelCheck::problems().isEmpty()) << ModelCheck::problems().join("\n").toStdString();
  }
  EXPECT_TRUE(p.un().residueCards()[2].deletePersonal);
  EXPECT_FALSE(p.un().residueCards()[1].deletePersonal);
  EXPECT_TRUE(cell(shown, 2, U::CardDeletePersonalRole).toBool());

  p.un().closeResidueCard("z.tool");
  EXPECT_EQ(p.un().residueCards().size(), 3);
  p.un().closeResidues();
  EXPECT_FALSE(p.un().residueShown());
  EXPECT_EQ(p.state.browserDeletePersonal(), QSet<QString>({"org.mozilla.firefox"}));  // the flags outlive the sheet
}

TEST(SoftwarePage, ResultRowsShowSizesForSuccessesOnly) {
  Page p;
  const Outcome moved = softwareOutcome(OutcomeKind::moved, "已移入废纸篓");
  UninstallOutcome ok{QUuid::createUuid(), "Alpha", "a", moved, 1000, 2, 500, 0};
  UninstallOutcome zero{QUuid::createUuid(), "Zero", "z", moved, 0, 0, 0, 0};
  UninstallOutcome bad{QUuid::createUuid(), "Bad", "b", softwareOutcome(OutcomeKind::permission, "应用本体未移除：权限不足"),
                       9000, 1, 9000, 0};
  p.state.setUninstallOutcomes({ok, zero, bad});
  SoftwareRows* rows = p.un().results();
  ModelCheck check(rows);
  ASSERT_EQ(rows->count(), 3);
  using U = UninstallController;
  EXPECT_EQ(cell(rows, 0, U::ResultSizeTextRole), SoftwareTexts::sizeText(1500));
  EXPECT_EQ(cell(rows, 1, U::ResultSizeTextRole), SoftwareTexts::sizeText(0));
  EXPECT_FALSE(cell(rows, 1, U::ResultSizeTextRole).toString().isEmpty());
  EXPECT_EQ(cell(rows, 2, U::ResultSizeTextRole), QString());
  EXPECT_EQ(cell(rows, 2, U::ResultMessageRole), QStringLiteral("应用本体未移除：权限不足"));
  EXPECT_FALSE(cell(rows, 2, U::ResultSuccessRole).toBool());
  EXPECT_TRUE(ModelCheck::problems().isEmpty()) << ModelCheck::problems().join("\n").toStdString();
  p.un().closeResults();
  EXPECT_FALSE(p.un().resultShown());
}

TEST(SoftwarePage, FeedCheckStatusLinesAndRows) {
  Page p;
  FeedServer feeds;
  auto withFeed = [&](const QString& id, const QString& version, const QString& path) {
    InstalledApp a = app(id, id.toUpper());
    a.version = version;
    a.feedURL = feeds.url(path);
    return a;
  };
  EXPECT_EQ(p.up().updateStatusLine(), QStringLiteral("读取各 App 的更新源，与本机版本比较"));
  EXPECT_FALSE(p.up().canCheckUpdates());  // no application names a feed

  auto check = [&] {
    QSignalSpy done(p.page.updates(), &UpdateController::updatesChecked);
    p.up().checkUpdates();
    EXPECT_TRUE(p.up().isChecking());
    EXPECT_FALSE(p.up().canCheckUpdates());
    EXPECT_TRUE(done.wait(10000));
  };
  auto row = [&](const QString& id, int role) {
    InstalledAppProxy* list = p.up().apps();
    for (int i = 0; i < list->rowCount(); ++i) {
      if (cell(list, i, InstalledAppModel::BundleIdRole) == id) return cell(list, i, role);
    }
    return QVariant();
  };

  // Every feed fails.
  p.state.setInstalledApps({withFeed("a", "1.0", "broken"), app("nofeed", "NoFeed")});
  EXPECT_EQ(p.up().updateTitle(), QStringLiteral("1 个应用带更新源"));
  check();
  const QString time = QDateTime::currentDateTime().toString("HH:mm");
  EXPECT_EQ(p.up().updateStatusLine(), QStringLiteral("部分源未能检查 · 已检查 ") + time);

  // One newer with a page, one newer without, one current, one failing.
  p.state.setInstalledApps({withFeed("a", "2.0", "2.1/page"), withFeed("b", "1.0", "1.5"),
                            withFeed("c", "3.0", "3.0"), withFeed("d", "1.0", "broken")});
  check();
  EXPECT_EQ(p.up().updateStatusLine(), QStringLiteral("发现 2 个更新 · 已检查 ") + time);
  EXPECT_EQ(p.up().checkedCount(), 3);
  using Check = UpdateController::FeedCheck;
  EXPECT_EQ(row("a", UpdateController::CheckRole), int(Check::Newer));
  EXPECT_EQ(row("a", UpdateController::LatestRole), "2.1");
  EXPECT_EQ(row("a", UpdateController::PageUrlRole), "https://example.org/release");
  EXPECT_EQ(row("b", UpdateController::LatestRole), "1.5");
  EXPECT_EQ(row("b", UpdateController::PageUrlRole), QString());
  EXPECT_EQ(row("c", UpdateController::CheckRole), int(Check::Current));
  EXPECT_EQ(row("d", UpdateController::CheckRole), int(Check::None));
  EXPECT_EQ(p.up().updateChecks().value("a").currentVersion, "2.0");

  // Everything current.
  p.state.setInstalledApps({withFeed("c", "3.0", "3.0")});
  check();
  EXPECT_EQ(p.up().updateStatusLine(), QStringLiteral("所有 App 都是最新版本 · 已检查 ") + time);
  EXPECT_TRUE(p.state.appUpdates().isEmpty());  // the page's check leaves AppState alone
}

TEST(SoftwarePage, HomebrewListingUpgradesAndFailures) {
  SoftwareFixture f;
  Page p([&](SoftwareState::Services& sv) {
    sv.brew.searchPath = f.bin;
    sv.brew.home = f.home;
  });
  const QByteArray state = f.root.toUtf8() + "/upgraded";
  const QByteArray gate = f.root.toUtf8() + "/gate";
  // `outdated` lists jq (and wget until it is upgraded); upgrading wget waits
  // for the gate file, upgrading jq fails.
  f.tool("brew",
         "case \"$1\" in\n"
         "outdated)\n"
         "  if [ -e '" + state + "' ]; then echo '{\"formulae\":[{\"name\":\"jq\",\"installed_versions\":[\"1.6\"],"
         "\"current_version\":\"1.7\"}],\"casks\":[]}'\n"
         "  else echo '{\"formulae\":[{\"name\":\"jq\",\"installed_versions\":[\"1.6\"],\"current_version\":\"1.7\"},"
         "{\"name\":\"wget\",\"installed_versions\":[\"1.0\"],\"current_version\":\"1.1\"}],\"casks\":[]}'; fi;;\n"
         "upgrade)\n"
         "  case \"$*\" in *wget*) while [ ! -e '" + gate + "' ]; do sleep 0.05; done; touch '" + state + "'; exit 0;;\n"
         "  *) echo 'Error: jq is pinned'; exit 1;; esac;;\n"
         "esac\n");

  ModelCheck check(p.up().packages());
  p.up().checkBrew();
  EXPECT_TRUE(p.up().isCheckingBrew());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !p.up().isCheckingBrew(); }, 10000));
  ASSERT_EQ(p.up().brewPackages().size(), 2);
  EXPECT_EQ(p.up().brewHeading(), QStringLiteral("Homebrew 待更新 2 个"));
  EXPECT_EQ(cell(p.up().packages(), 1, UpdateController::PackageVersionsRole), QStringLiteral("1.0 → 1.1"));
  EXPECT_EQ(p.up().brewMessageText(), QString());

  p.up().upgradeBrew("wget");
  EXPECT_TRUE(cell(p.up().packages(), 1, UpdateController::PackageBrewingRole).toBool());  // the row shows its progress
  p.up().upgradeBrew("wget");                                     // a second press while it runs: nothing
  p.up().upgradeBrew("jq");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !p.up().brewingPackages().contains("jq"); }, 10000));
  EXPECT_TRUE(p.up().brewMessageText().startsWith(QStringLiteral("jq 升级失败：")));
  EXPECT_TRUE(p.up().brewMessageText().contains("pinned"));
  EXPECT_EQ(p.up().brewPackages().size(), 2);  // a failure does not read the list again
  EXPECT_TRUE(cell(p.up().packages(), 1, UpdateController::PackageBrewingRole).toBool());

  SoftwareFixture::write(QString::fromUtf8(gate), "");
  ASSERT_TRUE(QTest::qWaitFor([&] { return p.up().brewingPackages().isEmpty(); }, 10000));
  EXPECT_EQ(p.up().brewMessageText(), QStringLiteral("wget 已升级"));
  ASSERT_EQ(p.up().brewPackages().size(), 1);
  EXPECT_EQ(p.up().brewPackages()[0].name, "jq");

  // No brew anywhere.
  QFile::remove(f.bin + "/brew");
  p.up().checkBrew();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !p.up().isCheckingBrew(); }, 10000));
  EXPECT_TRUE(p.up().brewPackages().isEmpty());
  EXPECT_EQ(p.up().brewMessageText(), QStringLiteral("未找到 brew 可执行文件"));
  EXPECT_TRUE(ModelCheck::problems().isEmpty()) << ModelCheck::problems().join("\n").toStdString();
}

// What needs Homebrew is offered only where brew is installed: without it
// the Homebrew filter and the Homebrew check are absent and cannot be
// chosen; once brew is found they are offered, and the filter falls back to
// all when brew goes.
TEST(SoftwarePage, HomebrewIsOfferedOnlyWhereBrewIsInstalled) {
  SoftwareFixture f;
  Page p([&](SoftwareState::Services& sv) {
    sv.brew.searchPath = f.bin;
    sv.brew.home = f.home;
  });
  if (BrewUpdates::executable(p.state.services().brew)) GTEST_SKIP() << "a system brew is installed";
  auto settle = [&] {
    p.state.findBrew();
    Lane::of(lanes::softwareChildren).await();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
  };
  settle();
  EXPECT_FALSE(p.un().brewAvailable());
  EXPECT_FALSE(p.up().brewAvailable());
  p.un().chooseAppFilter(int(UninstallController::AppFilter::Homebrew));
  EXPECT_EQ(p.un().appFilter(), UninstallController::AppFilter::All);

  f.tool("brew", "exit 0\n");
  settle();
  EXPECT_TRUE(p.un().brewAvailable());
  EXPECT_TRUE(p.up().brewAvailable());
  p.un().chooseAppFilter(int(UninstallController::AppFilter::Homebrew));
  EXPECT_EQ(p.un().appFilter(), UninstallController::AppFilter::Homebrew);

  QFile::remove(f.bin + "/brew");
  settle();
  EXPECT_FALSE(p.un().brewAvailable());
  EXPECT_EQ(p.un().appFilter(), UninstallController::AppFilter::All);
}

// The leftovers card says what of a home application's program stays: a
// program that goes without its folder, one that may be shared; nothing
// when the application's own folder goes.
TEST(SoftwarePage, LeftoverCardsSayWhatOfTheProgramStays) {
  Page p;
  InstalledApp alone = app("editor", "editor");
  alone.source = InstalledApp::Source::home;
  alone.path = "/home/u/src/editor/build/editor";
  alone.owned = OwnedProgram{alone.path, OwnedProgram::Kind::programAlone};
  InstalledApp shared = app("notebook", "Notebook");
  shared.source = InstalledApp::Source::home;
  shared.path = "/home/u/miniconda3/bin/python";
  InstalledApp whole = app("foo", "Foo");
  whole.source = InstalledApp::Source::home;
  whole.path = "/home/u/Apps/Foo/foo";
  whole.owned = OwnedProgram{"/home/u/Apps/Foo", OwnedProgram::Kind::folder};
  p.state.setInstalledApps({alone, shared, whole});
  p.state.setAppScanResults({{"editor", Plan{}}, {"notebook", Plan{}}, {"foo", Plan{}}});
  QHash<QString, QString> notes;
  for (const ResidueCard& c : p.un().residueCards()) notes.insert(c.bundleId, c.programNote);
  EXPECT_EQ(notes["editor"], QStringLiteral("只移走程序文件 /home/u/src/editor/build/editor，它所在的文件夹不是它独有的，保留"));
  EXPECT_EQ(notes["notebook"], QStringLiteral("程序 /home/u/miniconda3/bin/python 可能与其他软件共用，卸载时保留"));
  EXPECT_EQ(notes["foo"], QString());
  EXPECT_EQ(cell(p.un().residues(), 0, UninstallController::CardProgramNoteRole).toString(), notes["editor"]);
}

TEST(SoftwarePage, StartupSwitchesFiltersAndErrors) {
  StartupFixture f;
  f.autostart(f.userAutostart, "notes.desktop", "Type=Application\nExec=notes\n");
  f.autostart(f.xdg1 + "/autostart", "tracker.desktop", "Type=Application\nExec=tracker\n");
  f.unit(f.userUnits, "sync.service", "[Service]\nExecStart=/bin/sync\n[Install]\nWantedBy=default.target\n");
  f.unit(f.libUnits, "pipewire.service", "[Service]\nExecStart=/usr/bin/pipewire\n[Install]\nWantedBy=default.target\n");
  StartupFixture::link(f.userUnits, "default.target.wants", f.userUnits + "/sync.service");
  Page p;
  auto item = [&](const QString& label) {
    for (const StartupItem& i : p.st().startupItems()) {
      if (i.label == label) return i;
    }
    return StartupItem{};
  };

  ModelCheck check(p.st().items());
  QSignalSpy scanned(p.page.startup(), &StartupController::startupScanned);
  p.st().appear();
  ASSERT_TRUE(scanned.wait(20000));  // a loaded machine may take its time
  EXPECT_EQ(p.st().startupItems().size(), 4);
  p.st().appear();  // a filled list is not read again
  EXPECT_FALSE(p.st().isScanningStartup());
  EXPECT_EQ(p.st().startupTitle(), QStringLiteral("4 个启动项"));

  p.st().setStartupFilter(StartupController::StartupFilter::Enabled);
  p.st().toggle(item("notes").path, false);
  EXPECT_EQ(p.st().items()->count(), 3);  // the system unit is off
  EXPECT_TRUE(cell(p.st().items(), 0, StartupController::BusyRole).toBool());  // the switch is locked while it runs
  ASSERT_TRUE(QTest::qWaitFor([&] { return p.st().startupToggleInFlight().isEmpty(); }, 5000));
  EXPECT_EQ(p.st().items()->count(), 2);  // off, so the enabled filter drops it at once
  EXPECT_EQ(p.st().startupTitle(), QStringLiteral("4 个启动项"));  // the count covers hidden items

  // A system unit runs nothing; a system entry is switched off by the
  // user's copy of it, as the desktop reads the user's folder first.
  p.st().toggle(item("pipewire").path, true);
  EXPECT_TRUE(p.st().startupToggleInFlight().isEmpty());
  EXPECT_TRUE(f.logged().isEmpty());
  p.st().toggle(item("tracker").path, false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return p.st().startupToggleInFlight().isEmpty(); }, 5000));
  EXPECT_FALSE(item("tracker").isEnabled);
  EXPECT_EQ(p.st().items()->count(), 1);
  EXPECT_FALSE(p.st().startupError());

  // A failing systemctl shows its words and the list is read again.
  f.answer(1, "Failed to disable unit: Access denied");
  scanned.clear();
  p.st().toggle(item("sync").path, false);
  ASSERT_TRUE(scanned.wait(5000));
  EXPECT_EQ(p.st().startupErrorText(), QStringLiteral("无法修改启动项：Failed to disable unit: Access denied"));
  EXPECT_TRUE(item("sync").isEnabled);
  EXPECT_EQ(f.logged(), "--user disable sync.service\n");

  // A later success leaves the error on screen.
  p.st().toggle(item("notes").path, true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return p.st().startupToggleInFlight().isEmpty(); }, 5000));
  EXPECT_TRUE(item("notes").isEnabled);
  EXPECT_FALSE(p.st().startupErrorText().isEmpty());
  EXPECT_TRUE(ModelCheck::problems().isEmpty()) << ModelCheck::problems().join("\n").toStdString();
}

}  // namespace

namespace {

// Typing in the search only filters: rows come and go as removals and
// insertions, never a reset, and the proxy keeps Qt's model contract through
// searches, a new order, a selection and a smaller inventory.
TEST(InstalledAppProxy, SearchSortSelectionAndANewListKeepTheModelContract) {
  Page p;
  QList<InstalledApp> all;
  for (int i = 0; i < 30; ++i) {
    all.push_back(app(QStringLiteral("id%1").arg(i), QStringLiteral("App %1").arg(i, 2, 10, QChar('0')), quint64(i % 7)));
  }
  p.state.setInstalledApps(all);
  InstalledAppProxy* list = p.un().apps();
  ModelCheck check(list);
  QSignalSpy resets(list, &QAbstractItemModel::modelReset);
  QSignalSpy removed(list, &QAbstractItemModel::rowsRemoved);
  QSignalSpy inserted(list, &QAbstractItemModel::rowsInserted);
  auto shown = [&] {
    QStringList out;
    for (int i = 0; i < list->rowCount(); ++i) out << cell(list, i, InstalledAppModel::BundleIdRole).toString();
    return out;
  };
  // Names "App 00" … "App 29" sort as the identifiers are numbered.
  auto expected = [&](const QString& search) {
    QStringList out;
    for (const InstalledApp& a : all) {
      if (a.name.contains(search, Qt::CaseInsensitive)) out << a.bundleId;
    }
    return out;
  };
  for (const char* search : {"App 1", "App 2", "App", "app 0", "App 09", ""}) {
    p.state.setAppSearch(search);
    EXPECT_EQ(shown(), expected(search)) << search;
  }
  EXPECT_EQ(resets.count(), 0);
  EXPECT_GE(removed.count(), 2);
  EXPECT_GE(inserted.count(), 2);

  p.un().chooseSort(int(SoftwareState::AppSortColumn::size));  // size descending, equal sizes in list order
  const QStringList bySize = shown();
  EXPECT_EQ(bySize.mid(0, 4), QStringList({"id6", "id13", "id20", "id27"}));
  p.un().toggleApp("id13");
  EXPECT_EQ(shown(), bySize);  // a selection moves nothing
  EXPECT_TRUE(cell(list, 1, InstalledAppModel::SelectedRole).toBool());
  p.state.setInstalledApps(all.mid(0, 10));
  EXPECT_EQ(list->count(), 10);
  EXPECT_EQ(shown().mid(0, 3), QStringList({"id6", "id5", "id4"}));
  EXPECT_TRUE(ModelCheck::problems().isEmpty()) << ModelCheck::problems().join("\n").toStdString();
}

}  // namespace
