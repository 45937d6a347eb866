#include "AppLeftoverMonitor.h"

AppLeftoverMonitor& AppLeftoverMonitor::shared() {
  static AppLeftoverMonitor instance;
  return instance;
}

void AppLeftoverMonitor::start() {
  if (m_started) return;
  m_started = true;
}
