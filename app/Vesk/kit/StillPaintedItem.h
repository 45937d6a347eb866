// StillPaintedItem: the base of the kit's drawings that are painted into an
// image when one of their properties changes and copied one to one on every
// other frame (GlassGround, RingArc, the status charts). Subclasses declare
// their properties with NOTIFY changed, set them through assign(), which
// repaints only on a real change, and draw in draw().
//
// The drawing is made on one thread of Qt's thread pool into an image of the
// item's own, which is then copied in: its antialiased paths and gradients
// would otherwise each be split across the pool and waited for, one hand-off
// per fill instead of one per drawing (see OnePoolThread.h).
// GUI thread; draw() reads member copies only.
#pragma once

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

class StillPaintedItem : public QQuickPaintedItem {
  Q_OBJECT
  QML_ANONYMOUS

 public:
  explicit StillPaintedItem(QQuickItem* parent = nullptr);

  void paint(QPainter* painter) final;

 signals:
  void changed();

 protected:
  // Draws the item with `painter`, whatever thread calls it.
  virtual void draw(QPainter* painter) = 0;

  template <typename T>
  void assign(T& member, const T& value) {
    if (member == value) return;
    member = value;
    emit changed();
  }
};
