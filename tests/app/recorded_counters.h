// Lifetime counters for a feature under test on its own: every addition is
// remembered, nothing is stored.
#ifndef VESK_TESTS_APP_RECORDED_COUNTERS_H_
#define VESK_TESTS_APP_RECORDED_COUNTERS_H_

#include "services/LifetimeCounters.h"

struct RecordedCounters : LifetimeCounters {
  quint64 cleanedBytes = 0;
  qint64 uninstalled = 0;
  qint64 optimized = 0;
  void addCleanedBytes(quint64 bytes) override { cleanedBytes += bytes; }
  void addUninstalled(qint64 count) override { uninstalled += count; }
  void addOptimized(qint64 count) override { optimized += count; }
};

#endif  // VESK_TESTS_APP_RECORDED_COUNTERS_H_
