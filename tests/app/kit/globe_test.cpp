// Storm globe: the animated Earth without the video, the video path when the
// bundle holds "earth-loop.mp4", and the soft disc mask.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <cmath>
#include <QTemporaryDir>

#include "GlobeVideo.h"
#include "L10n.h"
#include "PlanetView.h"
#include "StormGlobe.h"

namespace {

double fixedClock() { return 850000000.5; }

// Renders a QML snippet in an offscreen window with the software renderer.
QImage grab(const QByteArray& qml) {
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  QQmlComponent c(&engine);
  c.setData("import QtQuick\nimport Vesk.Kit\n" + qml, QUrl());
  std::unique_ptr<QObject> o(c.create());
  EXPECT_TRUE(o) << c.errorString().toStdString();
  if (!o) return {};
  QQuickWindow window;
  window.setColor(Qt::black);
  window.resize(240, 240);
  auto* item = qobject_cast<QQuickItem*>(o.get());
  item->setParentItem(window.contentItem());
  window.show();
  QImage img = window.grabWindow();
  item->setParentItem(nullptr);
  return img;
}

// As the QML engine does when it creates the item.
void complete(QQuickItem& item) {
  static_cast<QQmlParserStatus&>(item).classBegin();
  static_cast<QQmlParserStatus&>(item).componentComplete();
}

// The application's bundle, a folder of this test's own.
QString bundledVideo() {
  static QTemporaryDir bundle;
  setBundleDirectoryForTesting(bundle.path());
  return bundle.path() + QStringLiteral("/earth-loop.mp4");
}

}  // namespace

TEST(StormGlobe, WithoutVideoIsTheAnimatedEarth) {
  bundledVideo();
  ASSERT_TRUE(GlobeVideo::resourcePath().isEmpty());
  Planet::setClockForTesting(&fixedClock);
  const QImage globe = grab("StormGlobe { size: 240 }");
  const QImage earth = grab("PlanetView { kind: \"earth\"; diameter: 240; animated: true }");
  Planet::setClockForTesting(nullptr);
  ASSERT_FALSE(globe.isNull());
  EXPECT_EQ(globe.convertToFormat(QImage::Format_ARGB32), earth.convertToFormat(QImage::Format_ARGB32));
  EXPECT_NE(qRed(globe.pixel(120, 120)) + qGreen(globe.pixel(120, 120)) + qBlue(globe.pixel(120, 120)), 0);
  globe.save(QCoreApplication::applicationDirPath() + QStringLiteral("/storm-globe.png"));
}

TEST(StormGlobe, AnimatedEarthKeepsDrawingInAWindow) {
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  QQmlComponent c(&engine);
  c.setData("import QtQuick\nimport Vesk.Kit\nStormGlobe { size: 240 }", QUrl());
  std::unique_ptr<QObject> o(c.create());
  ASSERT_TRUE(o);
  QQuickWindow window;
  window.resize(240, 240);
  qobject_cast<QQuickItem*>(o.get())->setParentItem(window.contentItem());
  window.show();
  const QImage first = window.grabWindow();
  // Frames keep coming without anything else asking: the light turns and
  // the clouds drift. Allow a loaded machine a few seconds to show one.
  QElapsedTimer timer;
  timer.start();
  QImage later = first;
  while (later == first && timer.elapsed() < 5000) {
    const qint64 until = timer.elapsed() + 100;
    while (timer.elapsed() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    later = window.grabWindow();
  }
  EXPECT_NE(first, later);
  qobject_cast<QQuickItem*>(o.get())->setParentItem(nullptr);
}

TEST(StormGlobe, ChoosesTheVideoWhenTheBundleHasIt) {
  // This machine's GStreamer has no playback elements, which Qt's GStreamer
  // backend does not survive; the FFmpeg backend ships with Qt itself.
  qputenv("QT_MEDIA_BACKEND", "ffmpeg");
  StormGlobe globe;
  complete(globe);
  EXPECT_FALSE(globe.showsVideo());
  ASSERT_EQ(globe.childItems().size(), 1);
  EXPECT_TRUE(qobject_cast<PlanetViewItem*>(globe.childItems().front()));
  EXPECT_TRUE(qobject_cast<PlanetViewItem*>(globe.childItems().front())->animated());

  GlobeVideo empty;
  EXPECT_FALSE(empty.hasVideo());  // stays an empty view

  {
    QFile f(bundledVideo());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not really a video");  // playback errors are not observed
  }
  globe.setSize(200);  // content built again
  EXPECT_TRUE(globe.showsVideo());
  ASSERT_EQ(globe.childItems().size(), 1);
  auto* video = qobject_cast<GlobeVideo*>(globe.childItems().front());
  ASSERT_TRUE(video);
  EXPECT_TRUE(video->hasVideo());
  EXPECT_DOUBLE_EQ(video->width(), 200);

  QFile::remove(bundledVideo());
  globe.setSize(240);
  EXPECT_FALSE(globe.showsVideo());
}

TEST(StormGlobe, ContentStaysCentredAtItsSize) {
  StormGlobe globe;
  complete(globe);
  globe.setWidth(300);
  globe.setHeight(260);
  auto* content = globe.childItems().front();
  // The painted Earth's box also holds its glow around the 240 disc.
  EXPECT_DOUBLE_EQ(content->width(), std::ceil(240 * Planet::haloScale(PlanetKind::earth)) + 2);
  EXPECT_DOUBLE_EQ(content->height(), content->width());
  EXPECT_DOUBLE_EQ(content->x() + content->width() / 2, 150);
  EXPECT_DOUBLE_EQ(content->y() + content->height() / 2, 130);
}

TEST(GlobeVideo, SoftDiscMask) {
  QImage img(200, 200, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::white);
  GlobeVideo::applySoftDisc(img);
  auto alphaAt = [&](double radius) { return qAlpha(img.pixel(100 + int(radius * 200), 100)); };
  EXPECT_EQ(alphaAt(0.0), 255);
  EXPECT_EQ(alphaAt(0.40), 255);
  EXPECT_EQ(alphaAt(0.465), 255);  // fully visible up to 0.4725
  EXPECT_GT(alphaAt(0.485), 0);
  EXPECT_LT(alphaAt(0.485), 255);
  EXPECT_EQ(alphaAt(0.499), 0);
  EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(img.pixel(199, 199)), 0);
}
