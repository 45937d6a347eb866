#include "OdometerModel.h"

#include <QFontMetricsF>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

#include "Theme.h"

namespace {
bool isDigitGlyph(const QString& g) { return g.size() == 1 && g.at(0) >= u'0' && g.at(0) <= u'9'; }
}  // namespace

OdometerModel::OdometerModel(QObject* parent) : QAbstractListModel(parent) { relayout(); }

QStringList OdometerModel::graphemes(const QString& text) {
  QStringList out;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype start = 0;
  while (finder.toNextBoundary() != -1) {
    const qsizetype end = finder.position();
    if (end > start) out << text.mid(start, end - start);
    start = end;
  }
  return out;
}

void OdometerModel::setText(const QString& text) {
  if (text == m_text) return;
  m_text = text;
  const QStringList next = graphemes(text);
  const int oldCount = int(m_cells.size());
  const int newCount = int(next.size());

  // Rows are matched from the right end; the difference in length is taken
  // from (or given to) the front.
  if (newCount < oldCount) {
    beginRemoveRows(QModelIndex(), 0, oldCount - newCount - 1);
    m_cells.erase(m_cells.begin(), m_cells.begin() + (oldCount - newCount));
    endRemoveRows();
  } else if (newCount > oldCount) {
    beginInsertRows(QModelIndex(), 0, newCount - oldCount - 1);
    std::vector<Cell> fresh(size_t(newCount - oldCount));
    for (int i = 0; i < newCount - oldCount; ++i) {
      fresh[size_t(i)].glyph = next[i];
      fresh[size_t(i)].digit = isDigitGlyph(next[i]);
    }
    m_cells.insert(m_cells.begin(), fresh.begin(), fresh.end());
    endInsertRows();
  }
  int firstChanged = -1, lastChanged = -1;
  for (int i = 0; i < newCount; ++i) {
    Cell& c = m_cells[size_t(i)];
    if (c.glyph == next[i]) continue;
    c.glyph = next[i];
    c.digit = isDigitGlyph(next[i]);
    if (firstChanged < 0) firstChanged = i;
    lastChanged = i;
  }
  relayout();
  if (firstChanged >= 0) emit dataChanged(index(firstChanged), index(lastChanged), {GlyphRole, DigitRole});
  emit textChanged();
}

void OdometerModel::setFont(const QFont& font) {
  if (font == m_font) return;
  m_font = font;
  relayout();
  emit fontChanged();
}

qreal OdometerModel::widthOf(const QString& glyph, bool digit) const {
  if (digit) return m_digitWidth;
  return QFontMetricsF(m_font).horizontalAdvance(glyph);
}

void OdometerModel::relayout() {
  const QFontMetricsF metrics(m_font);
  m_digitWidth = 0;
  for (char16_t d = u'0'; d <= u'9'; ++d) m_digitWidth = std::max(m_digitWidth, metrics.horizontalAdvance(QChar(d)));
  // Only the boxes that moved are announced: every announced cell would
  // start its slide animation, and a figure that changes once a second would
  // then keep the whole text animating.
  qreal x = 0;
  int firstMoved = -1, lastMoved = -1;
  for (int i = 0; i < int(m_cells.size()); ++i) {
    Cell& c = m_cells[size_t(i)];
    const qreal width = widthOf(c.glyph, c.digit);
    if (c.x != x || c.width != width) {
      c.x = x;
      c.width = width;
      if (firstMoved < 0) firstMoved = i;
      lastMoved = i;
    }
    x += width;
  }
  const qreal height = metrics.height(), ascent = metrics.ascent();
  const bool sizeChanged = x != m_contentWidth || height != m_contentHeight || ascent != m_ascent ||
                           int(m_cells.size()) != m_announcedCount;
  m_announcedCount = int(m_cells.size());
  m_contentWidth = x;
  m_contentHeight = height;
  m_ascent = ascent;
  if (firstMoved >= 0) emit dataChanged(index(firstMoved), index(lastMoved), {XRole, CellWidthRole});
  if (sizeChanged) emit layoutChanged();
}

int OdometerModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(m_cells.size());
}

QVariant OdometerModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= int(m_cells.size())) return {};
  const Cell& c = m_cells[size_t(index.row())];
  switch (role) {
    case GlyphRole: return c.glyph;
    case DigitRole: return c.digit;
    case XRole: return c.x;
    case CellWidthRole: return c.width;
    default: return {};
  }
}

QHash<int, QByteArray> OdometerModel::roleNames() const {
  return {{GlyphRole, "glyph"}, {DigitRole, "digit"}, {XRole, "cellX"}, {CellWidthRole, "cellWidth"}};
}

QString OdometerModel::glyphAt(int row) const {
  return row >= 0 && row < int(m_cells.size()) ? m_cells[size_t(row)].glyph : QString();
}

OdometerRoll::OdometerRoll(QObject* parent) : QObject(parent) {}

void OdometerRoll::setTravel(qreal travel) {
  if (travel == m_travel) return;
  m_travel = travel;
  m_duration = visibleMilliseconds(travel);
  emit travelChanged();
  redraw();
}

void OdometerRoll::setElapsed(int milliseconds) {
  if (milliseconds == m_elapsed) return;
  m_elapsed = milliseconds;
  emit elapsedChanged();
  redraw();
}

void OdometerRoll::redraw() {
  const qreal drawn = m_elapsed >= duration() ? 1 : drawnAt(m_elapsed, m_travel);
  if (drawn == m_drawn) return;
  m_drawn = drawn;
  emit drawnChanged();
}

int OdometerRoll::visibleMilliseconds(qreal travel) {
  const int whole = Theme::snapDuration();
  if (travel <= 0) return whole;
  // The spring's distance from its end stays under amplitude * e^(-zeta w0 t);
  // the moment that bound falls below half a pixel ends what can be seen.
  const Theme::Spring& s = Theme::snapSpring;
  const double w0 = 2.0 * M_PI / s.response;
  const double zeta = s.dampingFraction;
  const double amplitude = zeta < 1.0 ? 1.0 / std::sqrt(1.0 - zeta * zeta) : 1.0;
  // The curve's linear residue (under 0.1 % of the travel) is taken off the
  // half pixel first.
  const double room = 0.5 - 0.001 * travel;
  if (room <= 0) return whole;
  const double seconds = std::log(amplitude * travel / room) / (zeta * w0);
  return std::clamp(int(std::ceil(seconds * 1000.0)), 0, whole);
}

qreal OdometerRoll::drawnAt(int milliseconds, qreal travel) {
  const int whole = Theme::snapDuration();
  if (milliseconds >= whole || whole <= 0) return 1;
  static const QEasingCurve snap = Theme::snap();
  const qreal position = snap.valueForProgress(qreal(std::max(0, milliseconds)) / whole);
  if (travel <= 0) return std::min<qreal>(1, position);
  // Within half a pixel of the end is the end itself, also for a travel that
  // is not a whole number of pixels: the glyph lands exactly on its line.
  if (position * travel > travel - 0.5) return 1;
  return std::round(position * travel) / travel;
}
