// AppLeftoverMonitor: notices applications removed outside Vesk. It watches
// every application folder (desktop-entry folders and bundle folders) with
// inotify for removals, gathers the events of 2.0 s into one batch, and for
// each application that is gone asks the engine, off the GUI thread, for its
// leftovers; when there are any it posts one notification. An application's
// name stays silent for 300 s after it was looked at, found leftovers or not.
//
// GUI thread only. start() is safe to call any number of times.
#ifndef VESK_APP_SOFTWARE_APPLEFTOVERMONITOR_H_
#define VESK_APP_SOFTWARE_APPLEFTOVERMONITOR_H_

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "services/EngineRecords.h"

class QSocketNotifier;
class QTimer;

class AppLeftoverMonitor : public QObject {
 public:
  struct Services {
    // The folders to watch; default: the platform's application folders.
    std::function<QStringList()> folders;
    // Leftovers of an application by name; runs on a worker thread.
    // Default: the engine's application scan with sizes.
    std::function<Plan(const QString& name)> scan;
    // Posts a notification; default: none (see setNotify).
    std::function<void(const QString& title, const QString& body)> notify;
    // Milliseconds on a clock that only moves forward.
    std::function<qint64()> nowMs;
    int gatherMs = 2000;
  };

  static AppLeftoverMonitor& shared();
  explicit AppLeftoverMonitor(Services services, QObject* parent = nullptr);
  ~AppLeftoverMonitor() override;

  // The root hands in the desktop's notifier before start().
  void setNotify(std::function<void(const QString& title, const QString& body)> notify) {
    m_services.notify = std::move(notify);
  }

  void start();
  bool started() const { return m_fd >= 0; }
  // Scans whose notification has not been decided yet (tests wait on it).
  int pendingScans() const { return int(m_queue.size()) + (m_scanning ? 1 : 0); }

  static constexpr qint64 kSilenceMs = 300000;

 private:
  void readEvents();
  void handle(const QStringList& paths);
  void rememberName(const QString& entryPath);
  void pump();

  Services m_services;
  int m_fd = -1;
  QSocketNotifier* m_notifier = nullptr;
  QTimer* m_gather = nullptr;
  QHash<int, QString> m_watches;      // watch descriptor → folder
  QStringList m_batch;                // removed paths gathered so far
  QHash<QString, QString> m_names;    // desktop entry file → its Name
  QHash<QString, qint64> m_lastAlert; // application name → when it was looked at
  QStringList m_queue;                // names waiting for their scan
  bool m_scanning = false;
};

#endif  // VESK_APP_SOFTWARE_APPLEFTOVERMONITOR_H_
