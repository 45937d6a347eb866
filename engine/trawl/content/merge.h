// Segment merging: one new segment holding what is still alive in several:
// their live documents, the slots some live document still refers to, and
// those slots' posting lists, renumbered.
//
// Contract:
//  - Reads the inputs only (under the store's read lock); content keys
//    survive unchanged, so documents elsewhere still resolve to a merged
//    slot once the store is relinked.
//  - Nothing when no input document is live and no slot is kept, when an
//    input's list turns out damaged, or when writing fails.
#ifndef VESK_TRAWL_CONTENT_MERGE_H_
#define VESK_TRAWL_CONTENT_MERGE_H_

#include <memory>
#include <span>
#include <string>

#include "content/pool.h"
#include "content/segment.h"

namespace trawl::content {

std::unique_ptr<Segment> merge(const std::string& dir, uint64_t number, std::span<const Segment* const> inputs,
                               Pool& pool);

}  // namespace trawl::content

#endif  // VESK_TRAWL_CONTENT_MERGE_H_
