/*
 * Expands a translated format in one left-to-right pass. Each '%' is matched against the known
 * placeholders; a match takes the next unused value, and anything else is copied as it stands.
 * Inserted values go straight to the output, so a '%' inside one is not expanded again.
 */
#include "TextFormat.h"

#include <cmath>

#include "L10n.h"

namespace kit {

QString fillFormat(const QString& format, const QVariantList& values) {
  QString out;
  out.reserve(format.size() + 16);
  qsizetype next = 0;
  const qsizetype n = format.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = format[i];
    if (c != u'%' || i + 1 >= n) {
      out += c;
      continue;
    }
    const QStringView rest = QStringView(format).mid(i + 1);
    if (rest.startsWith(u'%')) {
      out += u'%';
      i += 1;
      continue;
    }
    qsizetype length = 0;  // characters after the '%'
    enum { whole, text, fixed } kind = whole;
    int decimals = 0;
    if (rest.startsWith(u'd')) {
      length = 1;
    } else if (rest.startsWith(u"lld")) {
      length = 3;
    } else if (rest.startsWith(u'@')) {
      length = 1;
      kind = text;
    } else if (rest.size() >= 3 && rest[0] == u'.' && rest[1].isDigit()) {
      // At most two digits are read: ".12f" gives decimals 12 and length 4, while ".123f" finds no
      // 'f' after two digits and stays text.
      qsizetype j = 1;
      while (j < rest.size() && j <= 2 && rest[j].isDigit()) decimals = decimals * 10 + rest[j++].digitValue();
      if (j < rest.size() && rest[j] == u'f') {
        length = j + 1;
        kind = fixed;
      }
    }
    if (length == 0 || next >= values.size()) {
      out += c;  // not a placeholder, or nothing to put in: kept as text
      continue;
    }
    const QVariant& value = values[next++];
    switch (kind) {
      case whole: out += QString::number(value.toLongLong()); break;
      case text: out += value.toString(); break;
      case fixed: {
        const double v = value.toDouble();
        out += QString::number(std::isfinite(v) ? v : 0.0, 'f', decimals);
        break;
      }
    }
    // Lands on the placeholder's last character; the loop's ++i then steps past it.
    i += length;
  }
  return L10n::countedNouns(out);
}

}  // namespace kit
