// VolumeUsage: the capacity of the volume holding a path, and how much of it
// is used, as `df` counts: total = f_blocks, available = the larger of
// f_bavail and f_bfree (so root's reserve counts as free), each × f_frsize.
// Blocks on the file system; any thread.
#ifndef VESK_APP_ANALYZE_VOLUMEUSAGE_H_
#define VESK_APP_ANALYZE_VOLUMEUSAGE_H_

#include <cstdint>
#include <optional>
#include <string>

struct VolumeFigures {
  uint64_t total = 0;      // bytes
  uint64_t available = 0;  // bytes
  // total − available, 0 when more is available than the volume holds.
  uint64_t used() const { return available > total ? 0 : total - available; }
};

// Nothing when the volume cannot be asked.
std::optional<VolumeFigures> volumeFigures(const std::string& path);

#endif  // VESK_APP_ANALYZE_VOLUMEUSAGE_H_
