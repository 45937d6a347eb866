// Springs other than Theme.snap, as Qt animations. The hold-to-confirm
// button, the phase button and the status morph each settle with their own
// spring (response, damping fraction); Qt drives an animation by a duration
// and an easing curve, so a spring becomes its step response as the curve and
// its settling time as the duration.
//
// QEasingCurve takes a plain function pointer, so each spring is a constant
// that the curve function is instantiated for:
//   inline constexpr Theme::Spring kBounce{0.42, 0.65, 0.0};
//   holdspring::easing<kBounce>(), holdspring::settleMillis(kBounce)
// (A sampled Bézier-spline curve would need no template, but such a curve
// crashed Qt 6.4's QML animations.)
#pragma once

#include <QEasingCurve>

#include "Theme.h"

namespace holdspring {

// Time after which the step response stays within 0.1 % of its target.
double settleSeconds(const Theme::Spring& spring);
int settleMillis(const Theme::Spring& spring);

// The step response over progress 0..1 of the settling time: 0 at the start,
// exactly 1 at the end (the 0.1 % residue is spread linearly), above 1 while
// an underdamped spring overshoots.
double curve(const Theme::Spring& spring, double progress);

template <const Theme::Spring& S>
qreal curveOf(qreal progress) {
  return curve(S, progress);
}

template <const Theme::Spring& S>
QEasingCurve easing() {
  QEasingCurve c;
  c.setCustomType(&curveOf<S>);
  return c;
}

}  // namespace holdspring
