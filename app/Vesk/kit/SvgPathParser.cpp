/*
 * Turns path text with absolute M, L, C, Q and Z commands into a QPainterPath in one pass.
 * Characters gather into a number, finished numbers gather into a list, and the next command
 * letter or the end of the text draws that list. A number that does not convert is dropped without
 * stopping the parse.
 */
#include "SvgPathParser.h"

#include <QByteArray>
#include <optional>
#include <vector>

namespace {

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Ordinary decimal notation only: [sign] digits [. digits] | [sign] . digits,
// then an optional exponent. Anything else (a stray letter, "inf", "0x1")
// does not convert.
std::optional<double> toNumber(QStringView s) {
  qsizetype i = 0;
  const qsizetype n = s.size();
  if (i < n && (s[i] == u'+' || s[i] == u'-')) ++i;
  qsizetype digits = 0;
  while (i < n && isDigit(s[i])) ++i, ++digits;
  if (i < n && s[i] == u'.') {
    ++i;
    while (i < n && isDigit(s[i])) ++i, ++digits;
  }
  // Digits on either side of the point count, so "5." and ".5" pass but "." fails.
  if (digits == 0) return std::nullopt;
  if (i < n && (s[i] == u'e' || s[i] == u'E')) {
    ++i;
    if (i < n && (s[i] == u'+' || s[i] == u'-')) ++i;
    qsizetype expDigits = 0;
    while (i < n && isDigit(s[i])) ++i, ++expDigits;
    if (expDigits == 0) return std::nullopt;
  }
  if (i != n) return std::nullopt;
  bool ok = false;
  const double v = s.toLatin1().toDouble(&ok);  // C locale, never the user's
  if (!ok) return std::nullopt;
  return v;
}

class Parser {
 public:
  QPainterPath run(QStringView d) {
    for (QChar ch : d) {
      const char16_t c = ch.unicode();
      if (c == u'M' || c == u'L' || c == u'C' || c == u'Q' || c == u'Z') {
        // The pending number and list belong to the previous command, so both are flushed before
        // m_command changes.
        endNumber();
        emitCommand();
        m_command = c;
        if (c == u'Z') m_path.closeSubpath();
      } else if (c == u' ' || c == u',') {
        endNumber();
      } else if (c == u'-') {
        // A minus also separates numbers: "10-5" gives 10 and -5, while "1e-5" stays whole.
        if (m_number.isEmpty() || m_number.endsWith(u'e')) {
          m_number.append(ch);
        } else {
          endNumber();
          m_number.append(ch);
        }
      } else {
        m_number.append(ch);
      }
    }
    endNumber();
    emitCommand();
    return m_path;
  }

 private:
  void endNumber() {
    if (!m_number.isEmpty()) {
      if (auto v = toNumber(m_number)) m_values.push_back(*v);
    }
    m_number.clear();
  }

  void emitCommand() {
    const size_t n = m_values.size();
    const auto& v = m_values;
    switch (m_command) {
      case u'M':
        if (n >= 2) {
          m_path.moveTo(v[0], v[1]);
          // Further pairs after a move are lines, as in "M0 0 10 0".
          for (size_t i = 2; i + 1 < n; i += 2) m_path.lineTo(v[i], v[i + 1]);
        }
        break;
      case u'L':
        // An incomplete last group is ignored: "L1 2 3" draws one line, to (1, 2).
        for (size_t i = 0; i + 1 < n; i += 2) m_path.lineTo(v[i], v[i + 1]);
        break;
      case u'C':
        for (size_t i = 0; i + 5 < n; i += 6) m_path.cubicTo(v[i], v[i + 1], v[i + 2], v[i + 3], v[i + 4], v[i + 5]);
        break;
      case u'Q':
        for (size_t i = 0; i + 3 < n; i += 4) m_path.quadTo(v[i], v[i + 1], v[i + 2], v[i + 3]);
        break;
      default:  // numbers after Z draw nothing
        break;
    }
    m_values.clear();  // keeps its capacity
  }

  QPainterPath m_path;
  // Numbers ahead of any command letter count as a move.
  char16_t m_command = u'M';
  QString m_number;
  std::vector<double> m_values;
};

}  // namespace

namespace SVGPathParser {

QPainterPath parse(QStringView d) { return Parser().run(d); }

}  // namespace SVGPathParser
