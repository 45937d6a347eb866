#include "GlassGround.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace {

// The shadow's layers: stacked rounded rectangles spreading from half the
// blur inside the edge to half of it outside, each with an equal share of
// the colour's opacity, so their overlap fades out across the blur.
constexpr int kShadowLayers = 6;

QPainterPath rounded(const QRectF& r, qreal radius) {
  QPainterPath path;
  const qreal rr = std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2);
  path.addRoundedRect(r, rr, rr);
  return path;
}

}  // namespace

GlassGround::GlassGround(QQuickItem* parent) : StillPaintedItem(parent) {}

void GlassGround::render(QPainter& painter, const QRectF& card, const Look& look) {
  if (card.width() <= 0 || card.height() <= 0) return;
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(Qt::NoPen);
  if (look.shadowColor.alpha() > 0) {
    const int layers = look.shadowBlur > 0 ? kShadowLayers : 1;
    QColor layer = look.shadowColor;
    layer.setAlphaF(float(look.shadowColor.alphaF() / layers));
    for (int i = 0; i < layers; ++i) {
      const qreal spread = look.shadowBlur > 0 ? look.shadowBlur * ((i + 0.5) / layers - 0.5) : 0;
      const QRectF r = card.translated(0, look.shadowOffsetY).adjusted(-spread, -spread, spread, spread);
      if (r.width() <= 0 || r.height() <= 0) continue;
      painter.fillPath(rounded(r, std::max<qreal>(0, look.radius + spread)), layer);
    }
  }
  const QPainterPath body = rounded(card, look.radius);
  if (look.color.alpha() > 0) painter.fillPath(body, look.color);
  if (look.borderWidth > 0 && look.borderColor.alpha() > 0) {
    // The edge lies inside the rectangle, as a Rectangle's border does.
    const qreal half = look.borderWidth / 2;
    QPen pen(look.borderColor, look.borderWidth);
    painter.strokePath(rounded(card.adjusted(half, half, -half, -half), std::max<qreal>(0, look.radius - half)), pen);
  }
}

void GlassGround::draw(QPainter* painter) {
  const QRectF card = QRectF(0, 0, width(), height()).adjusted(m_room, m_room, -m_room, -m_room);
  render(*painter, card, m_look);
}
