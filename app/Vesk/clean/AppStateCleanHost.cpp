/*
 * Passes a clean run's phase to the application state and adds its freed bytes to a total kept
 * both there and in the settings.
 */
#include "clean/AppStateCleanHost.h"

#include <QSettings>

void AppStateCleanHost::setPhase(CleanRunPhase phase) {
  switch (phase) {
    case CleanRunPhase::cleaning:
      m_state.setPhase(AppState::ScanPhase::cleaning);
      break;
    case CleanRunPhase::done:
      m_state.setPhase(AppState::ScanPhase::done);
      break;
    case CleanRunPhase::results:
      m_state.setPhase(AppState::ScanPhase::results);
      break;
  }
}

void AppStateCleanHost::addLifetimeCleanedBytes(quint64 bytes) {
  // Adds to the held total, so calls accumulate: 100 held and 50 passed store "150".
  const quint64 total = m_state.lifetimeCleanedBytes() + bytes;
  m_state.setLifetimeCleanedBytes(total);
  // As text: the stored value is read back as an unsigned 64-bit number.
  QSettings().setValue(QStringLiteral("vesk.lifetimeCleanedBytes"), QString::number(total));
}
