/*
 * Combines several segments into one by copying live documents and referenced slots, then joining
 * the posting lists term by term. Slots get new numbers, recorded per input in `slot_map`, which
 * must be complete before the lists are translated. The key space is split into runs handled
 * through the pool; within a run, one Stream per input advances in step on the smallest key. A
 * list that fails to decode abandons the merge before anything is written.
 */
#include "content/merge.h"

#include <atomic>
#include <unordered_map>
#include <vector>

#include "content/build.h"

namespace trawl::content {

namespace {

// One input's terms from a key on.
struct Stream {
  const Segment* seg;
  TermIter it;
  TermEntry cur;
  bool has = false;
  Stream(const Segment* s, uint64_t from_key) : seg(s), it(*s, 0) {
    // The cast below would wrap a larger key round to a small one.
    if (from_key > 0xFFFFFFFFull) return;
    const uint64_t t = s->seek(static_cast<uint32_t>(from_key));
    if (t >= s->K) return;
    // Iteration starts at a multiple of 32, then steps up to the wanted term: for t = 70 it starts
    // at 64 and reads seven entries, leaving `cur` on 70.
    it = TermIter(*s, t - t % 32);
    for (uint64_t i = t - t % 32; i <= t; ++i) {
      if (!(has = it.next(cur))) return;
    }
  }
  void advance() { has = it.next(cur); }
};

}  // namespace

std::unique_ptr<Segment> merge(const std::string& dir, uint64_t number, std::span<const Segment* const> inputs,
                               Pool& pool) {
  // Documents: the live ones of each input, in order.
  struct Doc {
    size_t off, len;
    uint32_t size, mtime, key;
    int8_t rank;
  };
  std::string paths;
  std::vector<Doc> docs;
  for (const Segment* s : inputs) {
    PathCursor cur;
    for (uint32_t d = 0; d < s->D; ++d) {
      if (s->is_dead(d)) continue;
      const std::string& p = cur.read_to(*s, d);
      // Offsets, not views, because `paths` may reallocate while it grows; the views are made once
      // it is final.
      docs.push_back(Doc{paths.size(), p.size(), s->size_of(d), s->mtime_of(d), s->key_of(d), s->rank_of(d)});
      paths += p;
    }
  }
  // Slots that something still refers to.
  std::vector<std::vector<uint32_t>> slot_map(inputs.size());
  std::vector<SlotRecord> slots;
  for (size_t i = 0; i < inputs.size(); ++i) {
    const Segment& s = *inputs[i];
    slot_map[i].assign(s.C, NONE);
    for (uint32_t k = 0; k < s.C; ++k) {
      if (!s.referenced(k)) continue;
      slot_map[i][k] = static_cast<uint32_t>(slots.size());
      slots.push_back(SlotRecord{s.filter(k), s.slot_hash(k), s.slot_key(k), NONE});
    }
  }
  {
    std::unordered_map<uint32_t, uint32_t> by_key;
    for (uint32_t k = 0; k < slots.size(); ++k) by_key[slots[k].key] = k;
    for (uint32_t d = 0; d < docs.size(); ++d) {
      // A slot's owner is the first live document with its key; it stays NONE if no input here has
      // one.
      auto it = by_key.find(docs[d].key);
      if (it != by_key.end() && slots[it->second].owner == NONE) slots[it->second].owner = d;
    }
  }
  std::vector<DocRecord> records;
  records.reserve(docs.size());
  for (const Doc& d : docs) {
    records.push_back(DocRecord{std::string_view(paths).substr(d.off, d.len), d.size, d.mtime, d.key, d.rank});
  }
  const uint32_t universe = static_cast<uint32_t>(slots.size());
  std::atomic<bool> damaged{false};
  auto chunks = key_runs(pool, [&](size_t run, Postings& out) {
    const auto [lo, hi] = run_range(run);
    std::vector<Stream> streams;
    streams.reserve(inputs.size());
    for (const Segment* s : inputs) streams.emplace_back(s, lo);
    std::vector<uint32_t> list, raw;
    for (;;) {
      // `hi` is exclusive and doubles as the sentinel for no stream having a key left in this run.
      uint64_t key = hi;
      for (const Stream& st : streams) {
        if (st.has && st.cur.key < key) key = st.cur.key;
      }
      if (key >= hi) return;
      list.clear();
      for (size_t i = 0; i < streams.size(); ++i) {
        Stream& st = streams[i];
        if (!st.has || st.cur.key != key) continue;
        raw.clear();
        if (!decode(st.seg->list_of(st.cur), raw)) {
          damaged = true;
          return;
        }
        for (uint32_t s : raw) {
          // Slots that were not kept drop out here. New numbers rise with input and old slot, so
          // ascending input lists join into an ascending one.
          if (s < slot_map[i].size() && slot_map[i][s] != NONE) list.push_back(slot_map[i][s]);
        }
        st.advance();
      }
      // A term whose slots were all dropped is left out.
      if (!list.empty()) out.push(universe, static_cast<uint32_t>(key), list);
    }
  });
  if (damaged) return nullptr;
  return write_segment(dir, number, records, slots, std::move(chunks));
}

}  // namespace trawl::content
