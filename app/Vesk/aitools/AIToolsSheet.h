// AIToolsSheet: the AI-tools sheet's own controller, made inside
// AIToolsView.qml so that its view state (the chosen ages, the result lines,
// the list of conversations awaiting confirmation) dies with the sheet. It
// composes every row and text of the sheet from AppState.aiTools and hands
// the presses to its actions; it never touches the file system itself (the
// compaction rows read the summary of the last load).
//
// Conversations are cleaned in two presses: the first lists the stale ones
// (each ticked), the second moves the ticked ones to the Trash.
//
// Every derived value announces through `changed`. Main thread only.
#ifndef VESK_APP_AITOOLS_AITOOLSSHEET_H_
#define VESK_APP_AITOOLS_AITOOLSSHEET_H_

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "AITools.h"

class AIToolsState;
Q_MOC_INCLUDE("aitools/AIToolsState.h")

class AIToolsSheet : public QObject {
  Q_OBJECT
  QML_ELEMENT

  Q_PROPERTY(AIToolsState* state READ state WRITE setState NOTIFY stateChanged)
  Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
  Q_PROPERTY(bool empty READ empty NOTIFY changed)
  // {toolId, name, size}
  Q_PROPERTY(QVariantList cacheRows READ cacheRows NOTIFY changed)
  Q_PROPERTY(bool allCachesShown READ allCachesShown NOTIFY changed)
  // {toolId, name, figure, retention, retentionIndex (in the choices), canClean}
  Q_PROPERTY(QVariantList sessionRows READ sessionRows NOTIFY changed)
  // The conversations awaiting the second press: {path, date, size, ticked}
  Q_PROPERTY(QString reviewToolId READ reviewToolId NOTIFY changed)
  Q_PROPERTY(QVariantList reviewRows READ reviewRows NOTIFY changed)
  // {kind: "model" | "leftover", toolId, text, size}
  Q_PROPERTY(QVariantList idleRows READ idleRows NOTIFY changed)
  // {toolId, title, detail, running}
  Q_PROPERTY(QVariantList compactRows READ compactRows NOTIFY changed)
  Q_PROPERTY(QString sessionMessage READ sessionMessage NOTIFY changed)
  Q_PROPERTY(QString compactMessage READ compactMessage NOTIFY changed)
  Q_PROPERTY(QString footer READ footer NOTIFY changed)
  // The retention choices in picker order: {value, label}.
  Q_PROPERTY(QVariantList retentionChoices READ retentionChoices NOTIFY changed)

 public:
  explicit AIToolsSheet(QObject* parent = nullptr);

  AIToolsState* state() const { return m_state; }
  void setState(AIToolsState* state);

  QString subtitle() const;
  bool empty() const;
  QVariantList cacheRows() const;
  bool allCachesShown() const;
  QVariantList sessionRows() const;
  QString reviewToolId() const { return m_reviewToolId; }
  QVariantList reviewRows() const;
  QVariantList idleRows() const;
  QVariantList compactRows() const;
  QString sessionMessage() const { return m_sessionMessage; }
  QString compactMessage() const { return m_compactMessage; }
  QString footer() const;
  QVariantList retentionChoices() const;

  // The days chosen for a tool; 0 when none.
  Q_INVOKABLE int retention(const QString& toolId) const { return m_retention.value(toolId); }

  // Loads the reports (the sheet appearing, and "重新扫描").
  Q_INVOKABLE void load();
  Q_INVOKABLE void cleanCaches(const QString& toolId);
  Q_INVOKABLE void cleanAllCaches();
  // Stores the chosen age; another age drops a list awaiting confirmation.
  Q_INVOKABLE void setRetention(const QString& toolId, int days);
  // First press: list the stale conversations; second press (the list is
  // that tool's): move the ticked ones to the Trash.
  Q_INVOKABLE void cleanSessions(const QString& toolId);
  Q_INVOKABLE void setTicked(int index, bool ticked);
  Q_INVOKABLE void compact(const QString& toolId);

 signals:
  void stateChanged();
  void changed();

 private:
  struct Pending {
    AITools::SessionFile file;
    bool ticked = true;
  };
  const AITools::Report* report(const QString& toolId) const;
  QString toolName(const QString& toolId) const;
  void finishSessions(const QString& toolId, const QString& name, int days, int count, quint64 bytes);

  QPointer<AIToolsState> m_state;
  QHash<QString, int> m_retention;
  QString m_sessionMessage;
  QString m_compactMessage;
  QString m_reviewToolId;
  int m_reviewDays = 0;
  QList<Pending> m_review;
  quint64 m_listGeneration = 0;
};

#endif  // VESK_APP_AITOOLS_AITOOLSSHEET_H_
