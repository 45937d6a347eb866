/*
 * Shows one child item, a video or a painted Earth, centred at the requested size. build picks the
 * child once the component is complete and replaces it only when the choice between the two has
 * changed. place then sizes and centres it, and runs alone when just the frame changes.
 */
#include "StormGlobe.h"

#include "GlobeVideo.h"
#include "PlanetView.h"

#include <cmath>

StormGlobe::StormGlobe(QQuickItem* parent) : QQuickItem(parent) { setImplicitSize(m_size, m_size); }

void StormGlobe::setSize(qreal size) {
  if (qFuzzyCompare(size, m_size)) return;
  m_size = size;
  setImplicitSize(size, size);
  if (isComponentComplete()) build();
  emit sizeChanged();
}

void StormGlobe::componentComplete() {
  QQuickItem::componentComplete();
  build();
}

void StormGlobe::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  place();
}

void StormGlobe::build() {
  const bool video = !GlobeVideo::resourcePath().isEmpty();
  if (!m_content || video != m_showsVideo) {
    delete m_content;
    if (video) {
      auto* player = new GlobeVideo(this);
      player->setSoftDisc(true);
      m_content = player;
    } else {
      auto* earth = new PlanetViewItem(this);
      earth->setKind(PlanetKind::earth);
      earth->setAnimated(true);
      earth->setHaloRoom(true);
      m_content = earth;
    }
    // Compared before the flag is overwritten; a first painted Earth emits nothing, since the flag
    // starts false.
    const bool changed = video != m_showsVideo;
    m_showsVideo = video;
    if (changed) emit contentChanged();
  }
  place();
}

// The content is size x size, centred in whatever frame the globe is given;
// the painted Earth's box also holds its glow, around the same disc (as
// PlanetView.qml sizes it).
void StormGlobe::place() {
  // Geometry can change before build has made the content, as when the constructor sets the
  // implicit size.
  if (!m_content) return;
  double side = m_size;
  if (auto* earth = qobject_cast<PlanetViewItem*>(m_content)) side = std::ceil(m_size * earth->haloScale()) + 2;
  m_content->setSize(QSizeF(side, side));
  m_content->setPosition(QPointF((width() - side) / 2, (height() - side) / 2));
}
