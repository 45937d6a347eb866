/*
 * Finds the bundled clip, loops it through a media player into a video sink, and keeps the latest
 * frame as an image for painting. The constructor connects the sink to onFrame(), which stores the
 * frame and asks for a repaint; paint() then draws it directly, or through an offscreen canvas
 * when the soft disc is on.
 */
#include "GlobeVideo.h"

#include <QMediaPlayer>
#include <QPainter>
#include <QQuickWindow>
#include <QRadialGradient>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include "L10n.h"

GlobeVideo::GlobeVideo(QQuickItem* parent) : QQuickPaintedItem(parent) {
  const QString path = resourcePath();
  if (path.isEmpty()) return;
  m_sink = new QVideoSink(this);
  m_player = new QMediaPlayer(this);
  // No audio output is attached, so the clip plays silently; nothing here
  // asks the system to keep the display awake.
  m_player->setVideoSink(m_sink);
  m_player->setLoops(QMediaPlayer::Infinite);
  connect(m_sink, &QVideoSink::videoFrameChanged, this, &GlobeVideo::onFrame);
  // A path inside Qt's resources starts with a colon, so ":/a.mp4" becomes "qrc:/a.mp4"; anything
  // else is a file on disk.
  m_player->setSource(path.startsWith(u':') ? QUrl(QStringLiteral("qrc") + path) : QUrl::fromLocalFile(path));
  m_player->play();
}

GlobeVideo::~GlobeVideo() {
  // Runs while m_frame still exists; the player and sink are children, deleted later by QObject's
  // destructor.
  if (m_player) m_player->stop();
}

QString GlobeVideo::resourcePath() { return bundleResourcePath(QStringLiteral("earth-loop"), QStringLiteral("mp4")); }

void GlobeVideo::setSoftDisc(bool on) {
  if (on == m_softDisc) return;
  m_softDisc = on;
  update();
}

void GlobeVideo::onFrame(const QVideoFrame& frame) {
  m_frame = frame.toImage();
  update();
}

void GlobeVideo::applySoftDisc(QImage& image) {
  const QSizeF size = image.deviceIndependentSize();
  const double side = std::min(size.width(), size.height());
  const QPointF centre(size.width() / 2, size.height() / 2);
  // Stops run from 0.45 to 0.495 of the side, so the middle stop lies at 0.4725: for side 200,
  // opaque to 94.5, clear from 99.
  QRadialGradient mask(centre, 0.495 * side, centre, 0.45 * side);
  mask.setColorAt(0, Qt::black);
  mask.setColorAt(0.5, Qt::black);
  mask.setColorAt(1, Qt::transparent);
  QPainter p(&image);
  p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
  p.fillRect(QRectF(QPointF(0, 0), size), mask);  // the whole frame, so corners clear too
}

void GlobeVideo::paint(QPainter* painter) {
  if (m_frame.isNull() || width() <= 0 || height() <= 0) return;
  // Fit the whole video frame inside the item, aspect ratio kept.
  const QSizeF fitted = QSizeF(m_frame.size()).scaled(QSizeF(width(), height()), Qt::KeepAspectRatio);
  const QRectF target((width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(),
                      fitted.height());
  if (!m_softDisc) {
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->drawImage(target, m_frame);
    return;
  }
  const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
  QImage canvas(QSize(int(std::ceil(width() * dpr)), int(std::ceil(height() * dpr))),
                QImage::Format_ARGB32_Premultiplied);
  canvas.setDevicePixelRatio(dpr);
  canvas.fill(Qt::transparent);
  {
    // The block ends this painter before applySoftDisc() opens its own, as an image takes one
    // painter at a time.
    QPainter p(&canvas);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(target, m_frame);
  }
  applySoftDisc(canvas);
  painter->drawImage(QRectF(0, 0, width(), height()), canvas);
}
