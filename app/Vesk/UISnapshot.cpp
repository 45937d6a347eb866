/*
 * Draws a fixed list of scenes offscreen and writes each one as a PNG, printing a result line per
 * scene. run() checks the folder, then gives each scene that passes the filter a new AppState with
 * invented data, publishes it as the shared state, loads the main window and hands it to render().
 * render() waits, captures the window, tries again while the picture looks blank, and reports the
 * outcome. The shared state must be set before the window is created and cleared before that state
 * is destroyed. A failed scene does not stop the others; it makes the exit code 1.
 */
#include "UISnapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "AppState.h"
#include "L10n.h"
#include "Theme.h"
#include "platform/places.h"
#include "platform/process_runner.h"

namespace {

constexpr double kDefaultSettle = 2.5;

// Searches depth first through the visual children, the starting item included, and gives the
// first match or null. A null start is allowed, so a missing root simply finds nothing.
QQuickItem* findItem(QQuickItem* item, const QString& name) {
  if (item == nullptr) return nullptr;
  if (item->objectName() == name) return item;
  for (QQuickItem* child : item->childItems()) {
    if (QQuickItem* hit = findItem(child, name)) return hit;
  }
  return nullptr;
}

// Runs the event loop for `seconds`, so that views lay out, load and run
// their first animations; 0 still lets queued work run once.
void settle(double seconds) {
  QEventLoop loop;
  // The timer takes whole milliseconds: 2.5 becomes 2500, and a negative value becomes 0.
  QTimer::singleShot(static_cast<int>(std::max(0.0, seconds) * 1000), &loop, &QEventLoop::quit);
  loop.exec();
  // Handles what was still queued when the timer ended the loop.
  QCoreApplication::processEvents();
}

// `rest` is joined to the home folder as it is, so it must begin with a slash.
ScanItem mock(const QString& home, const char* rest, uint64_t bytes, const char* kind,
              RiskLevel risk = RiskLevel::safe) {
  ScanItem item;
  item.path = (home + QString::fromUtf8(rest)).toStdString();
  item.bytes = bytes;
  item.kind = kind;
  item.root = TargetRoot::user;
  item.risk = risk;
  return item;
}

// The screen-capture tool, where the system has one: true when it wrote
// the file.
bool captureWithTool(QQuickWindow& window, const std::string& path) {
  vesk::platform::ProcessRequest request;
  request.argv = {"screencapture", "-x", "-o", "-l" + std::to_string(window.winId()), path};
  request.timeout = std::chrono::seconds(30);
  const vesk::platform::ProcessResult r = vesk::platform::ProcessRunner::system().run(request);
  struct stat st {};
  // A successful exit is not enough: the file must also exist and be a regular one, otherwise
  // render() falls back to grabbing the window itself.
  return r.ok() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Writes `bytes` to a new or emptied regular file at `path` (a link there
// is not followed); 0 or the errno of what failed.
int writeWhole(const std::string& path, const QByteArray& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  int error = 0;
  qsizetype done = 0;
  while (done < bytes.size()) {
    // write() may take only part of the data, so each round continues from the bytes already done.
    const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 sets no errno and could repeat forever, so it ends the loop as an I/O error.
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      break;
    }
    done += n;
  }
  // Some file systems report a failed write only at close; an earlier error is kept because it is
  // the first cause.
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

}  // namespace

// Samples every third row from `fromRow` down and counts those holding a pixel that differs from
// the row's first one. With fromRow 60 and a height of 360, rows 60, 63 and so on to 357 make 100
// samples, so the picture is blank when fewer than kContentRowPercent of them are broken.
bool UISnapshot::blank(const QImage& image, int fromRow) {
  // A ground is a gradient from top to bottom: each row of it is one colour.
  // Drawn content (text, cards, icons) breaks rows up; below the navigation
  // bar some must be broken, or the page drew nothing of its own.
  auto differs = [](QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) > kRowTolerance || std::abs(qGreen(a) - qGreen(b)) > kRowTolerance ||
           std::abs(qBlue(a) - qBlue(b)) > kRowTolerance;
  };
  int rows = 0, broken = 0;
  // The clamp keeps pixel() inside the image; a start at or below the bottom edge samples no row,
  // which counts as blank.
  for (int y = std::clamp(fromRow, 0, image.height()); y < image.height(); y += 3) {
    ++rows;
    const QRgb first = image.pixel(0, y);
    for (int x = 1; x < image.width(); x += 2) {
      // One differing pixel settles the row, so the rest of it is not read.
      if (differs(image.pixel(x, y), first)) {
        ++broken;
        break;
      }
    }
  }
  // Both sides are multiplied out instead of divided, so integer rounding cannot shift the limit.
  return rows == 0 || broken * 100 < rows * kContentRowPercent;
}

// Null means no filter, so every scene is drawn, while a set but empty value gives an empty list
// that matches no scene. "a,,b" gives "a" and "b"; spaces around a name are kept and would prevent
// a match.
std::optional<QStringList> UISnapshot::filter(const char* value) {
  if (value == nullptr) return std::nullopt;
  return QString::fromUtf8(value).split(u',', Qt::SkipEmptyParts);
}

double UISnapshot::settleSeconds(const char* value) {
  if (value == nullptr) return kDefaultSettle;
  char* end = nullptr;
  const double seconds = std::strtod(value, &end);
  // The whole text must be a number from 0 to 3600: "2.5s" leaves a rest, an empty text converts
  // nothing, and the negated comparison also turns NaN away. All of these give the default.
  if (end == value || *end != '\0' || !(seconds >= 0) || seconds > 3600) return kDefaultSettle;
  return seconds;
}

// Twelve entries, the number fillMockState() sets as the scanned item count; change both together.
// One entry is marked caution, the others take mock()'s safe default.
std::vector<ScanItem> UISnapshot::mockItems(const QString& home) {
  return {
      mock(home, "/Library/Caches/Google/Chrome/Default/Cache", 1'840'000'000, "cache"),
      mock(home, "/Library/Caches/com.spotify.client", 912'000'000, "cache"),
      mock(home, "/Library/Caches/Microsoft Edge", 640'000'000, "cache"),
      mock(home, "/Library/Logs/DiagnosticReports", 128'000'000, "log"),
      mock(home, "/Library/Caches/com.apple.Safari", 312'000'000, "cache"),
      mock(home, "/Library/Containers/com.tencent.xinWeChat/Data/Library/Caches", 2'310'000'000, "cache",
           RiskLevel::caution),
      mock(home, "/Library/Application Support/Slack/Cache", 486'000'000, "cache"),
      mock(home, "/Library/Application Support/Figma/DesktopProfile", 734'000'000, "cache"),
      mock(home, "/Library/Caches/com.bohemiancoding.sketch3", 205'000'000, "cache"),
      mock(home, "/Library/Developer/Xcode/DerivedData", 6'420'000'000, "cache"),
      mock(home, "/.npm/_cacache", 1'210'000'000, "dot_conf"),
      mock(home, "/Library/Caches/Yarn", 880'000'000, "cache"),
  };
}

ScanItem UISnapshot::mockTrashItem(const QString& home) {
  return mock(home, "/.Trash/old-installer.dmg", 1'450'000'000, "trash");
}

// Four entries are moved, 10,382,000,000 bytes together, and one of 312,000,000 bytes fails. The
// failed one must stay last, because the report scene scrolls to the end of the list to show it.
CleanOutcomes UISnapshot::mockTrashSummary(const QString& home) {
  auto outcome = [&](const char* rest, quint64 bytes, bool moved, const char* message) {
    Outcome o;
    o.path = home + QString::fromUtf8(rest);
    o.bytes = bytes;
    o.message = QString::fromUtf8(message);
    o.kind = moved ? OutcomeKind::moved : OutcomeKind::failed;
    return o;
  };
  CleanOutcomes s;
  s.outcomes = {outcome("/Library/Caches/Google/Chrome/Default/Cache", 1'840'000'000, true, "已移入废纸篓"),
                outcome("/Library/Caches/com.spotify.client", 912'000'000, true, "已移入废纸篓"),
                outcome("/Library/Developer/Xcode/DerivedData", 6'420'000'000, true, "已移入废纸篓"),
                outcome("/.npm/_cacache", 1'210'000'000, true, "已移入废纸篓"),
                outcome("/Library/Caches/com.apple.Safari", 312'000'000, false, "跳过：正在使用")};
  return s;
}

// Fills the state in a fixed order: categories with their chosen paths, then the figures and the
// report, and the phase at the end. It leaves the clean tab selected; run() sets the scene's own
// tab afterwards.
void UISnapshot::fillMockState(AppState& state, CleanState::ScanPhase phase, const QString& home) {
  state.setTab(RizovaRizer::Tab::clean);
  Plan plan;
  plan.items = mockItems(home);
  QList<CleanState::CleanCategory> categories =
      CleanState::buildCategories(plan, {mockTrashItem(home)}, std::nullopt, SystemScan::empty(), 2);
  // Categories not named in this loop keep the selection buildCategories() gave them, except in
  // the Idle phase, where all are cleared.
  for (CleanState::CleanCategory& c : categories) {
    if (phase == CleanState::ScanPhase::Idle) {
      // Before a scan nothing is chosen: the idle page says nothing of a
      // selection (the categories stay, so the page does not scan by itself).
      c.selectedPaths.clear();
    } else if (c.id == QLatin1String("app") || c.id == QLatin1String("trash")) {
      c.selectedPaths.clear();
      for (const ScanItem& i : c.items) c.selectedPaths.insert(QByteArray::fromStdString(i.path));
    } else if (c.id == QLatin1String("design")) {
      c.selectedPaths.clear();
    } else if (c.id == QLatin1String("developer")) {
      c.selectedPaths.clear();
      // Only the first item is chosen, which leaves this category partly selected whenever it
      // holds more than one.
      if (!c.items.isEmpty()) c.selectedPaths.insert(QByteArray::fromStdString(c.items.first().path));
    }
  }
  CleanState* clean = state.clean();
  clean->setCategories(categories);
  // Asked of the selection only after the categories with the paths chosen above are stored.
  clean->setScanBytes(clean->selection()->totalBytes());
  clean->setScannedItemCount(12);
  clean->setSystemScanElevated(false);
  clean->run()->setReport(mockTrashSummary(home), std::nullopt);
  // Set last, so that anything reacting to the phase finds the data already in place.
  clean->setPhase(phase);
}

// A scene's name is both its file name without ".png" and the word VESK_SNAPSHOT_ONLY is matched
// against. The optional function runs once the window is shown and before render() waits, so its
// changes get the full settle time.
std::vector<UISnapshot::Scene> UISnapshot::scenes() {
  using Phase = CleanState::ScanPhase;
  return {
      {QStringLiteral("01-clean-home"), Phase::Idle, QStringLiteral("clean"), {}},
      {QStringLiteral("02-clean-categories"), Phase::Results, QStringLiteral("clean"), {}},
      // The results page with one category open: the "app" one when there is
      // one, else the first.
      {QStringLiteral("03-category-expanded"), Phase::Results, QStringLiteral("clean"),
       [](AppState& state, QQuickWindow&) {
         const QList<CleanState::CleanCategory> categories = state.clean()->categories();
         if (categories.isEmpty()) return;
         QString target = categories.first().id;
         for (const CleanState::CleanCategory& c : categories) {
           if (c.id == QLatin1String("app")) target = c.id;
         }
         state.clean()->setExpandedCategory(target);
       }},
      {QStringLiteral("04-clean-done"), Phase::Done, QStringLiteral("clean"), {}},
      {QStringLiteral("05-clean-report"), Phase::Done, QStringLiteral("clean"),
       [](AppState&, QQuickWindow& window) {
         QQuickItem* view = findItem(window.contentItem(), QStringLiteral("page_clean"));
         // The second name is tried when the first is absent; with neither, the scene is still
         // drawn, without the report.
         if (view == nullptr) view = findItem(window.contentItem(), QStringLiteral("cleanView"));
         if (view != nullptr) view->setProperty("showReport", true);
         // The sheet's size is fixed and its list scrolls; the item that
         // failed is the one the picture is for, and it comes last.
         settle(0);
         QQuickItem* list = findItem(window.contentItem(), QStringLiteral("reportList"));
         if (list != nullptr) QMetaObject::invokeMethod(list, "positionViewAtEnd");
       }},
      {QStringLiteral("06-settings"), Phase::Results, QStringLiteral("clean"),
       [](AppState& state, QQuickWindow&) { state.setShowSettings(true); }},
      {QStringLiteral("07-optimize"), Phase::Results, QStringLiteral("optimize"), {}},
      {QStringLiteral("08-status"), Phase::Results, QStringLiteral("status"), {}},
  };
}

bool UISnapshot::render(QQuickWindow& window, const QString& name, const QString& folder, double settleFor,
                        std::ostream& out) {
  // Turns the folder name into the bytes the file system uses; the other overload works on bytes
  // throughout.
  return render(window, name, QFile::encodeName(folder).toStdString(), settleFor, out);
}

bool UISnapshot::render(QQuickWindow& window, const QString& name, const std::string& folder, double settleFor,
                        std::ostream& out) {
  settle(settleFor);
  const std::string path = folder + "/" + name.toStdString() + ".png";
  // A picture from the tool is accepted without the blank test; if the tool fails, the normal grab
  // below takes over.
  if (qgetenv("VESK_SNAPSHOT_SC") == "1" && captureWithTool(window, path)) {
    out << "ok  " << name.toStdString() << "（screencapture）\n";
    out.flush();
    return true;
  }
  QImage image = window.grabWindow();
  // The navigation bar alone is no page: only what lies below it counts.
  int fromRow = 0;
  if (QQuickItem* nav = findItem(window.contentItem(), QStringLiteral("navBar"))) {
    // The bar's lower edge is in logical units while rows are image pixels: a 50 unit bar at the
    // top with a pixel ratio of 2 gives row 100. Without a bar the whole picture is tested.
    fromRow = static_cast<int>(nav->mapToScene(QPointF(0, nav->height())).y() * image.devicePixelRatio());
  }
  // A page still fading in has drawn nothing yet: the settle time is the
  // least it gets, not the most.
  for (int extra = 0; !image.isNull() && blank(image, fromRow) && extra < kExtraSettleSteps; ++extra) {
    settle(0.1);
    image = window.grabWindow();
  }
  if (image.isNull()) {
    out << "FAIL " << name.toStdString() << "：无法创建位图\n";
    out.flush();
    return false;
  }
  if (blank(image, fromRow)) {
    out << "FAIL " << name.toStdString() << "：画面为空\n";
    out.flush();
    return false;
  }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  // The PNG is encoded in memory first, so a failed encoding leaves an existing file untouched. It
  // is reported as an I/O error, since save() gives no errno.
  const int error = image.save(&buffer, "PNG") ? writeWhole(path, png) : EIO;
  if (error != 0) {
    out << "FAIL " << name.toStdString() << "：无法写入 " << path << "：" << std::strerror(error) << "\n";
    out.flush();
    return false;
  }
  out << "ok  " << name.toStdString() << " " << image.width() << "x" << image.height() << "\n";
  out.flush();
  return true;
}

// Gives nothing when the folder is usable, otherwise the reason. It creates what is missing, so a
// failure may leave some parent folders behind.
std::optional<std::string> UISnapshot::prepareFolder(const std::string& folder) {
  if (folder.empty()) return L10n::t(QStringLiteral("输出目录不能为空")).toStdString();
  auto reason = [&folder](int error) {
    return folder + "：" + std::strerror(error);
  };
  // Made with every missing folder on the way, from the name's own bytes.
  for (size_t end = folder.find('/', 1); ; end = folder.find('/', end + 1)) {
    const std::string part = folder.substr(0, end);
    // EEXIST is accepted even when the name belongs to a file; the stat() below tells the two
    // apart for the final folder.
    if (!part.empty() && ::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return reason(errno);
    if (end == std::string::npos) break;
  }
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return reason(errno);
  if (!S_ISDIR(st.st_mode)) return reason(ENOTDIR);
  // Writable is what a file made there says, not what the mode bits claim
  // (a read-only mount, /proc).
  std::string probe = folder + "/.vesk-snapshot-XXXXXX";
  // mkstemp() writes the name it chose into `probe`, so the unlink removes exactly the file made
  // here.
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) return reason(errno);
  ::close(fd);
  ::unlink(probe.c_str());
  return std::nullopt;
}

// Returns 2 for a missing or empty folder argument, 1 for an unusable folder or a failed scene,
// and 0 otherwise.
int UISnapshot::run(const std::vector<std::string>& args) {
  auto it = std::find(args.begin(), args.end(), "--ui-snapshot");
  if (it == args.end() || std::next(it) == args.end()) {
    std::fputs((L10n::t(QStringLiteral("用法：Vesk --ui-snapshot <输出目录>")) + u'\n').toUtf8().constData(), stderr);
    return 2;
  }
  // The folder's bytes as given: a name that is no UTF-8 is still its name.
  std::string folder = *std::next(it);
  // A relative name is put behind the working directory: "out" in "/home/u" becomes "/home/u/out".
  // If that directory cannot be read, the name stays relative.
  if (!folder.empty() && folder.front() != '/') {
    std::string cwd(4096, '\0');
    if (::getcwd(cwd.data(), cwd.size()) != nullptr) folder = std::string(cwd.c_str()) + "/" + folder;
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // Checked before eight scenes are drawn for nothing.
  if (const std::optional<std::string> problem = prepareFolder(folder)) {
    // The reason holds the name's raw bytes: filled in after translation.
    std::string line = L10n::t(QStringLiteral("输出目录不可用：%@")).toStdString();
    if (const size_t at = line.find("%@"); at != std::string::npos) line.replace(at, 2, *problem);
    std::fputs(("Vesk: " + line + "\n").c_str(), stderr);
    return std::next(it)->empty() ? 2 : 1;
  }

  // No display is needed: the screens are drawn offscreen.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
  // QApplication keeps references to argc and argv, so they must stay valid for as long as it
  // exists.
  static int argc = 1;
  static char name[] = "Vesk";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  QGuiApplication::setPalette(RizovaRizer::controlPalette());

  const std::optional<QStringList> only = filter(std::getenv("VESK_SNAPSHOT_ONLY"));
  const double settleFor = settleSeconds(std::getenv("VESK_SNAPSHOT_SETTLE"));
  const QString home = QString::fromStdString(vesk::platform::Places::system().home());
  int failures = 0;
  for (const Scene& scene : scenes()) {
    if (only && !only->contains(scene.name)) continue;
    // A new state for each scene keeps an opened sheet or expanded category from carrying over
    // into the next picture.
    AppState state;
    fillMockState(state, scene.phase, home);
    state.setTabName(scene.tab);
    // Must come before the window is created: RootController takes the shared state in its
    // constructor and does not ask again.
    AppState::setShared(&state);
    {
      // Destruction runs in reverse, so the window goes before the engine that made it, and the
      // block ends both while the state still exists.
      QQmlEngine engine;
      engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
      QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Vesk/App/Main.qml")));
      std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
      if (!window) {
        std::cout << "FAIL " << scene.name.toStdString() << "：无法创建窗口\n";
        std::cerr << component.errorString().toStdString() << "\n";
        ++failures;
      } else {
        window->setMinimumSize(QSize(kWidth, kHeight));
        window->resize(kWidth, kHeight);
        window->show();
        // Lets queued creation and layout run, so that the scene's function can find items by
        // name.
        settle(0);
        if (scene.present) scene.present(state, *window);
        if (!render(*window, scene.name, folder, settleFor, std::cout)) ++failures;
        window->hide();
      }
    }
    // Cleared before `state` leaves scope at the end of this round, so the shared pointer does not
    // outlive it.
    AppState::setShared(nullptr);
  }
  std::cout << "ui-snapshot 完成：" << folder << "\n";
  std::cout.flush();
  return failures == 0 ? 0 : 1;
}
