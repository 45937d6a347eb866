// GlassGround: the still ground of a card or tile, a translucent rounded
// rectangle with a hairline edge over an optional soft shadow, painted once
// into an image for its size and then only copied.
//
// Qt Quick's software renderer fills a translucent Rectangle anew, split
// across worker threads, wherever anything above it repaints; a card's
// shadow layers and material cost tens of microseconds each per frame that
// way, against a few for copying one image. Drawn the same way, the ground
// looks as the layered rectangles did.
//
//   GlassGround { anchors.fill: parent; anchors.margins: -room; room: 8
//                 radius: 20; color: Qt.rgba(1, 1, 1, 0.07)
//                 borderColor: Qt.rgba(1, 1, 1, 0.1); borderWidth: 0.5
//                 shadowColor: Qt.rgba(0, 0, 0, 0.06); shadowBlur: 6; shadowOffsetY: 2 }
//
// `room` is the margin the item reaches past the card's rectangle on every
// side, for the shadow. GUI thread; paint() reads member copies only.
#pragma once

#include <QColor>
#include <QtQml/qqmlregistration.h>

#include "StillPaintedItem.h"

class QPainter;

class GlassGround : public StillPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(qreal room READ room WRITE setRoom NOTIFY changed)
  Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY changed)
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
  Q_PROPERTY(QColor borderColor READ borderColor WRITE setBorderColor NOTIFY changed)
  Q_PROPERTY(qreal borderWidth READ borderWidth WRITE setBorderWidth NOTIFY changed)
  Q_PROPERTY(QColor shadowColor READ shadowColor WRITE setShadowColor NOTIFY changed)
  Q_PROPERTY(qreal shadowBlur READ shadowBlur WRITE setShadowBlur NOTIFY changed)
  Q_PROPERTY(qreal shadowOffsetY READ shadowOffsetY WRITE setShadowOffsetY NOTIFY changed)

 public:
  explicit GlassGround(QQuickItem* parent = nullptr);

  qreal room() const { return m_room; }
  void setRoom(qreal v) { assign(m_room, v); }
  qreal radius() const { return m_look.radius; }
  void setRadius(qreal v) { assign(m_look.radius, v); }
  QColor color() const { return m_look.color; }
  void setColor(const QColor& v) { assign(m_look.color, v); }
  QColor borderColor() const { return m_look.borderColor; }
  void setBorderColor(const QColor& v) { assign(m_look.borderColor, v); }
  qreal borderWidth() const { return m_look.borderWidth; }
  void setBorderWidth(qreal v) { assign(m_look.borderWidth, v); }
  QColor shadowColor() const { return m_look.shadowColor; }
  void setShadowColor(const QColor& v) { assign(m_look.shadowColor, v); }
  qreal shadowBlur() const { return m_look.shadowBlur; }
  void setShadowBlur(qreal v) { assign(m_look.shadowBlur, v); }
  qreal shadowOffsetY() const { return m_look.shadowOffsetY; }
  void setShadowOffsetY(qreal v) { assign(m_look.shadowOffsetY, v); }

  // The ground of a card whose rectangle is `card`, drawn with `painter`.
  struct Look {
    qreal radius = 0;
    QColor color = Qt::transparent;
    QColor borderColor = Qt::transparent;
    qreal borderWidth = 0;
    QColor shadowColor = Qt::transparent;
    qreal shadowBlur = 0;
    qreal shadowOffsetY = 0;
  };
  static void render(QPainter& painter, const QRectF& card, const Look& look);

 protected:
  void draw(QPainter* painter) override;

 private:
  qreal m_room = 0;
  Look m_look;
};
