// CleanExclusions: the user's never-clean rules, stored as JSON under
// `vesk.cleanExclusions` as {"rules": [{"kind": "path"|"name", "value": …}]}
// (a bare array of rules, an earlier form, is read too).
//
// Rules are read one by one: a stored rule this version cannot read (an
// unknown kind, a missing key) is kept aside verbatim and written back by
// the next save, so one odd entry never costs the user the others.
// A plain value; no locking.
#ifndef VESK_APP_CLEAN_CLEANEXCLUSIONS_H_
#define VESK_APP_CLEAN_CLEANEXCLUSIONS_H_

#include <QByteArray>
#include <QList>
#include <QString>

class QSettings;

struct CleanExclusions {
  struct Rule {
    enum class Kind { path, name };
    Kind kind = Kind::path;
    QString value;
    // "path:/a/b", "name:node_modules": how lists show and compare rules.
    QString id() const;
    static QString rawValue(Kind kind);
    bool operator==(const Rule&) const = default;
  };
  QList<Rule> rules;
  // Stored rule objects that could not be read, as compact JSON text.
  QList<QByteArray> unreadable;
  bool operator==(const CleanExclusions&) const = default;

  // Appends unless a rule with the same id is there.
  void add(const Rule& rule);
  // Drops every rule with the rule's id.
  void remove(const Rule& rule);
  // A path rule matches the path itself and everything below it (value +
  // "/"); a name rule matches any non-empty component exactly. No case
  // folding, no normalising.
  bool excludes(const QString& path) const;

  // The stored form: the rules, then the unreadable ones as they were.
  QByteArray toJson() const;
  void save(QSettings& defaults) const;
  static CleanExclusions load(const QSettings& defaults);
  static CleanExclusions fromJson(const QByteArray& data);
};

#endif  // VESK_APP_CLEAN_CLEANEXCLUSIONS_H_
