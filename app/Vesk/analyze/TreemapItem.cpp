#include "analyze/TreemapItem.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <cmath>

#include "L10n.h"
#include "analyze/AnalyzeLists.h"
#include "analyze/AnalyzeState.h"

namespace {

constexpr int kPalette[8][3] = {{255, 176, 102}, {232, 147, 90}, {217, 123, 79}, {198, 107, 69},
                                {178, 94, 63},   {158, 84, 64},  {138, 75, 63},  {119, 66, 61}};

QFont systemFont(qreal size, QFont::Weight weight) {
  QFont f;
  f.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
  f.setPointSizeF(size);
  f.setWeight(weight);
  return f;
}

// Writes one line left-aligned 5 points inside the tile, centred on `y`,
// cut to the tile's width.
void drawLine(QPainter& p, const QRectF& inset, qreal y, const QString& text, const QFont& font, const QColor& color) {
  const QFontMetricsF fm(font);
  const qreal room = inset.width() - 10;
  if (room <= 0) return;
  const QString shown = fm.elidedText(text, Qt::ElideRight, room);
  p.setFont(font);
  p.setPen(color);
  p.drawText(QRectF(inset.x() + 5, inset.y() + y - fm.height() / 2, room, fm.height()),
             Qt::AlignLeft | Qt::AlignVCenter, shown);
}

}  // namespace

TreemapItem::TreemapItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAcceptHoverEvents(true);
  setAcceptedMouseButtons(Qt::LeftButton);
  setOpaquePainting(false);
  // Set here, not in QML: the module registers this type from the analyze
  // library, and that registration knows none of QQuickItem's revisioned
  // properties.
  setActiveFocusOnTab(true);
}

QColor TreemapItem::paletteColor(int index) {
  const auto& c = kPalette[std::clamp(index, 0, 7)];
  return QColor(c[0], c[1], c[2]);
}

void TreemapItem::setState(AnalyzeState* state) {
  if (m_state == state) return;
  if (m_state) disconnect(m_state, nullptr, this, nullptr);
  m_state = state;
  if (state) connect(state, &AnalyzeState::diskCurrentChanged, this, &TreemapItem::relayout);
  emit stateChanged();
  relayout();
}

void TreemapItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
  if (newGeometry.size() != oldGeometry.size()) relayout();
}

namespace {
bool unsized(const DiskNode& n) { return n.isDir && !n.measured && !n.partial; }
}  // namespace

void TreemapItem::relayout() {
  const QString hoveredBefore = hoveredPath();
  std::vector<TreemapLayout::Block> blocks;
  m_folderSize = 0;
  if (m_state && m_state->diskCurrent()) {
    const DiskNode& current = *m_state->diskCurrent();
    m_folderSize = current.size;
    blocks.reserve(current.children.size());
    // A folder not sized yet is no small folder: until its size is known
    // it takes the room of an average sized sibling, drawn as unsized.
    double sizedSum = 0;
    int sizedCount = 0;
    for (const DiskNode& c : current.children) {
      if (!unsized(c)) {
        sizedSum += static_cast<double>(c.size);
        ++sizedCount;
      }
    }
    const double placeholder = sizedCount == 0 ? 1.0 : std::max(1.0, sizedSum / sizedCount);
    int i = 0;
    for (const DiskNode& c : current.children) {
      const double value = unsized(c) ? placeholder : std::max(1.0, static_cast<double>(c.size));
      blocks.push_back({c.key(), c.other ? L10n::t(c.name) : c.name, value, c.measured, c.isDir, paletteColor(i++)});
    }
  }
  m_tiles = TreemapLayout::squarify(std::move(blocks), QRectF(0, 0, width(), height()));
  m_hovered.reset();
  if (!hoveredBefore.isEmpty()) {
    for (size_t i = 0; i < m_tiles.size(); ++i) {
      if (m_tiles[i].path == hoveredBefore) m_hovered = i;
    }
  }
  m_mapStale = true;
  emit laidOut();
  if (hoveredPath() != hoveredBefore) emit hoveredPathChanged();
  update();
}

int TreemapItem::tileAt(qreal x, qreal y) const {
  const QPointF p(x, y);
  for (size_t i = 0; i < m_tiles.size(); ++i) {
    const QRectF& f = m_tiles[i].frame;
    if (p.x() >= f.left() && p.x() < f.right() && p.y() >= f.top() && p.y() < f.bottom()) return static_cast<int>(i);
  }
  return -1;
}

QRectF TreemapItem::tileFrame(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= m_tiles.size()) return {};
  return m_tiles[static_cast<size_t>(index)].frame;
}

QString TreemapItem::tilePath(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= m_tiles.size()) return {};
  return m_tiles[static_cast<size_t>(index)].path;
}

void TreemapItem::setHovered(std::optional<size_t> index) {
  if (index == m_hovered) return;
  m_hovered = index;
  // The map's picture is kept: this frame only copies it and draws the one
  // hovered tile over it.
  update();
  emit hoveredPathChanged();
}

void TreemapItem::hoverMoveEvent(QHoverEvent* event) {
  const int i = tileAt(event->position().x(), event->position().y());
  setHovered(i < 0 ? std::nullopt : std::optional<size_t>(static_cast<size_t>(i)));
}

void TreemapItem::hoverLeaveEvent(QHoverEvent*) { setHovered(std::nullopt); }

void TreemapItem::mousePressEvent(QMouseEvent* event) { event->accept(); }

void TreemapItem::mouseReleaseEvent(QMouseEvent* event) {
  const int i = tileAt(event->position().x(), event->position().y());
  if (i < 0 || !m_state) return;
  // The child as the map was built from it; a file's tile does nothing.
  if (m_tiles[static_cast<size_t>(i)].isDir) m_state->drillInto(m_tiles[static_cast<size_t>(i)].path);
}

void TreemapItem::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
      m_hovered && m_state) {
    if (m_tiles[*m_hovered].isDir) m_state->drillInto(m_tiles[*m_hovered].path);
    event->accept();
    return;
  }
  // Arrow keys walk the tiles in layout order, so the map works without a
  // pointer too.
  if (event->key() == Qt::Key_Right || event->key() == Qt::Key_Down || event->key() == Qt::Key_Left ||
      event->key() == Qt::Key_Up) {
    if (m_tiles.empty()) return;
    const bool forward = event->key() == Qt::Key_Right || event->key() == Qt::Key_Down;
    size_t next = 0;
    if (m_hovered) next = forward ? std::min(*m_hovered + 1, m_tiles.size() - 1) : (*m_hovered == 0 ? 0 : *m_hovered - 1);
    setHovered(next);
    event->accept();
    return;
  }
  QQuickPaintedItem::keyPressEvent(event);
}

void TreemapItem::drawTile(QPainter& p, const TreemapLayout::Rect& tile, bool hovered) const {
  const QRectF inset = tile.frame.adjusted(1, 1, -1, -1);
  if (inset.width() <= 0.5 || inset.height() <= 0.5) return;
  QPainterPath shape;
  shape.addRoundedRect(inset, 4, 4);
  QColor fill = tile.color;
  fill.setAlphaF(!tile.measured ? 0.28 : hovered ? 0.95 : 0.8);
  // A tile is drawn on empty pixels (the map's picture starts empty, the
  // hovered tile's frame is cleared first) and never touches a neighbour's:
  // writing the colour gives the same pixels as blending it, many times
  // quicker.
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.fillPath(shape, fill);
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  if (!tile.measured) {
    QPen dash(QColor::fromRgbF(1, 1, 1, 0.25), 1, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    dash.setDashPattern({4, 3});
    dash.setMiterLimit(10);
    p.strokePath(shape, dash);
  }
  if (inset.width() > 64 && inset.height() > 26) {
    const qreal firstSize = std::min(inset.width() * 0.125, 11.0);
    drawLine(p, inset, 13, tile.label, systemFont(firstSize, QFont::Medium), Qt::white);
    if (inset.height() > 44) {
      drawLine(p, inset, 28, sizeLine(tile), systemFont(std::min(firstSize - 1, 9.0), QFont::Normal),
               QColor::fromRgbF(1, 1, 1, 0.75));
    }
  }
  if (hovered) p.strokePath(shape, QPen(QColor::fromRgbF(1, 1, 1, 0.8), 1.5));
}

QString TreemapItem::sizeLine(const TreemapLayout::Rect& tile) const {
  if (!tile.measured) return L10n::t(QStringLiteral("计算中"));
  const double pct = m_folderSize == 0 ? 0 : tile.value / static_cast<double>(m_folderSize) * 100;
  return AnalyzeLists::sizeText(static_cast<quint64>(tile.value)) + QStringLiteral(" · ") +
         QString::number(std::lround(pct)) + u'%';
}

QVariantList TreemapItem::tileList() const {
  QVariantList out;
  out.reserve(static_cast<qsizetype>(m_tiles.size()));
  for (const TreemapLayout::Rect& tile : m_tiles) {
    out << QVariantMap{{QStringLiteral("x"), tile.frame.x()},
                       {QStringLiteral("y"), tile.frame.y()},
                       {QStringLiteral("width"), tile.frame.width()},
                       {QStringLiteral("height"), tile.frame.height()},
                       {QStringLiteral("name"), tile.label + L10n::t(QStringLiteral("，")) + sizeLine(tile)}};
  }
  return out;
}

void TreemapItem::renderMap() {
  const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
  const QSize pixels(std::max(1, static_cast<int>(std::ceil(width() * dpr))),
                     std::max(1, static_cast<int>(std::ceil(height() * dpr))));
  if (m_map.size() != pixels) m_map = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
  m_map.setDevicePixelRatio(dpr);
  m_map.fill(Qt::transparent);
  QPainter p(&m_map);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  for (const TreemapLayout::Rect& tile : m_tiles) drawTile(p, tile, false);
  m_mapStale = false;
  ++m_mapPaints;
  emit laidOut();
}

void TreemapItem::paint(QPainter* painter) {
  if (m_mapStale) renderMap();
  // The item's buffer starts empty: the picture is copied, not blended.
  painter->setCompositionMode(QPainter::CompositionMode_Source);
  painter->drawImage(QPointF(0, 0), m_map);
  painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
  if (!m_hovered || *m_hovered >= m_tiles.size()) return;
  // The picture, with the hovered tile's frame emptied and that one tile
  // drawn anew (tiles keep a point of gap inside their frames, so nothing
  // of a neighbour lies there).
  const TreemapLayout::Rect& tile = m_tiles[*m_hovered];
  painter->save();
  painter->setClipRect(tile.frame);
  painter->setCompositionMode(QPainter::CompositionMode_Clear);
  painter->fillRect(tile.frame, Qt::transparent);
  painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setRenderHint(QPainter::TextAntialiasing);
  drawTile(*painter, tile, true);
  painter->restore();
}
