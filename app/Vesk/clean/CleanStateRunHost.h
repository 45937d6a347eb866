// The clean run's view of CleanState: each read and write goes to the
// state's own accessors (which announce only changes); the freed bytes go to
// the root's lifetime counters, which store them.
#ifndef VESK_APP_CLEAN_CLEANSTATERUNHOST_H_
#define VESK_APP_CLEAN_CLEANSTATERUNHOST_H_

#include "services/LifetimeCounters.h"
#include "clean/CleanRun.h"
#include "clean/CleanState.h"

// Passes what a clean run reads and writes through the CleanRunHost interface on to one
// CleanState, so that the run does not depend on that class. It keeps no values of its own: a
// getter asks the state again on each call. Phases are translated from the run's enum to the
// state's, and the freed bytes go through the lifetime object that the state hands out.
class CleanStateRunHost final : public CleanRunHost {
 public:
  // Only a reference is kept, so the state must outlive this host.
  explicit CleanStateRunHost(CleanState& state) : m_state(state) {}

  // The selection of the state's current categories.
  CleanSelection selection() const {
    // Split anew on each call, so two calls can differ once the categories have changed; a caller
    // that needs one fixed selection keeps the returned value.
    return CleanSelection::split(m_state.categories(), m_state.systemRuleByPath());
  }

  bool isCleaning() const override { return m_state.isCleaning(); }
  void setIsCleaning(bool value) override { m_state.setIsCleaning(value); }
  void setPhase(CleanRunPhase phase) override {
    // There is no default branch: a value outside these three cases would leave the state's phase
    // as it was.
    switch (phase) {
      case CleanRunPhase::cleaning:
        m_state.setPhase(CleanState::ScanPhase::Cleaning);
        break;
      case CleanRunPhase::done:
        m_state.setPhase(CleanState::ScanPhase::Done);
        break;
      case CleanRunPhase::results:
        m_state.setPhase(CleanState::ScanPhase::Results);
        break;
    }
  }
  void setCleanProgress(double value) override { m_state.setCleanProgress(value); }
  void setCleanItemProgress(qint64 removed, qint64 entries) override {
    m_state.setCleanItemRemoved(removed);
    m_state.setCleanItemEntries(entries);
  }
  qint64 cleanDoneCount() const override { return m_state.cleanDoneCount(); }
  void setCleanDoneCount(qint64 value) override { m_state.setCleanDoneCount(value); }
  qint64 cleanTotalCount() const override { return m_state.cleanTotalCount(); }
  void setCleanTotalCount(qint64 value) override { m_state.setCleanTotalCount(value); }
  void setTrashSummary(const TrashService::Summary& value) override { m_state.setTrashSummary(value); }
  void setPrivilegedSummary(const std::optional<PrivilegedExecutor::Summary>& value) override {
    m_state.setPrivilegedSummary(value);
  }
  void setCleanNotice(const QString& value) override { m_state.setCleanNotice(value); }
  void addLifetimeCleanedBytes(quint64 bytes) override { m_state.lifetime().addCleanedBytes(bytes); }

 private:
  CleanState& m_state;
};

#endif  // VESK_APP_CLEAN_CLEANSTATERUNHOST_H_
