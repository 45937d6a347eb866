// Icon set: path parsing, name resolution and a rendered grid of every icon.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <memory>
#include <utility>
#include <vector>

#include "IconData.h"
#include "SvgPathParser.h"
#include "VeskIcon.h"
#include "VeskIcons.h"

namespace {

struct Element {
  QPainterPath::ElementType type;
  double x, y;
};

std::vector<Element> elements(const QPainterPath& p) {
  std::vector<Element> out;
  for (int i = 0; i < p.elementCount(); ++i) {
    const auto e = p.elementAt(i);
    out.push_back({e.type, e.x, e.y});
  }
  return out;
}

constexpr auto Move = QPainterPath::MoveToElement;
constexpr auto Line = QPainterPath::LineToElement;
constexpr auto Curve = QPainterPath::CurveToElement;
constexpr auto CurveData = QPainterPath::CurveToDataElement;

void expectPath(const char* d, const std::vector<Element>& want) {
  const auto got = elements(SVGPathParser::parse(QString::fromLatin1(d)));
  ASSERT_EQ(got.size(), want.size()) << d;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].type, want[i].type) << d << " element " << i;
    EXPECT_DOUBLE_EQ(got[i].x, want[i].x) << d << " element " << i;
    EXPECT_DOUBLE_EQ(got[i].y, want[i].y) << d << " element " << i;
  }
}

QImage renderGrid() {
  const auto entries = LucideData::entries();
  const int cell = 48, cols = 10;
  const int rows = int((entries.size() + cols - 1) / cols);
  QImage img(cols * cell, rows * cell, QImage::Format_ARGB32_Premultiplied);
  img.fill(QColor(10, 24, 54));
  QPainter p(&img);
  for (size_t i = 0; i < entries.size(); ++i) {
    const QRectF frame((i % cols) * cell + 12, (i / cols) * cell + 12, 24, 24);
    EXPECT_TRUE(VeskIcons::draw(p, QString::fromLatin1(entries[i].name), frame, QColor(Qt::white)))
        << entries[i].name;
  }
  return img;
}

}  // namespace

TEST(SvgPathParser, Cases) {
  expectPath("M1 2 3 4 5 6", {{Move, 1, 2}, {Line, 3, 4}, {Line, 5, 6}});
  expectPath("M0 0L10-5", {{Move, 0, 0}, {Line, 10, -5}});
  expectPath("M0 0L1e-2 3", {{Move, 0, 0}, {Line, 0.01, 3}});
  expectPath("M0 0C1 1 2 2", {{Move, 0, 0}});
  expectPath("M0 0l5 5", {{Move, 0, 5}});
  expectPath("", {});
  expectPath("1 2L3,4", {{Move, 1, 2}, {Line, 3, 4}});  // numbers before a letter are a move
  expectPath("M1 2 3", {{Move, 1, 2}});                 // trailing single number ignored
  expectPath("M0 0C1 2 3 4 5 6 7", {{Move, 0, 0}, {Curve, 1, 2}, {CurveData, 3, 4}, {CurveData, 5, 6}});
  expectPath("M0 0Q2 4 6 0", {{Move, 0, 0}, {Curve, 4.0 / 3, 8.0 / 3}, {CurveData, 10.0 / 3, 8.0 / 3}, {CurveData, 6, 0}});
  expectPath("M0 0H5", {});  // H joins "0H5", which is dropped: one number is no move
  expectPath("M1-2-3-4", {{Move, 1, -2}, {Line, -3, -4}});
  expectPath("M.5 1.L2E+1 3", {{Move, 0.5, 1}, {Line, 20, 3}});
  expectPath("M1E-2 3 4", {{Move, -2, 3}});        // "1E" fails: only a lower-case e keeps the sign
  expectPath("M0\t0L1 1", {{Move, 0, 0}, {Line, 1, 1}});  // a tab is no separator: "0\t0" is dropped
  // Z closes at once; numbers after it draw nothing.
  const QPainterPath closed = SVGPathParser::parse(u"M0 0L4 0L4 4Z 9 9");
  EXPECT_EQ(closed.elementCount(), 4);
  EXPECT_EQ(closed.elementAt(3).x, 0);
  EXPECT_EQ(closed.elementAt(3).y, 0);
}

TEST(VeskIcons, NameResolution) {
  EXPECT_EQ(VeskIcons::lucideName("trash"), "trash-2");
  EXPECT_EQ(VeskIcons::lucideName("trash-2"), "trash-2");
  EXPECT_EQ(VeskIcons::lucideName("bell"), "bell");
  EXPECT_FALSE(VeskIcons::lucideName("doc.richtext").has_value());
  EXPECT_FALSE(VeskIcons::lucideName("").has_value());
  EXPECT_EQ(VeskIcons::sfToLucide().size(), 114);
  EXPECT_EQ(LucideData::entries().size(), 100u);
  EXPECT_EQ(LucideData::paths().size(), 100);
  for (auto it = VeskIcons::sfToLucide().begin(); it != VeskIcons::sfToLucide().end(); ++it)
    EXPECT_TRUE(LucideData::paths().contains(it.value())) << it.key().toStdString();
  struct {
    const char* id;
    const char* icon;
  } cats[] = {{"app", "app-window"}, {"comm", "messages-square"}, {"design", "palette"},
              {"developer", "code-xml"}, {"uninstall", "package-x"}, {"system", "cpu"},
              {"trash", "trash-2"}, {"manual", "hand"}, {"other", "folder"}, {"", "folder"}};
  for (const auto& c : cats) EXPECT_EQ(VeskIcons::category(c.id), QString(c.icon)) << c.id;
}

TEST(VeskIcons, DataUsesOnlyTheParsedSubset) {
  for (const auto& e : LucideData::entries()) {
    const QString d = QString::fromLatin1(e.path);
    for (QChar c : d) {
      ASSERT_TRUE(c.isDigit() || c == u'.' || c == u' ' || QStringLiteral("MLCZ").contains(c))
          << e.name << " has '" << c.toLatin1() << "'";
    }
    const QPainterPath p = *VeskIcons::path(QString::fromLatin1(e.name));
    EXPECT_FALSE(p.isEmpty()) << e.name;
    const QRectF b = p.boundingRect();
    EXPECT_GE(b.left(), 0) << e.name;
    EXPECT_LE(b.right(), 24) << e.name;
    EXPECT_GE(b.top(), 0) << e.name;
    EXPECT_LE(b.bottom(), 24) << e.name;
  }
}

TEST(VeskIcons, OutlineGeometry) {
  // The outline square is 1.18 times the larger side, centred; the stroke is
  // 2/24 of it, so a horizontal line across the box spans the square plus caps.
  const QPainterPath line = SVGPathParser::parse(u"M0 12L24 12");
  const QRectF frame(10, 20, 12, 12);
  const QRectF b = VeskIcons::outline(line, frame).boundingRect();
  const double side = 12 * 1.18;
  EXPECT_NEAR(b.center().x(), frame.center().x(), 1e-6);
  EXPECT_NEAR(b.width(), side + side * 2 / 24, 1e-3);
  EXPECT_NEAR(b.height(), side * 2 / 24, 1e-3);
}

TEST(VeskIcons, GridRendersTheSameTwice) {
  const QImage a = renderGrid();
  const QImage b = renderGrid();
  ASSERT_EQ(a.sizeInBytes(), b.sizeInBytes());
  EXPECT_EQ(0, memcmp(a.constBits(), b.constBits(), size_t(a.sizeInBytes())));
  // Every cell has ink.
  for (int i = 0; i < 100; ++i) {
    const QRect cell((i % 10) * 48, (i / 10) * 48, 48, 48);
    bool ink = false;
    for (int y = cell.top(); y <= cell.bottom() && !ink; ++y)
      for (int x = cell.left(); x <= cell.right() && !ink; ++x) ink = qRed(a.pixel(x, y)) > 200;
    EXPECT_TRUE(ink) << LucideData::entries()[size_t(i)].name;
  }
  a.save(QCoreApplication::applicationDirPath() + QStringLiteral("/icons-grid.png"));

  QImage badge(64, 64, QImage::Format_ARGB32_Premultiplied);
  badge.fill(Qt::transparent);
  QPainter p(&badge);
  VeskIconBadge::render(p, QRectF(14, 14, 36, 36), VeskIcons::path("trash-2"), 18);
  p.end();
  badge.save(QCoreApplication::applicationDirPath() + QStringLiteral("/icon-badge.png"));
  EXPECT_GT(qAlpha(badge.pixel(16, 32)), 0);  // badge fill near the edge
  EXPECT_EQ(qAlpha(badge.pixel(2, 2)), 0);    // outside the badge
}

TEST(VeskIcons, QmlItems) {
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  QQmlComponent c(&engine);
  c.setData(R"(import QtQuick
import Vesk.Kit
Item {
  property alias known: known
  property alias unknown: unknown
  VeskIcon { id: known; name: "gearshape"; size: 12 }
  VeskIcon { id: unknown; name: "doc.richtext" }
  VeskIconBadge { name: "trash"; size: 36; iconSize: 18 }
  VeskIconLabel { title: "清理"; icon: "trash" }
})", QUrl());
  std::unique_ptr<QObject> o(c.create());
  ASSERT_TRUE(o) << c.errorString().toStdString();
  auto* known = o->property("known").value<QQuickItem*>();
  auto* unknown = o->property("unknown").value<QQuickItem*>();
  ASSERT_TRUE(known && unknown);
  EXPECT_TRUE(known->property("hasOutline").toBool());
  EXPECT_FALSE(unknown->property("hasOutline").toBool());
  EXPECT_DOUBLE_EQ(known->implicitWidth(), 12);
  EXPECT_DOUBLE_EQ(known->implicitHeight(), 12);
}

// An icon laid out wider than its frame (a 16-wide slot for a 13-point icon,
// as lists give their kind icons): its outline square follows the 13-point
// frame, and the strokes beyond the frame's top and bottom are drawn, not cut.
TEST(VeskIcons, AnIconWiderThanItsFrameKeepsItsTopAndBottomStrokes) {
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  QQmlComponent c(&engine);
  c.setData(R"(import QtQuick
import Vesk.Kit
Rectangle {
  width: 120; height: 60
  color: "black"
  Row {
    x: 10; y: 20; spacing: 20
    VeskIcon { name: "doc"; size: 13; width: 16; color: "white" }
    VeskIcon { name: "cylinder"; size: 13; width: 16; color: "white" }
    VeskIcon { name: "file"; size: 13; color: "white" }
  }
})", QUrl());
  std::unique_ptr<QObject> o(c.create());
  ASSERT_TRUE(o) << c.errorString().toStdString();
  QQuickWindow window;
  window.resize(120, 60);
  qobject_cast<QQuickItem*>(o.get())->setParentItem(window.contentItem());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QImage shot = window.grabWindow().convertToFormat(QImage::Format_RGB32);
  // Each icon's ink, column band by column band.
  const auto inkRows = [&](int left, int right) {
    int top = -1, bottom = -1;
    for (int y = 0; y < shot.height(); ++y) {
      for (int x = left; x < right; ++x) {
        if (qGray(shot.pixel(x, y)) > 24) {
          if (top < 0) top = y;
          bottom = y;
        }
      }
    }
    return std::make_pair(top, bottom);
  };
  // The outline square of a 13-point frame is 15.3 pixels; the file's and
  // the cylinder's outlines span 22 of its 24 units, about 14 pixels, so
  // they reach past the 13-pixel frame (rows 20 to 32) at both ends.
  for (const int left : {10, 46, 82}) {
    SCOPED_TRACE(left);
    const auto [top, bottom] = inkRows(left - 2, left + 18);
    EXPECT_LT(top, 20);
    EXPECT_GT(bottom, 32);
    EXPECT_LE(bottom - top + 1, 16);  // sized by the frame, not the slot's width
  }
}
