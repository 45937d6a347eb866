// LifetimeCounters: what a feature's run adds to the totals kept over all
// runs (bytes freed, applications uninstalled, optimize tasks that
// succeeded). The application state keeps them; a feature gets this
// reference at construction and never sees the rest of the root.
#ifndef VESK_APP_LIFETIMECOUNTERS_H_
#define VESK_APP_LIFETIMECOUNTERS_H_

#include <QtGlobal>

class LifetimeCounters {
 public:
  // Each adds to its counter, announces it and then stores the new total.
  virtual void addCleanedBytes(quint64 bytes) = 0;
  virtual void addUninstalled(qint64 count) = 0;
  virtual void addOptimized(qint64 count) = 0;

 protected:
  ~LifetimeCounters() = default;
};

#endif  // VESK_APP_LIFETIMECOUNTERS_H_
