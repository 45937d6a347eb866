// AIToolsState (AppState.aiTools): the measured data of the AI tools. The
// actions that load and clean it come with the AI-tool data feature.
//
// Announcements follow StateProperty.h. Main thread only.
#ifndef VESK_APP_AITOOLS_AITOOLSSTATE_H_
#define VESK_APP_AITOOLS_AITOOLSSTATE_H_

#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "AITools.h"
#include "StateProperty.h"

class AIToolsState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("reached through AppState.aiTools")

 public:
  explicit AIToolsState(QObject* parent = nullptr) : QObject(parent) {}

  VESK_ALWAYS(QList<AITools::Report>, aiReports, AiReports)
};

#endif  // VESK_APP_AITOOLS_AITOOLSSTATE_H_
