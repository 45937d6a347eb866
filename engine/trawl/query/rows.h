// Search hits as plain result rows: path, size, time, score and entry flags,
// read from the index columns or the overlay entry.
//
// Contract: the caller holds read access to the live state the hits came
// from, so every overlay hit's path is still in the overlay.
#ifndef VESK_TRAWL_QUERY_ROWS_H_
#define VESK_TRAWL_QUERY_ROWS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "index.h"
#include "query/search.h"

namespace trawl::query {

struct Row {
  std::string path;
  uint64_t size = 0;
  uint32_t mtime = 0;
  int32_t score = 0;
  uint8_t flags = 0;  // kind in bits 0-1, hidden bit 2, mount bit 3
};

std::vector<Row> to_rows(const live::Live& live, const std::vector<Hit>& hits);

// Runs a search over `live` on the search pool (engine::pool()) and turns its hits into rows.
// The caller holds read access to `live` until this returns.
std::vector<Row> search(const Query& q, const live::Live& live);

}  // namespace trawl::query

#endif  // VESK_TRAWL_QUERY_ROWS_H_
