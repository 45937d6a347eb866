// leftovers: where an application leaves files behind, and the scan that
// finds the ones that exist.
//
// Contract:
//  - candidates() is pure text work: no file-system access. Paths come from
//    three fixed template tables filled with the application's name forms
//    and, when it is reverse-DNS shaped, its bundle identifier.
//  - A name form fills a template only when, with any "{b}" inside it
//    replaced, it is one path component (non-empty, not "." or "..", no "/",
//    NUL or control character): a name like "../../Documents" must not turn
//    a cache template into a path outside the cache folders.
//  - scan_app() refuses protected applications as a whole, never looks at
//    "/Library" unless asked to, and sizes every existing folder once.
//  - Runs on the calling thread; no state between calls.
#ifndef VESK_CORE_LEFTOVERS_H_
#define VESK_CORE_LEFTOVERS_H_

#include <string>
#include <string_view>
#include <vector>

#include "model.h"
#include "scan.h"

namespace vesk::targets {

// Fills "{n}" with `name`, then every "{b}" (also one that came in with the
// name) with `bundle`. Templates beginning with "/Library" stay absolute;
// the others are joined below `home` (relative when home is empty).
std::string expand(std::string_view tmpl, std::string_view home, std::string_view name,
                   std::string_view bundle);

// Every place a leftover of the application could lie, first occurrence of
// each path kept: per name form the 25 name and 5 system name templates,
// then the 15 bundle and 4 system bundle templates, then the two fixed
// special containers.
std::vector<Candidate> candidates(std::string_view home, std::string_view bundle,
                                  std::string_view app);

// The existing candidates as sized items, or, for a protected application,
// no items and one skipped line "<name> (<bundle>): <level message>".
Plan scan_app(const std::string& bundle_id, const std::string& app_name,
              const ScanOptions& options);

}  // namespace vesk::targets

#endif  // VESK_CORE_LEFTOVERS_H_
