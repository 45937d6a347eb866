// A scan result item for the clean tests: a cache of `bytes` at `path`.
#ifndef VESK_TESTS_APP_CLEAN_SCAN_ITEM_H_
#define VESK_TESTS_APP_CLEAN_SCAN_ITEM_H_

#include <string>

#include "services/EngineRecords.h"

inline ScanItem item(const std::string& path, uint64_t bytes, RiskLevel risk = RiskLevel::safe) {
  ScanItem i;
  i.path = path;
  i.bytes = bytes;
  i.kind = "cache";
  i.risk = risk;
  return i;
}

#endif  // VESK_TESTS_APP_CLEAN_SCAN_ITEM_H_
