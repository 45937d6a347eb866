// RingArc: the drawing of the progress ring, a full track circle and over it
// an arc from 12 o'clock clockwise to `trim` of the circle with round caps,
// both stroked `lineWidth` wide and centred on a circle of `radius` in the
// middle of the item.
//
// Painted into an image when the arc, the size or a colour changes and
// copied on every other frame: Qt Quick's software renderer would otherwise
// rasterize both antialiased strokes again whenever anything over the ring
// (its centre's figure) repaints.
#pragma once

#include <QColor>
#include <QtQml/qqmlregistration.h>

#include "StillPaintedItem.h"

class RingArc : public StillPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(qreal trim READ trim WRITE setTrim NOTIFY changed)
  Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY changed)
  Q_PROPERTY(qreal lineWidth READ lineWidth WRITE setLineWidth NOTIFY changed)
  Q_PROPERTY(QColor tint READ tint WRITE setTint NOTIFY changed)
  Q_PROPERTY(QColor track READ track WRITE setTrack NOTIFY changed)

 public:
  explicit RingArc(QQuickItem* parent = nullptr);

  qreal trim() const { return m_trim; }
  void setTrim(qreal v);
  qreal radius() const { return m_radius; }
  void setRadius(qreal v);
  qreal lineWidth() const { return m_lineWidth; }
  void setLineWidth(qreal v);
  QColor tint() const { return m_tint; }
  void setTint(const QColor& v);
  QColor track() const { return m_track; }
  void setTrack(const QColor& v);

 protected:
  void draw(QPainter* painter) override;

 private:
  qreal m_trim = 0;
  qreal m_radius = 0;
  qreal m_lineWidth = 6;
  QColor m_tint = Qt::white;
  QColor m_track = Qt::transparent;
};
