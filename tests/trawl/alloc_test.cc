// Search pool, per-thread allocation lists and the blocks searches keep.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "alloc.h"
#include "query/scratch.h"

using namespace trawl;

TEST(AllocLists, DrainFreesEveryBlockAndEmptyListsStayEmpty) {
  alloc::Lists& l = alloc::lists();
  l.drain();
  EXPECT_EQ(l.bytes, 0u);
  l.give(0, std::malloc(16));
  l.give(0, std::malloc(16));
  l.give(3, std::malloc(128));
  EXPECT_EQ(l.bytes, 160u);
  EXPECT_EQ(l.counts[0], 2);
  l.drain();
  EXPECT_EQ(l.bytes, 0u);
  EXPECT_EQ(l.counts[0], 0);
  EXPECT_EQ(l.heads[3], nullptr);
  l.drain();
  EXPECT_EQ(l.bytes, 0u);
}

TEST(AllocLists, AtMostSixtyFourThreadsRegisterAndEndingThreadsLeave) {
  std::atomic<int> ok{0}, arrived{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> ts;
  for (int i = 0; i < 80; ++i) {
    ts.emplace_back([&] {
      ok += alloc::register_thread();
      EXPECT_LE(alloc::THREADS.load(), alloc::MAX_THREADS);
      alloc::lists().give(1, std::malloc(32));  // freed by the exit step or the drain below
      ++arrived;
      while (!go) std::this_thread::yield();
      if (!alloc::lists().registered) alloc::lists().drain();
    });
  }
  while (arrived < 80) std::this_thread::yield();  // all 80 alive at once
  go = true;
  for (auto& t : ts) t.join();
  EXPECT_EQ(ok.load(), 64);
  EXPECT_EQ(alloc::THREADS.load(), 0u);
}

TEST(SearchPool, OnePoolForEveryCallerAndNamedThreads) {
  tbb::task_arena* seen[2] = {};
  std::thread a([&] { seen[0] = &engine::pool(); });
  std::thread b([&] { seen[1] = &engine::pool(); });
  a.join();
  b.join();
  EXPECT_EQ(seen[0], seen[1]);
  std::string name;
  engine::pool().execute([&] {
    char n[16] = {};
    pthread_getname_np(pthread_self(), n, sizeof n);
    name = n;
    EXPECT_TRUE(alloc::lists().registered);
  });
  EXPECT_EQ(name.rfind("trawl-search-", 0), 0u) << name;
}

TEST(SearchScratch, DroppedTablesComeBackWarmAndTheKeptBytesAreBounded) {
  namespace scratch = query::scratch;
  scratch::release();
  const uint64_t* first = nullptr;
  {
    scratch::Vec<uint64_t> table(100000, 7);
    first = table.data();
  }
  EXPECT_EQ(scratch::kept(), size_t{1} << 20);  // rounded up to its class
  {
    // A table of the same class lands on the same, already touched block.
    scratch::Vec<uint64_t> next(90000);
    EXPECT_EQ(next.data(), first);
    EXPECT_EQ(scratch::kept(), 0u);
    scratch::Vec<int> small(10);  // small arrays go straight back to malloc
  }
  EXPECT_EQ(scratch::kept(), size_t{1} << 20);
  // Beyond the bound a block is freed, not kept.
  void* big = scratch::take(scratch::KEEP_BYTES - (size_t{1} << 20));
  scratch::give(big, scratch::KEEP_BYTES - (size_t{1} << 20));
  EXPECT_EQ(scratch::kept(), size_t{1} << 20);
  // Many threads at once: every block taken is given back exactly once.
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t) {
    ts.emplace_back([] {
      for (int i = 0; i < 200; ++i) {
        scratch::Vec<uint32_t> v(1024u << (i % 5), static_cast<uint32_t>(i));
        ASSERT_EQ(v.back(), static_cast<uint32_t>(i));
      }
    });
  }
  for (auto& t : ts) t.join();
  EXPECT_LE(scratch::kept(), scratch::KEEP_BYTES);
  scratch::release();
  EXPECT_EQ(scratch::kept(), 0u);
}
