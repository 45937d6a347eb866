#include "StillPaintedItem.h"

#include <QImage>
#include <QPainter>
#include <QPaintDevice>

#include "OnePoolThread.h"

StillPaintedItem::StillPaintedItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  setSmooth(false);  // copied one to one: never scaled or filtered
  connect(this, &StillPaintedItem::changed, this, [this] { update(); });
}

void StillPaintedItem::paint(QPainter* painter) {
  QPaintDevice* device = painter->device();
  // A painter that does not simply blend over its device is given the
  // drawing directly.
  if (device == nullptr || painter->compositionMode() != QPainter::CompositionMode_SourceOver || device->width() <= 0 ||
      device->height() <= 0) {
    draw(painter);
    return;
  }
  // The same pixels as the device's, under the same transform and clip.
  QImage image(device->width(), device->height(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(device->devicePixelRatio());
  const QTransform transform = painter->transform();
  const QPainter::RenderHints hints = painter->renderHints();
  const QFont font = painter->font();
  const bool clipped = painter->hasClipping();
  const QRegion clip = clipped ? painter->clipRegion() : QRegion();
  onOnePoolThread([&] {
    image.fill(Qt::transparent);
    QPainter own(&image);
    own.setRenderHints(hints);
    own.setTransform(transform);
    if (clipped) own.setClipRegion(clip);
    own.setFont(font);
    draw(&own);
  });
  // Over what the item's image holds (its fill colour), as drawing there
  // directly would have blended.
  painter->save();
  painter->resetTransform();
  painter->drawImage(QPointF(0, 0), image);
  painter->restore();
}
