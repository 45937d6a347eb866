// The disk analyzer's folder listing: the direct children of one folder with
// the size of everything the file index holds below each, and the largest
// files anywhere below the folder.
//
// Contract:
//  - Sizes come from the index; files over 1 GiB are measured again by their
//    allocated blocks (lstat), so sparse files count what they occupy.
//  - Children are told apart by their raw name bytes. An item whose path is
//    not valid UTF-8 cannot travel in the JSON reply: it is left out and the
//    listing is marked partial.
//  - Symbolic links and ".DS_Store" files (any letter case) are skipped.
#ifndef VESK_INDEX_ANALYZE_H_
#define VESK_INDEX_ANALYZE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "live.h"
#include "query/rows.h"

namespace vesk_index::analyze {

struct Child {
  std::string name;
  std::string path;
  bool dir = false;
  uint64_t bytes = 0;
  bool partial = false;
};

struct DirListing {
  std::vector<Child> children;
  std::vector<Child> largest;
  uint64_t entries = 0;
  bool partial = false;
};

// Rows a listing uses at most, and the limit of its query.
constexpr uint64_t ROW_CAP = 1000000;
constexpr size_t LARGEST = 60;

bool is_ds_store(std::string_view name);

// The folder as the listing searches it: trailing '/' removed ("/" becomes
// empty), then resolved to its canonical path when that succeeds.
struct Folder {
  std::string trimmed;
  std::string base;
};
Folder normalise(std::string_view input);

// Aggregates search rows (at most ROW_CAP of them are used) below `base`
// into children and largest files, sorted, and re-prefixed to `trimmed`
// when the two differ.
DirListing aggregate(std::vector<trawl::query::Row> rows, const Folder& folder);
// The same listing read straight from the live index's folder ranges and
// overlay, without a search and without a cap; equal to aggregating the
// search's rows (below the cap) except that equally large files compete for
// the last places of `largest` in id order. What lies below each child
// folder is summed once per index, so a listing costs what the folder's
// children cost. Nothing when the index's layout is not the one this relies
// on. The caller holds read access to `live`.
std::optional<DirListing> aggregate_live(const trawl::live::Live& live, const Folder& folder);

// JSON of a list of children: compact objects with the keys name, path, dir,
// bytes, partial in this order.
std::string children_json(const std::vector<Child>& list);
// The whole listing reply.
std::string listing_json(const DirListing& l);

// Lists a folder from the running file index, starting it on first use.
std::variant<DirListing, std::string> list_dir(std::string_view dir);
// Takes the running index engine out of its slot and asks it to save;
// returns at once (the engine ends on a thread of its own).
void stop();

#ifdef VESK_TEST_REROOT
// Test builds only: the next engine started indexes `tree` (with its
// ancestor chain) into `index_dir` instead of the whole disk.
void test_reroot(std::string tree, std::string index_dir);
// Test builds only: the running engine has its whole index installed.
bool test_index_installed();
// Test builds only: the installed index holds `path` (live changes applied).
bool test_index_holds(std::string_view path);
#endif

}  // namespace vesk_index::analyze

#endif  // VESK_INDEX_ANALYZE_H_
