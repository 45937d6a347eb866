// AnalyzeState (AppState.analyze): the disk analyzer's tree, the node on
// screen, the start-up volume's figures and the analysis in progress. The
// analysis that changes it comes with the disk analyzer.
//
// Announcements follow StateProperty.h. Main thread only.
#ifndef VESK_APP_ANALYZE_ANALYZESTATE_H_
#define VESK_APP_ANALYZE_ANALYZESTATE_H_

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <array>
#include <optional>

#include "services/DiskNode.h"
#include "services/StateProperty.h"
#include "analyze/DiskNodeModel.h"

class CleanState;

class AnalyzeState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("reached through AppState.analyze")

 public:
  enum class AnalyzeSubTab { directory, largest };
  Q_ENUM(AnalyzeSubTab)

  // Raw values are the Chinese labels; an unknown text gives nothing.
  static QString rawValue(AnalyzeSubTab v);
  static std::optional<AnalyzeSubTab> analyzeSubTabFromRawValue(const QString& raw);
  static constexpr std::array<AnalyzeSubTab, 2> allAnalyzeSubTabs{AnalyzeSubTab::directory,
                                                                  AnalyzeSubTab::largest};

  // The analyzer reads the clean results and focuses the clean page on a
  // folder through `clean`.
  explicit AnalyzeState(CleanState& clean, QObject* parent = nullptr);
  ~AnalyzeState() override;

  CleanState& clean() const { return m_clean; }

  VESK_ON_CHANGE(std::optional<DiskNode>, diskRoot, DiskRoot)
  VESK_ON_CHANGE(std::optional<DiskNode>, diskCurrent, DiskCurrent)
  VESK_ON_CHANGE_READONLY_PROPERTY(quint64, analyzeVolumeUsed, AnalyzeVolumeUsed)
  VESK_ON_CHANGE_READONLY_PROPERTY(quint64, analyzeVolumeTotal, AnalyzeVolumeTotal)
  VESK_ON_CHANGE_READONLY_PROPERTY(qint64, analysisGeneration, AnalysisGeneration)
  VESK_ON_CHANGE_READONLY_PROPERTY(qint64, analysisPending, AnalysisPending)
  VESK_ON_CHANGE_READONLY_PROPERTY(bool, isAnalyzing, IsAnalyzing)
  VESK_ON_CHANGE_PROPERTY(AnalyzeSubTab, analyzeSubTab, AnalyzeSubTab, AnalyzeSubTab::directory)

  Q_PROPERTY(DiskNodeModel* nodeModel READ nodeModel CONSTANT)

 public:
  // The children of diskCurrent.
  DiskNodeModel* nodeModel() const { return m_nodeModel; }

 private:
  CleanState& m_clean;
  DiskNodeModel* m_nodeModel = nullptr;  // owned (child)
};

#endif  // VESK_APP_ANALYZE_ANALYZESTATE_H_
