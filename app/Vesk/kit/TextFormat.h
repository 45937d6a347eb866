// TextFormat: fills a translated format with values without handing the
// translation to printf. Only the placeholders "%d", "%lld", "%@", "%.Nf" and
// "%%" are replaced, in order of appearance; any other "%" stays as text, and
// a placeholder without a value left is kept as written.
#ifndef VESK_KIT_TEXTFORMAT_H_
#define VESK_KIT_TEXTFORMAT_H_

#include <QString>
#include <QVariantList>

namespace kit {

// "%d" and "%lld" take a whole number, "%@" any value as text, "%.Nf" a
// number with N decimals (N one or two digits). In English a count of one
// takes the singular noun ("1 item", not "1 items"): see L10n::countedNouns.
QString fillFormat(const QString& format, const QVariantList& values);

}  // namespace kit

#endif  // VESK_KIT_TEXTFORMAT_H_
