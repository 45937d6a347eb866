// SystemScanCache: the last system scan made as administrator, kept in
// "system-scan.json" in Vesk's folder of the user's data folder
// ($XDG_DATA_HOME/com.veskco.app/), so that later clean scans can show it
// without a password for seven days. Only the elevated scan writes it; its
// age is the file's modification time.
// File work only; safe on any thread.
#ifndef VESK_APP_CLEAN_SYSTEMSCANCACHE_H_
#define VESK_APP_CLEAN_SYSTEMSCANCACHE_H_

#include <QString>
#include <optional>

#include "services/EngineRecords.h"

namespace vesk::platform {
class Places;
}

namespace SystemScanCache {

inline constexpr double kMaxAgeSeconds = 604800;  // seven days

struct CachedSystemScan {
  SystemScan scan;
  bool elevated = true;  // only the elevated scan writes the file
};

// Empty when the data folder is unknown.
QString fileFor(const vesk::platform::Places& places);

// Writes atomically (aside, then renamed), the folder 0700 and the file
// 0600; failures are ignored.
void save(const SystemScan& scan, const vesk::platform::Places& places);

// The cached scan when the file is younger than `maxAge` seconds (a date in
// the future counts as fresh), decodes, and holds at least one rule.
std::optional<CachedSystemScan> load(double maxAge, const vesk::platform::Places& places);

}  // namespace SystemScanCache

#endif  // VESK_APP_CLEAN_SYSTEMSCANCACHE_H_
