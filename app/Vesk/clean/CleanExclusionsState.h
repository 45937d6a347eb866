// CleanExclusionsState (AppState.clean.exclusions): the user's never-clean
// rules and what they take out of the clean results. Read from the settings
// when made, without announcing; each change is stored at once. Its
// properties announce as one group, `changed`. Main thread only.
#ifndef VESK_APP_CLEAN_CLEANEXCLUSIONSSTATE_H_
#define VESK_APP_CLEAN_CLEANEXCLUSIONSSTATE_H_

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "clean/CleanExclusions.h"

class CleanState;

class CleanExclusionsState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("reached through AppState.clean.exclusions")
  // Items the rules took out of the current results.
  Q_PROPERTY(qint64 excludedItemCount READ excludedItemCount NOTIFY changed)

 public:
  // Acts on `state`'s categories.
  explicit CleanExclusionsState(CleanState& state);

  const CleanExclusions& rules() const { return m_rules; }
  // Replaces the rules (not stored: the settings keep what the person set).
  void setRules(const CleanExclusions& rules);
  qint64 excludedItemCount() const { return m_excludedItemCount; }

  // Takes every item a rule matches out of the categories (and their
  // selections) and counts them.
  void apply();
  // A new rule for one path (and everything below it), or for every
  // component of that name; stored, and its items leave the results.
  Q_INVOKABLE void neverClean(const QString& path);
  Q_INVOKABLE void neverCleanNamed(const QString& name);
  // Drops a rule and stores the rest; the results stay as they are until
  // the next scan.
  void undo(const CleanExclusions::Rule& rule);

 signals:
  void changed();

 private:
  void store();
  void setExcludedItemCount(qint64 count);

  CleanState& m_state;
  CleanExclusions m_rules;
  qint64 m_excludedItemCount = 0;
};

#endif  // VESK_APP_CLEAN_CLEANEXCLUSIONSSTATE_H_
