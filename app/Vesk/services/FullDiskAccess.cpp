/*
 * Tells whether protected home folders are readable by listing the first probe found; a refused
 * listing ends the search without trying the later probes.
 */
#include "services/FullDiskAccess.h"

#include "platform/places.h"

bool FullDiskAccess::granted() {
  return granted(vesk::platform::Places::system().home(), vesk::platform::FileProbe::system());
}

bool FullDiskAccess::granted(const std::string& home, const vesk::platform::FileProbe& fs) {
  for (const char* probe : probes) {
    const std::string path = home + "/" + probe;
    if (fs.typeOf(path) != vesk::platform::EntryType::kDirectory) continue;
    return fs.canList(path);
  }
  return true;
}
