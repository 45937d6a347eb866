// OptimizeCatalog: the fixed catalogue of maintenance tasks and the four
// builders of the Trash tasks' path lists.
//
// allTasks() is built once per process, on its first call (any thread;
// concurrent first calls wait for the one build): the ids and the path
// lists of that moment stay for the life of the process. The builders list
// one folder level, keep the listing order and never fail: a folder that
// cannot be listed gives nothing, an entry that cannot be read is skipped.
#ifndef VESK_APP_OPTIMIZE_OPTIMIZECATALOG_H_
#define VESK_APP_OPTIMIZE_OPTIMIZECATALOG_H_

#include <QList>
#include <QString>
#include <QStringList>

#include "optimize/OptimizeTask.h"

namespace OptimizeCatalog {

inline constexpr qint64 kStaleSeconds = 2592000;  // 30 days

const QList<OptimizeTask>& allTasks();

// A fresh catalogue with fresh ids and lists (allTasks() keeps the first).
QList<OptimizeTask> build();

// The folders each builder lists.
QString preferencesFolder();
QString sharedFileListFolder();
QString savedStateFolder();

QStringList brokenPlistPaths();
QStringList sharedFileListPaths();
QStringList brokenCommandLinks();
QStringList staleSavedStates();
// The same with the cut-off given (seconds since 1970).
QStringList staleSavedStates(qint64 cutoff);

// True when the bytes parse as a property list (binary or XML).
bool parsesAsPlist(const QByteArray& bytes);

// The system folders that hold stray command links, in search order.
QStringList commandLinkFolders();

// A system location such as "/etc/cron.daily"; in test builds below the
// root set with setTestRoot.
QString systemPath(const QString& path);
#ifdef VESK_TEST_REROOT
void setTestRoot(const QString& root);
#endif

}  // namespace OptimizeCatalog

#endif  // VESK_APP_OPTIMIZE_OPTIMIZECATALOG_H_
