// installed: the caches of the applications the user actually has, looked
// for in the standard places named after each application's bundle
// identifier and name variants.
//
// Contract:
//  - Every folder is examined once per request, however many candidates of
//    however many applications lead to it (keyed by its resolved path).
//  - Candidates that are symbolic links, missing or refused by the path gate
//    leave no trace; permission problems leave a "权限不足：" line.
//  - Names from outside fill a template only when they are one path
//    component; the bundle identifier fills one only when it is reverse-DNS
//    shaped, as for the leftover scan.
//  - Items are never reported to a progress sink.
//  - Runs on the calling thread; the budget is tested between applications.
#ifndef VESK_CORE_INSTALLED_H_
#define VESK_CORE_INSTALLED_H_

#include <string>
#include <vector>

#include "model.h"
#include "scan.h"

namespace vesk::installed {

struct AppDto {
  std::string bundleId;
  std::string name;
};

// Whether `name` or `bundle_id` contains one of the messaging names; such
// applications' items are caution.
bool is_messaging(const AppDto& app);

Plan scan_installed(const std::vector<AppDto>& apps, const ScanOptions& options);

}  // namespace vesk::installed

#endif  // VESK_CORE_INSTALLED_H_
