/*
 * Builds the display strings for an application's size, last use and advisories; last use goes
 * from elapsed seconds to whole days and then to a phrase in the effective language.
 */
#include "software/SoftwareTexts.h"

#include <QStringList>
#include <algorithm>
#include <limits>
#include <string>

#include "services/EngineRecords.h"
#include "software/InstalledApp.h"

namespace SoftwareTexts {

QString sizeText(quint64 bytes) {
  constexpr quint64 kMax = static_cast<quint64>(std::numeric_limits<qint64>::max());
  return QString::fromStdString(byteCountText(std::min(bytes, kMax)));
}

// The division drops the part day: 36 hours are 129600 seconds, which gives 1, so relativeDate
// says "Yesterday".
qint64 daysBetween(const QDateTime& date, const QDateTime& now) {
  // A date ahead of the clock (a skewed clock, a copied file) reads as today.
  return std::max<qint64>(0, date.secsTo(now) / 86400);
}

QString relativeDate(qint64 d, L10n::Language language) {
  const bool en = language == L10n::Language::en;
  if (d == 0) return en ? QStringLiteral("Today") : QStringLiteral("今天");
  if (d == 1) return en ? QStringLiteral("Yesterday") : QStringLiteral("昨天");
  // "1 month ago", not "1 months ago".
  const auto ago = [en](qint64 n, const char* english, const char* chinese) {
    if (!en) return QString::number(n) + QString::fromUtf8(chinese);
    return QString::number(n) + QString::fromUtf8(n == 1 ? english : (std::string(english) + "s").c_str()) +
           QStringLiteral(" ago");
  };
  // Months count as 30 days and years as 365, both rounded down: 45 days give "1 month ago", 364
  // give "12 months ago" and 365 give "1 year ago". Days 0 and 1 have returned above, so the day
  // branch starts at 2.
  if (d <= 29) return ago(d, " day", " 天前");
  if (d <= 364) return ago(d / 30, " month", " 个月前");
  return ago(d / 365, " year", " 年前");
}

QString lastUsedText(const InstalledApp& app, bool lastUsedKnown) {
  if (!app.lastUsed) return lastUsedKnown ? L10n::t(QStringLiteral("最近未用")) : QString();
  return relativeDate(daysBetween(*app.lastUsed, QDateTime::currentDateTime()), L10n::effectiveLanguage());
}

QString advisoryTip(const InstalledApp& app) {
  QStringList lines;
  for (const UninstallAdvisory& a : app.advisories) lines << a.tooltipLine();
  return lines.join(QStringLiteral("\n\n"));
}

}  // namespace SoftwareTexts
