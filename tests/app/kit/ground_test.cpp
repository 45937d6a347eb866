// The kit's still drawings painted once into an image: the glass ground of
// cards and tiles and the progress ring's arc, checked in their pixels.
#include <QImage>
#include <QPainter>
#include <cmath>

#include <gtest/gtest.h>

#include "GlassGround.h"
#include "RingArc.h"

namespace {

QImage blank(int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  return img;
}

template <typename Item>
QImage paintedBy(Item& item, int w, int h) {
  item.setSize(QSizeF(w, h));
  QImage img = blank(w, h);
  QPainter p(&img);
  item.paint(&p);
  return img;
}

// The card sits `room` inside the item; the shadow shows below it, within
// the room, and not above it; the material fills the card; the edge is drawn
// inside the card's rectangle.
TEST(GlassGround, CardInsideItsRoomWithTheShadowBelow) {
  GlassGround ground;
  ground.setRoom(8);
  ground.setRadius(10);
  ground.setColor(QColor(0, 0, 255));
  ground.setBorderColor(QColor(255, 0, 0));
  ground.setBorderWidth(1);
  ground.setShadowColor(QColor(0, 0, 0, 200));
  ground.setShadowBlur(6);
  ground.setShadowOffsetY(2);
  const QImage img = paintedBy(ground, 116, 76);  // a 100 x 60 card
  EXPECT_EQ(QColor(img.pixel(58, 38)), QColor(0, 0, 255)) << "the material fills the card";
  const QColor edge = QColor::fromRgba(img.pixel(58, 8));
  EXPECT_GT(edge.red(), 128) << "the edge lies on the card's first row";
  EXPECT_GT(qAlpha(img.pixel(58, 8 + 60 + 2)), 0) << "the shadow reaches below the card";
  EXPECT_EQ(qAlpha(img.pixel(58, 1)), 0) << "nothing above the card but its room";
  EXPECT_EQ(qAlpha(img.pixel(1, 38)), 0) << "nor beside it past the blur";
}

// The arc runs clockwise from 12 o'clock over `trim` of the circle, over
// the whole track.
TEST(RingArc, ArcRunsClockwiseFromTwelveOverTheTrack) {
  const QColor tint(255, 0, 0), track(0, 255, 0);
  const auto at = [](const QImage& img, double degreesClockwise) {
    const double a = degreesClockwise * M_PI / 180;
    return QColor(img.pixel(int(std::lround(60 + 50 * std::sin(a))), int(std::lround(60 - 50 * std::cos(a)))));
  };
  struct Case {
    double trim;
    double angle;
    bool tinted;
  } cases[] = {{0.25, 45, true},   {0.25, 315, false}, {0.25, 180, false}, {0.5, 135, true},
               {0.5, 225, false},  {1, 225, true},     {1, 315, true}};
  for (const Case& c : cases) {
    RingArc ring;
    ring.setRadius(50);
    ring.setLineWidth(8);
    ring.setTint(tint);
    ring.setTrack(track);
    ring.setTrim(c.trim);
    const QImage img = paintedBy(ring, 120, 120);
    EXPECT_EQ(at(img, c.angle), c.tinted ? tint : track) << "trim " << c.trim << " at " << c.angle << " degrees";
  }
}

}  // namespace
