// CleanLink: what the analyzer reaches of the clean feature and the shell:
// the clean results under a folder, whether a clean scan runs, starting one,
// and focusing the clean page on a folder. The root hands the analyzer one
// at construction; tests hand in their own.
// Main thread only.
#ifndef VESK_APP_ANALYZE_CLEANLINK_H_
#define VESK_APP_ANALYZE_CLEANLINK_H_

#include <QObject>
#include <QString>

#include "services/CleanableItems.h"

class CleanLink : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // cleanableItems(under:) over the clean results as they are now.
  virtual QList<CleanableGroup> cleanableItems(const QString& folder) const = 0;
  // Whether the clean results hold any category.
  virtual bool hasResults() const = 0;
  // Whether a clean scan is running.
  virtual bool scanning() const = 0;
  // Starts the clean page's full scan (nothing when one runs).
  virtual void startScan() = 0;
  // Focuses the clean page on `folder` and selects the clean tab.
  virtual void focusCleanPage(const QString& folder) = 0;

 signals:
  // The clean results changed.
  void resultsChanged();
};

#endif  // VESK_APP_ANALYZE_CLEANLINK_H_
