/*
 * Paints planets with QPainter into square images and shows them through a painted Quick item.
 * renderPlanet() places the disc and hands a Canvas to the body's draw function, which mixes
 * direct fills (glows, rims) with layers clipped to the disc. Surface features come from
 * generators with fixed seeds, so they keep their places from frame to frame while time moves
 * them. The item starts its first frame early on a pool thread; paint() collects it if it still
 * fits, and otherwise draws through renderFrame() and waits for the result.
 */
#include "PlanetView.h"

#include <QDateTime>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QRadialGradient>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

#include "OnePoolThread.h"

// An even draw from 0 to n - 1, taken from the high half of the 128-bit product x * n. Low halves
// below 2^64 mod n are drawn again, as they would favour some results: for n = 10 that limit is 6.
// The first test against n skips the division in nearly every call with a small n.
uint64_t SeededRNG::below(uint64_t n) {
  uint64_t x = next();
  unsigned __int128 m = static_cast<unsigned __int128>(x) * n;
  if (static_cast<uint64_t>(m) < n) {
    const uint64_t tau = (0 - n) % n;  // (2^64 - n) mod n
    while (static_cast<uint64_t>(m) < tau) {
      x = next();
      m = static_cast<unsigned __int128>(x) * n;
    }
  }
  return static_cast<uint64_t>(m >> 64);
}

// Both ends can come up: k runs from 0 to 2^53 inclusive, and the top step returns hi itself so
// that rounding cannot miss it.
double SeededRNG::uniform(double lo, double hi) {
  constexpr uint64_t kSteps = uint64_t(1) << 53;
  const uint64_t k = below(kSteps + 1);
  if (k == kSteps) return hi;
  return (double(k) * 0x1p-53) * (hi - lo) + lo;
}

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kReferenceEpoch = 978307200.0;  // 2001-01-01T00:00:00Z in Unix seconds

// Atomic because now() is also called from paint(), which Qt Quick may run on its render thread.
std::atomic<double (*)()> g_testClock{nullptr};

QColor rgb(int r, int g, int b, double opacity = 1.0) {
  return QColor::fromRgbF(float(r / 255.0), float(g / 255.0), float(b / 255.0), float(opacity));
}
QColor fractions(double r, double g, double b, double opacity) {
  return QColor::fromRgbF(float(r), float(g), float(b), float(opacity));
}
// "Clear" next to a colour: the same colour fully transparent, so a fade to
// clear never passes through grey.
QColor clearOf(QColor c) {
  c.setAlphaF(0);
  return c;
}
QColor white(double opacity) { return QColor::fromRgbF(1, 1, 1, float(opacity)); }
QColor black(double opacity) { return QColor::fromRgbF(0, 0, 0, float(opacity)); }

// Spaces the colours evenly: three land at 0, 0.5 and 1. A single colour goes to 0, which avoids a
// division by zero.
void spread(QGradient& g, std::initializer_list<QColor> colours) {
  const int n = int(colours.size());
  int i = 0;
  for (const QColor& c : colours) g.setColorAt(n == 1 ? 0 : double(i++) / (n - 1), c);
}

// The first colour sits at radius r0 and the last at r1. Qt takes the inner radius as a focal
// radius, here around the same centre.
QRadialGradient radial(QPointF centre, double r0, double r1, std::initializer_list<QColor> colours) {
  QRadialGradient g = r0 > 0 ? QRadialGradient(centre, r1, centre, r0) : QRadialGradient(centre, r1);
  spread(g, colours);
  return g;
}

QLinearGradient linear(QPointF from, QPointF to, std::initializer_list<QColor> colours) {
  QLinearGradient g(from, to);
  spread(g, colours);
  return g;
}

QRectF inset(const QRectF& r, double dx, double dy) { return r.adjusted(dx, dy, -dx, -dy); }
QRectF inset(const QRectF& r, double d) { return inset(r, d, d); }

// This helper and strokeEllipse() each set both pen and brush, so calls can follow one another in
// any order without inheriting a stray outline or fill.
void fillEllipse(QPainter& p, const QRectF& rect, const QBrush& brush) {
  p.setPen(Qt::NoPen);
  p.setBrush(brush);
  p.drawEllipse(rect);
}

// The stroke is centred on the outline, so half of its width lies outside `rect`. Taking a brush
// lets it carry a gradient.
void strokeEllipse(QPainter& p, const QRectF& rect, const QBrush& brush, double width) {
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(brush, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
  p.drawEllipse(rect);
}

// The disc as a coverage mask, row by row: outside [first, last] nothing
// shows, inside [solidFirst, solidLast] everything does, and the few pixels
// in between carry the antialiased edge.
struct DiscMask {
  struct Row {
    int first = 0, last = -1;            // covered pixels, empty when last < first
    int solidFirst = 0, solidLast = -1;  // fully covered pixels
  };
  QImage coverage;  // Alpha8
  std::vector<Row> rows;

  // The mask copies the size and pixel ratio of `like`, so `disc`, given in device-independent
  // units, lands on the same pixels as in the image to be clipped.
  void build(const QImage& like, const QRectF& disc) {
    coverage = QImage(like.size(), QImage::Format_Alpha8);
    coverage.setDevicePixelRatio(like.devicePixelRatio());
    coverage.fill(0);
    {
      // This painter must end before the coverage bytes are read below, hence the inner scope.
      QPainter mp(&coverage);
      mp.setRenderHint(QPainter::Antialiasing, true);
      mp.setPen(Qt::NoPen);
      mp.setBrush(Qt::black);
      mp.drawEllipse(disc);
    }
    rows.assign(size_t(coverage.height()), Row{});
    for (int y = 0; y < coverage.height(); ++y) {
      const uchar* a = coverage.constScanLine(y);
      Row& row = rows[size_t(y)];
      for (int x = 0; x < coverage.width(); ++x) {
        // One run per row is enough because a disc has no gaps. Coverages 0, 90, 255, 255, 60, 0
        // give first 1, last 4, solidFirst 2 and solidLast 3.
        if (a[x] == 0) continue;
        if (row.last < row.first) row.first = x;
        row.last = x;
        if (a[x] == 255) {
          if (row.solidLast < row.solidFirst) row.solidFirst = x;
          row.solidLast = x;
        }
      }
    }
  }

  // Keeps only what lies inside the disc: the clip of a layer. Done by hand
  // because composing with DestinationIn touches every pixel through Qt's
  // generic path and costs several times the whole rest of a layer.
  void apply(QImage& layer) const {
    // The layer must have the mask's size in pixels and a 32-bit premultiplied format: rows are
    // matched by index and pixels are rewritten in place.
    const int w = layer.width();
    for (int y = 0; y < layer.height(); ++y) {
      auto* px = reinterpret_cast<uint32_t*>(layer.scanLine(y));
      const Row& row = rows[size_t(y)];
      if (row.last < row.first) {
        std::fill(px, px + w, 0u);
        continue;
      }
      std::fill(px, px + row.first, 0u);
      std::fill(px + row.last + 1, px + w, 0u);
      const uchar* a = coverage.constScanLine(y);
      const bool hasSolid = row.solidLast >= row.solidFirst;
      // A row that only grazes the disc may have no solid pixel; its whole run is then treated as
      // edge. Otherwise the solid middle is left untouched, which is where the time is saved.
      const int edgeEnd = hasSolid ? row.solidFirst : row.last + 1;
      for (int x = row.first; x < edgeEnd; ++x) px[x] = scaled(px[x], a[x]);
      if (hasSolid) {
        for (int x = row.solidLast + 1; x <= row.last; ++x) px[x] = scaled(px[x], a[x]);
      }
    }
  }

  // A premultiplied pixel times a coverage of a/255, rounded.
  static uint32_t scaled(uint32_t p, uint32_t a) {
    if (a == 255 || p == 0) return p;
    uint32_t out = 0;
    // All four channels get the same factor, so no colour ends up above its alpha and the pixel
    // stays validly premultiplied. A channel of 200 at coverage 128 gives (25600 + 127) / 255 =
    // 100.
    for (int shift = 0; shift < 32; shift += 8) {
      const uint32_t c = (p >> shift) & 0xFF;
      out |= ((c * a + 127) / 255) << shift;
    }
    return out;
  }
};

// One drawing pass: the canvas, its scratch layer and the disc's geometry.
// The mask depends only on the canvas size, so each drawing thread keeps
// the last one; rasterising the disc again would cost a fifth of a frame.
const DiscMask& discMaskFor(const QImage& like, const QRectF& disc) {
  struct Cached {
    QSize size;
    qreal dpr = 0;
    QRectF disc;
    DiscMask mask;
  };
  // One mask per thread needs no lock. The returned reference holds until the same thread asks for
  // another size, ratio or disc. The disc is part of the key because room for the glow shrinks it
  // within an image of equal size.
  thread_local Cached cached;
  if (cached.size != like.size() || cached.dpr != like.devicePixelRatio() || cached.disc != disc) {
    cached.mask.build(like, disc);
    cached.size = like.size();
    cached.dpr = like.devicePixelRatio();
    cached.disc = disc;
  }
  return cached.mask;
}

// The bodies draw in the disc's own frame: its bounding box B starts at
// (0, 0) and (cx, cy) = (r, r). `origin` is where that frame lies in the
// image (the disc is centred; with room for the glow it is inset).
struct Canvas {
  QImage& target;
  QImage layerImage;
  QPainter& p;
  double cx, cy, r, t;
  QRectF B;
  QPointF origin;

  // Draws `body` into its own transparency layer, clipped to the disc, and
  // composites the layer normally.
  template <typename F>
  void layer(F&& body) {
    // Made on the first layer of a pass and reused by the later ones, so it has to be cleared each
    // time.
    if (layerImage.isNull()) {
      layerImage = QImage(target.size(), QImage::Format_ARGB32_Premultiplied);
      layerImage.setDevicePixelRatio(target.devicePixelRatio());
    }
    layerImage.fill(Qt::transparent);
    {
      // The layer's painter has to finish before the mask edits the pixels directly.
      QPainter lp(&layerImage);
      lp.setRenderHint(QPainter::Antialiasing, true);
      lp.translate(origin);
      body(lp);
    }
    // The mask works in image coordinates, so the disc's box is moved by `origin`. The painter p
    // already carries that shift, and drawing at -origin puts the layer back on the image's
    // corner, pixel on pixel.
    discMaskFor(target, B.translated(origin)).apply(layerImage);
    p.drawImage(QRectF(-origin, target.deviceIndependentSize()), layerImage);
  }
};

// Places ten clusters of five blobs by longitude and latitude and projects them straight onto the
// disc: sin(lon)·cos(lat) runs to the right, sin(lat) upwards, and z points at the viewer. Turning
// the globe only adds to the longitude.
void drawContinents(QPainter& ctx, double cx, double cy, double r, double spin) {
  SeededRNG rng(42);
  const double rot = spin * 2 * kPi;
  for (int c = 0; c < 10; ++c) {
    const double lon0 = rng.uniform(0, 2 * kPi);
    const double lat0 = rng.uniform(-0.82, 0.82);
    const double size = rng.uniform(0.75, 1.35);
    for (int b = 0; b < 5; ++b) {
      const double dLon = rng.uniform(-0.24, 0.24);
      const double dLat = rng.uniform(-0.17, 0.17);
      const double rx = rng.uniform(0.1, 0.21);
      const double ry = rng.uniform(0.05, 0.11);
      const double shade = rng.uniform(0, 1);
      const double lon = rot + (lon0 + dLon);
      const double lat = lat0 + dLat;
      const double z = std::cos(lon) * std::cos(lat);
      // Skips the far side and the outermost rim. This must stay after all draws of the blob:
      // skipping earlier would shift the random sequence, and the other blobs would jump as the
      // globe turns.
      if (!(z > 0.05)) continue;
      // Blobs narrow towards the rim as a surface seen at an angle does: at longitude 60° on the
      // equator z is 0.5, so the blob has half its width. The height is not narrowed.
      const double hw = z * r * (size * rx);
      const double x = cx + r * std::sin(lon) * std::cos(lat) - hw;
      const double y = cy - r * std::sin(lat) - r * (size * ry);
      const QRectF blob(x, y, 2 * hw, 2 * r * (size * ry));
      fillEllipse(ctx, blob, fractions(0.18 + 0.2 * shade, 0.4 + 0.24 * shade, 0.22 + 0.08 * shade, 0.92));
      const double w = blob.width(), h = blob.height();
      // A lighter patch of 0.56 by 0.52 of the blob's size, moved up and to the left.
      const QRectF patch = inset(blob.translated(-0.14 * w, -0.16 * h), 0.22 * w, 0.24 * h);
      fillEllipse(ctx, patch, rgb(157, 187, 99, 0.16));
    }
  }
  // Both caps reach well past the disc, from 0.66 r to 1.24 r off the centre; the layer's clip
  // cuts them to the round edge.
  fillEllipse(ctx, QRectF(cx - r, cy - 1.24 * r, 2 * r, 0.58 * r), white(0.26));
  fillEllipse(ctx, QRectF(cx - r, cy + 0.66 * r, 2 * r, 0.58 * r), white(0.26));
}

// Scatters 54 dots over the globe and lights those on the dark side. Position draws come before
// every skip, so each dot keeps its place whichever others are hidden.
void drawCityLights(QPainter& ctx, double cx, double cy, double r, double t, double spin, double c, double s,
                    bool animated) {
  SeededRNG rng(77);
  // Length of the light direction (c, s, 0.6); dividing by it turns the sum below into a cosine.
  const double L = std::sqrt(c * c + s * s + 0.36);
  const double rot = spin * 2 * kPi;
  // Dots keep a diameter of at least 0.7, so they do not vanish on a small planet.
  const double d = std::max(0.008 * r, 0.7);
  for (int i = 0; i < 54; ++i) {
    const double lon = rng.uniform(0, 2 * kPi);
    const double lat = rng.uniform(-0.95, 0.95);
    const double z = std::cos(rot + lon) * std::cos(lat);
    if (!(z > 0.12)) continue;
    const double x = std::sin(rot + lon) * std::cos(lat);
    // The height term weighs +sin(lat) while the dot sits at cy - r·sin(lat);
    // the lights were tuned that way.
    double n = (-0.02 - (c * x + s * std::sin(lat) + 0.6 * z) / L) / 0.45;
    if (n < 0) continue;
    // The value n says how deep in the dark a dot lies: a cosine of -0.245 gives (-0.02 + 0.245) /
    // 0.45 = 0.5. It is capped at 1, and dots at 0.05 or less are dropped.
    if (n >= 1) {
      n = 1;
    } else if (!(n > 0.05)) {
      continue;
    }
    // Twinkles between 0.4 and 1, with an offset per dot so that they do not pulse together; a
    // still planet uses a steady 0.8.
    const double w = animated ? std::sin(1.7 * t + 1.3 * i) * 0.3 + 0.7 : 0.8;
    fillEllipse(ctx, QRectF(cx + x * r - d / 2, cy - r * std::sin(lat) - d / 2, d, d),
                rgb(255, 217, 160, w * (n * 0.85)));
  }
}

// Three independent cells flash with periods of 2.9, 4.05 and 5.2 seconds. Everything about a bolt
// follows from its cell and cycle number, so successive frames of one flash show the same bolt and
// only its brightness changes.
void drawLightning(QPainter& ctx, double cx, double cy, double r, double t, double sunX, double sunY) {
  for (int i = 0; i < 3; ++i) {
    const double period = 2.9 + 1.15 * i;
    const double phase = 0.61 * i + t / period;
    const double cycle = std::floor(phase);
    const double f = phase - cycle;
    // The flash fills the first fifth of a cycle, 0.58 s for the first cell, and its brightness
    // rises and falls as half a sine wave with the peak at f = 0.1.
    if (!(f < 0.2)) continue;
    const double b = std::sin(f / 0.2 * kPi);
    // One bolt shape per cell and cycle; the seed wraps like 64-bit integers.
    const int64_t cycleInt = std::fabs(cycle) < 9.2e18 ? int64_t(cycle) : 0;
    const uint64_t seed = uint64_t(cycleInt) * 131u + uint64_t(i) + 980u;
    SeededRNG rng(seed);
    bool found = false;
    double x = 0, y = 0;
    // Tries up to 14 points for one on the dark side. If none is found, the cell stays dark for
    // the whole cycle, because every frame repeats the same tries.
    for (int attempt = 0; attempt < 14; ++attempt) {
      const double lon = rng.uniform(0, 2 * kPi);
      const double rad = rng.uniform(0.18, 0.8);
      x = std::cos(lon) * rad;
      y = std::sin(lon) * rad;
      const double z = std::sqrt(std::max(1 - x * x - y * y, 0.0));
      if (sunX * x + sunY * y + 0.6 * z < -0.08) {
        found = true;
        break;
      }
    }
    if (!found) continue;
    const QPointF S(cx + r * x, cy + r * y);
    QPainterPath bolt;
    bolt.moveTo(S);
    QPointF point = S;
    // Eight steps that wander sideways but always go down, 0.4 r to 1.04 r in total; the layer's
    // clip ends a bolt that leaves the disc.
    for (int k = 0; k < 8; ++k) {
      const double dx = rng.uniform(-0.08, 0.08);
      const double dy = rng.uniform(0.05, 0.13);
      point += QPointF(r * dx, r * dy);
      bolt.lineTo(point);
    }
    const QColor glow = rgb(191, 216, 255, b * 0.26);
    fillEllipse(ctx, QRectF(S.x() - 0.34 * r, S.y() - 0.34 * r, 0.68 * r, 0.68 * r),
                radial(S, 0, 0.34 * r, {glow, clearOf(glow)}));
    ctx.setBrush(Qt::NoBrush);
    // The wide blue stroke goes first, so that the thin pale core lies on top of it.
    ctx.setPen(QPen(rgb(127, 176, 255, b * 0.4), std::max(0.075 * r, 2.0), Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    ctx.drawPath(bolt);
    ctx.setPen(QPen(rgb(232, 242, 255, b * 0.95), std::max(0.016 * r, 0.9), Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    ctx.drawPath(bolt);
  }
}

// The globe and the light move separately: a turn of the surface takes about 22 s, the light goes
// round in about 16 s. (c, s) is the unit vector towards the light, and the shading below is
// placed along it. When not animated, both angles are fixed.
void drawEarth(Canvas& cv, bool animated) {
  const double cx = cv.cx, cy = cv.cy, r = cv.r, t = cv.t;
  QPainter& p = cv.p;
  const double spin = animated ? t * 0.045 : 0;
  const double theta = animated ? t * 0.39 - 2 : -1.1;
  const double s = std::sin(theta), c = std::cos(theta);

  // A negative inset grows the box, giving rings of 1.11 r and 1.23 r. They are painted directly
  // because a layer would cut them off at the disc; haloScale() has to cover the larger one.
  fillEllipse(p, inset(cv.B, -0.11 * r), rgb(77, 141, 255, 0.13));
  fillEllipse(p, inset(cv.B, -0.23 * r), rgb(77, 141, 255, 0.05));
  fillEllipse(p, cv.B,
              radial(QPointF(cx + 0.32 * r * c, cy + 0.32 * r * s), 0, 1.8 * r,
                     {rgb(78, 143, 234), rgb(27, 76, 154), rgb(6, 21, 48)}));

  cv.layer([&](QPainter& ctx) {
    drawContinents(ctx, cx, cy, r, spin);
    const double T = animated ? t : 0;
    for (int i = 0; i < 5; ++i) {
      // Each band has its own speed, so the bands drift apart: the first crosses the disc in 100
      // s, the last in about 38 s.
      const double speed = 0.01 + 0.004 * i;
      const double f = std::fmod(T * speed, 1.0);
      const double x0 = cx - r + 2 * r * f;
      const double y = cy - 0.74 * r + 0.35 * r * i;
      const double height = i % 2 == 0 ? 0.1 * r : 0.13 * r;
      for (int k = 0; k < 2; ++k)
        fillEllipse(ctx, QRectF(x0 + 2 * r * k - 0.85 * r, y, 1.7 * r, height), white(0.055));
    }
  });

  cv.layer([&](QPainter& ctx) {
    const QColor warm = rgb(255, 243, 222, 0.09);
    fillEllipse(ctx, cv.B, radial(QPointF(cx + 0.62 * r * c, cy + 0.62 * r * s), 0, 0.95 * r, {warm, clearOf(warm)}));
  });

  cv.layer([&](QPainter& ctx) {
    // The shade is centred outside the disc, opposite the light, and thins out with distance, so
    // the side facing the light stays brightest.
    const QPointF P(cx - 1.15 * r * c, cy - 1.15 * r * s);
    fillEllipse(ctx, QRectF(P.x() - 2.6 * r, P.y() - 2.6 * r, 5.2 * r, 5.2 * r),
                radial(P, 0, 2.6 * r, {black(0.74), black(0.4), black(0)}));
    // Drawn after the shade in the same layer, otherwise the dark would dim the lights and the
    // bolts.
    drawCityLights(ctx, cx, cy, r, t, spin, c, s, animated);
    if (animated) drawLightning(ctx, cx, cy, r, t, c, s);
    const QRectF H(cx + 0.3 * r * c - 0.3 * r, cy + 0.26 * r * s - 0.18 * r, 0.7 * r, 0.48 * r);
    fillEllipse(ctx, H, radial(H.center(), 0, 0.38 * r, {white(0.16), white(0)}));
  });

  const QColor rim = rgb(255, 194, 122, 0.75);
  // The gradient runs from the lit end to the dark end and is clear at both, so the warm rim is
  // strongest at the two places where day meets night.
  strokeEllipse(p, inset(cv.B, -0.006 * r),
                linear(QPointF(cx + r * c, cy + r * s), QPointF(cx - r * c, cy - r * s), {clearOf(rim), rim, clearOf(rim)}),
                std::max(0.016 * r, 1.0));
  strokeEllipse(p, cv.B, rgb(158, 197, 255, 0.32), std::max(0.008 * r, 0.8));
}

void drawMoon(Canvas& cv) {
  const double r = cv.r;
  const QRectF B = cv.B;
  fillEllipse(cv.p, B,
              radial(QPointF(B.left() + 0.76 * r, B.top() + 0.64 * r), 0, 1.4 * r,
                     {rgb(200, 196, 188), rgb(142, 138, 130), rgb(78, 75, 70)}));
  cv.layer([&](QPainter& ctx) {
    // Positions are plain fractions of the box 2 r, which starts at (0, 0). Some craters fall in
    // its corners, outside the disc, and are clipped away.
    SeededRNG rng(7);
    for (int i = 0; i < 26; ++i) {
      const double u = rng.uniform(0.05, 0.95);
      const double v = rng.uniform(0.05, 0.95);
      const double k = r * rng.uniform(0.02, 0.09);
      const QRectF C(2 * r * u - k, 2 * r * v - k, 2 * k, 2 * k);
      fillEllipse(ctx, C, rgb(110, 106, 100, 0.55));
      fillEllipse(ctx, inset(C, 0.25 * k), rgb(119, 115, 108, 0.35));
      // The pale ring sits slightly higher than the crater's fill, which gives it a raised edge.
      strokeEllipse(ctx, C.translated(0, -0.12 * k), white(0.1), std::max(0.15 * k, 0.5));
    }
    // Shadow over the lower right: clear up to 0.1 r from a point near the upper left, then darker
    // out to 1.55 r.
    fillEllipse(ctx, QRectF(0.4 * r, -0.2 * r, 1.9 * r, 2.4 * r),
                radial(QPointF(B.left() + 0.16 * r, B.top() + 0.16 * r), 0.1 * r, 1.55 * r, {black(0), black(0.6)}));
  });
}

void drawSun(Canvas& cv) {
  const double cx = cv.cx, cy = cv.cy, r = cv.r, t = cv.t;
  const QRectF B = cv.B;
  const double scales[3] = {1.25, 1.47, 1.69};
  const double opacities[3] = {0.1, 0.072, 0.044};
  for (int i = 0; i < 3; ++i) {
    // Each ring swells by up to 4 %, one radian apart from the next. The outermost reaches 1.69 *
    // 1.04 = 1.7576 r, the value haloScale() allows for.
    const double pulse = 1 + 0.04 * std::sin(1.4 * t + i);
    const double R = r * scales[i] * pulse;
    fillEllipse(cv.p, QRectF(cx - R, cy - R, 2 * R, 2 * R), rgb(255, 179, 71, opacities[i]));
  }
  fillEllipse(cv.p, B,
              radial(QPointF(B.left() + 0.8 * r, B.top() + 0.7 * r), 0, 1.3 * r,
                     {rgb(255, 243, 196), rgb(255, 198, 92), rgb(232, 137, 12)}));
  cv.layer([&](QPainter& ctx) {
    SeededRNG rng(99);
    QPen pen(rgb(255, 140, 26, 0.5), 0.05 * r, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    ctx.setPen(pen);
    ctx.setBrush(Qt::NoBrush);
    for (int i = 0; i < 7; ++i) {
      const double a = rng.uniform(0, 2 * kPi);
      // The length moves between 0.16 r and 0.28 r over time; the angle in the sine keeps the
      // flares out of step.
      const double len = r * (0.16 + 2 * std::fabs(0.06 * std::sin(0.9 * t + 3 * a)));
      const QPointF dir(std::cos(a), std::sin(a));
      const QPointF S = QPointF(cx, cy) + 0.96 * r * dir;
      const double q = 1 + 0.3 * len / r;
      const QPointF E = QPointF(cx, cy) + r * q * dir;
      // The control point is the middle of S and E pushed sideways by `len`, at right angles to
      // the radius, which bends the flare into an arc. The layer shows only the part inside the
      // disc.
      const QPointF control = (S + E) / 2 + len * QPointF(std::cos(a + kPi / 2), std::sin(a + kPi / 2));
      QPainterPath flare;
      flare.moveTo(S);
      flare.quadTo(control, E);
      ctx.drawPath(flare);
    }
  });
  strokeEllipse(cv.p, inset(B, -0.02 * r), rgb(255, 217, 128, 0.6), std::max(0.015 * r, 1.0));
}

void drawJupiter(Canvas& cv) {
  const double r = cv.r, t = cv.t;
  const QRectF B = cv.B;
  struct Band {
    double y, h;
    uint32_t colour;
    double opacity;
  };
  // Top edge and height are fractions of the diameter, the colour is 0xRRGGBB. Later bands paint
  // over earlier ones where they overlap.
  static constexpr Band bands[7] = {
      {0.08, 0.10, 0xE8D3B0, 0.85}, {0.22, 0.09, 0xC49A6C, 0.80}, {0.36, 0.12, 0xE0C49A, 0.75},
      {0.52, 0.08, 0xB98A5E, 0.85}, {0.64, 0.13, 0xDCC09A, 0.80}, {0.82, 0.09, 0xC49A6C, 0.75},
      {0.93, 0.07, 0xE8D3B0, 0.70},
  };
  cv.layer([&](QPainter& ctx) {
    fillEllipse(ctx, B,
                linear(QPointF(0, 0), QPointF(0, B.bottom()),
                       {rgb(216, 180, 140), rgb(185, 138, 94), rgb(143, 104, 68)}));
    for (const Band& band : bands) {
      const QColor c = rgb(int((band.colour >> 16) & 0xFF), int((band.colour >> 8) & 0xFF), int(band.colour & 0xFF),
                           band.opacity);
      // Bands sway up and down by at most 0.012 r, each at a phase taken from its own height.
      fillEllipse(ctx, QRectF(0, 2 * r * band.y + 0.012 * r * std::sin(0.6 * t + 9 * band.y), 2 * r, 2 * r * band.h), c);
    }
    const QRectF spot(0.95 * r, 1.18 * r, 0.42 * r, 0.24 * r);
    fillEllipse(ctx, spot, rgb(193, 85, 59, 0.9));
    fillEllipse(ctx, inset(spot, 0.04 * r, 0.02 * r), rgb(160, 62, 40, 0.6));
    fillEllipse(ctx, QRectF(0.4 * r, -0.2 * r, 1.9 * r, 2.4 * r),
                radial(QPointF(B.left() + 0.16 * r, B.top() + 0.16 * r), 0.1 * r, 1.5 * r, {black(0), black(0.5)}));
  });
}

void drawMars(Canvas& cv) {
  const double cx = cv.cx, cy = cv.cy, r = cv.r, t = cv.t;
  const QRectF B = cv.B;
  fillEllipse(cv.p, QRectF(cx - 1.14 * r, cy - 1.14 * r, 2.28 * r, 2.28 * r), rgb(232, 106, 74, 0.12));
  fillEllipse(cv.p, B,
              radial(QPointF(B.left() + 0.76 * r, B.top() + 0.68 * r), 0, 1.35 * r,
                     {rgb(224, 123, 82), rgb(176, 74, 46), rgb(110, 42, 24)}));
  cv.layer([&](QPainter& ctx) {
    SeededRNG rng(21);
    const double off = std::fmod(2.5 * t, 2 * r);  // patches drift 2.5 points a second
    const double A = 0.35 * r;
    for (int i = 0; i < 14; ++i) {
      const double ux = 2 * rng.uniform(0.1, 0.9);
      const double uy = 2 * rng.uniform(0.1, 0.9);
      const double k = r * rng.uniform(0.03, 0.1);
      // Patches leaving on the right come back on the left, as x wraps at the diameter.
      const double x = std::fmod(off + r * ux, 2 * r);
      // Fades a patch near either side so that the wrap is not seen: with r = 100 the fade zone is
      // 35 wide, and a patch at x = 17.5 gets half strength.
      const double fade = std::min(std::min(2 * r - x, x) / A, 1.0);
      if (fade <= 0) continue;  // faded out entirely
      fillEllipse(ctx, QRectF(x - k, r * uy - k, 2 * k, 2 * k), rgb(138, 58, 34, fade * 0.5));
    }
    fillEllipse(ctx, QRectF(0, -0.1 * r, 2 * r, 0.2 * r), white(0.5));
    fillEllipse(ctx, QRectF(0.4 * r, -0.2 * r, 1.9 * r, 2.4 * r),
                radial(QPointF(B.left() + 0.16 * r, B.top() + 0.16 * r), 0.1 * r, 1.5 * r, {black(0), black(0.55)}));
  });
}

}  // namespace

namespace Planet {

// Seconds since the start of 2001. A test clock replaces the whole value and so has to count in
// the same way.
double now() {
  if (auto clock = g_testClock.load()) return clock();
  return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - kReferenceEpoch;
}

void setClockForTesting(double (*clock)()) { g_testClock.store(clock); }

// How far the glow reaches, in disc radii. The factors repeat those in the draw functions and must
// change with them, or the glow is cut at the image's edge.
double haloScale(PlanetKind kind) {
  switch (kind) {
    case PlanetKind::earth: return 1.23;           // the outer atmosphere ring
    case PlanetKind::sun: return 1.69 * 1.04;      // the outer corona at its widest pulse
    case PlanetKind::mars: return 1.14;            // the dust haze
    case PlanetKind::moon:
    case PlanetKind::jupiter: return 1.0;
  }
  return 1.0;
}

// Clears the image and draws one body on the calling thread. Geometry is in device-independent
// units, so the image's pixel ratio must be set beforehand.
void renderPlanet(QImage& target, PlanetKind kind, double t, bool animated, bool haloRoom) {
  target.fill(Qt::transparent);
  const QSizeF size = target.deviceIndependentSize();
  QPainter p(&target);
  p.setRenderHint(QPainter::Antialiasing, true);
  const double w = size.width(), h = size.height();
  // The glow's soft edge gets one more pixel, so its last antialiased
  // fringe is not cut either.
  const double r = haloRoom ? std::max(0.0, std::min(w, h) / 2 - 1) / haloScale(kind) : std::min(w, h) / 2;
  // Centres the disc. Mars in a 200-unit image with room for the glow has r = 99 / 1.14 = 86.8 and
  // starts at 13.2.
  const QPointF origin(w / 2 - r, h / 2 - r);
  p.translate(origin);
  Canvas cv{target, QImage(), p, r, r, r, t, QRectF(0, 0, 2 * r, 2 * r), origin};
  switch (kind) {
    case PlanetKind::earth: drawEarth(cv, animated); break;
    case PlanetKind::moon: drawMoon(cv); break;
    case PlanetKind::sun: drawSun(cv); break;
    case PlanetKind::jupiter: drawJupiter(cv); break;
    case PlanetKind::mars: drawMars(cv); break;
  }
}

// A planet is a few hundred fills large enough for Qt's raster engine to
// split across the thread pool: drawn on one pool thread, in one hand-off.
void renderFrame(QImage& target, PlanetKind kind, double t, bool animated, bool haloRoom) {
  // The call returns only after the drawing is done, which is why capturing by reference works
  // here.
  onOnePoolThread([&] { renderPlanet(target, kind, t, animated, haloRoom); });
}

QImage renderPlanet(PlanetKind kind, double diameter, double t, bool animated, qreal dpr, bool haloRoom) {
  // Rounded to whole pixels and never below 1, so a tiny diameter still gives a valid image.
  const int px = std::max(1, int(std::lround(diameter * dpr)));
  QImage img(px, px, QImage::Format_ARGB32_Premultiplied);
  img.setDevicePixelRatio(dpr);
  renderPlanet(img, kind, t, animated, haloRoom);
  return img;
}

}  // namespace Planet

PlanetViewItem::PlanetViewItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
}

void PlanetViewItem::setKind(PlanetKind kind) {
  if (kind == m_kind) return;
  m_kind = kind;
  update();
  emit kindChanged();
}

void PlanetViewItem::setKindName(const QString& name) {
  // An unknown name changes nothing; the current body stays.
  if (auto k = planetKindFromName(name)) setKind(*k);
}

void PlanetViewItem::setAnimated(bool animated) {
  if (animated == m_animated) return;
  m_animated = animated;
  syncTicker();
  update();
  emit animatedChanged();
}

void PlanetViewItem::setHaloRoom(bool on) {
  if (on == m_haloRoom) return;
  m_haloRoom = on;
  update();
  emit haloRoomChanged();
}

// All that the early drawing needs, copied from the item so that the pool thread never touches the
// item. Item and task share ownership, so the image survives whichever lets go first.
struct PlanetViewItem::FirstFrame {
  QImage image;
  PlanetKind kind;
  bool animated;
  bool haloRoom;
  double t;
  QSemaphore done;
};

void PlanetViewItem::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickPaintedItem::itemChange(change, value);
  // Comes both on entering and on leaving a window: the ticker starts or stops, and the early
  // frame gets a chance once a window exists.
  if (change == ItemSceneChange) {
    syncTicker();
    startFirstFrame();
  }
}

void PlanetViewItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
  // An item often enters its window before it has a size, so a size change tries again.
  startFirstFrame();
}

void PlanetViewItem::startFirstFrame() {
  // At most one early frame is pending, and none is started after the first real paint. The window
  // is needed for its pixel ratio.
  if (m_painted || m_firstFrame || window() == nullptr) return;
  const double side = std::min(width(), height());
  if (side <= 0) return;
  const qreal dpr = window()->effectiveDevicePixelRatio();
  const int px = std::max(1, int(std::lround(side * dpr)));
  auto frame = std::make_shared<FirstFrame>();
  frame->image = QImage(px, px, QImage::Format_ARGB32_Premultiplied);
  frame->image.setDevicePixelRatio(dpr);
  frame->kind = m_kind;
  frame->animated = m_animated;
  frame->haloRoom = m_haloRoom;
  frame->t = m_animated ? Planet::now() : Planet::kStillTime;
  // Never queued: with no pool thread free at once the first paint draws
  // as every later one does.
  QThreadPool* pool = QThreadPool::globalInstance();
  if (pool == nullptr || !pool->tryStart([frame] {
        Planet::renderPlanet(frame->image, frame->kind, frame->t, frame->animated, frame->haloRoom);
        frame->done.release();
      })) {
    return;
  }
  // Kept only once the task has started: paint() waits on `done`, and a frame that nobody draws
  // would block it for good.
  m_firstFrame = std::move(frame);
}

// Brings the ticker in line with the current state. Calling it again changes nothing, and a
// running ticker is not restarted.
void PlanetViewItem::syncTicker() {
  const bool run = m_animated && window();
  if (run && m_ticker.state() != QAbstractAnimation::Running) {
    m_ticker.start();
  } else if (!run && m_ticker.state() != QAbstractAnimation::Stopped) {
    m_ticker.stop();
  }
}

void PlanetViewItem::paint(QPainter* painter) {
  const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
  const double side = std::min(width(), height());
  // Returns before m_painted is set, so an empty item can still start an early frame when it gets
  // a size.
  if (side <= 0) return;
  const int px = std::max(1, int(std::lround(side * dpr)));
  const double t = m_animated ? Planet::now() : Planet::kStillTime;
  m_painted = true;
  // Taken out of the member at once, so the early frame is considered by a single paint whether it
  // is used or dropped.
  if (const std::shared_ptr<FirstFrame> first = std::exchange(m_firstFrame, nullptr)) {
    // Waits for the pool thread to finish; the image may not be read before that.
    first->done.acquire();
    // Taken when it shows what this paint would: the same body, size and
    // look, and for a turning planet a moment at most a quarter of a second
    // away (the light turns by a tenth of a radian in that time).
    if (first->image.width() == px && first->image.devicePixelRatio() == dpr && first->kind == m_kind &&
        first->animated == m_animated && first->haloRoom == m_haloRoom && std::abs(first->t - t) <= 0.25) {
      m_frame = first->image;
      painter->drawImage(QRectF((width() - side) / 2, (height() - side) / 2, side, side), m_frame);
      return;
    }
  }
  // The buffer is reused from paint to paint and replaced only when the pixel size or ratio
  // changes.
  if (m_frame.width() != px || m_frame.devicePixelRatio() != dpr) {
    m_frame = QImage(px, px, QImage::Format_ARGB32_Premultiplied);
    m_frame.setDevicePixelRatio(dpr);
  }
  Planet::renderFrame(m_frame, m_kind, t, m_animated, m_haloRoom);
  // In an item that is not square, the planet sits centred in the largest square that fits.
  painter->drawImage(QRectF((width() - side) / 2, (height() - side) / 2, side, side), m_frame);
}
