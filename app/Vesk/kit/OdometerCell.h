// OdometerCell: one character of an odometer text, drawn by itself. A new
// glyph rolls upwards into place over the previous one, whichever way the
// figure went, in whole pixels of travel along the shared snap spring
// (OdometerRoll): the previous glyph leaves through the top, fading out, as
// the new one comes in from below, fading in. Each glyph's baseline sits at
// `glyphBaseline` from the top, whatever font it falls back to; nothing is
// drawn outside the cell.
//
//   OdometerCell { glyph: "7"; font: f; glyphBaseline: ascent; width: w; height: h }
//
// Each glyph is laid out once, when it arrives. Under Qt Quick's software
// renderer a step of the roll repaints the cell's own small image, which the
// scene graph then draws like any other item's: within every clip above it,
// with the opacity it inherits, and only while it is shown. Its glyphs are
// drawn straight, by one node instead of two positioned texts, their bindings
// and a clip. Other renderers draw nothing here: their own text rendering
// cannot be reached from outside Qt, so the cell's texts follow `roll` there
// (OdometerText.qml).
// GUI thread, except where the scene graph calls.
#pragma once

#include <QAbstractAnimation>
#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "OdometerModel.h"

class OdometerCell : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString glyph READ glyph WRITE setGlyph NOTIFY glyphChanged)
  Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
  Q_PROPERTY(qreal glyphBaseline READ glyphBaseline WRITE setGlyphBaseline NOTIFY glyphBaselineChanged)
  // The cell is drawn at this fraction of its font's size (its text shrunk
  // to fit); its size is already the shrunk one.
  Q_PROPERTY(qreal drawScale READ drawScale WRITE setDrawScale NOTIFY drawScaleChanged)
  // A cell made while its text is on screen rolls its first glyph in; one
  // made with the text shows it at rest.
  Q_PROPERTY(bool rollsIn READ rollsIn WRITE setRollsIn NOTIFY rollsInChanged)
  // The glyph that is leaving, while the roll lasts.
  Q_PROPERTY(QString previous READ previous NOTIFY rollChanged)
  // 0: the previous glyph shows; 1: the current one, at rest.
  Q_PROPERTY(qreal roll READ roll NOTIFY rollChanged)

 public:
  explicit OdometerCell(QQuickItem* parent = nullptr);
  ~OdometerCell() override;

  QString glyph() const { return m_glyph.text; }
  void setGlyph(const QString& glyph);
  QFont font() const { return m_font; }
  void setFont(const QFont& font);
  QColor color() const { return m_color; }
  void setColor(const QColor& color);
  qreal glyphBaseline() const { return m_baseline; }
  void setGlyphBaseline(qreal baseline);
  qreal drawScale() const { return m_drawScale; }
  void setDrawScale(qreal scale);
  bool rollsIn() const { return m_rollsIn; }
  void setRollsIn(bool rollsIn);
  QString previous() const { return m_roll.drawn() < 1 ? m_previous.text : QString(); }
  qreal roll() const { return m_roll.drawn(); }

  // A glyph laid out: its runs, placed with the baseline of its line at 0.
  struct Laid {
    QString text;
    QList<QGlyphRun> runs;
  };
  static Laid laidOut(const QString& text, const QFont& font);
  // What a step of the roll draws, in the cell's own coordinates.
  struct Frame {
    Laid previous, glyph;
    qreal drawn = 1;
    qreal baseline = 0;
    qreal scale = 1;
    QSizeF size;
    QColor color;
  };
  // Draws `frame` with `painter`, `opacity` being the cell's own.
  static void draw(QPainter& painter, const Frame& frame, qreal opacity);

  void paint(QPainter* painter) override;

 signals:
  void glyphChanged();
  void fontChanged();
  void colorChanged();
  void glyphBaselineChanged();
  void drawScaleChanged();
  void rollsInChanged();
  void rollChanged();

 protected:
  void componentComplete() override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;

 private:
  class Clock;
  Frame frame() const;
  void startRoll();
  qreal unscaledHeight() const { return m_drawScale > 0 ? height() / m_drawScale : height(); }

  Laid m_glyph;
  Laid m_previous;
  QFont m_font;
  QColor m_color = Qt::white;
  qreal m_baseline = 0;
  qreal m_drawScale = 1;
  bool m_rollsIn = false;
  OdometerRoll m_roll;
  Clock* m_clock = nullptr;
};
