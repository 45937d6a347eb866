// VeskIcon and VeskIconBadge: the QML items that pages use to show an icon.
//
// VeskIcon { name: "trash"; size: 14; color: "white" } takes a symbol name or
// a Lucide name. `size` is the text size the icon sits beside: the item's
// implicit frame is size x size, as a symbol image under that font would be,
// and the outline square is 1.18 times that square frame's side, centred on
// the item (an item laid out wider or taller than it is keeps the square in
// its middle). The outline is drawn whole, past the frame's edges where it
// is larger, never cut by them. A name without an outline leaves the frame
// empty.
//
// VeskIconBadge { name; size; iconSize } puts the icon, in the brand gradient,
// on a rounded square of side `size` filled with the badge colour.
//
// Both are GUI-thread items; the outline is resolved when the name changes,
// so paint() (which may run on the render thread) only reads member copies.
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>
#include <optional>

class VeskIcon : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
  Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY sizeChanged)
  Q_PROPERTY(bool hasOutline READ hasOutline NOTIFY nameChanged)

 public:
  explicit VeskIcon(QQuickItem* parent = nullptr);

  QString name() const { return m_name; }
  void setName(const QString& name);
  QColor color() const { return m_color; }
  void setColor(const QColor& color);
  qreal size() const { return m_size; }
  void setSize(qreal size);
  bool hasOutline() const { return m_path.has_value(); }

 signals:
  void nameChanged();
  void colorChanged();
  void sizeChanged();

 protected:
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

 private:
  class Drawing;
  void place();
  Drawing* m_drawing = nullptr;  // the outline square, a child of the item
  QString m_name;
  QColor m_color = Qt::white;
  qreal m_size = 16;
  std::optional<QPainterPath> m_path;  // in the icon's 24-unit space
};

class VeskIconBadge : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
  Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY sizeChanged)
  Q_PROPERTY(qreal iconSize READ iconSize WRITE setIconSize NOTIFY iconSizeChanged)

 public:
  explicit VeskIconBadge(QQuickItem* parent = nullptr);

  QString name() const { return m_name; }
  void setName(const QString& name);
  qreal size() const { return m_size; }
  void setSize(qreal size);
  qreal iconSize() const { return m_iconSize; }
  void setIconSize(qreal size);

  void paint(QPainter* painter) override;

  // The badge drawn into `rect` (its side is `size`); shared with tests.
  static void render(QPainter& painter, const QRectF& rect, const std::optional<QPainterPath>& iconPath,
                     qreal iconSize);

 signals:
  void nameChanged();
  void sizeChanged();
  void iconSizeChanged();

 private:
  QString m_name;
  qreal m_size = 36;
  qreal m_iconSize = 16;
  std::optional<QPainterPath> m_path;
};
