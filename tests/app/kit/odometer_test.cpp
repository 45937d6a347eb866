// The odometer's cells: matched from the right, digits of equal width.
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <cmath>

#include <gtest/gtest.h>

#include "OdometerCell.h"
#include "OdometerModel.h"
#include "Theme.h"

namespace {

QStringList glyphs(const OdometerModel& m) {
  QStringList out;
  for (int i = 0; i < m.rowCount(); ++i) out << m.glyphAt(i);
  return out;
}

TEST(OdometerModel, SplitsIntoUserPerceivedCharacters) {
  const QString flag = QString::fromUtf8("\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3");  // one flag, four code units
  EXPECT_EQ(OdometerModel::graphemes("12 GB"), (QStringList{"1", "2", " ", "G", "B"}));
  EXPECT_EQ(OdometerModel::graphemes(flag + "9"), (QStringList{flag, "9"}));
  EXPECT_TRUE(OdometerModel::graphemes("").isEmpty());
}

TEST(OdometerModel, NineToTenKeepsTheLastCellAndAddsOneInFront) {
  OdometerModel m;
  m.setText("9");
  QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
  QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
  const qreal before = m.contentWidth();
  m.setText("10");
  ASSERT_EQ(inserted.count(), 1);
  EXPECT_EQ(inserted[0][1].toInt(), 0);  // first row
  EXPECT_EQ(inserted[0][2].toInt(), 0);  // last row
  EXPECT_EQ(glyphs(m), (QStringList{"1", "0"}));
  // Equal-width digits: the text grows by exactly one digit.
  EXPECT_NEAR(m.contentWidth(), 2 * before, 1e-6);
  bool glyphChange = false;
  for (const auto& args : changed) {
    const auto roles = args[2].value<QList<int>>();
    if (roles.contains(OdometerModel::GlyphRole)) {
      glyphChange = true;
      EXPECT_EQ(args[0].value<QModelIndex>().row(), 1);
      EXPECT_EQ(args[1].value<QModelIndex>().row(), 1);
    }
  }
  EXPECT_TRUE(glyphChange);
}

TEST(OdometerModel, EveryDigitHasTheWidestDigitsWidth) {
  OdometerModel m;
  m.setText("1111");
  const qreal ones = m.contentWidth();
  m.setText("8888");
  EXPECT_NEAR(m.contentWidth(), ones, 1e-6);
  const QFontMetricsF metrics(m.font());
  qreal widest = 0;
  for (char c = '0'; c <= '9'; ++c) widest = std::max(widest, metrics.horizontalAdvance(QChar(c)));
  EXPECT_NEAR(ones, 4 * widest, 1e-6);
}

TEST(OdometerModel, ShorterTextDropsCellsFromTheFront) {
  OdometerModel m;
  m.setText("12.3 GB");
  QSignalSpy removed(&m, &QAbstractItemModel::rowsRemoved);
  m.setText("9.8 GB");
  ASSERT_EQ(removed.count(), 1);
  EXPECT_EQ(glyphs(m), (QStringList{"9", ".", "8", " ", "G", "B"}));
}

TEST(OdometerModel, SameTextChangesNothing) {
  OdometerModel m;
  m.setText("42 %");
  QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
  QSignalSpy text(&m, &OdometerModel::textChanged);
  m.setText("42 %");
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(text.count(), 0);
}

}  // namespace

// A cell's roll, driven by hand through its clock: it draws what the full
// spring would draw at every millisecond, in whole pixels, and ends where the
// spring's remaining tail would no longer move a pixel.
TEST(OdometerRoll, EndsWhereTheSpringStopsMovingPixelsAndDrawsTheSameSteps) {
  const int whole = Theme::snapDuration();
  // A cell's height is often a fraction of a pixel over a whole number.
  for (const qreal travel : {1.0, 10.0, 36.09375, 37.0, 80.6, 150.0}) {
    SCOPED_TRACE(travel);
    const int visible = OdometerRoll::visibleMilliseconds(travel);
    EXPECT_LT(visible, whole);
    // The whole spring, drawn at each millisecond, rests exactly on the end
    // from `visible` on: nothing after it could be seen.
    for (int ms = visible; ms <= whole; ++ms) ASSERT_EQ(OdometerRoll::drawnAt(ms, travel), 1.0) << ms;

    OdometerRoll roll;
    roll.setTravel(travel);
    EXPECT_EQ(roll.duration(), visible);
    EXPECT_EQ(roll.drawn(), 1.0);  // at rest until a roll starts
    QSignalSpy steps(&roll, &OdometerRoll::drawnChanged);
    qreal last = roll.drawn();
    int changes = 0;
    for (int ms = 0; ms <= visible; ++ms) {
      roll.setElapsed(ms);
      EXPECT_EQ(roll.drawn(), OdometerRoll::drawnAt(ms, travel)) << ms;
      // Every drawn position short of the end is a whole pixel of travel.
      if (roll.drawn() < 1) {
        EXPECT_NEAR(roll.drawn() * travel, std::round(roll.drawn() * travel), 1e-9);
      }
      if (roll.drawn() != last) ++changes;
      last = roll.drawn();
    }
    EXPECT_EQ(roll.drawn(), 1.0);
    // One notification per step that moved the drawing, none per tick.
    EXPECT_EQ(steps.count(), changes);
  }
}

// A step of a cell's roll: the leaving glyph moved up by the drawn share of
// the cell's height and faded by it, the arriving one as far below and as
// faded in, each exactly as a text drawn there with that opacity (the
// translucent glyphs are blended in bands), and nothing outside the cell.
TEST(OdometerCell, AStepDrawsBothGlyphsAsTextsThereAndNothingOutsideTheCell) {
  QFont font;
  font.setPixelSize(31);
  font.setBold(true);
  const QFontMetricsF metrics(font);
  OdometerCell::Frame frame;
  frame.previous = OdometerCell::laidOut("8", font);
  frame.glyph = OdometerCell::laidOut("1", font);
  frame.baseline = metrics.ascent();
  frame.size = QSizeF(std::ceil(metrics.horizontalAdvance("8")), std::ceil(metrics.height()));
  frame.color = Qt::white;
  constexpr int margin = 12;
  const QSize canvas(int(frame.size.width()) + 2 * margin, int(frame.size.height()) + 2 * margin);
  const auto blank = [&] {
    QImage img(canvas, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
  };
  const qreal travel = frame.size.height();
  for (const int pixels : {0, 1, 9, 17, 30, int(travel)}) {
    SCOPED_TRACE(pixels);
    frame.drawn = pixels / travel;
    QImage drawn = blank();
    {
      QPainter p(&drawn);
      p.translate(margin, margin);
      OdometerCell::draw(p, frame, 1);
    }
    QImage expected = blank();
    {
      QPainter p(&expected);
      p.translate(margin, margin);
      p.setClipRect(QRectF(QPointF(0, 0), frame.size));
      p.setFont(font);
      p.setPen(Qt::white);
      if (frame.drawn < 1) {
        p.setOpacity(1 - frame.drawn);
        p.drawText(QPointF(0, frame.baseline - pixels), "8");
      }
      if (frame.drawn > 0) {
        p.setOpacity(frame.drawn);
        p.drawText(QPointF(0, frame.baseline + travel - pixels), "1");
      }
    }
    EXPECT_EQ(drawn, expected);
    bool inked = false;
    for (int y = 0; y < canvas.height(); ++y) {
      for (int x = 0; x < canvas.width(); ++x) {
        const bool inside = QRectF(margin, margin, frame.size.width(), frame.size.height()).contains(x + 0.5, y + 0.5);
        if (!inside) {
          ASSERT_EQ(qAlpha(drawn.pixel(x, y)), 0) << x << "," << y;
        }
        inked = inked || qAlpha(drawn.pixel(x, y)) > 0;
      }
    }
    EXPECT_TRUE(inked);
  }
}
