#include "analyze/AnalyzeState.h"

#include "services/RawEnum.h"

QString AnalyzeState::rawValue(AnalyzeSubTab v) {
  switch (v) {
    case AnalyzeSubTab::directory: return QStringLiteral("当前的目录");
    case AnalyzeSubTab::largest: return QStringLiteral("最大文件");
  }
  return {};
}

std::optional<AnalyzeState::AnalyzeSubTab> AnalyzeState::analyzeSubTabFromRawValue(const QString& raw) {
  return enumFromRaw<AnalyzeSubTab>(raw, allAnalyzeSubTabs, &AnalyzeState::rawValue);
}

AnalyzeState::AnalyzeState(CleanState& clean, QObject* parent) : QObject(parent), m_clean(clean) {
  m_nodeModel = new DiskNodeModel(*this, this);
}

AnalyzeState::~AnalyzeState() = default;
