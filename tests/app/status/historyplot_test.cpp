// The status charts' plot: the curve through every sample and the area
// under it, checked in the path and in the painted pixels.
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "status/HistoryPlot.h"

namespace {

TEST(HistoryPlot, CurvePassesThroughEverySampleAcrossTheWidth) {
  const QList<qreal> values{0, 50, 100, 25};
  const QPainterPath path = HistoryPlot::curve(values, 100, QSizeF(300, 40));
  // One move and one cubic (three elements) per segment.
  ASSERT_EQ(path.elementCount(), 1 + 3 * 3);
  const QPointF expected[] = {{0, 40}, {100, 20}, {200, 0}, {300, 30}};
  EXPECT_EQ(QPointF(path.elementAt(0)), expected[0]);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(QPointF(path.elementAt(3 * i)), expected[i]) << i;

  EXPECT_TRUE(HistoryPlot::curve({42}, 100, QSizeF(300, 40)).isEmpty()) << "one sample draws nothing";
  EXPECT_TRUE(HistoryPlot::curve({}, 100, QSizeF(300, 40)).isEmpty());
}

// The area fills from the line down to the bottom, never above the line;
// `room` keeps the plot inside the item's margin.
TEST(HistoryPlot, AreaFillsUnderTheLineOnly) {
  HistoryPlot plot;
  plot.setRoom(2);
  plot.setValues({50, 50, 50});
  plot.setYTop(100);
  plot.setLineColor(QColor(255, 0, 0));
  plot.setFillTop(QColor(0, 0, 255));
  plot.setFillBottom(QColor(0, 0, 255));
  plot.setSize(QSizeF(104, 44));  // a 100 x 40 plot: the line at y 20
  QImage img(104, 44, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  plot.paint(&p);
  p.end();
  EXPECT_EQ(qAlpha(img.pixel(52, 2 + 10)), 0) << "nothing above the line";
  EXPECT_EQ(QColor(img.pixel(52, 2 + 30)), QColor(0, 0, 255)) << "the area below it";
  EXPECT_GT(qAlpha(img.pixel(52, 2 + 20)), 0) << "the line itself";
}

}  // namespace
