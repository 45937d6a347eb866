// TreemapItem: the analyze page's treemap of the current folder, one
// painted item. The tiles are laid out (TreemapLayout) and drawn into a
// picture only when the folder, its sizes or the item's size change; moving
// the pointer copies that picture and draws only the hovered tile anew. Hits are found among the laid-out frames. A click on a
// folder's tile drills into it; Enter does so for the hovered tile.
// Main thread only.
#ifndef VESK_APP_ANALYZE_TREEMAPITEM_H_
#define VESK_APP_ANALYZE_TREEMAPITEM_H_

#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <vector>

#include "analyze/TreemapLayout.h"

class AnalyzeState;
Q_MOC_INCLUDE("analyze/AnalyzeState.h")

class TreemapItem : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(AnalyzeState* state READ state WRITE setState NOTIFY stateChanged)
  // The path of the tile under the pointer; empty when none.
  Q_PROPERTY(QString hoveredPath READ hoveredPath NOTIFY hoveredPathChanged)
  Q_PROPERTY(int tileCount READ tileCount NOTIFY laidOut)
  // How often the map itself was drawn (not the hover overlay), for tests.
  Q_PROPERTY(int mapPaints READ mapPaints NOTIFY laidOut)
  // Every tile as a screen reader hears it: {x, y, width, height, name},
  // the name being the tile's label and its size line.
  Q_PROPERTY(QVariantList tileList READ tileList NOTIFY laidOut)

 public:
  explicit TreemapItem(QQuickItem* parent = nullptr);

  AnalyzeState* state() const { return m_state; }
  void setState(AnalyzeState* state);
  QString hoveredPath() const { return m_hovered ? m_tiles[*m_hovered].path : QString(); }
  int tileCount() const { return static_cast<int>(m_tiles.size()); }
  int mapPaints() const { return m_mapPaints; }
  QVariantList tileList() const;

  // The index of the tile whose frame holds the point, or -1.
  Q_INVOKABLE int tileAt(qreal x, qreal y) const;
  Q_INVOKABLE QRectF tileFrame(int index) const;
  Q_INVOKABLE QString tilePath(int index) const;

  // The tile colour of a child at `index` of the current folder.
  static QColor paletteColor(int index);

  void paint(QPainter* painter) override;

 signals:
  void stateChanged();
  void hoveredPathChanged();
  void laidOut();

 protected:
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
  void hoverMoveEvent(QHoverEvent* event) override;
  void hoverLeaveEvent(QHoverEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void relayout();
  void renderMap();
  void setHovered(std::optional<size_t> index);
  void drawTile(QPainter& p, const TreemapLayout::Rect& tile, bool hovered) const;
  // The line under a tile's label: its size and share, or that it is still
  // measured.
  QString sizeLine(const TreemapLayout::Rect& tile) const;

  QPointer<AnalyzeState> m_state;
  std::vector<TreemapLayout::Rect> m_tiles;
  quint64 m_folderSize = 0;
  QImage m_map;  // every tile, none hovered
  bool m_mapStale = true;
  int m_mapPaints = 0;
  std::optional<size_t> m_hovered;
};

#endif  // VESK_APP_ANALYZE_TREEMAPITEM_H_
