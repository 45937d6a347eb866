/*
 * Computes gauge sizes and labels from their arguments alone, replacing NaN and out-of-range input
 * before it can reach the drawing.
 */
#include "status/StatusGauges.h"

#include <algorithm>
#include <cmath>

#include "monitor/StatusFormat.h"

int StatusGauges::barCount(int valueCount, int placeholderCount) {
  return valueCount > 0 ? valueCount : std::max(placeholderCount, 0);
}

double StatusGauges::coreBarWidth(double availableWidth, int barCount, double spacing, double maxBarWidth) {
  const int n = std::max(barCount, 1);
  // The gaps are taken off first: 100 wide with 8 bars and spacing 2 gives (100 - 14) / 8 = 10.75.
  double width = (availableWidth - spacing * (n - 1)) / n;
  if (std::isnan(width)) width = 0;
  return std::max(std::min(width, maxBarWidth), 3.0);
}

double StatusGauges::coreFillHeight(double value, double fullHeight) {
  const double v = std::isnan(value) ? 0 : std::clamp(value, 0.0, 100.0);
  return std::max(v * fullHeight / 100, 3.0);
}

bool StatusGauges::coreCaution(double value) { return !std::isnan(value) && value >= 80; }

double StatusGauges::meterFraction(double progress) { return status::clampUnit(progress); }

double StatusGauges::percentFraction(double percent) { return status::clampUnit(percent / 100); }

double StatusGauges::chartY(double value, double top, double height) {
  // Written as a negation so that a NaN top also ends up on the baseline.
  if (!(top > 0)) return height;
  const double v = std::isnan(value) ? 0 : std::clamp(value, 0.0, top);
  // y grows downwards: 25 of 100 in a height of 40 gives 30.
  return height - v / top * height;
}

QString StatusGauges::percentText(double percent) {
  return QString::number(status::wholeNumber(percent)) + u'%';
}
