#include "StormGlobe.h"

#include "GlobeVideo.h"
#include "PlanetView.h"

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
      m_content = earth;
    }
    const bool changed = video != m_showsVideo;
    m_showsVideo = video;
    if (changed) emit contentChanged();
  }
  place();
}

// The content is size x size, centred in whatever frame the globe is given.
void StormGlobe::place() {
  if (!m_content) return;
  m_content->setSize(QSizeF(m_size, m_size));
  m_content->setPosition(QPointF((width() - m_size) / 2, (height() - m_size) / 2));
}
