/*
 * Computes the points of a check mark or cross, cuts them to a drawn fraction as path text, and
 * maps an appearance value to a ring's end. markPath takes its strokes from mark and measures them
 * all before spending the length stroke by stroke. The easing and its duration come from one
 * spring constant, so they stay matched.
 */
#include "StatusMorphGeometry.h"

#include <algorithm>
#include <cmath>

#include "HoldToConfirmSpring.h"

namespace {
constexpr Theme::Spring kMorphSpring{0.55, 0.9, 0.0};

QString number(double v) { return QString::number(v, 'g', 10); }
}  // namespace

QEasingCurve StatusMorphGeometry::easing() { return holdspring::easing<kMorphSpring>(); }
int StatusMorphGeometry::springMillis() { return holdspring::settleMillis(kMorphSpring); }

std::vector<std::vector<QPointF>> StatusMorphGeometry::mark(int outcome, double size) {
  const double m = size * 0.5;
  const double a = size * 0.22;
  if (outcome == Failure)
    return {{QPointF(m - a, m - a), QPointF(m + a, m + a)}, {QPointF(m + a, m - a), QPointF(m - a, m + a)}};
  return {{QPointF(m - a, m + 0.15 * a), QPointF(m - 0.25 * a, m + 0.85 * a), QPointF(m + 0.95 * a, m - 0.7 * a)}};
}

QString StatusMorphGeometry::markPath(int outcome, double size, double fraction) {
  const auto strokes = mark(outcome, size);
  double total = 0;
  for (const auto& s : strokes)
    for (size_t i = 1; i < s.size(); ++i) total += std::hypot(s[i].x() - s[i - 1].x(), s[i].y() - s[i - 1].y());
  // NaN is replaced first because clamp would pass it through.
  double left = std::clamp(std::isnan(fraction) ? 0.0 : fraction, 0.0, 1.0) * total;

  QString d = QStringLiteral("M%1 %2").arg(number(strokes[0][0].x()), number(strokes[0][0].y()));
  bool first = true;
  for (const auto& s : strokes) {
    if (left <= 0) break;
    if (!first) d += QStringLiteral("M%1 %2").arg(number(s[0].x()), number(s[0].y()));
    first = false;
    for (size_t i = 1; i < s.size() && left > 0; ++i) {
      const QPointF from = s[i - 1], to = s[i];
      const double len = std::hypot(to.x() - from.x(), to.y() - from.y());
      // For a cross of size 100 at fraction 0.75, the first stroke uses 62.2 of 93.3, so the
      // second gets t = 0.5 and ends at (50, 50).
      const double t = len > 0 ? std::min(1.0, left / len) : 1.0;
      const QPointF end = from + (to - from) * t;
      d += QStringLiteral("L%1 %2").arg(number(end.x()), number(end.y()));
      left -= len;
    }
  }
  return d;
}

double StatusMorphGeometry::ringTrim(double appeared) {
  const double a = std::clamp(std::isnan(appeared) ? 0.0 : appeared, 0.0, 1.0);
  return kStubTrim + (1.0 - kStubTrim) * a;
}
