// Hand-made walker listings for index and overlay tests.
#ifndef VESK_TESTS_TRAWL_LISTING_UTIL_H_
#define VESK_TESTS_TRAWL_LISTING_UTIL_H_

#include <string>

#include "walk.h"

namespace trawl_test {

// Appends an entry to `l`; `child` is the id of its own listing or walk::NONE.
inline void add_ent(trawl::walk::Listing& l, const std::string& name, uint8_t kind, uint32_t child, uint64_t size,
                    uint32_t mtime) {
  trawl::walk::RawEnt e{};
  e.name_off = static_cast<uint32_t>(l.names.size());
  e.name_len = static_cast<uint16_t>(name.size());
  e.flags = kind;
  e.child = child;
  e.size = size;
  e.mtime = mtime;
  l.names += name;
  l.ents.push_back(e);
}

}  // namespace trawl_test

#endif  // VESK_TESTS_TRAWL_LISTING_UTIL_H_
