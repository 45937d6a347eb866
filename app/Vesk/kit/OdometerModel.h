// The cells of an odometer text: the text split into user-perceived
// characters, each with its own box, so that the view can roll each changed
// digit on its own.
//
// Digits all get the width of the widest digit of the font (equal-width
// digits without relying on the font's tabular-figures feature), so a figure
// does not jitter sideways as its digits change. Cells are matched from the
// right end: when "9" becomes "10", the "9" cell turns into "0" and a new "1"
// cell is inserted in front, so units and decimals at the end keep their
// cells. Setting the same text again changes nothing.
// Main thread only.
#pragma once

#include <QAbstractListModel>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <limits>
#include <vector>

class OdometerModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT

  Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
  Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
  // The natural size of the whole text at full size.
  Q_PROPERTY(qreal contentWidth READ contentWidth NOTIFY layoutChanged)
  Q_PROPERTY(qreal contentHeight READ contentHeight NOTIFY layoutChanged)
  Q_PROPERTY(qreal ascent READ ascent NOTIFY layoutChanged)
  Q_PROPERTY(int count READ count NOTIFY layoutChanged)

 public:
  enum Role { GlyphRole = Qt::UserRole + 1, DigitRole, XRole, CellWidthRole };

  explicit OdometerModel(QObject* parent = nullptr);

  QString text() const { return m_text; }
  void setText(const QString& text);
  QFont font() const { return m_font; }
  void setFont(const QFont& font);
  qreal contentWidth() const { return m_contentWidth; }
  qreal contentHeight() const { return m_contentHeight; }
  qreal ascent() const { return m_ascent; }
  int count() const { return int(m_cells.size()); }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // The user-perceived characters of a text, in order.
  static QStringList graphemes(const QString& text);
  Q_INVOKABLE QString glyphAt(int row) const;

 signals:
  void textChanged();
  void fontChanged();
  void layoutChanged();

 private:
  struct Cell {
    QString glyph;
    bool digit = false;
    qreal x = 0;
    qreal width = 0;
  };
  qreal widthOf(const QString& glyph, bool digit) const;
  void relayout();  // widths and positions from the current glyphs and font

  QString m_text;
  QFont m_font;
  std::vector<Cell> m_cells;
  qreal m_digitWidth = 0;
  qreal m_contentWidth = 0;
  qreal m_contentHeight = 0;
  qreal m_ascent = 0;
  int m_announcedCount = -1;
};

// The roll of one odometer cell: the shared snap spring from 0 to 1, as the
// cell draws it, in whole pixels of `travel` (the cell's height), at
// `elapsed` milliseconds into the roll (a linear animation from 0 to
// `duration` drives it). `drawn` changes only when the drawn position moves
// by a pixel, so the cell's bindings run once per visible step rather than on
// every animation tick, and `duration` ends the roll as soon as the spring
// stays within half a pixel of its end: the spring's long tail would move
// nothing on screen.
class OdometerRoll : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(qreal travel READ travel WRITE setTravel NOTIFY travelChanged)
  Q_PROPERTY(int duration READ duration NOTIFY travelChanged)
  Q_PROPERTY(int elapsed READ elapsed WRITE setElapsed NOTIFY elapsedChanged)
  Q_PROPERTY(qreal drawn READ drawn NOTIFY drawnChanged)

 public:
  explicit OdometerRoll(QObject* parent = nullptr);

  qreal travel() const { return m_travel; }
  void setTravel(qreal travel);
  int duration() const { return m_duration; }
  int elapsed() const { return m_elapsed; }
  void setElapsed(int milliseconds);
  // 0: the previous glyph shows; 1: the new one, at rest.
  qreal drawn() const { return m_drawn; }

  // Milliseconds until the spring stays within half a pixel of its end over
  // `travel` pixels; never longer than the spring's whole settling time.
  static int visibleMilliseconds(qreal travel);
  // The drawn position at `milliseconds` into a roll over `travel` pixels.
  static qreal drawnAt(int milliseconds, qreal travel);

 signals:
  void travelChanged();
  void elapsedChanged();
  void drawnChanged();

 private:
  void redraw();

  qreal m_travel = 0;
  int m_duration = visibleMilliseconds(0);  // asked on every tick of the roll
  int m_elapsed = std::numeric_limits<int>::max();  // at rest
  qreal m_drawn = 1;
};
