// A generated index with live changes (files removed, replaced and added in
// the overlay) for the search tests, and helpers to compare their hits.
#ifndef VESK_TESTS_TRAWL_SEARCH_WORLD_H_
#define VESK_TESTS_TRAWL_SEARCH_WORLD_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "index.h"
#include "live.h"
#include "query/search.h"
#include "tree_fixture.h"

namespace search_world {

using namespace trawl::query;
using trawl::index::Index;

struct World {
  std::shared_ptr<const Index> idx;
  std::unique_ptr<trawl::live::Live> live;
  uint32_t now;
  std::vector<std::string> folders;

  explicit World(uint32_t seed, size_t nfolders = 1500) {
    now = now_seconds();
    const auto items = trawl_test::random_tree(seed, nfolders, now);
    init(items, seed);
  }
  // A given tree, without live changes.
  World(std::vector<trawl_test::Item> items, uint32_t when) {
    now = when;
    idx = Index::build(trawl_test::listings_of(items), 0, now, "/photos");
    idx->prefault();
    live = std::make_unique<trawl::live::Live>(idx);
  }

  void init(const std::vector<trawl_test::Item>& items, uint32_t seed) {
    idx = Index::build(trawl_test::listings_of(items), 0, now, "/photos");
    idx->prefault();
    live = std::make_unique<trawl::live::Live>(idx);
    for (const auto& it : items) {
      if ((it.flags & 3) == 1) folders.push_back(it.path);
    }
    // Live changes: some index files removed, some replaced with new sizes,
    // and new entries in existing folders.
    std::mt19937 rng(seed + 1);
    std::string path;
    for (uint32_t e = 1; e < idx->entry_count(); ++e) {
      if ((idx->entry_flags(e) & 3) != 0 || rng() % 12 != 0) continue;
      live->kill_subtree(e);
      if (rng() % 2) {
        idx->path(e, path);
        put(path, {idx->entry_size(e) + 1, 0, now - 100, 0, 0, 0});
      }
    }
    const auto& words = trawl_test::vocabulary();
    for (int i = 0; i < 300; ++i) {
      const std::string& dir = folders[rng() % folders.size()];
      const std::string p = dir + "/new " + words[rng() % words.size()] + std::to_string(i);
      const uint8_t kind = rng() % 7 == 0 ? 1 : 0;
      put(p, {static_cast<uint64_t>(rng() % 5000), 0, static_cast<uint32_t>(now - (rng() % 3) * 4000000u), 0, kind, 0});
    }
  }

  // The deepest folder (a small scope) and the largest folder just below
  // the root.
  std::pair<std::string, std::string> scopes() const {
    std::string deep = folders.front(), top = folders.front();
    size_t most = 0;
    for (const auto& f : folders) {
      if (std::count(f.begin(), f.end(), '/') > std::count(deep.begin(), deep.end(), '/')) deep = f;
      const auto d = *idx->dir_of(*idx->lookup(f));
      if (std::count(f.begin(), f.end(), '/') == 1 && idx->dir_end(d) - idx->dir_first(d) > most) {
        most = idx->dir_end(d) - idx->dir_first(d);
        top = f;
      }
    }
    return {deep, top};
  }

  void put(const std::string& path, OEnt e) {
    e.mask = trawl::index::name_mask(path.substr(path.rfind('/') + 1));
    live->put(path, e);
  }
  // A live state of the same picture with empty caches.
  Searcher fresh() const {
    live->caches.scored.reset();
    live->caches.names.reset();
    return Searcher(*live);
  }
};

struct Row {
  uint32_t id;
  std::string path;
  int32_t score;
  bool operator==(const Row&) const = default;
};

inline std::vector<Row> rows_of(const std::vector<Hit>& hits) {
  std::vector<Row> out;
  for (const auto& h : hits) out.push_back({h.id, h.path.value_or(""), h.score});
  return out;
}

inline std::ostream& operator<<(std::ostream& os, const Row& r) {
  return os << "{" << r.id << " " << r.path << " " << r.score << "}";
}

inline Query parsed(const std::string& text) {
  auto r = Query::parse_form(text, "/home/u");
  EXPECT_TRUE(std::holds_alternative<Query>(r)) << text;
  return std::holds_alternative<Query>(r) ? std::get<Query>(r) : Query{};
}

}  // namespace search_world

#endif  // VESK_TESTS_TRAWL_SEARCH_WORLD_H_
