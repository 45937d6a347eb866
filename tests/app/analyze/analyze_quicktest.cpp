// Runs the analyze page's Qt Quick tests (qml/tst_*.qml) over an analyzer
// of its own whose disk is an in-memory tree answered as the file index
// would (a folder can be held unanswered, so its tiles stay dashed), whose
// clean results and scans are a fake the tests set, and whose engine
// verdicts and Trash moves are recorded, never acted on.
#include <QMutex>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>
#include <QWaitCondition>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>
#include <map>
#include <set>

#include "AppState.h"
#include "analyze/AnalyzeState.h"
#include "platform/file_probe.h"
#include "platform/places.h"
#include "quicktest_settings.h"
#include "services/Lanes.h"

// Connects the QML tests with a real AnalyzeState whose services answer from maps in memory. Quick
// Test calls the setup object, which creates one fixture and hands it to each QML engine under the
// name fixture. The tests then change the fixture's answers through its invokable methods, while
// the analyzer's lanes call the service functions from their own threads. One mutex guards the
// data both sides touch, and a condition lets a listing wait until the test releases it. On the
// way out, waiting jobs are released and finished before the fixture goes.
Q_IMPORT_QML_PLUGIN(Vesk_KitPlugin)
Q_IMPORT_QML_PLUGIN(Vesk_AppPlugin)

namespace {

// The node counts as measured from the start; a folder still being sized has its flags changed
// afterwards, as Downloads does in useTree().
DiskNode node(const QString& path, quint64 size, bool dir) {
  DiskNode n;
  n.path = path.toStdString();
  n.name = path.section('/', -1);
  n.isDir = dir;
  n.size = size;
  n.measured = true;
  return n;
}

}  // namespace

// The fixture writes the public members directly. Nothing here sends a signal on a change, so
// whoever changes the results must emit resultsChanged as well.
class FakeClean final : public CleanLink {
 public:
  // The leading :: picks the free function, which this method's name would otherwise hide.
  // Filtering by folder thus follows the same code as in the app.
  QList<CleanableGroup> cleanableItems(const QString& folder) const override { return ::cleanableItems(m_categories, folder); }
  bool hasResults() const override { return !m_categories.empty(); }
  bool scanning() const override { return m_scanning; }
  // A requested scan is only counted; scanning() keeps its answer until a test changes it.
  void startScan() override { ++scans; }
  void focusCleanPage(const QString& folder) override { focus = folder; }

  struct Category {
    QString title;
    QList<ScanItem> items;
  };
  std::vector<Category> m_categories;
  bool m_scanning = false;
  int scans = 0;
  QString focus;
};

// The counters and the focus have no change signal, so a QML binding to them is not updated; tests
// read them afresh after each action.
class Fixture : public QObject {
  Q_OBJECT
  Q_PROPERTY(AnalyzeState* state READ state CONSTANT)
  Q_PROPERTY(int scans READ scans)
  Q_PROPERTY(QString focus READ focus)
  Q_PROPERTY(int trashCalls READ trashCalls)

 public:
  Fixture() {
    // The service functions capture this fixture, so it has to outlive each job that may call
    // them.
    m_state.setServices(services());
    useTree();
  }
  ~Fixture() override {
    // Has to come before the waits: a job still held on a folder would never finish, and await()
    // would hang.
    release();
    // No job of the analyzer may still read the fixture once it goes.
    for (const LaneSpec* lane : {&lanes::analyzeList, &lanes::analyzeMeasure}) Lane::of(*lane).await();
    Lane::of(lanes::analyzeTrash).await();
  }
  AnalyzeState* state() { return &m_state; }
  int scans() const { return m_clean.scans; }
  QString focus() const { return m_clean.focus; }
  int trashCalls() {
    // The count is raised by the trash service under the same lock, possibly on another thread.
    QMutexLocker l(&m_mutex);
    return m_trashCalls;
  }

  // A fresh analyzer state over the fixture tree: no tree yet.
  Q_INVOKABLE void reset() {
    // Frees jobs that an earlier test left waiting, so they do not block their lane for the next
    // one.
    release();
    m_state.setDiskRoot(std::nullopt);
    m_state.setDiskCurrent(std::nullopt);
    m_clean.scans = 0;
    m_clean.focus.clear();
    m_clean.m_scanning = false;
    m_granted = true;
    // Runs after the scanning and access answers are set back, because its signal makes the page
    // ask for them again.
    setResults(0);
    // Locked only now, since release() above takes the same mutex, and a QMutex cannot be locked
    // twice by one thread.
    QMutexLocker l(&m_mutex);
    m_trashCalls = 0;
  }
  // `count` clean results under the home folder (and one elsewhere when any).
  Q_INVOKABLE void setResults(int count) {
    m_clean.m_categories.clear();
    // With a count of 0 no category is added, not even the log, and hasResults() turns false.
    if (count > 0) {
      FakeClean::Category caches{QStringLiteral("应用缓存"), {}};
      for (int i = 0; i < count; ++i) {
        ScanItem item;
        item.path = "/Users/me/Library/Caches/app" + std::to_string(i);
        // Sizes rise by a million bytes per item and the risks take turns: items 0, 1 and 2 are
        // safe, caution and dangerous, and item 3 is safe again.
        item.bytes = 1000000ull * static_cast<quint64>(i + 1);
        item.risk = i % 3 == 0 ? RiskLevel::safe : i % 3 == 1 ? RiskLevel::caution : RiskLevel::dangerous;
        caches.items.push_back(item);
      }
      // Lies outside the home folder, so it is found under / and /Library but not under /Users/me.
      ScanItem log;
      log.path = "/Library/Logs/system.log";
      log.bytes = 2500000;
      m_clean.m_categories.push_back(caches);
      m_clean.m_categories.push_back({QStringLiteral("系统日志"), {log}});
    }
    emit m_clean.resultsChanged();
  }
  Q_INVOKABLE void setScanning(bool on) { m_clean.m_scanning = on; }
  // What the protected-folder probe answers.
  Q_INVOKABLE void setFullDiskAccess(bool granted) {
    m_granted = granted;
    emit m_clean.resultsChanged();  // the page asks again when it changes
  }
  // Keeps the folder's measurement unanswered until release().
  Q_INVOKABLE void hold(const QString& path) {
    // Works for listings asked for from now on; one already answered is not taken back.
    QMutexLocker l(&m_mutex);
    m_held.insert(path);
  }
  Q_INVOKABLE void release() {
    QMutexLocker l(&m_mutex);
    // The set is emptied before the wake-up, since each waiting listing looks at it again and
    // would go back to sleep if its folder were still there. All held folders are let go at once.
    m_held.clear();
    m_changed.wakeAll();
  }
  // The engine's verdict for a path: refused with `reason`.
  Q_INVOKABLE void refuse(const QString& path, const QString& reason) {
    QMutexLocker l(&m_mutex);
    // A second call for the same path replaces the reason. Both the single verdict and the
    // execution plan look here, so they agree.
    m_refused[path] = reason;
  }
  // Views made after this show `raw`'s language; gives the one before.
  Q_INVOKABLE QString setLanguage(const QString& raw) {
    QSettings settings;
    // The earlier value is returned so that a test can put it back when it is done.
    const QString before = settings.value(QStringLiteral("vesk.language")).toString();
    settings.setValue(QStringLiteral("vesk.language"), raw);
    return before;
  }
  Q_INVOKABLE void useTree() {
    // Held for the whole rebuild, so no listing sees a half-filled map.
    QMutexLocker l(&m_mutex);
    m_listings.clear();
    DiskNode home = node("/Users/me", 0, true);
    const char* folders[] = {"Movies", "Library", "Documents", "Downloads", "Pictures", "Music", "Projects", "Desktop"};
    quint64 size = 90'000'000'000ull;
    for (const char* f : folders) {
      home.children.push_back(node(QStringLiteral("/Users/me/") + f, size, true));
      // Multiplies before dividing, as 6 / 10 alone is 0 in whole numbers. The folders get 90, 54,
      // 32.4, 19.44 billion bytes and so on, already largest first.
      size = size * 6 / 10;
    }
    // Many small files, folded behind the toggle row.
    // Downloads: the index still walking it, so a lower bound.
    for (DiskNode& c : home.children) {
      if (c.name == u"Downloads") {
        c.measured = false;
        c.partial = true;
      }
    }
    for (int i = 0; i < 12; ++i) {
      // Sizes fall from 480000 to 40000 bytes, tiny beside the folders.
      home.children.push_back(node(QStringLiteral("/Users/me/note-%1.md").arg(i), 40000ull * (12 - i), false));
    }
    // Listed as a child so that the page has something to leave out; its 6000 bytes still count in
    // the sum below.
    home.children.push_back(node("/Users/me/.DS_Store", 6000, false));
    for (const DiskNode& c : home.children) home.size += c.size;
    // This list stands by itself: a path in it needs no matching child in the tree.
    home.largest = {node("/Users/me/Movies/trip.mov", 8'000'000'000ull, false),
                    node("/Users/me/Downloads/ubuntu.iso", 5'000'000'000ull, false),
                    node("/Users/me/Library/Mail/V10/backup.bak", 900'000'000ull, false),
                    node("/Users/me/Projects/app/build.tar.gz", 700'000'000ull, false)};
    // The key is the path exactly as the listing service looks it up, without a trailing slash.
    m_listings[QString::fromStdString(home.path)] = home;

    DiskNode apps = node("/Applications", 0, true);
    const char* appNames[] = {"Xcode.app", "Final Cut Pro.app", "Logic Pro.app", "Docker.app", "Slack.app"};
    quint64 appSize = 12'000'000'000ull;
    for (const char* a : appNames) {
      apps.children.push_back(node(QStringLiteral("/Applications/") + a, appSize, true));
      // 12, 6, 3, 1.5 and 0.75 billion bytes.
      appSize /= 2;
    }
    for (const DiskNode& c : apps.children) apps.size += c.size;
    m_listings[QString::fromStdString(apps.path)] = apps;

    DiskNode lib = node("/Library", 0, true);
    lib.children = {node("/Library/Caches", 3'000'000'000ull, true), node("/Library/Logs", 800'000'000ull, true),
                    node("/Library/Fonts", 400'000'000ull, true)};
    for (const DiskNode& c : lib.children) lib.size += c.size;
    m_listings[QString::fromStdString(lib.path)] = lib;

    DiskNode movies = node("/Users/me/Movies", 0, true);
    movies.children = {node("/Users/me/Movies/trip.mov", 8'000'000'000ull, false),
                       node("/Users/me/Movies/Clips", 1'000'000'000ull, true)};
    for (const DiskNode& c : movies.children) movies.size += c.size;
    m_listings[QString::fromStdString(movies.path)] = movies;
  }

 private:
  AnalyzeState::Services services() {
    AnalyzeState::Services s;
    s.listing = [this](const std::string& raw, const QString& name) -> std::optional<DiskNode> {
      const QString path = QString::fromStdString(raw);
      // The wait below gives the mutex up while it sleeps, so the test can still call hold() and
      // release(). The check is a loop because a wake-up does not mean that this folder was let
      // go.
      QMutexLocker l(&m_mutex);
      while (m_held.contains(path)) m_changed.wait(&m_mutex);
      auto it = m_listings.find(path);
      if (it == m_listings.end()) {
        // An unknown folder is answered as an empty, measured one of 0 bytes, not with
        // std::nullopt, which would mean no answer.
        DiskNode empty = node(path, 0, true);
        if (!name.isEmpty()) empty.name = name;
        return empty;
      }
      DiskNode n = it->second;
      // A name passed by the caller wins over the one stored in the tree; the change is made on a
      // copy.
      if (!name.isEmpty()) n.name = name;
      return n;
    };
    s.list = [](const std::string& folder) { return node(QString::fromStdString(folder), 0, true); };
    s.measureTree = [](const std::string&, double) { return DiskAnalyzer::Walk{0, true}; };
    s.walkTree = s.measureTree;
    // A total of 500 billion bytes with half of it used.
    s.volume = [](const std::string&) { return std::optional<VolumeFigures>(VolumeFigures{500'000'000'000ull, 250'000'000'000ull}); };
    s.validate = [this](const std::string& path) {
      QMutexLocker l(&m_mutex);
      auto it = m_refused.find(QString::fromStdString(path));
      if (it != m_refused.end()) return Verdict{false, RiskLevel::dangerous, it->second.toStdString()};
      return Verdict{true, RiskLevel::caution, ""};
    };
    s.executionPlan = [this](const Plan& plan, bool) {
      QMutexLocker l(&m_mutex);
      ExecutionPlan out;
      // Each item ends up in exactly one of the two lists, and a refused one carries its reason
      // along.
      for (const ScanItem& item : plan.items) {
        auto it = m_refused.find(QString::fromStdString(item.path));
        if (it != m_refused.end()) {
          out.refused.push_back({item.path, it->second.toStdString()});
        } else {
          out.requests.push_back({item.path, item.bytes, item.risk, item.identity});
        }
      }
      return out;
    };
    s.trashOne = [this](const ExecutionRequest& r) {
      QMutexLocker l(&m_mutex);
      // Only the count changes. The listings still hold the path, so a fresh listing of its folder
      // shows it again.
      ++m_trashCalls;
      TrashService::Outcome o;
      o.path = QString::fromStdString(r.path);
      o.success = true;
      o.message = QString::fromUtf8(TrashService::kMoved);
      return o;
    };
    s.fullDiskAccess = [this] { return m_granted; };
    // These are plain pointers to members, valid only as long as the fixture.
    s.probe = &m_probe;
    s.places = &m_places;
    return s;
  }

  // Guards the held folders, the refusals, the listings and the trash count.
  QMutex m_mutex;
  QWaitCondition m_changed;
  std::set<QString> m_held;
  std::map<QString, QString> m_refused;
  std::map<QString, DiskNode> m_listings;
  int m_trashCalls = 0;
  bool m_granted = true;
  vesk::platform::FakeFileProbe m_probe;
  vesk::platform::FakePlaces m_places{"/Users/me"};
  FakeClean m_clean;
  // Declared last because it refers to m_clean: it is built after the members it uses and
  // destroyed before them.
  AnalyzeState m_state{m_clean};
};

// Quick Test finds these slots by name, so renaming one would silently stop it from being called.
class Setup : public QObject {
  Q_OBJECT
 public slots:
  void applicationAvailable() {
    m_app.useSettings();
    // Lets the whole run use another language without a change to the tests; when the variable is
    // not set, the stored language stays.
    const QString language = qEnvironmentVariable("VESK_ANALYZE_LANG");
    if (!language.isEmpty()) QSettings().setValue(QStringLiteral("vesk.language"), language);
  }
  void qmlEngineAvailable(QQmlEngine* engine) {
    m_app.prepare(engine);
    // Called for each QML test file with a new engine, but the fixture is made once. State
    // therefore carries over from file to file until a test calls reset().
    if (!m_fixture) m_fixture = std::make_unique<Fixture>();
    engine->rootContext()->setContextProperty(QStringLiteral("fixture"), m_fixture.get());
  }
  void cleanupTestCase() {
    // Goes before the app state is released, as its destructor still waits for the lanes to
    // finish.
    m_fixture.reset();
    m_app.release();
  }

 private:
  QuickTestAppState m_app;
  std::unique_ptr<Fixture> m_fixture;
};

QUICK_TEST_MAIN_WITH_SETUP(analyze, Setup)

#include "analyze_quicktest.moc"
