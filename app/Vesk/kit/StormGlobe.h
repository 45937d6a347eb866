// StormGlobe: the clean page's large globe. With "earth-loop.mp4" in the
// application's bundle it is that video, looping silently and cut to a
// soft-edged disc; without it, the animated Earth planet at the same size.
// The choice is made again whenever the content is laid out afresh (on
// completion and on a change of size). GUI thread only.
#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class StormGlobe : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY sizeChanged)
  Q_PROPERTY(bool showsVideo READ showsVideo NOTIFY contentChanged)

 public:
  explicit StormGlobe(QQuickItem* parent = nullptr);

  qreal size() const { return m_size; }
  void setSize(qreal size);
  bool showsVideo() const { return m_showsVideo; }

 signals:
  void sizeChanged();
  void contentChanged();

 protected:
  void componentComplete() override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

 private:
  void build();
  void place();

  qreal m_size = 240;
  bool m_showsVideo = false;
  QQuickItem* m_content = nullptr;
};
