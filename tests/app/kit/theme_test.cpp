// Theme tokens: tab lookup, per-tab values, shared colours and the snap curve.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QGlyphRun>
#include <QQmlComponent>
#include <QRawFont>
#include <QTextLayout>
#include <QQmlEngine>

#include "Theme.h"

using RizovaRizer::Tab;

TEST(Theme, TabFromRawValueIsExact) {
  EXPECT_EQ(RizovaRizer::tabFromRawValue(u"clean"), Tab::clean);
  EXPECT_EQ(RizovaRizer::tabFromRawValue(u"status"), Tab::status);
  for (const char16_t* bad : {u"Clean", u"", u" clean", u"cleanx", u"STATUS"}) {
    EXPECT_FALSE(RizovaRizer::tabFromRawValue(QStringView(bad)).has_value()) << QString::fromUtf16(bad).toStdString();
  }
  QStringList order;
  for (Tab t : RizovaRizer::allCases) order << RizovaRizer::rawValue(t);
  EXPECT_EQ(order, (QStringList{"clean", "software", "optimize", "analyze", "status"}));
  EXPECT_EQ(Theme::tabs(), order);
}

TEST(Theme, PerTabValues) {
  struct Row {
    Tab tab;
    QRgb top, bottom, accent;
    double soft;
    PlanetKind planet;
    const char* slogan;
  } rows[] = {
      {Tab::clean, qRgb(10, 24, 54), qRgb(27, 58, 122), qRgb(122, 165, 255), 0.16, PlanetKind::earth, "人闲桂花落，夜静春山空"},
      {Tab::software, qRgb(30, 12, 15), qRgb(74, 20, 24), qRgb(255, 157, 138), 0.14, PlanetKind::mars, "挥手自兹去，萧萧班马鸣"},
      {Tab::optimize, qRgb(36, 29, 21), qRgb(74, 58, 36), qRgb(255, 207, 122), 0.14, PlanetKind::moon, "轻舟已过万重山"},
      {Tab::analyze, qRgb(40, 24, 13), qRgb(94, 61, 28), qRgb(255, 176, 102), 0.14, PlanetKind::jupiter, "清风徐来，水波不兴"},
      {Tab::status, qRgb(14, 34, 24), qRgb(30, 74, 48), qRgb(134, 224, 165), 0.14, PlanetKind::sun, "明察秋毫，动静皆知"},
  };
  for (const Row& r : rows) {
    const auto th = RizovaRizer::theme(r.tab);
    SCOPED_TRACE(RizovaRizer::rawValue(r.tab).toStdString());
    EXPECT_EQ(th.gradientTop.rgba(), r.top);
    EXPECT_EQ(th.gradientBottom.rgba(), r.bottom);
    EXPECT_EQ(th.accent.rgba(), r.accent);
    EXPECT_EQ(th.accentSoft.rgb(), QColor(r.accent).rgb());
    EXPECT_NEAR(th.accentSoft.alphaF(), r.soft, 1e-3);
    EXPECT_EQ(th.planet, r.planet);
    EXPECT_EQ(th.slogan, QString::fromUtf8(r.slogan));
  }
}

TEST(Theme, SharedColoursAndFonts) {
  EXPECT_NEAR(RizovaRizer::navPill().alphaF(), 0.06, 1e-3);
  EXPECT_NEAR(RizovaRizer::navPillActive().alphaF(), 0.16, 1e-3);
  EXPECT_NEAR(RizovaRizer::panel().alphaF(), 0.06, 1e-3);
  EXPECT_NEAR(RizovaRizer::panelBorder().alphaF(), 0.12, 1e-3);
  EXPECT_EQ(RizovaRizer::panelBorder().rgb(), qRgb(255, 255, 255));
  // The grounds hold text directly: nothing may show through them.
  for (const QColor& ground : {RizovaRizer::windowBackground(), RizovaRizer::sheetBackground(),
                               RizovaRizer::panelBackground()}) {
    EXPECT_EQ(ground.alpha(), 255) << ground.name().toStdString();
  }
  EXPECT_EQ(RizovaRizer::windowBackground(), RizovaRizer::theme(RizovaRizer::Tab::clean).gradientTop);
  EXPECT_NEAR(Theme::veskSafe().redF(), 0.25, 1e-3);
  EXPECT_NEAR(Theme::veskCaution().greenF(), 0.62, 1e-3);
  EXPECT_NEAR(Theme::veskDanger().blueF(), 0.30, 1e-3);
  EXPECT_NEAR(Theme::veskSage().greenF(), 0.72, 1e-3);
  EXPECT_EQ(Theme::veskTitle2().weight(), QFont::Bold);
  EXPECT_EQ(Theme::veskTitle3().weight(), QFont::DemiBold);
  EXPECT_EQ(Theme::veskBody().weight(), QFont::Normal);
  EXPECT_DOUBLE_EQ(Theme::veskCallout().pointSizeF() / 0.75, 14.5);
  EXPECT_DOUBLE_EQ(Theme::veskCaption().pointSizeF() / 0.75, 12.5);
}

TEST(Theme, ScanItemSymbol) {
  struct {
    const char* kind;
    const char* symbol;
  } cases[] = {{"cache", "shippingbox"}, {"log", "doc.text"}, {"app_support", "folder"},
               {"appsupport", "folder"}, {"preference", "slider.horizontal.3"},
               {"container", "cube"}, {"launch_agent", "gearshape.2"},
               {"launchagent", "gearshape.2"}, {"Cache", "doc"}, {"", "doc"}, {"trash", "doc"}};
  for (const auto& c : cases) EXPECT_EQ(Theme::scanItemSymbol(c.kind), QString(c.symbol)) << c.kind;
}

TEST(Theme, SnapCurveSettlesSmoothly) {
  const QEasingCurve curve = Theme::snap();
  EXPECT_DOUBLE_EQ(curve.valueForProgress(0), 0.0);
  EXPECT_DOUBLE_EQ(curve.valueForProgress(1), 1.0);
  // Damping 0.85 overshoots a little, never by more than a few percent.
  double peak = 0;
  for (int i = 0; i <= 100; ++i) peak = std::max(peak, curve.valueForProgress(i / 100.0));
  EXPECT_GT(peak, 1.0);
  EXPECT_LT(peak, 1.02);
  EXPECT_GT(Theme::snapDuration(), 350);
  EXPECT_LT(Theme::snapDuration(), 700);
}

TEST(Theme, QmlSingleton) {
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  QQmlComponent c(&engine);
  c.setData(R"(import QtQuick
import Vesk.Kit
QtObject {
  property color accent: Theme.tab("analyze").accent
  property string planet: Theme.tab("status").planet
  property bool none: Object.keys(Theme.tab("Clean")).length === 0
  property int weight: Theme.weighted(Theme.veskCallout, Font.Bold).weight
  property string symbol: Theme.scanItemSymbol("log")
  property NumberAnimation anim: NumberAnimation { duration: Theme.snapDuration; easing: Theme.snap }
})", QUrl());
  std::unique_ptr<QObject> o(c.create());
  ASSERT_TRUE(o) << c.errorString().toStdString();
  EXPECT_EQ(o->property("accent").value<QColor>().rgb(), qRgb(255, 176, 102));
  EXPECT_EQ(o->property("planet").toString(), "sun");
  EXPECT_TRUE(o->property("none").toBool());
  EXPECT_EQ(o->property("weight").toInt(), int(QFont::Bold));
  EXPECT_EQ(o->property("symbol").toString(), "doc.text");
  // The spring reaches the animation as its easing curve.
  const auto easing = o->property("anim").value<QObject*>()->property("easing").value<QEasingCurve>();
  EXPECT_EQ(easing.type(), QEasingCurve::Custom);
  EXPECT_DOUBLE_EQ(easing.valueForProgress(0.5), Theme::snap().valueForProgress(0.5));
}

// The interface's faces are named, not left to the locale: under an English
// (or C) locale fontconfig would pick DejaVu Sans, whose wider letters cut the
// texts laid out on Noto's metrics. Latin text takes Noto Sans, Chinese text
// Noto Sans CJK, at every size and weight of the theme.
TEST(Theme, FontsAreNotoWhateverTheLocale) {
  const QFont fonts[] = {Theme::veskTitle2(),  Theme::veskTitle3(),   Theme::veskHeadline(), Theme::veskBody(),
                         Theme::veskCallout(), Theme::veskFootnote(), Theme::veskCaption()};
  for (const QFont& font : fonts) {
    EXPECT_EQ(font.families().value(0), "Noto Sans");  // named, whatever the machine's default is
    EXPECT_EQ(QFontInfo(font).family(), "Noto Sans") << font.toString().toStdString();
    const QString chinese = QStringLiteral("清理");
    QTextLayout layout(chinese, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    ASSERT_FALSE(runs.isEmpty());
    for (const QGlyphRun& run : runs) {
      EXPECT_TRUE(run.rawFont().familyName().startsWith("Noto Sans CJK")) << run.rawFont().familyName().toStdString();
    }
  }
}

// Every colour the kit gives text reads at 4.5:1 (WCAG AA) on every ground
// it puts text on: each tab's gradient ends bare and under one or two glass
// cards, the sheet ground and the panel's.
TEST(Theme, EveryTextColourReadsOnEveryGround) {
  ASSERT_EQ(Theme::textGrounds().size(), 36);
  struct Text {
    const char* name;
    QColor colour;
  };
  std::vector<Text> texts{{"white", Qt::white},
                          {"textSecondary", Theme::textSecondary()},
                          {"textTertiary", Theme::textTertiary()},
                          {"veskSafeText", Theme::veskSafeText()},
                          {"veskCautionText", Theme::veskCautionText()},
                          {"veskDangerText", Theme::veskDangerText()},
                          {"veskSageText", Theme::veskSageText()}};
  for (const QString& tab : Theme::tabs()) {
    texts.push_back({"accentText", Theme::tab(tab).value(QStringLiteral("accentText")).value<QColor>()});
  }
  for (const Text& t : texts) {
    for (const QColor& ground : Theme::textGrounds()) {
      EXPECT_GE(Theme::contrast(t.colour, ground), 4.5) << t.name << " " << t.colour.name(QColor::HexArgb).toStdString()
                                                        << " on " << ground.name().toStdString();
    }
  }
  // The whites the pages wrote before fall short on the lightest ground.
  EXPECT_LT(Theme::contrast(QColor::fromRgbF(1, 1, 1, 0.46f), Theme::textGrounds().back()), 4.5);
  // The ratio itself: black on white is 21, a colour on itself 1.
  EXPECT_NEAR(Theme::contrast(Qt::black, Qt::white), 21.0, 0.01);
  EXPECT_NEAR(Theme::contrast(QColor(94, 61, 28), QColor(94, 61, 28)), 1.0, 1e-9);
  // A colour that already reads comes back unchanged.
  EXPECT_EQ(Theme::readable(Qt::white), QColor(Qt::white));
}
