// The file index for the analyzer benchmark, reached without Qt in this
// translation unit (the index's headers bring in TBB, whose names clash with
// Qt's keywords): a re-rooted index over the generated tree, and its
// listing as the reply JSON the analyzer decodes.
#include <string>

#include "analyze.h"

namespace bench_index {

void reroot(const std::string& tree, const std::string& dir) { vesk_index::analyze::test_reroot(tree, dir); }

bool installed() { return vesk_index::analyze::test_index_installed(); }

std::string listJson(const std::string& folder) {
  auto r = vesk_index::analyze::list_dir(folder);
  if (auto* l = std::get_if<vesk_index::analyze::DirListing>(&r)) return vesk_index::analyze::listing_json(*l);
  return "{\"error\":\"" + std::get<std::string>(r) + "\"}";
}

void stop() { vesk_index::analyze::stop(); }

}  // namespace bench_index
