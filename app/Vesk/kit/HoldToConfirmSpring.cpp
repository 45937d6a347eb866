#include "HoldToConfirmSpring.h"

#include <algorithm>
#include <cmath>

namespace holdspring {

double settleSeconds(const Theme::Spring& s) {
  const double w0 = 2.0 * M_PI / s.response;
  const double zeta = std::clamp(s.dampingFraction, 0.05, 1.0);
  const double amplitude = zeta < 1.0 ? 1.0 / std::sqrt(1.0 - zeta * zeta) : 1.0;
  // The critically damped response also carries a (1 + ω₀t) factor; ten
  // per cent more time covers it at the 0.1 % level.
  const double t = std::log(amplitude / 0.001) / (zeta * w0);
  return zeta < 1.0 ? t : t * 1.1;
}

int settleMillis(const Theme::Spring& s) { return int(std::lround(settleSeconds(s) * 1000.0)); }

double curve(const Theme::Spring& s, double progress) {
  if (progress <= 0) return 0;
  if (progress >= 1) return 1;
  const double total = settleSeconds(s);
  const double end = Theme::springPosition(s, total);
  return Theme::springPosition(s, progress * total) + progress * (1.0 - end);
}

}  // namespace holdspring
