/*
 * Builds the listings for one folder without walking the rest of the disk: each ancestor is
 * listed, cut down to the one entry on the path, and linked to the next by id; the folder's own
 * walk is then renumbered and appended.
 */
#include "early.h"

#include <string>

namespace trawl::engine {

std::function<void(std::string_view folder)> before_early_walk;

std::vector<walk::Listing> early_listings(std::string_view scope) {
  std::vector<walk::Listing> chain;
  const std::vector<std::string_view> comps = walk::components(scope);
  std::string cur = "/";
  bool reached = true;
  for (size_t k = 0; k < comps.size(); ++k) {
    auto listed = walk::list_one(cur);
    if (!listed) {
      reached = false;
      break;
    }
    const walk::RawEnt* found = nullptr;
    for (const auto& e : listed->ents) {
      if (listed->name(e) == comps[k]) found = &e;
    }
    if (!found) {
      reached = false;
      break;
    }
    walk::Listing one;
    one.id = static_cast<uint32_t>(chain.size());
    walk::RawEnt e = *found;
    // The offset pointed into the names of the whole folder; one.names holds just this name, so it
    // starts at 0.
    e.name_off = 0;
    one.names = std::string(comps[k]);
    const std::string next = walk::join(cur, comps[k]);
    const bool enter = (e.flags & walk::KIND_MASK) == walk::KIND_DIR && !(e.flags & walk::FLAG_MOUNT) &&
                       !walk::is_gated(next);
    e.child = enter ? one.id + 1 : walk::NONE;
    one.ents.push_back(e);
    chain.push_back(std::move(one));
    if (!enter) {
      reached = false;
      break;
    }
    cur = next;
  }
  if (!reached) {
    // The chain leads nowhere: cut its last link.
    if (!chain.empty()) chain.back().ents.back().child = walk::NONE;
    return chain;
  }
  // For "/srv/data" the chain holds ids 0 and 1 and its last entry points at 2, so the walk's
  // listing 0 becomes 2.
  const uint32_t base = static_cast<uint32_t>(chain.size());
  if (before_early_walk) before_early_walk(cur);
  auto walked = walk::scan_with(cur, 16, false);
  for (auto& l : walked) {
    l.id += base;
    for (auto& e : l.ents) {
      if (e.child != walk::NONE) e.child += base;
    }
    chain.push_back(std::move(l));
  }
  return chain;
}

}  // namespace trawl::engine
