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
        endNumber();
        emitCommand();
        command_ = c;
        if (c == u'Z') path_.closeSubpath();
      } else if (c == u' ' || c == u',') {
        endNumber();
      } else if (c == u'-') {
        if (number_.isEmpty() || number_.endsWith(u'e')) {
          number_.append(ch);
        } else {
          endNumber();
          number_.append(ch);
        }
      } else {
        number_.append(ch);
      }
    }
    endNumber();
    emitCommand();
    return path_;
  }

 private:
  void endNumber() {
    if (!number_.isEmpty()) {
      if (auto v = toNumber(number_)) values_.push_back(*v);
    }
    number_.clear();
  }

  void emitCommand() {
    const size_t n = values_.size();
    const auto& v = values_;
    switch (command_) {
      case u'M':
        if (n >= 2) {
          path_.moveTo(v[0], v[1]);
          for (size_t i = 2; i + 1 < n; i += 2) path_.lineTo(v[i], v[i + 1]);
        }
        break;
      case u'L':
        for (size_t i = 0; i + 1 < n; i += 2) path_.lineTo(v[i], v[i + 1]);
        break;
      case u'C':
        for (size_t i = 0; i + 5 < n; i += 6) path_.cubicTo(v[i], v[i + 1], v[i + 2], v[i + 3], v[i + 4], v[i + 5]);
        break;
      case u'Q':
        for (size_t i = 0; i + 3 < n; i += 4) path_.quadTo(v[i], v[i + 1], v[i + 2], v[i + 3]);
        break;
      default:  // numbers after Z draw nothing
        break;
    }
    values_.clear();  // keeps its capacity
  }

  QPainterPath path_;
  char16_t command_ = u'M';
  QString number_;
  std::vector<double> values_;
};

}  // namespace

namespace SVGPathParser {

QPainterPath parse(QStringView d) { return Parser().run(d); }

}  // namespace SVGPathParser
