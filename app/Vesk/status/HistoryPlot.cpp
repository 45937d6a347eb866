/*
 * Builds a smooth path from a list of values and paints it with a gradient area below it. The
 * setters pass each new value through assign(), and draw() recomputes both paths from the current
 * fields, taking heights from StatusGauges::chartY.
 */
#include "HistoryPlot.h"

#include <QLinearGradient>
#include <QPainter>

#include "StatusGauges.h"

HistoryPlot::HistoryPlot(QQuickItem* parent) : StillPaintedItem(parent) {}

void HistoryPlot::setValues(const QList<qreal>& v) { assign(m_values, v); }
void HistoryPlot::setYTop(qreal v) { assign(m_yTop, v); }
void HistoryPlot::setRoom(qreal v) { assign(m_room, v); }
void HistoryPlot::setLineColor(const QColor& v) { assign(m_lineColor, v); }
void HistoryPlot::setFillTop(const QColor& v) { assign(m_fillTop, v); }
void HistoryPlot::setFillBottom(const QColor& v) { assign(m_fillBottom, v); }
void HistoryPlot::setAreaFirst(bool v) { assign(m_areaFirst, v); }

QPainterPath HistoryPlot::curve(const QList<qreal>& values, qreal yTop, const QSizeF& size) {
  QPainterPath path;
  const qsizetype n = values.size();
  // Two points are the least that make a segment, and this also keeps n - 1 below from being zero.
  if (n < 2 || size.width() <= 0) return path;
  const auto at = [&](qsizetype i) {
    return QPointF(double(i) * size.width() / double(n - 1), StatusGauges::chartY(values[i], yTop, size.height()));
  };
  path.moveTo(at(0));
  // Each segment as a cubic through the uniform Catmull-Rom control points
  // of its four-point window; the ends repeat their own point.
  constexpr double k = 0.167;
  for (qsizetype i = 1; i < n; ++i) {
    const QPointF prevFar = at(i >= 2 ? i - 2 : i - 1);
    const QPointF prev = at(i - 1);
    const QPointF point = at(i);
    const QPointF next = at(i + 1 < n ? i + 1 : i);
    // Each control point lies 0.167 of its neighbours' distance from its end. For x positions 0,
    // 10, 20, 30 the middle segment gets 13.34 and 16.66.
    path.cubicTo(-k * prevFar + prev + k * point, k * prev + point - k * next, point);
  }
  return path;
}

void HistoryPlot::draw(QPainter* painter) {
  const QSizeF plot(width() - 2 * m_room, height() - 2 * m_room);
  const QPainterPath line = curve(m_values, m_yTop, plot);
  if (line.isEmpty()) return;
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->translate(m_room, m_room);

  // The area follows the curve, then drops to the bottom right corner and runs back along the
  // base.
  QPainterPath area = line;
  area.lineTo(plot.width(), plot.height());
  area.lineTo(0, plot.height());
  area.closeSubpath();
  QLinearGradient fill(0, 0, 0, plot.height());
  fill.setColorAt(0, m_fillTop);
  fill.setColorAt(1, m_fillBottom);
  QPen pen(m_lineColor, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);

  const auto drawArea = [&] { painter->fillPath(area, fill); };
  const auto drawLine = [&] { painter->strokePath(line, pen); };
  // Whichever is painted second lies on top.
  if (m_areaFirst) {
    drawArea();
    drawLine();
  } else {
    drawLine();
    drawArea();
  }
}
