/* vesk.h: the cleaning engine's whole C interface.
 *
 * Conventions, once for all 21 exports:
 *  - Arguments are NUL-terminated UTF-8 texts. NULL, and a text that is not
 *    valid UTF-8, count as the empty text.
 *  - Every `char *` reply is a new allocation owned by the caller, released
 *    exactly once with vesk_free_string() and nothing else. A reply is never
 *    NULL and never holds a NUL byte before its terminator.
 *  - Replies are compact JSON, except vesk_version() which is plain text.
 *    Failures come back as {"error":"..."}; vesk_dir_size_kb() answers 0.
 *  - No set-up call and no handle: any export may be the first call, from any
 *    thread, several at once. Every call runs to completion on the calling
 *    thread; only the file index started by vesk_index_list_json() keeps
 *    running afterwards, until vesk_index_stop().
 *  - No C++ exception ever crosses this boundary.
 *  - The progress callback is called only during
 *    vesk_scan_targets_with_progress(), on the calling thread, once per newly
 *    sized item with that item's own byte count.
 */
#ifndef VESK_VESK_H_
#define VESK_VESK_H_

#include <stdint.h>

#if defined(VESK_FFI_BUILDING)
#define VESK_EXPORT __attribute__((visibility("default")))
#else
#define VESK_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*vesk_progress_fn)(uint64_t bytes, void *ctx);

VESK_EXPORT char *vesk_version(void);
VESK_EXPORT void vesk_free_string(char *s);
VESK_EXPORT char *vesk_validate_path(const char *path);
VESK_EXPORT uint64_t vesk_dir_size_kb(const char *path);
VESK_EXPORT char *vesk_protection_check(const char *bundleId);
VESK_EXPORT char *vesk_index_list_json(const char *dir);
VESK_EXPORT void vesk_index_stop(void);
VESK_EXPORT char *vesk_scan_json(const char *request);
VESK_EXPORT char *vesk_scan_children_json(const char *request);
VESK_EXPORT char *vesk_scan_targets_json(const char *request);
VESK_EXPORT char *vesk_scan_targets_with_progress(const char *request,
                                                  vesk_progress_fn cb,
                                                  void *ctx);
VESK_EXPORT char *vesk_target_apps_json(void);
VESK_EXPORT char *vesk_scan_installed_json(const char *request);
VESK_EXPORT char *vesk_system_rules_json(void);
VESK_EXPORT char *vesk_scan_system_json(const char *request);
VESK_EXPORT char *vesk_plan_rule_execution_json(const char *request);
VESK_EXPORT char *vesk_plan_execution_json(const char *request);
VESK_EXPORT char *vesk_recheck_json(const char *request);
VESK_EXPORT char *vesk_name_variants(const char *appName);
VESK_EXPORT char *vesk_candidate_paths(const char *bundleId,
                                       const char *appName);
VESK_EXPORT char *vesk_scan_app_json(const char *request);

#ifdef __cplusplus
}
#endif

#endif /* VESK_VESK_H_ */
