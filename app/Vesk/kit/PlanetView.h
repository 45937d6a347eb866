// The planet view: Earth, Moon, Sun, Jupiter or Mars painted entirely by code
// (ellipses, paths, gradients), still or animated.
//
// Every frame is drawn from nothing. All pseudo-random detail (continents,
// city lights, craters, flares, patches, lightning) comes from SeededRNG made
// afresh with fixed seeds inside each drawing step, so a picture depends only
// on the kind, the size and the time t, in every run and on every frame.
//
// QML: PlanetView { kind: "earth"; diameter: 240; animated: true } (the
// PlanetView.qml wrapper frames it and names it for assistive technologies);
// PlanetViewItem is the painting item underneath.
// Thread safety: renderPlanet is pure and may run on any thread; the items
// belong to the GUI thread.
#pragma once

#include <QAbstractAnimation>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>
#include <cstdint>
#include <memory>

#include "PlanetKind.h"

// xorshift64 generator with the two uniform draws the planets use.
struct SeededRNG {
  uint64_t state;

  explicit SeededRNG(uint64_t seed) : state(seed == 0 ? 1 : seed) {}
  uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  // Uniform integer in [0, n), n > 0: multiply-and-reject without bias.
  uint64_t below(uint64_t n);
  // Uniform double in the closed range [lo, hi].
  double uniform(double lo, double hi);
};

namespace Planet {

// Seconds from 2001-01-01 00:00:00 UTC to 0001-01-01 00:00:00 UTC: the fixed
// instant of still planets, which fixes every time-dependent term.
inline constexpr double kStillTime = -63114076800.0;

// Seconds from 2001-01-01 00:00:00 UTC to now, from the wall clock (or the
// clock a test installed).
double now();
// Tests replace the clock to draw animated frames at a chosen time; nullptr
// restores the wall clock.
void setClockForTesting(double (*clock)());

// How far the body's glow reaches, as a multiple of its radius (1 for a
// body without one); the pulsing Sun's widest reach.
double haloScale(PlanetKind kind);

// Paints `kind` at time t into `target` (square, cleared first), measuring
// geometry in the image's device-independent pixels. The disc fills the
// image; with `haloRoom` it is shrunk by haloScale so the glow ends inside.
void renderPlanet(QImage& target, PlanetKind kind, double t, bool animated, bool haloRoom = false);
// renderPlanet as the view draws a frame: on a thread of Qt's global thread
// pool when one is free at once (see PlanetView.cpp), else on this thread.
// Blocks until the frame is drawn; the picture is the same either way.
void renderFrame(QImage& target, PlanetKind kind, double t, bool animated, bool haloRoom = false);
// Same, into a new image of diameter x diameter device-independent pixels.
QImage renderPlanet(PlanetKind kind, double diameter, double t, bool animated, qreal devicePixelRatio = 1,
                    bool haloRoom = false);

}  // namespace Planet

class PlanetViewItem : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString kind READ kindName WRITE setKindName NOTIFY kindChanged)
  Q_PROPERTY(bool animated READ animated WRITE setAnimated NOTIFY animatedChanged)
  Q_PROPERTY(QString accessibleName READ accessibleName NOTIFY kindChanged)
  // false: the disc fills the item and its glow is cut at the edges (for a
  // body inside something else); true: the item is the glow's square and the
  // disc is haloScale times smaller.
  Q_PROPERTY(bool haloRoom READ haloRoom WRITE setHaloRoom NOTIFY haloRoomChanged)
  Q_PROPERTY(double haloScale READ haloScale NOTIFY kindChanged)

 public:
  explicit PlanetViewItem(QQuickItem* parent = nullptr);

  PlanetKind kind() const { return m_kind; }
  void setKind(PlanetKind kind);
  QString kindName() const { return planetKindName(m_kind); }
  // An unknown name leaves the kind unchanged.
  void setKindName(const QString& name);
  bool animated() const { return m_animated; }
  void setAnimated(bool animated);
  QString accessibleName() const { return planetAccessibleName(m_kind); }
  bool haloRoom() const { return m_haloRoom; }
  void setHaloRoom(bool on);
  double haloScale() const { return Planet::haloScale(m_kind); }

  void paint(QPainter* painter) override;

 signals:
  void kindChanged();
  void animatedChanged();
  void haloRoomChanged();

 protected:
  void itemChange(ItemChange change, const ItemChangeData& value) override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

 private:
  void syncTicker();
  // The first frame's picture, begun on a pool thread as soon as the item
  // has a window and a size, so that it is drawn while the rest of the
  // scene is still being built rather than when the window's first frame
  // asks for it.
  void startFirstFrame();
  struct FirstFrame;
  std::shared_ptr<FirstFrame> m_firstFrame;
  bool m_painted = false;

  PlanetKind m_kind = PlanetKind::earth;
  bool m_animated = false;
  bool m_haloRoom = false;
  QImage m_frame;  // reused between paints; touched only in paint()
  // Ticks with the window's animation frames while the planet is animated
  // and in a window; each tick asks for a repaint.
  class Ticker : public QAbstractAnimation {
   public:
    explicit Ticker(PlanetViewItem* item) : QAbstractAnimation(item), m_item(item) {}
    int duration() const override { return -1; }  // runs until stopped

   protected:
    void updateCurrentTime(int) override { m_item->update(); }

   private:
    PlanetViewItem* m_item;
  };
  Ticker m_ticker{this};
};
