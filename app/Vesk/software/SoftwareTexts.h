// SoftwareTexts: the figures the software page shows for an application: its
// size, how long ago it was last used, and the advisories' tooltip.
// Any thread.
#ifndef VESK_APP_SOFTWARE_SOFTWARETEXTS_H_
#define VESK_APP_SOFTWARE_SOFTWARETEXTS_H_

#include <QDateTime>
#include <QString>

#include "L10n.h"

struct InstalledApp;

namespace SoftwareTexts {

// A file-style byte count, the value clamped to the largest signed 64-bit number.
QString sizeText(quint64 bytes);
// The last-use column's text, `days` whole days ago, in `language`.
QString relativeDate(qint64 days, L10n::Language language);
// Whole days from `date` to `now` (by elapsed time, not calendar dates).
qint64 daysBetween(const QDateTime& date, const QDateTime& now);
// The last-use column for `app`. Without a date: "最近未用" where the platform
// records last use, else nothing (unknown, not unused).
QString lastUsedText(const InstalledApp& app, bool lastUsedKnown);
// Every advisory as "title：text", separated by an empty line.
QString advisoryTip(const InstalledApp& app);

}  // namespace SoftwareTexts

#endif  // VESK_APP_SOFTWARE_SOFTWARETEXTS_H_
