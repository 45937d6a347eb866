/*
 * Builds the colours, fonts and spring timing that the pages share. Fixed values sit in
 * function-local statics, built on first use, so one may depend on another (the window ground on
 * the clean theme, the status text colours on the list of grounds) without any start-up order to
 * keep. Text colours come from a chain: the grounds are collected, contrast is measured against
 * them, and a colour that falls short is mixed with white. The spring is turned into an easing
 * curve and a duration that both rest on the same settling time, so they belong together.
 */
#include "Theme.h"

#include <QFontDatabase>
#include <cmath>

namespace RizovaRizer {

QColor rgb255(int r, int g, int b, double opacity) {
  return QColor::fromRgbF(float(r / 255.0), float(g / 255.0), float(b / 255.0), float(opacity));
}

namespace {

QColor withOpacity(QColor c, double opacity) {
  c.setAlphaF(float(opacity));
  return c;
}

}  // namespace

QString rawValue(Tab tab) {
  switch (tab) {
    case Tab::clean: return QStringLiteral("clean");
    case Tab::software: return QStringLiteral("software");
    case Tab::optimize: return QStringLiteral("optimize");
    case Tab::analyze: return QStringLiteral("analyze");
    case Tab::status: return QStringLiteral("status");
  }
  // Reached only by a value outside the enum; the switch has no default, so a compiler can warn
  // when a new tab is not handled.
  return QStringLiteral("clean");
}

// Searches through rawValue() itself, so both directions share one set of strings. A new tab is
// found here only once it is also in allCases.
std::optional<Tab> tabFromRawValue(QStringView raw) {
  for (Tab t : allCases) {
    if (raw == rawValue(t)) return t;
  }
  return std::nullopt;
}

CategoryTheme theme(Tab tab) {
  CategoryTheme th;
  // The soft accent's opacity unless a case below sets its own, as clean does with 0.16.
  double softOpacity = 0.14;
  switch (tab) {
    case Tab::clean:
      th.gradientTop = rgb255(10, 24, 54);
      th.gradientBottom = rgb255(27, 58, 122);
      th.accent = rgb255(122, 165, 255);
      softOpacity = 0.16;
      th.planet = PlanetKind::earth;
      th.slogan = QStringLiteral("人闲桂花落，夜静春山空");
      break;
    case Tab::software:
      th.gradientTop = rgb255(30, 12, 15);
      th.gradientBottom = rgb255(74, 20, 24);
      th.accent = rgb255(255, 157, 138);
      th.planet = PlanetKind::mars;
      th.slogan = QStringLiteral("挥手自兹去，萧萧班马鸣");
      break;
    case Tab::optimize:
      th.gradientTop = rgb255(36, 29, 21);
      th.gradientBottom = rgb255(74, 58, 36);
      th.accent = rgb255(255, 207, 122);
      th.planet = PlanetKind::moon;
      th.slogan = QStringLiteral("轻舟已过万重山");
      break;
    case Tab::analyze:
      th.gradientTop = rgb255(40, 24, 13);
      th.gradientBottom = rgb255(94, 61, 28);
      th.accent = rgb255(255, 176, 102);
      th.planet = PlanetKind::jupiter;
      th.slogan = QStringLiteral("清风徐来，水波不兴");
      break;
    case Tab::status:
      th.gradientTop = rgb255(14, 34, 24);
      th.gradientBottom = rgb255(30, 74, 48);
      th.accent = rgb255(134, 224, 165);
      th.planet = PlanetKind::sun;
      th.slogan = QStringLiteral("明察秋毫，动静皆知");
      break;
  }
  // Has to follow the switch, because it is the chosen accent with only its opacity replaced.
  th.accentSoft = withOpacity(th.accent, softOpacity);
  return th;
}

const QColor& navPill() {
  static const QColor c = rgb255(255, 255, 255, 0.06);
  return c;
}
const QColor& navPillActive() {
  static const QColor c = rgb255(255, 255, 255, 0.16);
  return c;
}
const QColor& panel() {
  static const QColor c = rgb255(255, 255, 255, 0.06);
  return c;
}
const QColor& panelBorder() {
  static const QColor c = rgb255(255, 255, 255, 0.12);
  return c;
}
const QColor& windowBackground() {
  static const QColor c = theme(Tab::clean).gradientTop;
  return c;
}
const QColor& sheetBackground() {
  static const QColor c = rgb255(28, 31, 38);
  return c;
}
// Fills the three colour groups alike, except that the disabled one dims WindowText, Text and
// ButtonText. Roles not set here keep the value of a default QPalette.
QPalette controlPalette() {
  QPalette p;
  const QColor ground = sheetBackground();
  const QColor raised = rgb255(44, 48, 58);
  const QColor text(255, 255, 255);
  const QColor dim = rgb255(255, 255, 255, 0.46);
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    const bool off = g == QPalette::Disabled;
    p.setColor(g, QPalette::Window, ground);
    p.setColor(g, QPalette::Base, ground);
    p.setColor(g, QPalette::AlternateBase, raised);
    p.setColor(g, QPalette::Button, raised);
    p.setColor(g, QPalette::Light, raised.lighter(130));
    p.setColor(g, QPalette::Midlight, raised.lighter(115));
    p.setColor(g, QPalette::Mid, raised.darker(120));
    p.setColor(g, QPalette::Dark, ground.darker(140));
    p.setColor(g, QPalette::Shadow, QColor(0, 0, 0));
    p.setColor(g, QPalette::WindowText, off ? dim : text);
    p.setColor(g, QPalette::Text, off ? dim : text);
    p.setColor(g, QPalette::ButtonText, off ? dim : text);
    p.setColor(g, QPalette::BrightText, text);
    p.setColor(g, QPalette::PlaceholderText, dim);
    p.setColor(g, QPalette::Highlight, rgb255(90, 130, 230));
    p.setColor(g, QPalette::HighlightedText, text);
    p.setColor(g, QPalette::ToolTipBase, raised);
    p.setColor(g, QPalette::ToolTipText, text);
  }
  return p;
}

const QColor& panelBackground() {
  static const QColor c = rgb255(20, 23, 29);
  return c;
}

QString scanItemSymbol(QStringView kind) {
  if (kind == u"cache") return QStringLiteral("shippingbox");
  if (kind == u"log") return QStringLiteral("doc.text");
  if (kind == u"app_support" || kind == u"appsupport") return QStringLiteral("folder");
  if (kind == u"preference") return QStringLiteral("slider.horizontal.3");
  if (kind == u"container") return QStringLiteral("cube");
  if (kind == u"launch_agent" || kind == u"launchagent") return QStringLiteral("gearshape.2");
  return QStringLiteral("doc");
}

}  // namespace RizovaRizer

namespace {

// Settling time of the snap spring: the step response stays within 0.1 % of
// its target from here on (the envelope e^(-ζω₀t)/√(1-ζ²) falls below 0.001).
double settleSeconds(const Theme::Spring& s) {
  const double w0 = 2.0 * M_PI / s.response;
  const double zeta = s.dampingFraction;
  // At a damping fraction of 1 the root would be zero and above it undefined, so the amplitude is
  // then taken as 1.
  const double amplitude = zeta < 1.0 ? 1.0 / std::sqrt(1.0 - zeta * zeta) : 1.0;
  return std::log(amplitude / 0.001) / (zeta * w0);
}

// QEasingCurve takes a plain function pointer, so the curve is bound to the
// one spring the kit uses. The small residue at the end is spread linearly so
// that the curve ends exactly at 1 instead of jumping there.
qreal snapCurve(qreal progress) {
  static const double total = settleSeconds(Theme::snapSpring);
  // The position at the settling time, within 0.001 of 1; the missing part is what the return
  // below adds in proportion to progress.
  static const double endValue = Theme::springPosition(Theme::snapSpring, total);
  if (progress <= 0) return 0;
  if (progress >= 1) return 1;
  return Theme::springPosition(Theme::snapSpring, progress * total) +
         progress * (1.0 - endValue);
}

// Font sizes are given in logical pixels: 16 becomes 12 points and 14.5 becomes 10.875, which is
// why the fractional point setter is used.
QFont designFont(double size, QFont::Weight weight = QFont::Normal) {
  QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  // The texts are laid out on these faces' metrics: left to the locale, an
  // English system gets DejaVu Sans, wider, and cuts them.
  f.setFamilies(Theme::uiFamilies());
  // The design measures text in logical pixels; Qt measures points at 96
  // logical dots per inch on this platform, so 3/4 of a pixel is one point.
  f.setPointSizeF(size * 0.75);
  f.setWeight(weight);
  return f;
}

QColor fraction(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b), 1.0f); }

}  // namespace

QStringList Theme::uiFamilies() {
  return {QStringLiteral("Noto Sans"), QStringLiteral("Noto Sans CJK SC")};
}

// The closed-form step response of a damped spring that starts at rest, so it needs no stepping
// and can be asked for any time. Times at or before the step give 0.
double Theme::springPosition(const Spring& s, double t) {
  if (t <= 0) return 0;
  const double w0 = 2.0 * M_PI / s.response;
  const double zeta = s.dampingFraction;
  if (zeta < 1.0) {
    const double wd = w0 * std::sqrt(1.0 - zeta * zeta);
    return 1.0 - std::exp(-zeta * w0 * t) * (std::cos(wd * t) + zeta * w0 / wd * std::sin(wd * t));
  }
  return 1.0 - std::exp(-w0 * t) * (1.0 + w0 * t);  // critically damped
}

// The curve is scaled to the settling time of snapSpring. Run with a duration other than
// snapDuration(), it keeps its shape but no longer has the spring's response time.
QEasingCurve Theme::snap() {
  QEasingCurve curve;
  curve.setCustomType(&snapCurve);
  return curve;
}

int Theme::snapDuration() {
  // 495 for the current spring; rounded to whole milliseconds because Qt animations take an
  // integer duration.
  static const int ms = int(std::lround(settleSeconds(snapSpring) * 1000.0));
  return ms;
}

QStringList Theme::tabs() {
  QStringList out;
  for (RizovaRizer::Tab t : RizovaRizer::allCases) out << RizovaRizer::rawValue(t);
  return out;
}

const QColor& Theme::veskSafe() {
  static const QColor c = fraction(0.25, 0.72, 0.42);
  return c;
}
const QColor& Theme::veskCaution() {
  static const QColor c = fraction(0.92, 0.62, 0.20);
  return c;
}
const QColor& Theme::veskDanger() {
  static const QColor c = fraction(0.88, 0.30, 0.30);
  return c;
}
const QColor& Theme::veskSage() {
  static const QColor c = fraction(0.42, 0.72, 0.50);
  return c;
}

namespace {

// Undoes the sRGB transfer curve, since luminance may only be summed from linear light. Small
// channel values lie on the curve's straight part, hence the two branches.
double linear(double channel) {
  return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}
// Runs from 0 for black to 1 for white, as the weights add up to 1. Alpha is ignored, so a
// translucent colour has to be flattened with over() first.
double luminance(const QColor& c) {
  return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}
// `top` with its opacity laid over the opaque `under`.
QColor over(const QColor& top, const QColor& under) {
  // Each channel is weighted by alpha: white at 0.06 over a channel of 0.10 gives 0.06 + 0.094 =
  // 0.154.
  const double a = top.alphaF();
  return QColor::fromRgbF(float(top.redF() * a + under.redF() * (1 - a)), float(top.greenF() * a + under.greenF() * (1 - a)),
                          float(top.blueF() * a + under.blueF() * (1 - a)), 1.0f);
}

}  // namespace

// The lighter luminance is put on top, so the order of light and dark does not matter. White on
// black gives 1.05 / 0.05 = 21, and equal colours give 1. The ground's own alpha is not
// considered, so it must be opaque.
double Theme::contrast(const QColor& text, const QColor& ground) {
  const double a = luminance(over(text, ground));
  const double b = luminance(ground);
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

const QList<QColor>& Theme::textGrounds() {
  static const QList<QColor> grounds = [] {
    const RizovaRizer::CategoryTheme clean = RizovaRizer::theme(RizovaRizer::Tab::clean);
    // The sheet ground: the clean tab's bottom colour washed over its top
    // (SheetGround.qml).
    QColor wash = clean.gradientBottom;
    wash.setAlphaF(0.7f);
    // The sheet ground must stay first: readable() flattens translucent colours over the front
    // entry.
    QList<QColor> bare{over(wash, clean.gradientTop), RizovaRizer::panelBackground()};
    for (RizovaRizer::Tab t : RizovaRizer::allCases) {
      const RizovaRizer::CategoryTheme th = RizovaRizer::theme(t);
      bare << th.gradientTop << th.gradientBottom;
    }
    QList<QColor> out;
    for (const QColor& g : bare) {
      const QColor card = over(RizovaRizer::panel(), g);
      // Twelve bare grounds become 36 entries. The panel's white at 0.06 laid twice covers like a
      // single layer of about 0.116, because 1 - 0.94 * 0.94 = 0.1164.
      out << g << card << over(RizovaRizer::panel(), card);
    }
    return out;
  }();
  return grounds;
}

// Judges a colour by its worst ground. One that reaches 4.5 there is returned untouched, alpha
// included; otherwise the result is an opaque mix with white, found by bisection.
QColor Theme::readable(const QColor& colour) {
  const auto worst = [](const QColor& c) {
    // 21 is the largest ratio contrast() can give, so the first ground can only lower it or leave
    // it equal.
    double least = 21;
    for (const QColor& g : textGrounds()) least = std::min(least, contrast(c, g));
    return least;
  };
  if (worst(colour) >= 4.5) return colour;
  // Mixing works on opaque channels, so any transparency is resolved before the search.
  const QColor solid = over(colour, textGrounds().front());
  const auto mixed = [&](double t) {
    return QColor::fromRgbF(float(solid.redF() + (1 - solid.redF()) * t), float(solid.greenF() + (1 - solid.greenF()) * t),
                            float(solid.blueF() + (1 - solid.blueF()) * t), 1.0f);
  };
  // The least white that reads (contrast grows with it on these dark
  // grounds), with a little room so rounding to 8 bits keeps it there.
  double lo = 0, hi = 1;
  // hi starts at pure white and moves only to a mix that reached 4.6, so the answer is either such
  // a mix or, if none did, white. Thirty halvings narrow the interval to about a billionth.
  for (int i = 0; i < 30; ++i) {
    const double mid = (lo + hi) / 2;
    (worst(mixed(mid)) >= 4.6 ? hi : lo) = mid;
  }
  return mixed(hi);
}

// A fixed opacity, not a result of readable(): it does not adapt when a ground is added or
// lightened, so check it with contrast() then. The same goes for textTertiary().
const QColor& Theme::textSecondary() {
  static const QColor c = white(0.86);
  return c;
}
const QColor& Theme::textTertiary() {
  static const QColor c = white(0.76);
  return c;
}
// Kept in a static because readable() may need 31 rounds over 36 grounds, over a thousand contrast
// calculations. The three status text colours below do the same.
const QColor& Theme::veskSafeText() {
  static const QColor c = readable(veskSafe());
  return c;
}
const QColor& Theme::veskCautionText() {
  static const QColor c = readable(veskCaution());
  return c;
}
const QColor& Theme::veskDangerText() {
  static const QColor c = readable(veskDanger());
  return c;
}
const QColor& Theme::veskSageText() {
  static const QColor c = readable(veskSage());
  return c;
}

const QFont& Theme::veskTitle2() {
  static const QFont f = designFont(23, QFont::Bold);
  return f;
}
const QFont& Theme::veskTitle3() {
  static const QFont f = designFont(18, QFont::DemiBold);
  return f;
}
const QFont& Theme::veskHeadline() {
  static const QFont f = designFont(16, QFont::DemiBold);
  return f;
}
const QFont& Theme::veskBody() {
  static const QFont f = designFont(16);
  return f;
}
const QFont& Theme::veskCallout() {
  static const QFont f = designFont(14.5);
  return f;
}
const QFont& Theme::veskFootnote() {
  static const QFont f = designFont(13.5);
  return f;
}
const QFont& Theme::veskCaption() {
  static const QFont f = designFont(12.5);
  return f;
}

// Builds a new map on each call and runs readable() on the accent again, so a binding that needs
// several entries does better to hold on to the map. The slogan is the untranslated source text.
QVariantMap Theme::tab(const QString& raw) {
  const auto t = RizovaRizer::tabFromRawValue(raw);
  if (!t) return {};
  const RizovaRizer::CategoryTheme th = RizovaRizer::theme(*t);
  return {
      {QStringLiteral("id"), RizovaRizer::rawValue(*t)},
      {QStringLiteral("gradientTop"), th.gradientTop},
      {QStringLiteral("gradientBottom"), th.gradientBottom},
      {QStringLiteral("accent"), th.accent},
      {QStringLiteral("accentSoft"), th.accentSoft},
      {QStringLiteral("accentText"), readable(th.accent)},
      {QStringLiteral("planet"), planetKindName(th.planet)},
      {QStringLiteral("slogan"), th.slogan},
  };
}

bool Theme::isTab(const QString& raw) { return RizovaRizer::tabFromRawValue(raw).has_value(); }

QString Theme::scanItemSymbol(const QString& kind) { return RizovaRizer::scanItemSymbol(kind); }

QFont Theme::weighted(const QFont& font, int weight) {
  // Works on a copy, so the shared static fonts keep their weight.
  QFont f = font;
  f.setWeight(QFont::Weight(weight));
  return f;
}

// Replaces the opacity and does not multiply it: a colour already at 0.5 given 0.5 stays at 0.5.
QColor Theme::alpha(const QColor& colour, double opacity) {
  QColor c = colour;
  c.setAlphaF(float(opacity));
  return c;
}

QColor Theme::white(double opacity) { return QColor::fromRgbF(1.0f, 1.0f, 1.0f, float(opacity)); }

QColor Theme::black(double opacity) { return QColor::fromRgbF(0.0f, 0.0f, 0.0f, float(opacity)); }

QFont Theme::systemFont(int pixelSize, int weight) {
  // One family, not the pair of the design fonts: Chinese falls back to the
  // system's CJK face, as these figures always have.
  QFont f;
  // family() gives the first entry of the font's family list, here the first of uiFamilies().
  f.setFamily(veskBody().family());
  // Qt refuses a pixel size of zero or less with a warning, so callers must pass a positive one.
  f.setPixelSize(pixelSize);
  f.setWeight(QFont::Weight(weight));
  return f;
}
