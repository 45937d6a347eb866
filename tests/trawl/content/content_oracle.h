// A brute-force oracle of the content index for tests: lists a tree the way
// the wanted-file listing would, drives change tests, builds and merges,
// and checks every live document against its file.
#ifndef VESK_TESTS_TRAWL_CONTENT_ORACLE_H_
#define VESK_TESTS_TRAWL_CONTENT_ORACLE_H_

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "content/build.h"
#include "content/content.h"
#include "content/merge.h"
#include "content/symbols.h"
#include "content_fixture.h"

namespace content_test {

namespace c = trawl::content;

// The regular files below `root`, not entering linked folders.
inline void list_files(const std::string& root, std::vector<std::string>& out) {
  DIR* d = opendir(root.c_str());
  if (!d) return;
  while (const dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    const std::string p = root + "/" + n;
    struct stat st{};
    if (lstat(p.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) list_files(p, out);
    if (S_ISREG(st.st_mode)) out.push_back(p);
  }
  closedir(d);
}

// One wanted entry for `folder` (deep) holding `paths` with their status
// (followed, so a path through a link still has a size and time).
inline c::Wanted wanted_of(const std::string& folder, const std::vector<std::string>& paths) {
  c::Wanted w;
  w.folder = folder;
  w.deep = true;
  for (const auto& p : paths) {
    struct stat st{};
    if (stat(p.c_str(), &st) != 0) continue;
    w.docs.push(p, static_cast<uint64_t>(st.st_size), static_cast<uint32_t>(st.st_mtime));
  }
  w.docs.sort();
  return w;
}

// What the change test and the builds of one pass do, in batches of at
// most `batch` files. Returns the changed-file count.
inline size_t sync(c::Content& s, std::vector<c::Wanted> wanted, c::Pool& pool, size_t batch) {
  c::Docs files = s.diff(wanted);
  for (size_t a = 0; a < files.size(); a += batch) {
    auto seg = c::build_segment(s.dir, s.next_number++, files, a, std::min(files.size(), a + batch), pool);
    EXPECT_TRUE(seg);
    if (seg) s.push(std::move(seg));
  }
  return files.size();
}

// Merges the plan's segments into one and installs it in their place.
inline bool merge_plan(c::Content& s, std::vector<uint64_t> plan, c::Pool& pool) {
  const auto inputs = s.segments(plan);
  auto merged = c::merge(s.dir, s.next_number++, inputs, pool);
  if (!merged) return false;
  size_t pos = s.segs.size();
  for (size_t i = 0; i < s.segs.size(); ++i) {
    if (std::find(plan.begin(), plan.end(), s.segs[i]->number) != plan.end()) {
      pos = i;
      break;
    }
  }
  s.drop_segments(plan);
  s.insert(pos, std::move(merged));
  s.link();
  s.save_manifest();
  return true;
}

inline bool indexable(const std::string& b) {
  if (b.size() > c::MAX_FILE_BYTES || b.find('\0') != std::string::npos) return false;
  if (b.size() >= 4096 && static_cast<size_t>(std::count(b.begin(), b.end(), '\n')) < b.size() / 1001) return false;
  return true;
}

inline int8_t expected_rank(const std::string& path) {
  int r = 0;
  if (path.find("/.") != std::string::npos) r -= 2;
  const std::string name = path.substr(path.rfind('/') + 1);
  for (const char* e : {".jsonl", ".ndjson", ".log", ".lock", ".sum"}) {
    const std::string ext = e;
    if (name.size() >= ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0) {
      r -= 1;
      break;
    }
  }
  return static_cast<int8_t>(r);
}

inline std::set<uint32_t> brute_terms(const std::string& b) {
  std::set<uint32_t> t;
  auto low = [](char ch) { return static_cast<uint32_t>(static_cast<uint8_t>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch)); };
  if (b.size() >= 2) t.insert(low(b[b.size() - 2]) << 16 | low(b[b.size() - 1]) << 8);
  for (size_t i = 2; i < b.size(); ++i) t.insert(low(b[i - 2]) << 16 | low(b[i - 1]) << 8 | low(b[i]));
  std::vector<uint32_t> syms;
  c::symbol_keys(b, syms);
  t.insert(syms.begin(), syms.end());
  return t;
}

// Checks every live document of the store against the files `paths` hold
// now (each path wanted exactly once), and the counters against a recount.
inline void check_store(const c::Content& s, const std::vector<std::string>& paths) {
  std::map<std::string, int> seen;
  // Terms of every slot, per segment, decoded once.
  std::vector<std::map<uint32_t, std::set<uint32_t>>> terms(s.segs.size());
  for (size_t i = 0; i < s.segs.size(); ++i) {
    const c::Segment& seg = *s.segs[i];
    auto it = seg.entries_from(0);
    c::TermEntry e;
    std::vector<uint32_t> slots;
    while (it.next(e)) {
      slots.clear();
      ASSERT_TRUE(c::decode(seg.list_of(e), slots));
      for (uint32_t k : slots) terms[i][k].insert(e.key);
    }
  }
  std::vector<std::vector<uint64_t>> recount(s.segs.size());
  for (size_t i = 0; i < s.segs.size(); ++i) recount[i].assign(s.segs[i]->C, 0);
  for (size_t i = 0; i < s.segs.size(); ++i) {
    const c::Segment& seg = *s.segs[i];
    for (uint32_t d = 0; d < seg.D; ++d) {
      if (seg.is_dead(d)) continue;
      const std::string p = seg.path(d);
      SCOPED_TRACE(p);
      ++seen[p];
      struct stat st{};
      ASSERT_EQ(stat(p.c_str(), &st), 0);
      EXPECT_EQ(seg.size_of(d), static_cast<uint32_t>(st.st_size));
      EXPECT_EQ(seg.mtime_of(d), static_cast<uint32_t>(st.st_mtime));
      struct stat lst{};
      const bool linked = lstat(p.c_str(), &lst) != 0 || !S_ISREG(lst.st_mode) || p.find("/via-link/") != std::string::npos;
      const std::string bytes = linked ? std::string() : get(p);
      const uint32_t key = seg.key_of(d);
      if (linked || !indexable(bytes)) {
        EXPECT_EQ(key, c::NO_KEY);
        EXPECT_EQ(seg.rank_of(d), -128);
        continue;
      }
      ASSERT_NE(key, c::NO_KEY);
      EXPECT_EQ(seg.rank_of(d), expected_rank(p));
      const c::Run* r = s.run_of(key);
      ASSERT_TRUE(r);
      const c::Segment& holder = *s.segs[r->seg];
      const uint32_t slot = r->slot + (key - r->key);
      ++recount[r->seg][slot];
      EXPECT_EQ(holder.slot_key(slot), key);
      EXPECT_EQ(holder.slot_hash(slot), c::content_hash(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
      EXPECT_EQ(terms[r->seg][slot], brute_terms(bytes));
      // The Bloom filter holds every five-byte window.
      const auto words = holder.filter(slot);
      std::set<uint32_t> hashes;
      uint64_t x = 0;
      for (size_t k = 0; k < bytes.size(); ++k) {
        const uint8_t b = static_cast<uint8_t>(bytes[k]);
        x = ((x << 8) | (b >= 'A' && b <= 'Z' ? b + 32 : b)) & 0xFFFFFFFFFFull;
        if (k >= 4) hashes.insert(static_cast<uint32_t>((x * 0x9E3779B97F4A7C15ull) >> 40));
      }
      ASSERT_EQ(words.size(), (3 * hashes.size() + 63) / 64);
      for (uint32_t v : hashes) {
        const uint64_t w = words.size();
        const uint64_t t1 = w * v, t2 = w * ((static_cast<uint64_t>(v) * 3635633u) & 0xFFFFFF);
        ASSERT_TRUE((words[t1 >> 24] >> ((t1 & 0xFFFFFF) >> 18)) & 1);
        ASSERT_TRUE((words[t2 >> 24] >> ((t2 & 0xFFFFFF) >> 18)) & 1);
      }
    }
  }
  for (const auto& p : paths) EXPECT_EQ(seen[p], 1) << p;
  EXPECT_EQ(seen.size(), paths.size());
  for (size_t i = 0; i < s.segs.size(); ++i) {
    uint64_t dead = 0;
    for (uint32_t d = 0; d < s.segs[i]->D; ++d) dead += s.segs[i]->is_dead(d);
    EXPECT_EQ(s.segs[i]->live, s.segs[i]->D - dead);
    for (uint32_t k = 0; k < s.segs[i]->C; ++k) {
      EXPECT_EQ(c::counter_of(*s.segs[i], k), recount[i][k]) << "segment " << i << " slot " << k;
    }
  }
}

}  // namespace content_test

#endif  // VESK_TESTS_TRAWL_CONTENT_ORACLE_H_
