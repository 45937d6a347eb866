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
#include <QtQml/qqmlregistration.h>

#include "AITools.h"

class AIToolsState;
struct AICacheRow;
struct AISessionRow;
struct AIReviewRow;
struct AIIdleRow;
struct AICompactRow;
Q_MOC_INCLUDE("aitools/AIToolsState.h")

class AIToolsSheet : public QObject {
  Q_OBJECT
  QML_ELEMENT

 public:
  // What an idle row stands for. QML reads an enumeration's key only when it
  // starts with a capital (AIToolsSheet.Model).
  enum class IdleKind { Model, Leftover };
  Q_ENUM(IdleKind)

 private:

  Q_PROPERTY(AIToolsState* state READ state WRITE setState NOTIFY stateChanged)
  Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
  Q_PROPERTY(bool empty READ empty NOTIFY changed)
  Q_PROPERTY(QList<AICacheRow> cacheRows READ cacheRows NOTIFY changed)
  Q_PROPERTY(bool allCachesShown READ allCachesShown NOTIFY changed)
  Q_PROPERTY(QList<AISessionRow> sessionRows READ sessionRows NOTIFY changed)
  // The conversations awaiting the second press, and their tool.
  Q_PROPERTY(QString reviewToolId READ reviewToolId NOTIFY changed)
  Q_PROPERTY(QList<AIReviewRow> reviewRows READ reviewRows NOTIFY changed)
  Q_PROPERTY(QList<AIIdleRow> idleRows READ idleRows NOTIFY changed)
  Q_PROPERTY(QList<AICompactRow> compactRows READ compactRows NOTIFY changed)
  Q_PROPERTY(QString sessionMessage READ sessionMessage NOTIFY changed)
  Q_PROPERTY(QString compactMessage READ compactMessage NOTIFY changed)
  Q_PROPERTY(QString footer READ footer NOTIFY changed)

 public:
  explicit AIToolsSheet(QObject* parent = nullptr);

  AIToolsState* state() const { return m_state; }
  void setState(AIToolsState* state);

  QString subtitle() const;
  bool empty() const;
  QList<AICacheRow> cacheRows() const;
  bool allCachesShown() const;
  QList<AISessionRow> sessionRows() const;
  QString reviewToolId() const { return m_reviewToolId; }
  QList<AIReviewRow> reviewRows() const;
  QList<AIIdleRow> idleRows() const;
  QList<AICompactRow> compactRows() const;
  QString sessionMessage() const { return m_sessionMessage; }
  QString compactMessage() const { return m_compactMessage; }
  QString footer() const;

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

// A tool whose caches can be cleaned.
struct AICacheRow {
  Q_GADGET
  Q_PROPERTY(QString toolId MEMBER toolId)
  Q_PROPERTY(QString name MEMBER name)
  Q_PROPERTY(QString size MEMBER size)

 public:
  QString toolId;
  QString name;
  QString size;
};

// A tool with conversations, and the age chosen for them.
struct AISessionRow {
  Q_GADGET
  Q_PROPERTY(QString toolId MEMBER toolId)
  Q_PROPERTY(QString name MEMBER name)
  Q_PROPERTY(QString figure MEMBER figure)
  Q_PROPERTY(int retention MEMBER retention)
  Q_PROPERTY(int retentionIndex MEMBER retentionIndex)  // in the picker's choices
  Q_PROPERTY(bool canClean MEMBER canClean)

 public:
  QString toolId;
  QString name;
  QString figure;
  int retention = 0;
  int retentionIndex = 0;
  bool canClean = false;
};

// A conversation awaiting the second press.
struct AIReviewRow {
  Q_GADGET
  Q_PROPERTY(QString path MEMBER path)
  Q_PROPERTY(QString date MEMBER date)
  Q_PROPERTY(QString size MEMBER size)
  Q_PROPERTY(bool ticked MEMBER ticked)

 public:
  QString path;
  QString date;
  QString size;
  bool ticked = true;
};

// A local model, or what an uninstalled tool left behind.
struct AIIdleRow {
  Q_GADGET
  Q_PROPERTY(AIToolsSheet::IdleKind kind MEMBER kind)
  Q_PROPERTY(QString toolId MEMBER toolId)
  Q_PROPERTY(QString text MEMBER text)
  Q_PROPERTY(QString size MEMBER size)

 public:
  AIToolsSheet::IdleKind kind = AIToolsSheet::IdleKind::Model;
  QString toolId;
  QString text;
  QString size;  // empty for a leftover
};

// A tool whose databases can be compacted.
struct AICompactRow {
  Q_GADGET
  Q_PROPERTY(QString toolId MEMBER toolId)
  Q_PROPERTY(QString title MEMBER title)
  Q_PROPERTY(QString detail MEMBER detail)
  Q_PROPERTY(bool running MEMBER running)

 public:
  QString toolId;
  QString title;
  QString detail;
  bool running = false;
};
#endif  // VESK_APP_AITOOLS_AITOOLSSHEET_H_
