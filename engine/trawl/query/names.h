// Name-level records of a search: one scored name (NameHit), its dense form
// (Short), the per-folder token memo (DirMemo), sets of name ids (NameSet),
// the scored names of one query (NameTable) and the cached scoring kept
// between searches (Scored); and the two ways to fill them: name_hit for one
// name, score_names for every name of the index at once.
//
// Contract: score_names and name_hit give the same record for a name (the
// pass only finds candidates faster). Handed-out sets and tables are never
// changed, except the lazily built views, which are once-only slots.
#ifndef VESK_TRAWL_QUERY_NAMES_H_
#define VESK_TRAWL_QUERY_NAMES_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "index.h"
#include "query/query.h"
#include "query/scratch.h"

namespace trawl::query {

constexpr uint8_t NAME_CANDIDATE = 1;
constexpr uint8_t NAME_DOT = 2;
constexpr uint8_t NAME_APP = 4;
constexpr uint8_t NAME_EXCLUDED = 8;

#pragma pack(push, 2)
struct NameHit {
  uint16_t scores[4] = {0, 0, 0, 0};
  int16_t score = 0;
  uint8_t matched = 0;
  uint8_t flags = 0;
};
#pragma pack(pop)
static_assert(sizeof(NameHit) == 12);

struct Short {
  int16_t score = 0;
  uint8_t matched = 0;
  uint8_t flags = 0;
};
static_assert(sizeof(Short) == 4);

struct DirMemo {
  int16_t scores[4] = {0, 0, 0, 0};
  uint32_t bits = 0;
};
static_assert(sizeof(DirMemo) == 12);
constexpr uint32_t MEMO_EXCLUDED = 0xFFFFFFFFu;

// Own memo of a folder from its name's record; combined down the tree.
DirMemo own_memo(const NameHit* r);
DirMemo combine(const DirMemo& parent, const DirMemo& own);

struct NameSet {
  std::vector<uint64_t> words;
  std::vector<uint64_t> summary;
  uint64_t nonzero_words = 0;
  uint64_t names = 0;
  bool by_names = false;

  explicit NameSet(std::vector<uint64_t> w);
  uint64_t size_figure() const { return by_names ? names : nonzero_words; }
};

class NameTable {
 public:
  scratch::Vec<uint64_t> present;
  scratch::Vec<uint16_t> first;
  scratch::Vec<scratch::Vec<NameHit>> hits;
  uint64_t hit_count = 0;
  uint64_t entry_count = 0;
  bool all = false;

  static std::shared_ptr<NameTable> match_all(const index::Index& idx);
  // The record of a name, or nothing.
  const NameHit* find(uint64_t name) const;
  // One Short per name id (64 x blocks), built on first use.
  const scratch::Vec<Short>& dense(const index::Index& idx) const;

 private:
  mutable std::once_flag dense_once_;
  mutable scratch::Vec<Short> dense_;
};

// One name against the words of one query form.
struct Words {
  const Query* query = nullptr;
  std::vector<const Token*> positive;
  std::vector<const Token*> negated;
  std::string joined;

  static Words of(const Query& q);
};
std::optional<NameHit> name_hit(const index::Index& idx, const Words& w, uint64_t name_id);
std::optional<NameHit> name_hit_of(std::string_view name, const Words& w);

// Every name of the index at once. `narrow` is the table of a query this one
// narrows; `scope` restricts the pass to a set of names.
std::shared_ptr<NameTable> score_names(const index::Index& idx, const Words& w, const NameTable* narrow,
                                       const NameSet* scope);

struct Scored {
  NameKey key;
  std::shared_ptr<const NameTable> table;
  std::chrono::steady_clock::time_point made;
  mutable std::once_flag memo_once;
  mutable scratch::Vec<DirMemo> memo;
};

}  // namespace trawl::query

#endif  // VESK_TRAWL_QUERY_NAMES_H_
