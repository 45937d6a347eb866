// AppLeftoverMonitor: notices applications removed outside Vesk. It watches
// every application folder (desktop-entry folders and bundle folders) through
// the platform's file-system event stream (platform/fs_events.h) for
// removals, gathers the events of 2.0 s into one batch, and for
// each application that is gone asks the engine, off the GUI thread, for its
// leftovers; when there are any it posts one notification. An application's
// name stays silent for 300 s after it was looked at, found leftovers or not.
//
// GUI thread only. start() is safe to call any number of times.
#ifndef VESK_APP_SOFTWARE_APPLEFTOVERMONITOR_H_
#define VESK_APP_SOFTWARE_APPLEFTOVERMONITOR_H_

#include <QHash>
#include <QSet>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "services/EngineRecords.h"

class QTimer;
namespace vesk::platform {
class FsEventSource;
class FsEventStream;
struct FsEvent;
}  // namespace vesk::platform

class AppLeftoverMonitor : public QObject {
 public:
  // Every member is required but `notify` (none: nothing is posted).
  struct Services {
    // The folders to watch: the platform's application folders.
    std::function<QStringList()> folders;
    // Leftovers of an application by name; runs on a lane.
    std::function<Plan(const QString& name)> scan;
    // Posts a notification.
    std::function<void(const QString& title, const QString& body)> notify;
    // Milliseconds on a clock that only moves forward.
    std::function<qint64()> nowMs;
    int gatherMs = 2000;
    // Where the events come from (a few folders: watches of their own,
    // never a mark over the whole disk).
    std::shared_ptr<vesk::platform::FsEventSource> events;
  };

  explicit AppLeftoverMonitor(Services services, QObject* parent = nullptr);
  ~AppLeftoverMonitor() override;

  void start();
  bool started() const { return m_stream != nullptr; }
  // Scans whose notification has not been decided yet (tests wait on it).
  int pendingScans() const { return int(m_queue.size()) + (m_scanning ? 1 : 0); }

  static constexpr qint64 kSilenceMs = 300000;

 private:
  void take(const std::vector<vesk::platform::FsEvent>& batch);
  void seen(const QString& path);
  void relist(const QString& folder);
  void handle(const QStringList& paths);
  void rememberName(const QString& entryPath);
  void pump();

  Services m_services;
  std::unique_ptr<vesk::platform::FsEventStream> m_stream;
  QTimer* m_gather = nullptr;
  QStringList m_folders;              // the watched folders
  QHash<QString, QSet<QString>> m_present;  // folder → its application entries as last seen
  QStringList m_batch;                // removed paths gathered so far
  QHash<QString, QString> m_names;    // desktop entry file → its Name
  QHash<QString, qint64> m_lastAlert; // application name → when it was looked at
  QStringList m_queue;                // names waiting for their scan
  bool m_scanning = false;
};

#endif  // VESK_APP_SOFTWARE_APPLEFTOVERMONITOR_H_
