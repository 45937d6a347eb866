// SystemMonitor: the observable monitor of the running system. This holds
// the parts the shell relies on (health score, page visibility, start); the
// sampler and its readings come with the status page.
// Main thread only.
#ifndef VESK_APP_SYSTEMMONITOR_H_
#define VESK_APP_SYSTEMMONITOR_H_

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class SystemMonitor : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the application state owns the monitor")
  Q_PROPERTY(int healthScore READ healthScore NOTIFY healthScoreChanged)
  Q_PROPERTY(bool statusPageVisible READ statusPageVisible NOTIFY statusPageVisibleChanged)
  Q_PROPERTY(QString fanMode READ fanMode CONSTANT)

 public:
  // Empty readings, nothing started.
  explicit SystemMonitor(QObject* parent = nullptr);

  // 0 to 100; 0 until a sample has been taken.
  int healthScore() const { return m_healthScore; }
  bool statusPageVisible() const { return m_statusPageVisible; }
  bool panelVisible() const { return m_panelVisible; }
  bool started() const { return m_started; }
  QString fanMode() const { return m_fanMode; }

  // Stored only when it differs; the sampler then picks its interval.
  void setStatusPageVisible(bool visible);
  Q_INVOKABLE void setPanelVisible(bool visible);
  // The first call starts sampling; later calls do nothing.
  void start();
  // Number of start() calls, the repeated ones included (for tests).
  int startCalls() const { return m_startCalls; }

 signals:
  void healthScoreChanged();
  void statusPageVisibleChanged();

 protected:
  void setHealthScore(int score);

 private:
  int m_healthScore = 0;
  bool m_statusPageVisible = false;
  bool m_panelVisible = false;
  bool m_started = false;
  int m_startCalls = 0;
  QString m_fanMode;
};

#endif  // VESK_APP_SYSTEMMONITOR_H_
