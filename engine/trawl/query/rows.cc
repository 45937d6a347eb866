/*
 * Copies the facts of each hit into a row, from the overlay entry when the hit carries a path and
 * from the index columns when it has just an id, with search() running lookup and copying as one
 * pool task.
 */
#include "query/rows.h"

#include "alloc.h"

namespace trawl::query {

std::vector<Row> to_rows(const live::Live& live, const std::vector<Hit>& hits) {
  const index::Index& idx = live.index();
  std::vector<Row> rows;
  rows.reserve(hits.size());
  std::string scratch;
  for (const auto& h : hits) {
    Row r;
    r.score = h.score;
    if (h.path) {
      r.path = *h.path;
      // Without an overlay entry the row keeps zero size, time and flags.
      if (auto it = live.overlay().find(*h.path); it != live.overlay().end()) {
        r.size = it->second.size;
        r.mtime = it->second.mtime;
        r.flags = it->second.flags;
      }
    } else {
      idx.path(h.id, scratch);
      r.path.assign(scratch.data(), scratch.size());
      r.flags = idx.entry_flags(h.id);
      r.mtime = idx.entry_mtime(h.id);
      r.size = index::size_bytes(idx.entry_size_code(h.id));
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

std::vector<Row> search(const Query& q, const live::Live& live) {
  std::vector<Row> rows;
  auto run = [&] { rows = to_rows(live, Searcher(live).search(q)); };
  // Runs directly when the caller already is a thread of the pool.
  engine::pool().execute(run);
  return rows;
}

}  // namespace trawl::query
