/*
 * Builds the shared Linux probe once, on first use.
 */
#include "platform/file_probe.h"

namespace vesk::platform {

const FileProbe& FileProbe::system() {
  static const std::unique_ptr<FileProbe> instance = makeLinuxFileProbe();
  return *instance;
}

}  // namespace vesk::platform
