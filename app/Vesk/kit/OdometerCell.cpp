#include "OdometerCell.h"

#include <QPainter>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTextLayout>
#include <cmath>
#include <utility>

// Ticks with every other animation of the application (the same unified
// timer as Qt Quick's), handing the roll its elapsed milliseconds.
class OdometerCell::Clock final : public QAbstractAnimation {
 public:
  explicit Clock(OdometerRoll* roll) : m_roll(roll) {}
  int duration() const override { return m_roll->duration(); }

 protected:
  void updateCurrentTime(int milliseconds) override { m_roll->setElapsed(milliseconds); }

 private:
  OdometerRoll* m_roll;
};

namespace {

// Rows of a translucent glyph blended at once; a row of a large digit is
// about ten spans of equal coverage.
constexpr qreal kBandHeight = 6;

}  // namespace

OdometerCell::OdometerCell(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setSmooth(false);  // the image is copied one to one, never filtered
  m_clock = new Clock(&m_roll);
  // A step is drawn in the scene graph's next sync, like any change of an
  // item: a cell that is hidden, faded out or scrolled under a clip then
  // draws exactly what the scene graph lets it.
  connect(&m_roll, &OdometerRoll::drawnChanged, this, [this] {
    emit rollChanged();
    update();
  });
}

OdometerCell::~OdometerCell() { delete m_clock; }

OdometerCell::Laid OdometerCell::laidOut(const QString& text, const QFont& font) {
  Laid laid;
  laid.text = text;
  if (text.isEmpty()) return laid;
  QTextLayout layout(text, font);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  layout.endLayout();
  if (!line.isValid()) return laid;
  // From the top of the line to its baseline, as a text item places it.
  const qreal ascent = line.ascent();
  laid.runs = layout.glyphRuns();
  for (QGlyphRun& run : laid.runs) {
    QList<QPointF> positions = run.positions();
    for (QPointF& at : positions) at.ry() -= ascent;
    run.setPositions(positions);
  }
  return laid;
}

void OdometerCell::setGlyph(const QString& glyph) {
  if (glyph == m_glyph.text) return;
  m_previous = std::move(m_glyph);  // laid out already
  m_glyph = laidOut(glyph, m_font);
  emit glyphChanged();
  if (isComponentComplete()) startRoll();
  update();
}

void OdometerCell::setFont(const QFont& font) {
  if (font == m_font) return;
  m_font = font;
  m_glyph = laidOut(m_glyph.text, m_font);
  m_previous = laidOut(m_previous.text, m_font);
  emit fontChanged();
  update();
}

void OdometerCell::setColor(const QColor& color) {
  if (color == m_color) return;
  m_color = color;
  emit colorChanged();
  update();
}

void OdometerCell::setGlyphBaseline(qreal baseline) {
  if (baseline == m_baseline) return;
  m_baseline = baseline;
  emit glyphBaselineChanged();
  update();
}

void OdometerCell::setDrawScale(qreal scale) {
  if (scale == m_drawScale) return;
  m_drawScale = scale;
  emit drawScaleChanged();
  m_roll.setTravel(unscaledHeight());
  update();
}

void OdometerCell::setRollsIn(bool rollsIn) {
  if (rollsIn == m_rollsIn) return;
  m_rollsIn = rollsIn;
  emit rollsInChanged();
}

void OdometerCell::componentComplete() {
  QQuickItem::componentComplete();
  m_previous = Laid();
  if (m_rollsIn) startRoll();
}

void OdometerCell::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  // Whole pixels of the drawing at full size.
  m_roll.setTravel(unscaledHeight());
  if (newGeometry.size() != oldGeometry.size()) update();
}

void OdometerCell::startRoll() {
  m_clock->stop();
  m_roll.setElapsed(0);
  m_clock->start();
}

OdometerCell::Frame OdometerCell::frame() const {
  Frame frame;
  frame.previous = m_roll.drawn() < 1 ? m_previous : Laid();
  frame.glyph = m_glyph;
  frame.drawn = m_roll.drawn();
  frame.baseline = m_baseline;
  frame.scale = m_drawScale;
  frame.size = size();
  frame.color = m_color;
  return frame;
}

void OdometerCell::draw(QPainter& painter, const Frame& frame, qreal opacity) {
  if (frame.scale <= 0 || frame.size.isEmpty()) return;
  painter.setClipRect(QRectF(QPointF(0, 0), frame.size), Qt::IntersectClip);
  painter.scale(frame.scale, frame.scale);
  const qreal travel = frame.size.height() / frame.scale;
  painter.setPen(frame.color);
  const auto put = [&](const Laid& laid, qreal baseline, qreal alpha) {
    if (laid.runs.isEmpty() || alpha <= 0) return;
    painter.setOpacity(opacity * alpha);
    if (alpha >= 1) {
      for (const QGlyphRun& run : laid.runs) painter.drawGlyphRun(QPointF(0, baseline), run);
      return;
    }
    // A translucent glyph is blended span by span, and Qt's raster engine
    // hands every blend of more than about a hundred spans to its thread
    // pool and waits: a large digit would cost several thread wake-ups per
    // step. Drawn in bands a few pixels high, each blend stays small enough
    // to be made here.
    for (qreal top = 0; top < travel; top += kBandHeight) {
      painter.save();
      painter.setClipRect(QRectF(0, top, frame.size.width() / frame.scale, kBandHeight), Qt::IntersectClip);
      for (const QGlyphRun& run : laid.runs) painter.drawGlyphRun(QPointF(0, baseline), run);
      painter.restore();
    }
  };
  if (frame.drawn < 1) put(frame.previous, frame.baseline - frame.drawn * travel, 1 - frame.drawn);
  put(frame.glyph, frame.baseline + (1 - frame.drawn) * travel, frame.drawn);
}

void OdometerCell::paint(QPainter* painter) {
  // The image is the cell's own, transparent; the scene graph applies the
  // opacity the cell inherits.
  draw(*painter, frame(), 1);
}

QSGNode* OdometerCell::updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) {
  QQuickWindow* win = window();
  // Other renderers draw the cell's texts (OdometerText.qml).
  if (win == nullptr || win->rendererInterface() == nullptr ||
      win->rendererInterface()->graphicsApi() != QSGRendererInterface::Software) {
    delete old;
    return nullptr;
  }
  return QQuickPaintedItem::updatePaintNode(old, data);
}
