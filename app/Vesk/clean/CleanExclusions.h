// CleanExclusions: the user's never-clean rules, stored as JSON under
// `vesk.cleanExclusions`. Only loading lives here; the rule operations come
// with the clean flow.
#ifndef VESK_APP_CLEANEXCLUSIONS_H_
#define VESK_APP_CLEANEXCLUSIONS_H_

#include <QList>
#include <QString>

class QSettings;

struct CleanExclusions {
  struct Rule {
    enum class Kind { path, name };
    Kind kind = Kind::path;
    QString value;
    bool operator==(const Rule&) const = default;
  };
  QList<Rule> rules;
  bool operator==(const CleanExclusions&) const = default;

  // Reads `vesk.cleanExclusions`: first as {"rules": [...]}, then as a bare
  // array of rules; nothing stored, or data that is neither, gives no rules.
  static CleanExclusions load(const QSettings& defaults);
  static CleanExclusions fromJson(const QByteArray& data);
};

#endif  // VESK_APP_CLEANEXCLUSIONS_H_
