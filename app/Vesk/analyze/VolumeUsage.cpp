/*
 * Asks the system once and turns its block counts into bytes, giving nullopt rather than zero
 * figures when the call fails.
 */
#include "analyze/VolumeUsage.h"

#include <sys/statvfs.h>

#include <algorithm>

std::optional<VolumeFigures> volumeFigures(const std::string& path) {
  struct statvfs v;
  if (::statvfs(path.c_str(), &v) != 0) return std::nullopt;
  // The fallback keeps both figures from becoming 0 when f_frsize is 0.
  const uint64_t unit = v.f_frsize != 0 ? v.f_frsize : v.f_bsize;
  VolumeFigures f;
  f.total = static_cast<uint64_t>(v.f_blocks) * unit;
  f.available = std::max<uint64_t>(v.f_bavail, v.f_bfree) * unit;
  return f;
}
