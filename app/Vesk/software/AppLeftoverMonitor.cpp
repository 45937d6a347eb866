#include "software/AppLeftoverMonitor.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include "L10n.h"
#include "TextFormat.h"
#include "services/VeskEngine.h"
#include "platform/app_folders.h"
#include "platform/desktop_entries.h"
#include "services/Lane.h"

namespace {

const QString kBundleSuffix = QStringLiteral(".app");
const QString kEntrySuffix = QStringLiteral(".desktop");

QStringList platformFolders() {
  const auto& folders = vesk::platform::AppFolders::system();
  QStringList out;
  for (const auto& f : folders.entryFolders()) out << QString::fromStdString(f.path);
  for (const auto& b : folders.bundleFolders()) out << QString::fromStdString(b);
  return out;
}

qint64 monotonicMs() {
  static QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return clock.elapsed();
}

QString entryName(const QString& file) {
  vesk::platform::DesktopKeyFile kf;
  if (!kf.loadFile(QFile::encodeName(file).toStdString())) return {};
  return QString::fromStdString(kf.string("Name"));
}

}  // namespace

AppLeftoverMonitor& AppLeftoverMonitor::shared() {
  static AppLeftoverMonitor* instance = new AppLeftoverMonitor(Services{});  // lives as long as the process
  return *instance;
}

AppLeftoverMonitor::AppLeftoverMonitor(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services)) {
  if (!m_services.folders) m_services.folders = platformFolders;
  if (!m_services.scan) {
    m_services.scan = [](const QString& name) { return VeskEngine::scanApp("", name.toStdString(), false, true); };
  }
  if (!m_services.nowMs) m_services.nowMs = monotonicMs;
}

AppLeftoverMonitor::~AppLeftoverMonitor() {
  if (m_fd >= 0) ::close(m_fd);
}

void AppLeftoverMonitor::start() {
  if (m_fd >= 0) return;
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return;  // a later start() tries again
  m_fd = fd;
  for (const QString& folder : m_services.folders()) {
    const uint32_t mask = IN_DELETE | IN_MOVED_FROM | IN_CLOSE_WRITE | IN_MOVED_TO | IN_ONLYDIR;
    const int wd = ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), mask);
    if (wd < 0) continue;  // a folder that does not exist is not watched
    m_watches.insert(wd, folder);
    for (const QString& file : QDir(folder).entryList({QStringLiteral("*.desktop")}, QDir::Files)) {
      rememberName(folder + QLatin1Char('/') + file);
    }
  }
  m_gather = new QTimer(this);
  m_gather->setSingleShot(true);
  m_gather->setInterval(m_services.gatherMs);
  connect(m_gather, &QTimer::timeout, this, [this] { handle(std::exchange(m_batch, {})); });
  m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, [this] { readEvents(); });
}

void AppLeftoverMonitor::rememberName(const QString& entryPath) {
  const QString name = entryName(entryPath);
  if (!name.isEmpty()) m_names.insert(entryPath, name);
}

void AppLeftoverMonitor::readEvents() {
  alignas(struct inotify_event) char buf[16384];
  for (;;) {
    const ssize_t n = ::read(m_fd, buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t off = 0; off < n;) {
      const auto* ev = reinterpret_cast<const struct inotify_event*>(buf + off);
      off += ssize_t(sizeof(struct inotify_event) + ev->len);
      if (ev->len == 0 || !m_watches.contains(ev->wd)) continue;
      const QString path = m_watches.value(ev->wd) + QLatin1Char('/') + QFile::decodeName(ev->name);
      if (ev->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) {
        // A new or changed entry: only its name is learnt, for a later removal.
        if (path.endsWith(kEntrySuffix)) rememberName(path);
        continue;
      }
      m_batch.push_back(path);
      if (!m_gather->isActive()) m_gather->start();
    }
  }
}

void AppLeftoverMonitor::handle(const QStringList& paths) {
  for (const QString& path : paths) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0) continue;  // still there: not removed
    QString name = QFileInfo(path).fileName();
    if (path.endsWith(kBundleSuffix)) {
      name.remove(kBundleSuffix);
    } else if (path.endsWith(kEntrySuffix)) {
      const QString known = m_names.take(path);
      name = known.isEmpty() ? name.left(name.size() - kEntrySuffix.size()) : known;
    } else {
      continue;
    }
    if (name.isEmpty()) continue;
    const qint64 now = m_services.nowMs();
    auto last = m_lastAlert.constFind(name);
    if (last != m_lastAlert.cend() && now - *last < kSilenceMs) continue;
    m_lastAlert.insert(name, now);

    m_queue.push_back(name);
  }
  pump();
}

// One scan at a time, so that notifications come in the order of removal.
void AppLeftoverMonitor::pump() {
  if (m_scanning || m_queue.isEmpty()) return;
  m_scanning = true;
  const QString name = m_queue.takeFirst();
  QPointer<AppLeftoverMonitor> self(this);
  auto scan = m_services.scan;
  Lane::named("software.leftovers").submit([scan, name] { return scan(name); }).then(this, [self, name](const Plan& plan) {
    if (!self) return;
    self->m_scanning = false;
    if (!plan.items.empty() && self->m_services.notify) {
      const uint64_t total = std::min<uint64_t>(plan.totalBytes(), uint64_t(INT64_MAX));
      self->m_services.notify(kit::fillFormat(L10n::t(QStringLiteral("发现「%@」的残留")), {name}),
                              kit::fillFormat(L10n::t(QStringLiteral("%d 项 · %@，在「软件 → 卸载」里可清理")),
                                              {qint64(plan.items.size()), QString::fromStdString(byteCountText(total))}));
    }
    self->pump();
  });
}
