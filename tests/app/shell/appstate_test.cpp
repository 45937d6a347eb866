// AppState, the root: when its own members announce, what the constructor
// reads, the lifetime counters the features add to, and the feature objects
// it hands out (to C++ and to QML).
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSettings>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "AppState.h"
#include "aitools/AIToolsState.h"
#include "analyze/AnalyzeState.h"
#include "clean/CleanState.h"
#include "optimize/OptimizeState.h"
#include "software/SoftwareState.h"

namespace {

// An object made by `engine` from `body`, a QML object that sees the
// application module.
std::unique_ptr<QObject> fromQml(QQmlEngine& engine, const char* body) {
  // The import path has to be in place before setData, because setData compiles the text and
  // resolves its imports.
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  QQmlComponent component(&engine);
  // The two import lines are put in front of the body, so a line number in a reported QML error is
  // two higher than the line in the body.
  component.setData(QByteArray("import QtQml\nimport Vesk.App\n") + body, QUrl());
  std::unique_ptr<QObject> object(component.create());
  // Reports the QML errors without ending the test, since this function returns a value. Callers
  // that go on to use the object assert it themselves.
  EXPECT_NE(object, nullptr) << component.errorString().toStdString();
  return object;
}

// The AppState constructor reads the settings store and VESK_START_TAB, and both outlive a single
// test. Clearing them on both sides keeps one test's language, counters or start tab out of the
// next one.
class AppStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QSettings().clear();
    qunsetenv("VESK_START_TAB");
  }
  void TearDown() override {
    QSettings().clear();
    qunsetenv("VESK_START_TAB");
  }
};

TEST_F(AppStateTest, RootMembersAnnounceByTheirRule) {
  AppState s;
  QSignalSpy tab(&s, &AppState::tabChanged);
  // Assigning the current value must be compared away, whatever the start tab is.
  s.setTab(s.tab());
  EXPECT_EQ(tab.count(), 0);
  s.setTabName(QStringLiteral("Status"));  // not a tab: ignored
  EXPECT_EQ(tab.count(), 0);
  // Tab names match by exact case, so this spelling is accepted where the capitalised one was
  // dropped. With an empty store the start tab is clean, which makes this a real change.
  s.setTabName(QStringLiteral("status"));
  EXPECT_EQ(tab.count(), 1);

  QSignalSpy sheet(&s, &AppState::showSettingsChanged);
  s.setShowSettings(false);
  EXPECT_EQ(sheet.count(), 0);
  // The sheet starts closed, so the first call changes the flag and the second finds it already
  // set: two calls, one signal.
  s.openSettings();
  s.openSettings();
  EXPECT_EQ(sheet.count(), 1);

  QSignalSpy verdict(&s, &AppState::probeVerdictChanged);
  s.setProbeVerdict(std::nullopt);  // no equality: always news
  s.setProbeVerdict(std::nullopt);
  EXPECT_EQ(verdict.count(), 2);

  QSignalSpy bytes(&s, &AppState::lifetimeCleanedBytesChanged);
  s.modifyLifetimeCleanedBytes([](quint64& v) { v += 0; });  // even adding nothing
  EXPECT_EQ(bytes.count(), 1);
}

// The setter has two separate effects: it writes the key on each call, but signals only when the
// value differs. Removing the key between two equal assignments shows that the second call wrote
// it again.
TEST_F(AppStateTest, LanguageIsStoredOnEveryAssignment) {
  AppState s;
  QSignalSpy spy(&s, &AppState::languageChanged);
  s.setLanguage(L10n::Language::en);
  EXPECT_EQ(spy.count(), 1);
  EXPECT_EQ(QSettings().value("vesk.language").toString(), "en");
  QSettings().remove("vesk.language");
  s.setLanguage(L10n::Language::en);  // same value: quiet, but written
  EXPECT_EQ(spy.count(), 1);
  EXPECT_EQ(QSettings().value("vesk.language").toString(), "en");
  s.setLanguageName(QStringLiteral("zh-Hans"));
  EXPECT_EQ(QSettings().value("vesk.language").toString(), "zh-Hans");
  EXPECT_EQ(spy.count(), 2);
}

// Three rounds: an empty store, the choice of start tab, and a filled store. Each round needs a
// new AppState, because these values are read during construction.
TEST_F(AppStateTest, ConstructionReadsTabLanguageCountersAndExclusions) {
  {
    AppState s;
    EXPECT_EQ(s.tab(), RizovaRizer::Tab::clean);
    EXPECT_EQ(s.language(), L10n::Language::system);
    EXPECT_EQ(s.lifetimeCleanedBytes(), 0u);
    EXPECT_EQ(s.lifetimeUninstalled(), 0);
    EXPECT_EQ(s.lifetimeOptimized(), 0);
    EXPECT_TRUE(s.clean()->exclusions()->rules().rules.isEmpty());
    EXPECT_FALSE(QSettings().contains("vesk.language"));  // read, never written
    // Building the root must not start the monitor as a side effect.
    EXPECT_FALSE(s.monitor()->started());
  }
  // The environment variable is tried first, then the stored name, then clean is the fallback. A
  // name that is not a tab falls through to the next source: "Status" with "optimize" stored gives
  // optimize, and "Status" alone gives clean.
  struct Case {
    const char* env;  // nullptr: unset
    const char* stored;
    RizovaRizer::Tab expected;
  } cases[] = {
      {"status", nullptr, RizovaRizer::Tab::status},
      {"Status", nullptr, RizovaRizer::Tab::clean},
      {"Status", "optimize", RizovaRizer::Tab::optimize},
      {nullptr, "analyze", RizovaRizer::Tab::analyze},
      {nullptr, "Analyze", RizovaRizer::Tab::clean},
  };
  for (const Case& c : cases) {
    // Each row sets up its own store and environment, so its result does not depend on the rows
    // before it.
    QSettings().clear();
    if (c.env) qputenv("VESK_START_TAB", c.env); else qunsetenv("VESK_START_TAB");
    if (c.stored) QSettings().setValue("vesk.startTab", c.stored);
    AppState s;
    EXPECT_EQ(s.tab(), c.expected) << (c.env ? c.env : "-") << " " << (c.stored ? c.stored : "-");
  }

  QSettings().clear();
  qunsetenv("VESK_START_TAB");
  QSettings settings;
  settings.setValue("vesk.language", "en");
  // This is 2^64 - 1, which no signed 64-bit integer can hold, so the counter has to be stored and
  // read as unsigned.
  settings.setValue("vesk.lifetimeCleanedBytes", QVariant::fromValue<qulonglong>(18446744073709551615ull));
  settings.setValue("vesk.lifetimeUninstalled", 3);
  settings.setValue("vesk.lifetimeOptimized", 4);
  // The exclusions are kept as the bytes of a JSON array. Their order is kept too, which is why
  // the name rule is looked for at index 1.
  settings.setValue("vesk.cleanExclusions", QByteArray(R"([{"kind":"path","value":"/x"},{"kind":"name","value":"y"}])"));
  settings.sync();
  AppState s;
  EXPECT_EQ(s.language(), L10n::Language::en);
  EXPECT_EQ(s.lifetimeCleanedBytes(), 18446744073709551615ull);
  EXPECT_EQ(s.lifetimeUninstalled(), 3);
  EXPECT_EQ(s.lifetimeOptimized(), 4);
  // Fatal on a wrong size, because the next line indexes the second rule.
  ASSERT_EQ(s.clean()->exclusions()->rules().rules.size(), 2);
  EXPECT_EQ(s.clean()->exclusions()->rules().rules[1].kind, CleanExclusions::Rule::Kind::name);
}

// Converted straight to quint64, -5 would read as 18446744073709551611, so a negative value has to
// be caught before the conversion.
TEST_F(AppStateTest, NegativeStoredByteCounterStartsAtZero) {
  QSettings().setValue("vesk.lifetimeCleanedBytes", -5);
  AppState s;
  EXPECT_EQ(s.lifetimeCleanedBytes(), 0u);
}

// Cleaning and uninstalling both feed the one byte counter of the root: 100 stored + 20 + 5 = 125.
// The inner scope destroys the first AppState, so the second can have its numbers only from the
// store.
TEST_F(AppStateTest, FeaturesAddToTheCountersWhichAreStoredAndReadBack) {
  QSettings().setValue("vesk.lifetimeCleanedBytes", QVariant::fromValue<qulonglong>(100));
  {
    AppState s;
    QSignalSpy bytes(&s, &AppState::lifetimeCleanedBytesChanged);
    QSignalSpy optimized(&s, &AppState::lifetimeOptimizedChanged);
    // The features only know the counters they were handed.
    s.clean()->lifetime().addCleanedBytes(20);
    s.software()->lifetime().addCleanedBytes(5);
    s.software()->lifetime().addUninstalled(2);
    s.optimize()->lifetime().addOptimized(0);  // in place: announces even so
    // Two byte additions give two signals. The uninstall count goes to its own counter and does
    // not show up here.
    EXPECT_EQ(bytes.count(), 2);
    EXPECT_EQ(optimized.count(), 1);
    EXPECT_EQ(s.lifetimeCleanedBytes(), 125u);
  }
  AppState again;
  EXPECT_EQ(again.lifetimeCleanedBytes(), 125u);
  EXPECT_EQ(again.lifetimeUninstalled(), 2);
  EXPECT_EQ(again.lifetimeOptimized(), 0);

  // With wraparound 125 + (2^64 - 1) would come out as 124.
  again.addCleanedBytes(std::numeric_limits<quint64>::max());  // stops at the top, never wraps to a small total
  EXPECT_EQ(again.lifetimeCleanedBytes(), std::numeric_limits<quint64>::max());
  // A third instance reads the clamped total back, so the limit itself is what was stored.
  EXPECT_EQ(AppState().lifetimeCleanedBytes(), std::numeric_limits<quint64>::max());
}

TEST_F(AppStateTest, FeatureObjectsAreFixedAndReachableFromQml) {
  AppState s;
  ASSERT_NE(s.clean(), nullptr);
  // The analyzer's way to the clean results and the clean page.
  CleanState::CleanCategory caches;
  caches.title = "缓存";
  ScanItem item;
  item.path = "/Users/me/Library/Caches/x";
  // No path is selected in this category. The item still counts as a result and as cleanable under
  // /Users/me, so neither answer depends on the selection.
  caches.items = {item};
  {
    AppState t;
    t.clean()->setCategories({caches});
    EXPECT_TRUE(t.analyze()->clean().hasResults());
    EXPECT_EQ(t.analyze()->clean().cleanableItems("/Users/me").size(), 1);
    // Leaves the clean tab first, so that finding it current again below proves that
    // focusCleanPage switched to it.
    t.setTab(RizovaRizer::Tab::analyze);
    t.analyze()->clean().focusCleanPage("/Users/me");
    EXPECT_EQ(t.clean()->cleanFocusPath(), QString("/Users/me"));
    EXPECT_EQ(t.tab(), RizovaRizer::Tab::clean);
  }
  // As QObject children the features are deleted together with their AppState, so a pointer to one
  // must not be kept longer than the root.
  EXPECT_EQ(s.clean()->parent(), &s);
  EXPECT_EQ(s.aiTools()->parent(), &s);

  // Has to come before the QML object is made, since its bindings read AppState through this
  // shared pointer at creation.
  AppState::setShared(&s);
  QQmlEngine engine;
  std::unique_ptr<QObject> object = fromQml(engine, R"(
    QtObject {
      property var phase: AppState.clean.phase
      property var selected: AppState.clean.selection.selectedBytes
      property int categories: AppState.clean.categoryModel.count
      property bool sortAscending: AppState.software.sortAscending
      property int tasks: AppState.optimize.taskModel.count
      property int subTab: AppState.analyze.analyzeSubTab
      property bool aiTools: AppState.aiTools !== null
    })");
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->property("phase").toInt(), static_cast<int>(CleanState::ScanPhase::Idle));
  EXPECT_EQ(object->property("selected").toULongLong(), 0u);
  EXPECT_EQ(object->property("categories").toInt(), 0);
  EXPECT_TRUE(object->property("sortAscending").toBool());
  EXPECT_TRUE(object->property("aiTools").toBool());
  EXPECT_EQ(object->property("subTab").toInt(), static_cast<int>(AnalyzeState::AnalyzeSubTab::Directory));

  CleanState::CleanCategory c;
  c.id = QStringLiteral("c");
  c.items = {ScanItem{"/a", 7, "cache", TargetRoot::user, RiskLevel::safe, "", std::nullopt}};
  // Selecting the single 7-byte item is what makes selectedBytes 7 below.
  c.selectedPaths = {"/a"};
  s.clean()->setCategories({c});
  // The same QML object is read again, not a new one, so the binding must have been told of the
  // change by a notify signal.
  EXPECT_EQ(object->property("selected").toULongLong(), 7u);
  EXPECT_EQ(object->property("categories").toInt(), 1);
  // The bindings go first, while the root they read still exists. The shared pointer is then
  // cleared because `s` ends with this test.
  object.reset();
  AppState::setShared(nullptr);
}

TEST_F(AppStateTest, FlowOwnedValuesAreReadOnlyToQmlAndPhasesCompareByName) {
  AppState s;
  // What a flow owns is read, never written, by the views; what the person
  // sets through a view stays writable.
  struct Case {
    const QObject* object;
    const char* property;
    bool writable;
  };
  const Case cases[] = {
      {&s, "showSettings", true},
      {&s, "probePath", true},
      {&s, "lifetimeCleanedBytes", false},
      {&s, "lifetimeOptimized", false},
      {s.clean(), "phase", false},
      {s.clean()->run(), "isCleaning", false},
      {s.clean()->run(), "progress", false},
      {s.clean(), "scanBytes", false},
      {s.clean(), "livePath", false},
      {s.optimize(), "isOptimizing", false},
      {s.optimize(), "optimizeDoneCount", false},
      {s.analyze(), "isAnalyzing", false},
      {s.analyze(), "analyzeSubTab", true},
      {s.monitor(), "fan", false},
  };
  for (const Case& c : cases) {
    const int index = c.object->metaObject()->indexOfProperty(c.property);
    // A misspelled name gives index -1, whose empty property reports itself as not writable.
    // Without this check such a row would pass whenever it expects false.
    ASSERT_GE(index, 0) << c.property;
    EXPECT_EQ(c.object->metaObject()->property(index).isWritable(), c.writable) << c.property;
  }

  AppState::setShared(&s);
  QQmlEngine engine;
  std::unique_ptr<QObject> object = fromQml(engine, R"(
    QtObject {
      property bool refused: false
      readonly property bool idle: AppState.clean.phase === CleanState.Idle
      readonly property bool scanning: AppState.clean.phase === CleanState.Scanning
      function tryToClean() {
        try { AppState.clean.run.isCleaning = true } catch (e) { refused = true }
      }
    })");
  ASSERT_NE(object, nullptr);
  // Assigning to a read-only property throws a TypeError in QML, which the function catches and
  // records in `refused`.
  QMetaObject::invokeMethod(object.get(), "tryToClean");
  EXPECT_TRUE(object->property("refused").toBool());
  EXPECT_FALSE(s.clean()->isCleaning());

  EXPECT_TRUE(object->property("idle").toBool());
  // Both readonly bindings must follow the phase. They compare with ===, so the property and the
  // enum names have to reach QML as the same type.
  s.clean()->setPhase(CleanState::ScanPhase::Scanning);
  EXPECT_FALSE(object->property("idle").toBool());
  EXPECT_TRUE(object->property("scanning").toBool());
  object.reset();
  AppState::setShared(nullptr);
}

}  // namespace
