/*
 * Draws named icons as vector outlines, either plain in one colour or in a gradient on a rounded
 * badge. A name is resolved to a path once, when it is set, and painting only fits that path into
 * a square. The plain icon paints through a child item 1.18 times its frame, and place() and the
 * child's paint() must agree on that factor. The badge paints itself through a render function
 * that needs no item.
 */
#include "VeskIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QQuickPaintedItem>
#include <algorithm>

#include "VeskIcons.h"

namespace {

// Two lookups, symbol name to Lucide name to path. A name without a Lucide counterpart gives no
// value, and the icon then draws nothing.
std::optional<QPainterPath> resolve(const QString& name) {
  const auto lucide = VeskIcons::lucideName(name);
  return lucide ? VeskIcons::path(*lucide) : std::nullopt;
}

}  // namespace

// The outline square of a VeskIcon, centred on it: painted as a whole, so
// that the parts of the outline beyond the icon's frame are drawn, as the
// design's overlay over a symbol's frame draws them.
class VeskIcon::Drawing final : public QQuickPaintedItem {
 public:
  // The icon is this item's parent and so owns it, which keeps the plain back pointer valid while
  // the item paints.
  explicit Drawing(VeskIcon* icon) : QQuickPaintedItem(icon), m_icon(icon) {
    setAntialiasing(true);
    setAcceptedMouseButtons(Qt::NoButton);
  }
  void paint(QPainter* painter) override {
    if (!m_icon->m_path) return;
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_icon->m_color);
    // The frame whose 1.18-fold square fills this item.
    const qreal frame = width() / 1.18;
    const QRectF rect((width() - frame) / 2, (height() - frame) / 2, frame, frame);
    painter->drawPath(VeskIcons::outline(*m_icon->m_path, rect));
  }

 private:
  VeskIcon* m_icon;
};

// The drawing must exist before the implicit size is set, because a resulting geometry change
// calls place(), which uses it.
VeskIcon::VeskIcon(QQuickItem* parent) : QQuickItem(parent), m_drawing(new Drawing(this)) {
  setImplicitSize(m_size, m_size);
  place();
}

void VeskIcon::setName(const QString& name) {
  if (name == m_name) return;
  m_name = name;
  m_path = resolve(name);
  m_drawing->update();
  emit nameChanged();
}

void VeskIcon::setColor(const QColor& color) {
  if (color == m_color) return;
  m_color = color;
  m_drawing->update();
  emit colorChanged();
}

void VeskIcon::setSize(qreal size) {
  if (qFuzzyCompare(size, m_size)) return;
  m_size = size;
  // No repaint is asked for here: if the item's size follows, geometryChange() does it through
  // place(). An explicit width or height takes precedence over this implicit size.
  setImplicitSize(size, size);
  emit sizeChanged();
}

void VeskIcon::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  // A plain move needs nothing, as the child moves along with its parent.
  if (newGeometry.size() != oldGeometry.size()) place();
}

void VeskIcon::place() {
  // The frame is the square in the middle of the item.
  const qreal frame = std::max<qreal>(0, std::min(width(), height()));
  const qreal side = frame * 1.18;
  // Negative offsets are expected: a 20 by 20 item puts the drawing at -1.8, -1.8, so it overhangs
  // evenly on all sides.
  m_drawing->setPosition(QPointF((width() - side) / 2, (height() - side) / 2));
  m_drawing->setSize(QSizeF(side, side));
  m_drawing->update();
}

VeskIconBadge::VeskIconBadge(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  setImplicitSize(m_size, m_size);
}

void VeskIconBadge::setName(const QString& name) {
  if (name == m_name) return;
  m_name = name;
  m_path = resolve(name);
  update();
  emit nameChanged();
}

void VeskIconBadge::setSize(qreal size) {
  if (qFuzzyCompare(size, m_size)) return;
  m_size = size;
  setImplicitSize(size, size);
  update();
  emit sizeChanged();
}

void VeskIconBadge::setIconSize(qreal size) {
  if (qFuzzyCompare(size, m_iconSize)) return;
  m_iconSize = size;
  // The icon size affects only what is painted inside the badge, so the implicit size stays as it
  // is.
  update();
  emit iconSizeChanged();
}

void VeskIconBadge::paint(QPainter* painter) {
  // Uses the set size, not the item's: in a larger item the badge keeps its size and is centred.
  const qreal side = m_size;
  const QRectF frame((width() - side) / 2, (height() - side) / 2, side, side);
  render(*painter, frame, m_path, m_iconSize);
}

// Works only from its arguments and restores the painter's state, so it can draw on any painter.
// Without a path the empty badge is still drawn.
void VeskIconBadge::render(QPainter& painter, const QRectF& rect, const std::optional<QPainterPath>& iconPath,
                           qreal iconSize) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(Qt::NoPen);
  painter.setBrush(VeskIcons::badgeFill());
  const qreal radius = rect.width() * 0.3;
  painter.drawRoundedRect(rect, radius, radius);
  if (iconPath) {
    const QRectF iconFrame(rect.center().x() - iconSize / 2, rect.center().y() - iconSize / 2, iconSize, iconSize);
    // Runs from corner to corner of the icon's frame, not the badge's; parts of the outline beyond
    // it take the nearest end colour.
    QLinearGradient gradient(iconFrame.topLeft(), iconFrame.bottomRight());
    gradient.setColorAt(0, VeskIcons::brand());
    gradient.setColorAt(1, VeskIcons::brandEnd());
    painter.setBrush(gradient);
    painter.drawPath(VeskIcons::outline(*iconPath, iconFrame));
  }
  painter.restore();
}
