// FullDiskAccess: may this program read the protected folders that other
// applications keep in the home folder? Answered afresh on every read by
// trying to list the first of a fixed set of folders that exists.
// On Linux there is no such permission gate, so the answer is simply
// whether the folder can be listed by this process.
// Thread safety: touches no shared state; callable from any thread.
#ifndef VESK_APP_FULLDISKACCESS_H_
#define VESK_APP_FULLDISKACCESS_H_

#include <array>
#include <string>

#include "platform/file_probe.h"

class FullDiskAccess {
 public:
  FullDiskAccess() = delete;

  // Relative to the home folder, in the order they are tried.
  static constexpr std::array<const char*, 4> probes = {
      "Library/Safari", "Library/Mail", "Library/Application Support/com.apple.TCC", "Library/Cookies"};

  // The first probe that exists as a folder decides: listable gives true,
  // not listable false. No probe folder at all gives true.
  static bool granted();
  static bool granted(const std::string& home, const vesk::platform::FileProbe& fs);
};

#endif  // VESK_APP_FULLDISKACCESS_H_
