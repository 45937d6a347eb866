// HistoryPlot: a short history drawn as a smooth line over a filled area,
// x by position and y on a fixed axis from 0 to `yTop`; the curve is a
// Catmull-Rom spline through every point, as QML's PathCurve draws it. No
// axes, grid or labels.
//
// The plot is painted into an image when its values, size or colours change
// (once per new sample) and copied on every other frame: Qt Quick's software
// renderer would otherwise rasterize both antialiased paths again wherever
// anything over the chart repaints. `room` pixels around the plot area keep
// the line's width whole at the edges.
#ifndef VESK_APP_STATUS_HISTORYPLOT_H_
#define VESK_APP_STATUS_HISTORYPLOT_H_

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QtQml/qqmlregistration.h>

#include "StillPaintedItem.h"

class HistoryPlot : public StillPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QList<qreal> values READ values WRITE setValues NOTIFY changed)
  Q_PROPERTY(qreal yTop READ yTop WRITE setYTop NOTIFY changed)
  Q_PROPERTY(qreal room READ room WRITE setRoom NOTIFY changed)
  Q_PROPERTY(QColor lineColor READ lineColor WRITE setLineColor NOTIFY changed)
  Q_PROPERTY(QColor fillTop READ fillTop WRITE setFillTop NOTIFY changed)
  Q_PROPERTY(QColor fillBottom READ fillBottom WRITE setFillBottom NOTIFY changed)
  Q_PROPERTY(bool areaFirst READ areaFirst WRITE setAreaFirst NOTIFY changed)

 public:
  explicit HistoryPlot(QQuickItem* parent = nullptr);

  QList<qreal> values() const { return m_values; }
  void setValues(const QList<qreal>& v);
  qreal yTop() const { return m_yTop; }
  void setYTop(qreal v);
  qreal room() const { return m_room; }
  void setRoom(qreal v);
  QColor lineColor() const { return m_lineColor; }
  void setLineColor(const QColor& v);
  QColor fillTop() const { return m_fillTop; }
  void setFillTop(const QColor& v);
  QColor fillBottom() const { return m_fillBottom; }
  void setFillBottom(const QColor& v);
  bool areaFirst() const { return m_areaFirst; }
  void setAreaFirst(bool v);

  // The line through `values` in a plot of `size` (origin at the top left):
  // the first point at x 0, the last at the full width. Fewer than two
  // values give an empty path.
  static QPainterPath curve(const QList<qreal>& values, qreal yTop, const QSizeF& size);

 protected:
  void draw(QPainter* painter) override;

 private:
  QList<qreal> m_values;
  qreal m_yTop = 100;
  qreal m_room = 0;
  QColor m_lineColor = Qt::white;
  QColor m_fillTop = Qt::transparent;
  QColor m_fillBottom = Qt::transparent;
  bool m_areaFirst = false;
};

#endif  // VESK_APP_STATUS_HISTORYPLOT_H_
