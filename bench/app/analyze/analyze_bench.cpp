// The disk analyzer's speed, beside the standard tools on the same data in
// the same run (see CMakeLists.txt). The tree is generated once and kept;
// the file index is built and loaded before timing and its build is in no
// figure. One drill is timed on a cold start (a fresh state, the kernel's
// caches dropped, beside gdu started cold); the rest are warm, every
// measured run following an unmeasured one, both as the window drills (by
// walking) and over the index's listing.
#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "AppState.h"
#include "services/VeskEngine.h"
#include "analyze/AnalyzeState.h"
#include "analyze/TreemapLayout.h"
#include "quick_window.h"
#include "tree_gen.h"

// index_hooks.cc: the file index re-rooted on the generated tree.
namespace bench_index {
void reroot(const std::string& tree, const std::string& dir);
bool installed();
std::string listJson(const std::string& folder);
void stop();
}  // namespace bench_index

namespace {

std::optional<IndexListing> benchListing(const std::string& folder) {
  IndexListing out;
  try {
    if (records::read(nlohmann::json::parse(bench_index::listJson(folder)), out)) return out;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace

Q_IMPORT_QML_PLUGIN(Vesk_KitPlugin)
Q_IMPORT_QML_PLUGIN(Vesk_AppPlugin)

extern char** environ;

namespace {

namespace fs = std::filesystem;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Wall milliseconds of one run of a tool, its output thrown away.
double runTool(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  QElapsedTimer t;
  t.start();
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&fa);
  return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

double toolMedian(const std::vector<std::string>& argv, int runs) {
  runTool(argv);  // warm
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) times.push_back(runTool(argv));
  return median(times);
}

// Drops the kernel's page, dentry and inode caches so that the next read
// meets the disk; false when not allowed (root only).
bool dropCaches() {
  ::sync();
  const int fd = ::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, "3", 1) == 1;
  ::close(fd);
  return ok;
}

size_t g_count = 0;
size_t countEntries(const std::string& folder) {
  g_count = 0;
  nftw(folder.c_str(), [](const char*, const struct stat*, int, FTW*) { ++g_count; return 0; }, 64, FTW_PHYS);
  return g_count - 1;
}

// Renders the frame a change causes on this thread (software render loop).
double frame(QQuickWindow* window, const std::function<void()>& change) {
  QElapsedTimer timer;
  timer.start();
  change();
  QEvent update(QEvent::UpdateRequest);
  QCoreApplication::sendEvent(window, &update);
  return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

DiskNode folderNode(const QString& path) {
  DiskNode n;
  n.path = path.toStdString();
  n.name = path.section('/', -1);
  n.isDir = true;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QSG_RENDER_LOOP", "basic");
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QApplication app(argc, argv);
  uint64_t entries = 1000000;
  std::string dir = "/tmp/vesk-analyze-bench";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--entries") entries = std::stoull(argv[i + 1]);
    if (std::string(argv[i]) == "--dir") dir = argv[i + 1];
  }
  QTemporaryDir settingsDir;
  vesk::testing::usePrivateChineseSettings(settingsDir.path(), QStringLiteral("VeskBench"));

  const std::string tree = dir + "/tree";
  const std::string marker = dir + "/tree-" + std::to_string(entries);
  if (!fs::exists(marker)) {
    std::printf("generating %llu entries in %s …\n", static_cast<unsigned long long>(entries), tree.c_str());
    fs::remove_all(tree);
    fs::create_directories(tree);
    trawl_bench::make_tree(tree, entries);
    std::ofstream(marker) << "ok";
  }
  // The folder two levels down whose subtree is nearest 100,000 entries.
  std::string folder;
  size_t folderEntries = 0;
  for (const auto& a : fs::directory_iterator(tree)) {
    if (!a.is_directory()) continue;
    for (const std::string& candidate : {a.path().string()}) {
      std::vector<std::string> level{candidate};
      for (const auto& b : fs::directory_iterator(candidate)) {
        if (b.is_directory()) level.push_back(b.path().string());
      }
      for (const std::string& c : level) {
        const size_t n = countEntries(c);
        const auto off = [](size_t x) { return x > 100000 ? x - 100000 : 100000 - x; };
        if (folder.empty() || off(n) < off(folderEntries)) {
          folder = c;
          folderEntries = n;
        }
      }
    }
  }
  std::printf("folder %s: %zu entries; root %s: %zu entries\n", folder.c_str(), countEntries(folder), tree.c_str(),
              countEntries(tree));

  // The file index over the tree is built and loaded before anything is
  // timed: its build is not part of any figure below (the index benchmarks
  // measure it).
  bench_index::reroot(tree, dir + "/index");
  QElapsedTimer load;
  load.start();
  for (;;) {
    const auto l = benchListing(tree);
    if (l && !l->indexing.value_or(false) && bench_index::installed()) break;
    QThread::msleep(100);
  }
  std::printf("index built and loaded before timing, in %.1f s (not part of the figures)\n",
              static_cast<double>(load.elapsed()) / 1000);

  AppState state;
  AppState::setShared(&state);
  AnalyzeState& analyze = *state.analyze();
  // The window's own services size folders by walking them (allocated
  // blocks, one file system, each inode once); the index's listing is
  // measured beside them, as the hook the tests use.
  const AnalyzeState::Services windowServices = AnalyzeState::Services::system();
  AnalyzeState::Services indexServices = windowServices;
  indexServices.listing = [](const std::string& path, const QString& name) -> std::optional<DiskNode> {
    const auto reply = benchListing(path);
    if (!reply) return std::nullopt;
    return AnalyzeState::listingNode(*reply, path, name);
  };
  analyze.setServices(windowServices);
  DiskNode root = folderNode("/");
  root.name = QStringLiteral("整个磁盘");
  root.children = {folderNode(QString::fromStdString(tree))};
  DiskNode treeNode = folderNode(QString::fromStdString(tree));
  analyze.setDiskRoot(root);
  analyze.setDiskCurrent(root);

  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  QQmlComponent component(&engine);
  component.setData(R"(import QtQuick
import Vesk.App
Window { width: 1280; height: 820; visible: true; color: "#28180d"
  AnalyzeView { objectName: "view"; anchors.fill: parent } })",
                    QUrl());
  auto* window = qobject_cast<QQuickWindow*>(component.create());
  if (!window) {
    std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    return 1;
  }
  if (!QTest::qWaitForWindowExposed(window)) return 1;
  QTest::qWait(500);

  // drillInto to the first frame that shows the folder's list and map with
  // every child sized.
  auto drill = [&](const std::string& path) {
    const QString p = QString::fromStdString(path);
    analyze.setDiskRoot(root);
    analyze.setDiskCurrent(root);
    frame(window, [] { QCoreApplication::processEvents(); });
    QElapsedTimer t;
    t.start();
    analyze.drillInto(folderNode(p));
    while (!analyze.diskCurrent() || analyze.diskCurrent()->path != path || analyze.analysisPending() > 0) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    frame(window, [] { QCoreApplication::processEvents(); });
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
  };
  root.children.push_back(folderNode(QString::fromStdString(folder)));

  // A cold start: the first drill of a fresh state, after the kernel's
  // caches were dropped (as root), beside gdu started cold the same way.
  {
    const bool dropped = dropCaches();
    const double ours = drill(folder);
    dropCaches();
    const double gdu = runTool({"gdu", "-npc", folder});
    std::printf("cold start, caches %s: drillInto folder %8.1f ms (as the window does) | gdu -npc %8.1f ms | "
                "ratio to gdu %.3f\n",
                dropped ? "dropped" : "NOT dropped (needs root)", ours, gdu, ours / gdu);
  }

  for (const auto& [label, path] : {std::pair{"folder", folder}, std::pair{"root", tree}}) {
    const double gdu = toolMedian({"gdu", "-npc", path}, 3);
    const double du = toolMedian({"du", "-d1", path}, 3);
    for (const bool index : {false, true}) {
      analyze.setServices(index ? indexServices : windowServices);
      drill(path);  // warm
      std::vector<double> times;
      for (int i = 0; i < 5; ++i) times.push_back(drill(path));
      const double ours = median(times);
      std::printf("warm drillInto %-6s %s %8.1f ms | gdu -npc %8.1f ms | du -d1 %8.1f ms | ratio to gdu %.3f%s\n",
                  label, index ? "over the index listing " : "as the window does     ", ours, gdu, du, ours / gdu,
                  std::string(label) == "folder" ? " (goal <= 0.1)" : "");
    }
    // The index's listing alone.
    std::vector<double> listings;
    for (int i = 0; i < 5; ++i) {
      QElapsedTimer t;
      t.start();
      (void)benchListing(path);
      listings.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    std::printf("  (the index's listing alone %.1f ms)\n", median(listings));
  }
  analyze.setServices(windowServices);

  // squarify of 100,000 blocks.
  std::mt19937_64 rng(7);
  std::vector<TreemapLayout::Block> blocks;
  for (int i = 0; i < 100000; ++i) blocks.push_back({QString(), QString(), 1.0 + static_cast<double>(rng() % 1000000), true, false, {}});
  std::vector<double> layouts;
  for (int i = 0; i < 7; ++i) {
    auto copy = blocks;  // the map hands its blocks over; copying them is not the layout
    QElapsedTimer t;
    t.start();
    auto tiles = TreemapLayout::squarify(std::move(copy), QRectF(0, 0, 1200, 800));
    layouts.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
  }
  std::printf("squarify 100,000 blocks: median %.2f ms, max %.2f ms (goal < 16 ms)\n", median(layouts),
              *std::max_element(layouts.begin(), layouts.end()));

  // A 5,000-tile map: frames while resizing and hovering.
  DiskNode wide = folderNode("/wide");
  for (int i = 0; i < 5000; ++i) {
    DiskNode c = folderNode(QStringLiteral("/wide/f%1").arg(i));
    c.size = 1000 + rng() % 10000000;
    c.measured = true;
    wide.size += c.size;
    wide.children.push_back(c);
  }
  std::stable_sort(wide.children.begin(), wide.children.end(), [](auto& a, auto& b) { return a.size > b.size; });
  analyze.setDiskCurrent(wide);
  QTest::qWait(300);
  QQuickItem* map = vesk::testing::findItem(window->contentItem(), QStringLiteral("treemap"));
  if (!map) return 1;
  std::vector<double> resize, hover;
  for (int i = 0; i < 60; ++i) {
    resize.push_back(frame(window, [&] { window->resize(1280 - (i % 20) * 10, 820 - (i % 20) * 6); }));
  }
  for (int i = 0; i < 200; ++i) {
    const QPointF at = map->mapToScene(QPointF(5 + (i * 37) % static_cast<int>(map->width() - 10),
                                               5 + (i * 53) % static_cast<int>(map->height() - 10)));
    hover.push_back(frame(window, [&] {
      QMouseEvent move(QEvent::MouseMove, at, at, window->mapToGlobal(at.toPoint()), Qt::NoButton, Qt::NoButton,
                       Qt::NoModifier);
      QCoreApplication::sendEvent(window, &move);
    }));
  }
  auto report = [](const char* what, std::vector<double> v) {
    const double most = *std::max_element(v.begin(), v.end());
    const auto over = std::count_if(v.begin(), v.end(), [](double t) { return t >= 16.0; });
    std::printf("%s (5,000 tiles): median %.2f ms, max %.2f ms, %ld of %zu frames >= 16 ms\n", what, median(v), most,
                static_cast<long>(over), v.size());
  };
  report("resize frames", resize);
  report("hover frames ", hover);
  delete window;
  bench_index::stop();
  return 0;
}
