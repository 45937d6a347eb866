// StillPaintedItem: the base of the kit's drawings that are painted into an
// image when one of their properties changes and copied one to one on every
// other frame (GlassGround, RingArc, the status charts). Subclasses declare
// their properties with NOTIFY changed and set them through assign(), which
// repaints only on a real change.
// GUI thread; paint() reads member copies only.
#pragma once

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

class StillPaintedItem : public QQuickPaintedItem {
  Q_OBJECT
  QML_ANONYMOUS

 public:
  explicit StillPaintedItem(QQuickItem* parent = nullptr) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    setSmooth(false);  // copied one to one: never scaled or filtered
    connect(this, &StillPaintedItem::changed, this, [this] { update(); });
  }

 signals:
  void changed();

 protected:
  template <typename T>
  void assign(T& member, const T& value) {
    if (member == value) return;
    member = value;
    emit changed();
  }
};
