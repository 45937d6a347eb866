// The small exports and the two simple scans.
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "adapter.h"
#include "json.h"
#include "scan.h"
#include "size.h"
#include "vesk.h"

namespace {

using vesk::json::Object;
using vesk::json::Reader;

// Shared by both scan requests: `kind` may be null or an unknown name
// (both mean cache); the other members are optional but never null.
struct ScanRequest {
  std::optional<std::string> kind;
  bool compute_sizes = true;
  uint64_t budget_ms = 30000;
  // Only the children scan reads this from its request; a path scan keeps it false.
  bool include_system = false;
};

vesk::ScanOptions options_of(const ScanRequest& req) {
  // Starting from defaults() leaves every option that a request cannot set at the engine's own
  // value.
  vesk::ScanOptions o = vesk::ScanOptions::defaults();
  o.budget = vesk::budget_from_ms(req.budget_ms);
  o.compute_sizes = req.compute_sizes;
  o.include_system = req.include_system;
  return o;
}

}  // namespace

extern "C" {

char* vesk_version(void) {
  return vesk::ffi::reply([] { return std::string("0.1.0"); });
}

// Replies must come from the malloc family for this to match. A null pointer is accepted, since
// free() ignores it.
void vesk_free_string(char* s) { std::free(s); }

uint64_t vesk_dir_size_kb(const char* path) {
  return vesk::ffi::guarded<uint64_t>(0, [&]() -> uint64_t {
    const std::string p = vesk::ffi::arg_text(path);
    // An empty argument answers 0, the same number as a failure or an empty folder, so callers
    // cannot tell these apart.
    if (p.empty()) return 0;
    const uint64_t bytes = vesk::dir_size(p).bytes;
    // Rounds up without adding 1023 first, which could wrap near the top of the range: 1024 bytes
    // give 1, 1025 give 2.
    return bytes / 1024 + (bytes % 1024 != 0 ? 1 : 0);
  });
}

char* vesk_scan_json(const char* request) {
  return vesk::ffi::reply([&] {
    Reader r(vesk::ffi::arg_text(request));
    Object o(r, r.root());
    std::vector<std::string> paths;
    ScanRequest req;
    o.required("paths", paths);
    o.nullable("kind", req.kind);
    o.optional("computeSizes", req.compute_sizes);
    o.optional("budgetMs", req.budget_ms);
    // The member reads above report trouble through the Reader, so this one check has to come
    // before any of the fields is used.
    if (!r.ok()) return r.error_reply();
    return vesk::ffi::plan_reply(
        vesk::scan_paths(paths, vesk::parse_kind(req.kind.value_or("")), options_of(req)));
  });
}

char* vesk_scan_children_json(const char* request) {
  return vesk::ffi::reply([&] {
    Reader r(vesk::ffi::arg_text(request));
    Object o(r, r.root());
    std::string root;
    ScanRequest req;
    o.required("root", root);
    o.nullable("kind", req.kind);
    o.optional("computeSizes", req.compute_sizes);
    o.optional("budgetMs", req.budget_ms);
    o.optional("includeSystem", req.include_system);
    if (!r.ok()) return r.error_reply();
    return vesk::ffi::plan_reply(
        vesk::scan_children(root, vesk::parse_kind(req.kind.value_or("")), options_of(req)));
  });
}

}  // extern "C"
