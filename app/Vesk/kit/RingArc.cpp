/*
 * Strokes a track circle and a progress arc over it, both along a circle of the given radius
 * around the item's centre. Each setter goes through the base's assign, so only a differing value
 * emits changed, which requests the repaint that ends in draw.
 */
#include "RingArc.h"

#include <QPainter>
#include <QPainterPath>

RingArc::RingArc(QQuickItem* parent) : StillPaintedItem(parent) {}

void RingArc::setTrim(qreal v) { assign(m_trim, v); }
void RingArc::setRadius(qreal v) { assign(m_radius, v); }
void RingArc::setLineWidth(qreal v) { assign(m_lineWidth, v); }
void RingArc::setTint(const QColor& v) { assign(m_tint, v); }
void RingArc::setTrack(const QColor& v) { assign(m_track, v); }

void RingArc::draw(QPainter* painter) {
  if (m_radius <= 0) return;
  painter->setRenderHint(QPainter::Antialiasing, true);
  const QPointF centre(width() / 2, height() / 2);
  const QRectF circle(centre.x() - m_radius, centre.y() - m_radius, 2 * m_radius, 2 * m_radius);
  painter->setBrush(Qt::NoBrush);
  if (m_track.alpha() > 0) {
    painter->setPen(QPen(m_track, m_lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter->drawEllipse(circle);
  }
  if (m_trim > 0 && m_tint.alpha() > 0) {
    // QPainter's angles run counter-clockwise from 3 o'clock: 12 o'clock is
    // 90 degrees and a clockwise sweep is negative.
    QPainterPath arc;
    arc.arcMoveTo(circle, 90);
    // A trim of 0.25 sweeps -90 degrees and ends at 3 o'clock; above 1 it stops at one full turn.
    arc.arcTo(circle, 90, -360 * qMin<qreal>(m_trim, 1));
    painter->setPen(QPen(m_tint, m_lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
    painter->drawPath(arc);
  }
}
