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
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

class QPainter;

class GlassGround : public QQuickPaintedItem {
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
  void setRoom(qreal v);
  qreal radius() const { return m_radius; }
  void setRadius(qreal v);
  QColor color() const { return m_color; }
  void setColor(const QColor& v);
  QColor borderColor() const { return m_borderColor; }
  void setBorderColor(const QColor& v);
  qreal borderWidth() const { return m_borderWidth; }
  void setBorderWidth(qreal v);
  QColor shadowColor() const { return m_shadowColor; }
  void setShadowColor(const QColor& v);
  qreal shadowBlur() const { return m_shadowBlur; }
  void setShadowBlur(qreal v);
  qreal shadowOffsetY() const { return m_shadowOffsetY; }
  void setShadowOffsetY(qreal v);

  void paint(QPainter* painter) override;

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

 signals:
  void changed();

 private:
  template <typename T>
  void assign(T& member, const T& value);

  qreal m_room = 0;
  qreal m_radius = 0;
  QColor m_color = Qt::transparent;
  QColor m_borderColor = Qt::transparent;
  qreal m_borderWidth = 0;
  QColor m_shadowColor = Qt::transparent;
  qreal m_shadowBlur = 0;
  qreal m_shadowOffsetY = 0;
};
