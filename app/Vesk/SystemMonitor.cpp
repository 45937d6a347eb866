/*
 * Holds the monitor's flags and score; the score and the status page flag emit their signals only
 * on a real change.
 */
#include "SystemMonitor.h"

#include <algorithm>

#include "L10n.h"

SystemMonitor::SystemMonitor(QObject* parent) : QObject(parent), m_fanMode(L10n::t(QStringLiteral("自动"))) {}

void SystemMonitor::setStatusPageVisible(bool visible) {
  if (m_statusPageVisible == visible) return;
  m_statusPageVisible = visible;
  emit statusPageVisibleChanged();
}

void SystemMonitor::setPanelVisible(bool visible) { m_panelVisible = visible; }

void SystemMonitor::start() {
  ++m_startCalls;
  m_started = true;
}

void SystemMonitor::setHealthScore(int score) {
  // Clamped before the comparison, so 130 while 100 is stored announces nothing.
  score = std::clamp(score, 0, 100);
  if (m_healthScore == score) return;
  m_healthScore = score;
  emit healthScoreChanged();
}
