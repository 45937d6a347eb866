#include "analyze/AnalyzeState.h"

#include "services/FullDiskAccess.h"
#include "services/RawEnum.h"
#include "services/VeskEngine.h"
#include "platform/file_probe.h"
#include "platform/places.h"
#include "services/FileWalk.h"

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

AnalyzeState::Services AnalyzeState::Services::system() {
  Services s;
  s.listing = [](const QString& path, const QString& name) -> std::optional<DiskNode> {
    const auto reply = VeskEngine::indexList(path.toStdString());
    if (!reply) return std::nullopt;
    return listingNode(*reply, path, name);
  };
  s.list = &DiskAnalyzer::list;
  s.measureTree = &DiskAnalyzer::measureTree;
  s.walkTree = &DiskAnalyzer::walkTree;
  s.volume = &volumeFigures;
  s.executionPlan = &VeskEngine::executionPlan;
  s.validate = &VeskEngine::validate;
  s.trashOne = &TrashService::trashOne;
  s.identityOf = [](const std::string& path) -> std::optional<Identity> {
    // The home folder may itself lie behind a link (/home -> /usr/home):
    // below it, only the part under the home folder must be link-free.
    const auto status = FileWalk::statusNow(path, vesk::platform::Places::system().home());
    if (!status) return std::nullopt;
    return status->identity;
  };
  s.fullDiskAccess = [] { return FullDiskAccess::granted(); };
  s.probe = &vesk::platform::FileProbe::system();
  s.places = &vesk::platform::Places::system();
  return s;
}

AnalyzeState::AnalyzeState(CleanLink& clean, QObject* parent)
    : QObject(parent), m_clean(clean), m_services(Services::system()) {
  m_nodeModel = new DiskNodeModel(*this, this);
}

AnalyzeState::~AnalyzeState() = default;

QString AnalyzeState::parentPath(const QString& path) {
  QString p = path;
  while (p.size() > 1 && p.endsWith(u'/')) p.chop(1);
  const qsizetype slash = p.lastIndexOf(u'/');
  if (slash <= 0) return QStringLiteral("/");
  return p.left(slash);
}
