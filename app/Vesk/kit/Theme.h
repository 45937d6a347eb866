// Theme tokens: each main tab's identity (window gradient, accent, planet,
// slogan) and the colours, fonts and spring animation every page shares.
// Everything here is a constant or a pure function of its input; the statics
// are built once on first use and may be read from any thread.
//
// C++ callers use the RizovaRizer namespace and Theme's statics; QML sees the
// singleton `Theme` (import Vesk.Kit): `Theme.tab("clean").accent`,
// `Theme.veskSafe`, `font: Theme.veskBody`,
// `NumberAnimation { duration: Theme.snapDuration; easing: Theme.snap }`.
#pragma once

#include <QColor>
#include <QEasingCurve>
#include <QFont>
#include <QList>
#include <QObject>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <array>
#include <optional>

#include "PlanetKind.h"

namespace RizovaRizer {

// The five main tabs, in the order of the tab selector.
enum class Tab { clean, software, optimize, analyze, status };
inline constexpr std::array<Tab, 5> allCases{Tab::clean, Tab::software, Tab::optimize,
                                             Tab::analyze, Tab::status};

// "clean", "software", "optimize", "analyze", "status"; also the tab's id.
QString rawValue(Tab tab);
inline QString id(Tab tab) { return rawValue(tab); }
// Exact, case-sensitive match of the five raw values ("Clean" and "" give nothing).
std::optional<Tab> tabFromRawValue(QStringView raw);

struct CategoryTheme {
  QColor gradientTop;
  QColor gradientBottom;
  QColor accent;
  QColor accentSoft;
  PlanetKind planet = PlanetKind::earth;
  QString slogan;  // Chinese source text; pages pass it through L10n::t
};

// A fresh value on every call.
CategoryTheme theme(Tab tab);

// A colour from 0...255 components.
QColor rgb255(int r, int g, int b, double opacity = 1.0);

// White at low opacities: the navigation pill and the cards' fill and stroke.
const QColor& navPill();
const QColor& navPillActive();
const QColor& panel();
const QColor& panelBorder();

// Opaque grounds: behind the main window's content (the clean tab's top
// colour, so nothing flashes before the gradient is drawn), of a sheet, and
// of the menu-bar panel.
const QColor& windowBackground();
const QColor& sheetBackground();
const QColor& panelBackground();

// The palette of the stock controls the kit does not draw itself (menus,
// their items, tool tips): the sheet ground, white text, the glass accents.
QPalette controlPalette();

// Icon symbol of a scan item by its engine kind string (exact comparison);
// anything unknown, including "Cache", gives "doc".
QString scanItemSymbol(QStringView kind);

}  // namespace RizovaRizer

// The QML singleton and the home of the shared statics.
class Theme : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

  Q_PROPERTY(QEasingCurve snap READ snap CONSTANT)
  Q_PROPERTY(int snapDuration READ snapDuration CONSTANT)
  Q_PROPERTY(QStringList tabs READ tabs CONSTANT)
  Q_PROPERTY(QColor navPill READ navPill CONSTANT)
  Q_PROPERTY(QColor navPillActive READ navPillActive CONSTANT)
  Q_PROPERTY(QColor panel READ panel CONSTANT)
  Q_PROPERTY(QColor panelBorder READ panelBorder CONSTANT)
  Q_PROPERTY(QColor windowBackground READ windowBackground CONSTANT)
  Q_PROPERTY(QColor sheetBackground READ sheetBackground CONSTANT)
  Q_PROPERTY(QColor panelBackground READ panelBackground CONSTANT)
  Q_PROPERTY(QColor veskSafe READ veskSafe CONSTANT)
  Q_PROPERTY(QColor veskCaution READ veskCaution CONSTANT)
  Q_PROPERTY(QColor veskDanger READ veskDanger CONSTANT)
  Q_PROPERTY(QColor veskSage READ veskSage CONSTANT)
  // Text colours that read at 4.5:1 or more on every ground of the kit
  // (textGrounds): the secondary and tertiary whites, and the status
  // colours for text (the plain ones stay for fills, bars and icons).
  Q_PROPERTY(QColor textSecondary READ textSecondary CONSTANT)
  Q_PROPERTY(QColor textTertiary READ textTertiary CONSTANT)
  Q_PROPERTY(QColor veskSafeText READ veskSafeText CONSTANT)
  Q_PROPERTY(QColor veskCautionText READ veskCautionText CONSTANT)
  Q_PROPERTY(QColor veskDangerText READ veskDangerText CONSTANT)
  Q_PROPERTY(QColor veskSageText READ veskSageText CONSTANT)
  // The figures' own colours, one per kind of reading wherever it shows
  // (the status page, the panel, the lifetime counters).
  Q_PROPERTY(QColor memoryTint READ memoryTint CONSTANT)
  Q_PROPERTY(QColor diskTint READ diskTint CONSTANT)
  Q_PROPERTY(QColor networkTint READ networkTint CONSTANT)
  Q_PROPERTY(QColor batteryTint READ batteryTint CONSTANT)
  Q_PROPERTY(QColor thermalTint READ thermalTint CONSTANT)
  Q_PROPERTY(QColor amberTint READ amberTint CONSTANT)
  Q_PROPERTY(QColor coralTint READ coralTint CONSTANT)
  Q_PROPERTY(QColor blueTint READ blueTint CONSTANT)
  Q_PROPERTY(QColor linkBlue READ linkBlue CONSTANT)
  Q_PROPERTY(QColor runningGreen READ runningGreen CONSTANT)
  Q_PROPERTY(QColor updateGreen READ updateGreen CONSTANT)
  // Dark text on a white button.
  Q_PROPERTY(QColor inkOnLight READ inkOnLight CONSTANT)
  // The grounds of the bottom action bars: the optimize page's, the clean
  // results'.
  Q_PROPERTY(QColor barGround READ barGround CONSTANT)
  Q_PROPERTY(QColor resultsBarGround READ resultsBarGround CONSTANT)
  // A row of a long list (fifty are built when a category opens) reads these
  // as constants rather than calling white() for each: its ground, hovered
  // ground, hovered border, and its check box's border.
  Q_PROPERTY(QColor rowGround READ rowGround CONSTANT)
  Q_PROPERTY(QColor rowGroundHover READ rowGroundHover CONSTANT)
  Q_PROPERTY(QColor rowBorderHover READ rowBorderHover CONSTANT)
  Q_PROPERTY(QColor checkBorder READ checkBorder CONSTANT)
  Q_PROPERTY(QFont veskTitle2 READ veskTitle2 CONSTANT)
  Q_PROPERTY(QFont veskTitle3 READ veskTitle3 CONSTANT)
  Q_PROPERTY(QFont veskHeadline READ veskHeadline CONSTANT)
  Q_PROPERTY(QFont veskBody READ veskBody CONSTANT)
  Q_PROPERTY(QFont veskCallout READ veskCallout CONSTANT)
  Q_PROPERTY(QFont veskFootnote READ veskFootnote CONSTANT)
  Q_PROPERTY(QFont veskCaption READ veskCaption CONSTANT)

 public:
  explicit Theme(QObject* parent = nullptr) : QObject(parent) {}

  // The standard animation for state changes: a spring with response 0.35 s,
  // damping fraction 0.85 and no blend. Qt animations are driven by a
  // duration and an easing curve, so the spring's step response becomes the
  // curve and its settling time (to within 0.1 %) the duration.
  struct Spring {
    double response;
    double dampingFraction;
    double blendDuration;
  };
  static constexpr Spring snapSpring{0.35, 0.85, 0.0};
  static QEasingCurve snap();
  static int snapDuration();  // milliseconds
  // The spring's position at `seconds` after a step from 0 to 1 (unnormalised).
  static double springPosition(const Spring& spring, double seconds);

  static QStringList tabs();

  static QColor navPill() { return RizovaRizer::navPill(); }
  static QColor navPillActive() { return RizovaRizer::navPillActive(); }
  static QColor panel() { return RizovaRizer::panel(); }
  static QColor panelBorder() { return RizovaRizer::panelBorder(); }
  static QColor windowBackground() { return RizovaRizer::windowBackground(); }
  static QColor sheetBackground() { return RizovaRizer::sheetBackground(); }
  static QColor panelBackground() { return RizovaRizer::panelBackground(); }

  static const QColor& veskSafe();
  static const QColor& veskCaution();
  static const QColor& veskDanger();
  static const QColor& veskSage();

  // The interface's font families, named whatever the system's locale would
  // pick: Noto Sans, with Noto Sans CJK for Chinese.
  static QStringList uiFamilies();
  // The contrast ratio (WCAG 2) of `text`, laid over the opaque `ground`
  // with its own opacity, against that ground: 1 to 21.
  static double contrast(const QColor& text, const QColor& ground);
  // Every opaque ground the kit puts text on: each tab's gradient at its
  // top and bottom, bare, under one glass card and under a card on a card;
  // the sheet ground and the panel's, the same three ways.
  static const QList<QColor>& textGrounds();
  // `colour` mixed with white just enough to read at 4.5:1 on every one of
  // textGrounds(); a colour that does already comes back as it is.
  static QColor readable(const QColor& colour);
  static const QColor& textSecondary();
  static const QColor& textTertiary();
  static const QColor& veskSafeText();
  static const QColor& veskCautionText();
  static const QColor& veskDangerText();
  static const QColor& veskSageText();

  static QColor memoryTint() { return RizovaRizer::rgb255(176, 136, 255); }
  static QColor diskTint() { return RizovaRizer::rgb255(92, 200, 255); }
  static QColor networkTint() { return RizovaRizer::rgb255(134, 224, 165); }
  static QColor batteryTint() { return RizovaRizer::rgb255(255, 217, 128); }
  static QColor thermalTint() { return RizovaRizer::rgb255(255, 176, 102); }
  static QColor amberTint() { return RizovaRizer::rgb255(255, 207, 122); }
  static QColor coralTint() { return RizovaRizer::rgb255(255, 157, 138); }
  static QColor blueTint() { return QColor::fromRgbF(0.357f, 0.549f, 1.0f, 1.0f); }
  static QColor linkBlue() { return RizovaRizer::rgb255(122, 165, 255); }
  static QColor runningGreen() { return RizovaRizer::rgb255(95, 208, 138); }
  static QColor updateGreen() { return RizovaRizer::rgb255(92, 217, 143); }
  static QColor inkOnLight() { return QColor::fromRgbF(0.15f, 0.15f, 0.15f, 1.0f); }
  static QColor barGround() { return QColor::fromRgbF(0.08f, 0.08f, 0.1f, 0.72f); }
  static QColor resultsBarGround() { return QColor::fromRgbF(0.06f, 0.08f, 0.14f, 0.82f); }
  static QColor rowGround() { return QColor(255, 255, 255, 0x06); }
  static QColor rowGroundHover() { return QColor(255, 255, 255, 0x0d); }
  static QColor rowBorderHover() { return QColor(255, 255, 255, 0x1a); }
  static QColor checkBorder() { return QColor(255, 255, 255, 0x40); }

  // `colour` with its opacity replaced by `opacity` (0...1): a tint's fill
  // under a label, a border at a fraction of its accent.
  Q_INVOKABLE static QColor alpha(const QColor& colour, double opacity);
  // White and black at an opacity: the glass fills, tracks and shades.
  Q_INVOKABLE static QColor white(double opacity);
  Q_INVOKABLE static QColor black(double opacity);
  // The interface's first family at a size in pixels and a weight (the
  // figures of the status page and the panel, drawn at sizes the design
  // fonts below do not have).
  Q_INVOKABLE static QFont systemFont(int pixelSize, int weight = QFont::Normal);

  // The application font at the design's sizes, measured in logical pixels.
  static const QFont& veskTitle2();
  static const QFont& veskTitle3();
  static const QFont& veskHeadline();
  static const QFont& veskBody();
  static const QFont& veskCallout();
  static const QFont& veskFootnote();
  static const QFont& veskCaption();

  // QML view of a tab's theme: {id, gradientTop, gradientBottom, accent,
  // accentSoft, accentText (the accent made readable for text), planet,
  // slogan}; an empty map for an unknown raw value.
  Q_INVOKABLE static QVariantMap tab(const QString& rawValue);
  Q_INVOKABLE static bool isTab(const QString& rawValue);
  Q_INVOKABLE static QString scanItemSymbol(const QString& kind);
  // Heavier variant of one of the fonts above ("veskCallout" with bold, ...).
  Q_INVOKABLE static QFont weighted(const QFont& font, int weight);
};
