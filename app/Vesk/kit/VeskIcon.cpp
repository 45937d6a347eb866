#include "VeskIcon.h"

#include <QLinearGradient>
#include <QPainter>

#include "VeskIcons.h"

namespace {

std::optional<QPainterPath> resolve(const QString& name) {
  const auto lucide = VeskIcons::lucideName(name);
  return lucide ? VeskIcons::path(*lucide) : std::nullopt;
}

}  // namespace

VeskIcon::VeskIcon(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  setImplicitSize(m_size, m_size);
}

void VeskIcon::setName(const QString& name) {
  if (name == m_name) return;
  m_name = name;
  m_path = resolve(name);
  update();
  emit nameChanged();
}

void VeskIcon::setColor(const QColor& color) {
  if (color == m_color) return;
  m_color = color;
  update();
  emit colorChanged();
}

void VeskIcon::setSize(qreal size) {
  if (qFuzzyCompare(size, m_size)) return;
  m_size = size;
  setImplicitSize(size, size);
  emit sizeChanged();
}

void VeskIcon::paint(QPainter* painter) {
  if (!m_path) return;
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->setPen(Qt::NoPen);
  painter->setBrush(m_color);
  painter->drawPath(VeskIcons::outline(*m_path, QRectF(0, 0, width(), height())));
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
  update();
  emit iconSizeChanged();
}

void VeskIconBadge::paint(QPainter* painter) {
  const qreal side = m_size;
  const QRectF frame((width() - side) / 2, (height() - side) / 2, side, side);
  render(*painter, frame, m_path, m_iconSize);
}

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
    QLinearGradient gradient(iconFrame.topLeft(), iconFrame.bottomRight());
    gradient.setColorAt(0, VeskIcons::brand());
    gradient.setColorAt(1, VeskIcons::brandEnd());
    painter.setBrush(gradient);
    painter.drawPath(VeskIcons::outline(*iconPath, iconFrame));
  }
  painter.restore();
}
