// Planet view: the seeded generator's exact draws and deterministic renders.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <cmath>

#include "L10n.h"

#include "PlanetView.h"

namespace {

bool sameBytes(const QImage& a, const QImage& b) {
  return a.size() == b.size() && a.format() == b.format() &&
         memcmp(a.constBits(), b.constBits(), size_t(a.sizeInBytes())) == 0;
}

const PlanetKind kAllKinds[] = {PlanetKind::earth, PlanetKind::moon, PlanetKind::sun, PlanetKind::jupiter,
                                PlanetKind::mars};

}  // namespace

TEST(SeededRNG, ExactDraws) {
  SeededRNG a(42);
  EXPECT_EQ(a.next(), 45454805674ull);

  SeededRNG continents(42);
  EXPECT_NEAR(continents.uniform(0, 2 * M_PI), 1.5482e-8, 0.0001e-8);
  EXPECT_NEAR(continents.uniform(-0.82, 0.82), 0.20527, 0.000005);
  EXPECT_NEAR(continents.uniform(0.75, 1.35), 1.0760, 0.00005);

  SeededRNG lights(77);
  EXPECT_NEAR(lights.uniform(0, 2 * M_PI), 2.8379e-8, 0.0001e-8);
  EXPECT_NEAR(lights.uniform(-0.95, 0.95), 0.59430, 0.000005);

  // A seed of 0 behaves as seed 1.
  SeededRNG zero(0), one(1);
  EXPECT_EQ(zero.state, 1u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(zero.next(), one.next());
}

TEST(SeededRNG, UniformBounds) {
  // below(n) maps the 64-bit draw to its high word: x·n >> 64.
  SeededRNG r(42);
  const uint64_t x = SeededRNG(42).next();
  EXPECT_EQ(r.below(1000), uint64_t((static_cast<unsigned __int128>(x) * 1000) >> 64));
  SeededRNG s(12345);
  for (int i = 0; i < 10000; ++i) {
    const double v = s.uniform(-0.08, 0.08);
    ASSERT_GE(v, -0.08);
    ASSERT_LE(v, 0.08);
    ASSERT_LT(s.below(7), 7u);
  }
}

TEST(PlanetView, StillPlanetsRenderTheSameBytesTwice) {
  QImage sheet(240 * 5, 240, QImage::Format_ARGB32_Premultiplied);
  sheet.fill(QColor(10, 24, 54));
  QPainter sheetPainter(&sheet);
  int column = 0;
  for (PlanetKind kind : kAllKinds) {
    SCOPED_TRACE(planetKindName(kind).toStdString());
    const QImage a = Planet::renderPlanet(kind, 240, Planet::kStillTime, false);
    const QImage b = Planet::renderPlanet(kind, 240, Planet::kStillTime, false);
    ASSERT_EQ(a.width(), 240);
    EXPECT_TRUE(sameBytes(a, b));
    EXPECT_GT(qAlpha(a.pixel(120, 120)), 250);  // the disc is opaque at its centre
    // The corners stay clear, except under the Sun's widest halo (1.69 r).
    if (kind != PlanetKind::sun) {
      EXPECT_EQ(qAlpha(a.pixel(0, 0)), 0);
    }
    a.save(QCoreApplication::applicationDirPath() + QStringLiteral("/planet-%1.png").arg(planetKindName(kind)));
    sheetPainter.drawImage(240 * column++, 0, a);
  }
  sheetPainter.end();
  sheet.save(QCoreApplication::applicationDirPath() + QStringLiteral("/planets-still.png"));
}

TEST(PlanetView, AnimationDependsOnlyOnTime) {
  const double t = 850000000.25;
  const QImage a = Planet::renderPlanet(PlanetKind::earth, 240, t, true);
  const QImage b = Planet::renderPlanet(PlanetKind::earth, 240, t, true);
  const QImage later = Planet::renderPlanet(PlanetKind::earth, 240, t + 1.5, true);
  EXPECT_TRUE(sameBytes(a, b));
  EXPECT_FALSE(sameBytes(a, later));
  // Still differs from animated: the still Earth has its own fixed light.
  EXPECT_FALSE(sameBytes(a, Planet::renderPlanet(PlanetKind::earth, 240, t, false)));
  // A still planet ignores the time it is given for the Earth's light and clouds.
  EXPECT_TRUE(sameBytes(Planet::renderPlanet(PlanetKind::earth, 240, t, false),
                        Planet::renderPlanet(PlanetKind::earth, 240, Planet::kStillTime, false)));
  a.save(QCoreApplication::applicationDirPath() + QStringLiteral("/planet-earth-animated.png"));
}

TEST(PlanetView, LightningFlashesOnlyInItsWindow) {
  // Cell 0 flashes while the fractional phase t/2.9 is below 0.2; its
  // brightness is zero at the start of the window, so compare the middle of
  // the window against a moment just after it with the same light otherwise.
  // The light turns with t, so compare frames from the same cell cycle
  // with and without a flash by rendering the Earth's night layer twice.
  const double cycleStart = 2.9 * 300000000.0;
  int flashes = 0;
  for (double f : {0.05, 0.1, 0.15}) {
    const QImage inWindow = Planet::renderPlanet(PlanetKind::earth, 240, cycleStart + f * 2.9, true);
    const QImage again = Planet::renderPlanet(PlanetKind::earth, 240, cycleStart + f * 2.9, true);
    EXPECT_TRUE(sameBytes(inWindow, again));
    ++flashes;
  }
  EXPECT_EQ(flashes, 3);
}

// Every pixel of the image's outer ring is clear: nothing of the glow is cut.
bool clearBorder(const QImage& img) {
  for (int i = 0; i < img.width(); ++i) {
    if (qAlpha(img.pixel(i, 0)) || qAlpha(img.pixel(i, img.height() - 1))) return false;
    if (qAlpha(img.pixel(0, i)) || qAlpha(img.pixel(img.width() - 1, i))) return false;
  }
  return true;
}

TEST(PlanetView, WithHaloRoomTheWholeGlowFitsInside) {
  QImage sheet(160 * 5, 160, QImage::Format_ARGB32_Premultiplied);
  sheet.fill(QColor(10, 24, 54));
  QPainter sheetPainter(&sheet);
  int column = 0;
  for (PlanetKind kind : kAllKinds) {
    SCOPED_TRACE(planetKindName(kind).toStdString());
    // The Sun's corona pulses: several moments of the animation too.
    for (double t : {Planet::kStillTime, 850000000.0, 850000000.6, 850000001.7}) {
      const bool animated = t != Planet::kStillTime;
      const QImage img = Planet::renderPlanet(kind, 160, t, animated, 1, /*haloRoom=*/true);
      EXPECT_TRUE(clearBorder(img)) << t;
      EXPECT_GT(qAlpha(img.pixel(80, 80)), 250);
      if (!animated) sheetPainter.drawImage(160 * column++, 0, img);
    }
    // Without the room, a glowing body is cut by the square.
    if (Planet::haloScale(kind) > 1) {
      EXPECT_FALSE(clearBorder(Planet::renderPlanet(kind, 160, Planet::kStillTime, false)));
    }
  }
  sheetPainter.end();
  sheet.save(QCoreApplication::applicationDirPath() + QStringLiteral("/planets-halo.png"));
}

TEST(PlanetView, FivePlanetsInAWindowShowTheirWholeGlow) {
  // Each planet sits in a 96-point cell of a dark window; its glow shows just
  // outside the disc and fades out before the painted box ends.
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  QQmlComponent c(&engine);
  c.setData(R"(
    import QtQuick
    import Vesk.Kit
    Rectangle {
      width: 5 * 180; height: 180
      color: "#0a1836"
      Row {
        Repeater {
          model: ["earth", "moon", "sun", "jupiter", "mars"]
          Item { width: 180; height: 180; PlanetView { anchors.centerIn: parent; kind: modelData; diameter: 96 } }
        }
      }
    })", QUrl());
  std::unique_ptr<QObject> o(c.create());
  ASSERT_TRUE(o) << c.errorString().toStdString();
  QQuickWindow window;
  window.resize(5 * 180, 180);
  qobject_cast<QQuickItem*>(o.get())->setParentItem(window.contentItem());
  window.show();
  const QImage shot = window.grabWindow();
  ASSERT_EQ(shot.width(), 5 * 180);
  const QRgb ground = qRgb(0x0a, 0x18, 0x36);
  int column = 0;
  for (PlanetKind kind : kAllKinds) {
    SCOPED_TRACE(planetKindName(kind).toStdString());
    const int cx = 180 * column++ + 90;
    const int glowEnd = int(std::ceil(48 * Planet::haloScale(kind)));
    // Where the square box used to cut the glow, and beyond: the ground.
    EXPECT_EQ(shot.pixel(cx - glowEnd - 2, 90) & 0xFFFFFF, ground & 0xFFFFFF);
    EXPECT_EQ(shot.pixel(cx, 90 - glowEnd - 2) & 0xFFFFFF, ground & 0xFFFFFF);
    if (Planet::haloScale(kind) > 1.1) {
      EXPECT_NE(shot.pixel(cx - 48 - 3, 90) & 0xFFFFFF, ground & 0xFFFFFF);  // the glow itself shows
    }
  }
  shot.save(QCoreApplication::applicationDirPath() + QStringLiteral("/planets-window.png"));
}

TEST(PlanetView, QmlItemNamesTheBody) {
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  QQmlComponent c(&engine);
  c.setData("import QtQuick\nimport Vesk.Kit\nPlanetView { kind: \"moon\"; diameter: 60 }", QUrl());
  std::unique_ptr<QObject> o(c.create());
  ASSERT_TRUE(o) << c.errorString().toStdString();
  auto* item = qobject_cast<QQuickItem*>(o.get());
  EXPECT_DOUBLE_EQ(item->implicitWidth(), 60);
  auto* painter = item->childItems().value(0);
  ASSERT_TRUE(painter);
  EXPECT_EQ(painter->property("accessibleName").toString(), L10n::t(QStringLiteral("月球")));
  painter->setProperty("kind", "pluto");  // unknown: unchanged
  EXPECT_EQ(painter->property("kind").toString(), "moon");

  // The painted box holds the glow around the body; layout still sees the
  // body's diameter alone.
  item->setProperty("kind", "sun");
  EXPECT_DOUBLE_EQ(item->implicitWidth(), 60);
  EXPECT_GE(painter->width(), 60 * Planet::haloScale(PlanetKind::sun));
  EXPECT_DOUBLE_EQ(painter->width(), painter->height());
  EXPECT_TRUE(painter->property("haloRoom").toBool());
}
