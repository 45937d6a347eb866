// AIToolsState (AppState.aiTools): the measured data of the AI tools and the
// actions on it: load the reports, move caches and old sessions to the Trash
// (through the engine's execution plan and TrashService, like the clean
// run), and compact the tools' databases.
//
// Every file-system walk, engine call, running-application test and
// compaction runs on a worker; results come back to the GUI thread in a
// queued call, and each action's `done` runs there. Every action that did
// anything reloads the reports before `done`. Loads carry a generation: a
// load that finishes after a later one started publishes nothing, so an old
// answer never replaces a newer one. Overlapping actions are not guarded
// against; each proceeds on its own.
//
// Announcements follow StateProperty.h. Main thread only.
#ifndef VESK_APP_AITOOLS_AITOOLSSTATE_H_
#define VESK_APP_AITOOLS_AITOOLSSTATE_H_

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

#include "AITools.h"
#include "services/StateProperty.h"

class AIToolsState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("reached through AppState.aiTools")
  Q_PROPERTY(int reportCount READ reportCount NOTIFY aiReportsChanged)
  Q_PROPERTY(QString entrySubtitle READ entrySubtitle NOTIFY textsChanged)

 public:
  // The budget of each measured path, in seconds.
  static constexpr double kBudgetPerPath = 2.0;
  static constexpr int kSessionLimit = 5000;

  // What the compaction row of one tool shows, found by each load.
  struct DatabaseSummary {
    int count = 0;
    quint64 bytes = 0;
    bool running = false;
  };
  struct CompactResult {
    int count = 0;
    quint64 freed = 0;
    std::optional<QString> message;  // the first failure's, or why nothing ran
  };

  inline static const QString kNoDatabases = QStringLiteral("没有找到可压缩的数据库");
  inline static const QString kQuitFirst = QStringLiteral("请先退出对应 App 再压缩");

  explicit AIToolsState(QObject* parent = nullptr);
  ~AIToolsState() override;

  VESK_ALWAYS(QList<AITools::Report>, aiReports, AiReports)

  int reportCount() const { return static_cast<int>(m_aiReports.size()); }
  // The cache bytes of all reports; sessions and models are not included.
  quint64 aiCleanableBytes() const;
  // The tool's databases and whether its application ran, as of the last
  // published load; a tool without databases has count 0.
  DatabaseSummary databaseSummary(const QString& toolId) const { return m_summaries.value(toolId); }
  // The clean page's entry: the example tools before any report, else the
  // number of reports and the cleanable bytes.
  QString entrySubtitle() const;

  Q_INVOKABLE void loadAITools() { loadAITools(nullptr); }
  // Measures every tool, then publishes the reports (always announced).
  void loadAITools(std::function<void()> done);
  // Moves the existing cache folders of one tool's report (all reports
  // without an id) to the Trash, then reloads. With nothing to move (no
  // reports, no such tool, every folder gone) it reloads nothing.
  void cleanAIToolCaches(const std::optional<QString>& toolId, std::function<void()> done = nullptr);
  // The tool's sessions older than `olderThan` days, oldest first.
  void listStaleSessions(const QString& toolId, int olderThan,
                         std::function<void(QList<AITools::SessionFile>)> done);
  // Moves the given sessions to the Trash (as caution items), then reloads;
  // `done` gets the number moved and their bytes. An empty list returns
  // (0, 0) without reloading.
  void trashSessions(const QList<AITools::SessionFile>& files, int olderThan,
                     std::function<void(int, quint64)> done);
  // listStaleSessions, then trashSessions of everything found.
  void cleanAISessions(const QString& toolId, int olderThan, std::function<void(int, quint64)> done);
  // Compacts the tool's databases one after another, unless none are found
  // or its application runs (then nothing is reloaded).
  void compactAIDatabases(const QString& toolId, std::function<void(CompactResult)> done);

  // The size text of the whole application: the file-size text of a count
  // clamped to the largest signed 64-bit value.
  static QString sizeText(quint64 bytes);

 signals:
  // The language or the reports changed: derived texts are to be read again.
  void textsChanged();

 private:
  template <class Work, class Then>
  void later(Work work, Then then);

  QHash<QString, DatabaseSummary> m_summaries;
  quint64 m_loadGeneration = 0;
};

#endif  // VESK_APP_AITOOLS_AITOOLSSTATE_H_
