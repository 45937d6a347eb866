#include "query/rows.h"

namespace trawl::query {

std::vector<Row> to_rows(const index::Index& idx, const Overlay& overlay, const std::vector<Hit>& hits) {
  std::vector<Row> rows;
  rows.reserve(hits.size());
  std::string scratch;
  for (const auto& h : hits) {
    Row r;
    r.score = h.score;
    if (h.path) {
      r.path = *h.path;
      if (const OEnt* e = overlay.find ? overlay.find(*h.path) : nullptr) {
        r.size = e->size;
        r.mtime = e->mtime;
        r.flags = e->flags;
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

}  // namespace trawl::query
