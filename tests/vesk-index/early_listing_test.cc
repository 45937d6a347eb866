// A listing asked for before the first whole-disk index exists walks its
// folder on its own; live changes after the index arrives must not wait for
// that walk.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <variant>

#include "../support/fixture.h"
#include "analyze.h"
#include "early.h"
#include "walk.h"

using namespace std::chrono_literals;
using vesk::testing::ScopedEnv;
using vesk::testing::TempDir;

namespace {

template <typename F>
bool wait_for(F done, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

void touch(const std::string& path) { std::ofstream(path) << "x"; }

}  // namespace

#ifdef VESK_TEST_REROOT
TEST(EarlyListing, ALiveChangeShowsWhileAnEarlyWalkIsStillUnderWay) {
  TempDir tmp;
  const std::string tree = tmp.path("tree");
  for (const char* d : {"docs/a", "docs/b", "music", "pics/x", "pics/y", "src/z"}) {
    vesk::testing::make_dirs(tree + "/" + d);
    touch(tree + "/" + d + "/f");
  }
  vesk::testing::make_dirs(tmp.path("home"));
  ScopedEnv home{"HOME", tmp.path("home")};
  vesk_index::analyze::test_reroot(tree, tmp.path("index"));

  // The whole-disk walk holds back while a listing walks: the first index
  // is not there yet when the listing starts, so it walks its folder early.
  trawl::walk::EARLY_ACTIVE.fetch_add(1);
  std::atomic<bool> walked{false}, installed{false}, shown{false};
  const std::string added = tree + "/music/new-while-walking";
  trawl::engine::before_early_walk = [&](std::string_view) {
    walked = true;
    // A long early walk: it lasts until the index has arrived and taken a
    // change. The background walk may run meanwhile.
    const uint64_t held = trawl::walk::EARLY_ACTIVE.exchange(0);
    installed = wait_for([] { return vesk_index::analyze::test_index_installed(); }, 120s);
    if (installed) {
      touch(added);
      shown = wait_for([&] { return vesk_index::analyze::test_index_holds(added); }, 60s);
    }
    trawl::walk::EARLY_ACTIVE.fetch_add(held);
  };
  auto listed = vesk_index::analyze::list_dir(tree + "/docs");
  trawl::engine::before_early_walk = nullptr;
  trawl::walk::EARLY_ACTIVE.fetch_sub(1);
  ASSERT_TRUE(std::holds_alternative<vesk_index::analyze::DirListing>(listed));
  ASSERT_TRUE(walked) << "the index was installed before the listing: no early walk";
  ASSERT_TRUE(installed);
  EXPECT_TRUE(shown) << "the change waited for the early walk";
  // Once the walk is over the listing still comes out whole.
  EXPECT_EQ(std::get<vesk_index::analyze::DirListing>(listed).children.size(), 2u);
  vesk_index::analyze::stop();
}
#endif
