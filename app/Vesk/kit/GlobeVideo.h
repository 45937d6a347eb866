// GlobeVideo: plays the bundle's "earth-loop.mp4" silently in an endless
// loop, fitted into the item with its aspect ratio kept. Without the file
// the item stays empty and transparent. Playback errors are not observed:
// a file that cannot be played leaves the item empty.
//
// The player is created with the item and released with it. GUI thread only;
// the media framework decodes on its own threads and frames arrive here.
#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

class QMediaPlayer;
class QVideoSink;
class QVideoFrame;

class GlobeVideo : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool hasVideo READ hasVideo CONSTANT)

 public:
  explicit GlobeVideo(QQuickItem* parent = nullptr);
  ~GlobeVideo() override;

  // The path of the looping globe video in the application's bundle, or empty.
  static QString resourcePath();

  bool hasVideo() const { return m_player != nullptr; }

  // The storm globe's soft disc: fully visible up to 0.4725 of the side from
  // the centre, fading out to nothing at 0.495, hidden beyond.
  void setSoftDisc(bool on);
  // Applies that mask to `image` (a square frame of `side` logical pixels).
  static void applySoftDisc(QImage& image);

  void paint(QPainter* painter) override;

 private:
  void onFrame(const QVideoFrame& frame);

  QMediaPlayer* m_player = nullptr;  // owned through QObject parenting
  QVideoSink* m_sink = nullptr;
  QImage m_frame;
  bool m_softDisc = false;
};
