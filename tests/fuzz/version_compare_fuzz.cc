// Version comparison is an order: nothing is newer than itself, no two
// versions are newer than each other, and "newer" carries over a chain.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "services/VersionCompare.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  // Up to three versions, one per line.
  std::string_view v[3];
  for (int i = 0; i < 3; ++i) {
    size_t nl = all.find('\n');
    v[i] = all.substr(0, nl);
    all = nl == std::string_view::npos ? std::string_view() : all.substr(nl + 1);
  }
  for (int i = 0; i < 3; ++i) {
    if (isVersionNewer(v[i], v[i])) std::abort();
    for (int j = 0; j < 3; ++j) {
      if (isVersionNewer(v[i], v[j]) && isVersionNewer(v[j], v[i])) std::abort();
      for (int k = 0; k < 3; ++k) {
        if (isVersionNewer(v[i], v[j]) && isVersionNewer(v[j], v[k]) && !isVersionNewer(v[i], v[k])) std::abort();
      }
    }
  }
  return 0;
}
