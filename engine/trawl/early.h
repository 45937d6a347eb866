// Early listings: before the first whole-disk index exists, a folder asked
// for is walked on its own (with the chain of its ancestors, one entry each)
// and searched through a small index of just that.
#ifndef VESK_TRAWL_EARLY_H_
#define VESK_TRAWL_EARLY_H_

#include <functional>
#include <string_view>
#include <vector>

#include "walk.h"

namespace trawl::engine {

// Listings of `scope` and its ancestor chain, numbered for Index::build:
// listing 0 is "/" holding only the first component, and so on down to the
// folder, whose own walk follows. The descent stops (and the folder is not
// walked) at a missing component, a folder that cannot be listed, a mount
// point, something that is not a folder, or a gated path.
std::vector<walk::Listing> early_listings(std::string_view scope);

// Called, when set, just before the folder itself is walked (tests act
// there while an early listing is under way).
extern std::function<void(std::string_view folder)> before_early_walk;

}  // namespace trawl::engine

#endif  // VESK_TRAWL_EARLY_H_
