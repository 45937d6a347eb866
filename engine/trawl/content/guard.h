// Segment mappings that a shrunk file cannot bring down. A file truncated
// while it is mapped (a restore tool, another process of the same user)
// turns every read past its new end into SIGBUS. The handler installed here
// puts a page of zeros in place of the lost one and marks the mapping
// faulted: the reader carries on over zeros, and the owner drops the segment
// at its next pass, as it drops any damaged one.
//
// Contract:
//  - Only registered ranges are handled; any other SIGBUS goes to the
//    handler that was installed before (or kills the process as it would
//    have).
//  - Registration is lock-free and safe against the handler; a full table
//    leaves the mapping unguarded (guard_map returns -1).
#ifndef VESK_TRAWL_CONTENT_GUARD_H_
#define VESK_TRAWL_CONTENT_GUARD_H_

#include <cstddef>

namespace trawl::content {

// Guards [base, base + len); the slot for the calls below, or -1.
int guard_map(const void* base, size_t len);
// Ends the guard of `slot` (before the range is unmapped).
void unguard_map(int slot);
// A read in the slot's range met a page its file no longer has.
bool guard_faulted(int slot);

}  // namespace trawl::content

#endif  // VESK_TRAWL_CONTENT_GUARD_H_
