// Odometer cells under the software renderer, in a clipped, scrolled list
// below a header: what the window holds (its backing store, read back as the
// screen would show it) changes only inside the list's clip while figures
// roll (rows scrolled wholly under the header included), and nothing of a
// hidden page stays on screen, even while its figures go on rolling.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

constexpr auto kScene = R"QML(
import QtQuick
import Vesk.Kit

Window {
    width: 320; height: 260
    color: "#203040"
    property alias page: page
    property alias list: list
    property int figure: 10
    Item {
        id: page
        objectName: "page"
        anchors.fill: parent
        Rectangle { width: parent.width; height: 60; color: "#804020" }   // the header
        Flickable {
            id: list
            x: 20; y: 60; width: 280; height: 140
            clip: true
            contentHeight: rows.height
            Column {
                id: rows
                Repeater {
                    model: 12
                    Item {
                        required property int index
                        width: 280; height: 44
                        OdometerText {
                            anchors.verticalCenter: parent.verticalCenter
                            text: (figure * (index + 1)) + ".5 GB"
                            font.pixelSize: 34
                            font.bold: true
                            color: "white"
                        }
                    }
                }
            }
        }
    }
}
)QML";

// The window's pixels as they stand in its backing store: what the screen
// shows, not a fresh rendering of the scene.
QImage shown(QQuickWindow* window) {
  return window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// Waits until the window has drawn at least one more frame.
bool nextFrame(QQuickWindow* window) {
  int frames = 0;
  const auto c = QObject::connect(window, &QQuickWindow::afterRendering, window, [&] { ++frames; }, Qt::DirectConnection);
  window->update();
  const bool ok = QTest::qWaitFor([&] {
    if (frames < 2) window->update();
    return frames >= 2;
  }, 5000);
  QObject::disconnect(c);
  return ok;
}

// Every cell of every visible figure at rest.
bool settled(QQuickItem* root) {
  bool rolling = false;
  const std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
    const QVariant roll = item->property("roll");
    if (roll.isValid() && item->property("glyph").isValid() && roll.toReal() < 1) rolling = true;
    for (QQuickItem* child : item->childItems()) walk(child);
  };
  walk(root);
  return !rolling;
}

// Pixels that differ between `a` and `b` outside `clip`.
int changedOutside(const QImage& a, const QImage& b, const QRect& clip) {
  int changed = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      if (!clip.contains(x, y) && a.pixel(x, y) != b.pixel(x, y)) ++changed;
    }
  }
  return changed;
}

}  // namespace

TEST(OdometerUnderSoftwareRenderer, DrawsOnlyInsideEveryClipAndOnlyWhileShown) {
  // As QT_QUICK_BACKEND=software chooses it.
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  QQmlComponent component(&engine);
  component.setData(kScene, QUrl());
  ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
  std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
  ASSERT_NE(window, nullptr) << component.errorString().toStdString();
  auto* page = window->property("page").value<QQuickItem*>();
  auto* list = window->property("list").value<QQuickItem*>();
  ASSERT_NE(page, nullptr);
  ASSERT_NE(list, nullptr);

  // The background alone, as the window shows it with the page hidden.
  page->setVisible(false);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  ASSERT_TRUE(nextFrame(window.get()));
  const QImage empty = shown(window.get());
  ASSERT_FALSE(empty.isNull());

  // The page, scrolled so that rows are cut by the list's top and bottom.
  page->setVisible(true);
  list->setProperty("contentY", 3 * 44 + 17);
  ASSERT_TRUE(nextFrame(window.get()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return settled(window->contentItem()); }, 5000));
  ASSERT_TRUE(nextFrame(window.get()));
  const QImage before = shown(window.get());
  const QRect clip(20, 60, 280, 140);
  ASSERT_GT(changedOutside(empty, before, QRect()), 0);  // the page shows

  for (const int figure : {97, 12345, 8}) {
    SCOPED_TRACE(figure);
    window->setProperty("figure", figure);
    // While the rolls last, and once they are over.
    for (int i = 0; i < 6; ++i) {
      ASSERT_TRUE(nextFrame(window.get()));
      ASSERT_EQ(changedOutside(before, shown(window.get()), clip), 0) << "frame " << i;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(window->contentItem()); }, 5000));
    ASSERT_TRUE(nextFrame(window.get()));
    const QImage after = shown(window.get());
    EXPECT_EQ(changedOutside(before, after, clip), 0);
    EXPECT_GT(changedOutside(before, after, QRect()), 0);  // the figures did change
  }

  // The page hides while its figures roll: nothing of it stays, and the
  // rolls draw nothing more.
  window->setProperty("figure", 4321);
  ASSERT_TRUE(nextFrame(window.get()));
  page->setVisible(false);
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(nextFrame(window.get()));
    ASSERT_EQ(changedOutside(empty, shown(window.get()), QRect()), 0) << "frame " << i;
  }
  window->setProperty("figure", 55);
  QTest::qWait(50);
  ASSERT_TRUE(nextFrame(window.get()));
  EXPECT_EQ(changedOutside(empty, shown(window.get()), QRect()), 0);
}
