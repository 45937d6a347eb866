// The merge policy of the content store, on figures read from its segments,
// and the stat scan that finds folders whose indexed files changed while no
// one watched.
//
// Contract:
//  - plan_merge sees only the figures below, so a plan can be checked
//    without segment files; Content::merge_plan feeds it the store's.
//  - Nothing here changes the store: both run under its read lock.
#ifndef VESK_TRAWL_CONTENT_PLAN_H_
#define VESK_TRAWL_CONTENT_PLAN_H_

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "content/segment.h"

namespace trawl::content {

// A merge takes this many segments of one size tier at a time ...
constexpr size_t TIER_RUN = 8;
// ... whose postings together stay within this.
constexpr uint64_t TIER_POSTINGS_MAX = 96ull << 20;

// What the merge policy reads of one segment.
struct SegStat {
  uint64_t number = 0;
  uint64_t postings = 0;    // bytes of the postings area
  uint64_t file_bytes = 0;  // length of the segment file
  uint64_t waste = 0;       // see waste_of
};

// Bytes of a segment estimated to serve nothing: its dead documents (each
// with an average path and its columns) and the slots no live document
// refers to (their filters and slot columns). A segment whose reference
// counters were never set up counts every slot.
uint64_t waste_of(const Segment& seg);

// The size tier of a segment: floor(log4(max(postings, 1))).
uint32_t tier_of(uint64_t postings);

// Rewrites the most wasteful segment alone when more than a sixteenth of
// all bytes is waste (ties go to the later one); otherwise merges the first
// TIER_RUN segments of the lowest tier that has that many and whose
// postings fit TIER_POSTINGS_MAX; otherwise nothing.
std::optional<std::vector<uint64_t>> plan_merge(std::span<const SegStat> segs);

}  // namespace trawl::content

#endif  // VESK_TRAWL_CONTENT_PLAN_H_
