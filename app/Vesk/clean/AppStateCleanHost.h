// The clean run's view of the application state: forwards each read and
// write to AppState's own accessors (which announce only changes) and keeps
// the lifetime counter stored under "vesk.lifetimeCleanedBytes".
#ifndef VESK_APP_CLEAN_APPSTATECLEANHOST_H_
#define VESK_APP_CLEAN_APPSTATECLEANHOST_H_

#include "AppState.h"
#include "clean/CleanRun.h"

class AppStateCleanHost final : public CleanRunHost {
 public:
  explicit AppStateCleanHost(AppState& state) : m_state(state) {}

  // The selection of the state's current categories.
  CleanSelection selection() const {
    return CleanSelection::split(m_state.categories(), m_state.systemRuleByPath());
  }

  bool isCleaning() const override { return m_state.isCleaning(); }
  void setIsCleaning(bool value) override { m_state.setIsCleaning(value); }
  void setPhase(CleanRunPhase phase) override;
  void setCleanProgress(double value) override { m_state.setCleanProgress(value); }
  qint64 cleanDoneCount() const override { return m_state.cleanDoneCount(); }
  void setCleanDoneCount(qint64 value) override { m_state.setCleanDoneCount(value); }
  qint64 cleanTotalCount() const override { return m_state.cleanTotalCount(); }
  void setCleanTotalCount(qint64 value) override { m_state.setCleanTotalCount(value); }
  void setTrashSummary(const TrashService::Summary& value) override { m_state.setTrashSummary(value); }
  void setPrivilegedSummary(const std::optional<PrivilegedExecutor::Summary>& value) override {
    m_state.setPrivilegedSummary(value);
  }
  void setCleanNotice(const QString& value) override { m_state.setCleanNotice(value); }
  void addLifetimeCleanedBytes(quint64 bytes) override;

 private:
  AppState& m_state;
};

#endif  // VESK_APP_CLEAN_APPSTATECLEANHOST_H_
