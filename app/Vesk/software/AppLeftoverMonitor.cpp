#include "software/AppLeftoverMonitor.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include "L10n.h"
#include "TextFormat.h"
#include "platform/desktop_entries.h"
#include "platform/fs_events.h"
#include "services/Lanes.h"

namespace {

const QString kBundleSuffix = QStringLiteral(".app");
const QString kEntrySuffix = QStringLiteral(".desktop");

bool isApplication(const QString& name) { return name.endsWith(kBundleSuffix) || name.endsWith(kEntrySuffix); }

QString entryName(const QString& file) {
  vesk::platform::DesktopKeyFile kf;
  if (!kf.loadFile(QFile::encodeName(file).toStdString())) return {};
  return QString::fromStdString(kf.string("Name"));
}

}  // namespace

AppLeftoverMonitor::AppLeftoverMonitor(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services)) {}

// The stream goes first: no batch arrives once it has.
AppLeftoverMonitor::~AppLeftoverMonitor() { m_stream.reset(); }

void AppLeftoverMonitor::start() {
  if (m_stream) return;
  vesk::platform::FsEventSource* source = m_services.events.get();
  m_folders.clear();
  m_present.clear();
  vesk::platform::FsWatchPlan plan;
  plan.root = "/";
  for (const QString& given : m_services.folders()) {
    // A folder that does not exist is not watched; one reached through a
    // link is watched where it lies.
    const QString folder = QFileInfo(given).canonicalFilePath();
    if (folder.isEmpty() || !QFileInfo(folder).isDir() || m_folders.contains(folder)) continue;
    m_folders << folder;
    plan.folders.push_back(QFile::encodeName(folder).toStdString());
  }
  // The sink runs on the stream's own thread, and never once the stream is
  // gone (the destructor ends it first); batches are handled here.
  m_stream = source->start(
      plan,
      [this](std::vector<vesk::platform::FsEvent> batch) {
        QMetaObject::invokeMethod(this, [this, batch = std::move(batch)] { take(batch); }, Qt::QueuedConnection);
      },
      nullptr);
  if (!m_stream) return;  // a later start() tries again
  for (const QString& folder : m_folders) relist(folder);
  m_gather = new QTimer(this);
  m_gather->setSingleShot(true);
  m_gather->setInterval(m_services.gatherMs);
  connect(m_gather, &QTimer::timeout, this, [this] { handle(std::exchange(m_batch, {})); });
}

void AppLeftoverMonitor::rememberName(const QString& entryPath) {
  const QString name = entryName(entryPath);
  if (!name.isEmpty()) m_names.insert(entryPath, name);
}

void AppLeftoverMonitor::take(const std::vector<vesk::platform::FsEvent>& batch) {
  namespace flags = vesk::platform::fs_event_flags;
  for (const vesk::platform::FsEvent& e : batch) {
    const QString folder = QFile::decodeName(QByteArray::fromStdString(e.path));
    if (e.path == "/") {
      // Events were lost: every folder is compared with what it held.
      if (e.flags & flags::KERNEL_DROPPED) {
        for (const QString& f : m_folders) relist(f);
      }
      continue;
    }
    if (!m_present.contains(folder)) continue;  // inside a bundle, or elsewhere
    if (e.name.empty()) {
      relist(folder);
    } else {
      seen(folder + QLatin1Char('/') + QFile::decodeName(QByteArray::fromStdString(e.name)));
    }
  }
}

// One entry of a watched folder changed: a new or rewritten entry is learnt
// (its name serves a later removal); one that is gone joins the batch.
void AppLeftoverMonitor::seen(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  const QString folder = path.left(slash);
  const QString name = path.mid(slash + 1);
  if (!isApplication(name)) return;
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) == 0) {
    m_present[folder].insert(name);
    if (name.endsWith(kEntrySuffix)) rememberName(path);
    return;
  }
  m_present[folder].remove(name);
  m_batch.push_back(path);
  if (m_gather && !m_gather->isActive()) m_gather->start();
}

// The folder is read again: entries that went since it was last seen are
// removals, new ones are learnt.
void AppLeftoverMonitor::relist(const QString& folder) {
  QSet<QString> now;
  for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
    if (isApplication(name)) now.insert(name);
  }
  const QSet<QString> before = m_present.value(folder);
  m_present.insert(folder, now);
  for (const QString& name : now - before) {
    if (name.endsWith(kEntrySuffix)) rememberName(folder + QLatin1Char('/') + name);
  }
  for (const QString& name : before - now) {
    m_batch.push_back(folder + QLatin1Char('/') + name);
    if (m_gather && !m_gather->isActive()) m_gather->start();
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
  Lane::of(lanes::softwareLeftovers).run(this, [scan, name] { return scan(name); }, [self, name](const Plan& plan) {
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
