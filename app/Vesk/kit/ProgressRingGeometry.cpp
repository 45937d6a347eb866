/*
 * Limits progress with fmin before fmax, so NaN becomes 1 first.
 */
#include "ProgressRingGeometry.h"

#include <cmath>

double ProgressRingGeometry::trimEnd(double progress) {
  return std::fmax(std::fmin(progress, 1.0), 0.001);
}
