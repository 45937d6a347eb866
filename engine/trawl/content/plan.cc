/*
 * Chooses which segments to rewrite or merge, and finds folders whose indexed files no longer
 * match the disk. Content::merge_plan() reduces each segment to a SegStat, using waste_of(), and
 * plan_merge() decides from those figures alone, putting waste before tier merges.
 * Content::changed_dirs() is separate: it stats live documents in parallel, one segment per task,
 * and returns a sorted list of folders without duplicates.
 */
#include "content/plan.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "content/content.h"
#include "live.h"

namespace trawl::content {

uint64_t waste_of(const Segment& seg) {
  const uint64_t dead = seg.D - std::min(seg.live, seg.D);
  // With D = 100, live = 90 and G = 5000 this is 10 * (50 + 41) = 910. The clamp above keeps the
  // subtraction from wrapping.
  uint64_t waste = dead * (seg.G / std::max<uint64_t>(seg.D, 1) + 41);
  for (uint64_t k = 0; k < seg.C; ++k) {
    const uint32_t s = static_cast<uint32_t>(k);
    if (!seg.planes.empty() && seg.referenced(s)) continue;
    const uint32_t words = seg.filter_offset(k + 1) - seg.filter_offset(k);
    waste += 16 * static_cast<uint64_t>(words) + 36;
  }
  return waste;
}

uint32_t tier_of(uint64_t postings) {
  // Postings of 1000 give log4 of about 4.98, so tier 4; zero is raised to 1 and lands in tier 0.
  const double t = std::log(static_cast<double>(std::max<uint64_t>(postings, 1))) / std::log(4.0);
  return static_cast<uint32_t>(t);
}

std::optional<std::vector<uint64_t>> plan_merge(std::span<const SegStat> segs) {
  if (segs.empty()) return std::nullopt;
  // 128 bits keep the sums and the product with 16 from overflowing.
  unsigned __int128 waste = 0, bytes = 0;
  for (const SegStat& s : segs) {
    waste += s.waste;
    bytes += s.file_bytes;
  }
  // Strictly more than a sixteenth: of 1600 bytes, a waste of 100 passes and 101 triggers a
  // rewrite.
  if (bytes < 16 * waste) {
    const SegStat* worst = nullptr;
    unsigned __int128 top = 0;
    for (const SegStat& s : segs) {
      // A fixed-point fraction with 32 fractional bits, which compares segments without floating
      // point.
      const unsigned __int128 ratio =
          (static_cast<unsigned __int128>(s.waste) << 32) / std::max<uint64_t>(s.file_bytes, 1);
      if (!worst || ratio >= top) {
        worst = &s;
        top = ratio;
      }
    }
    return std::vector<uint64_t>{worst->number};
  }
  // The ordered map visits the smallest tier first, and each group keeps the order of `segs`.
  std::map<uint32_t, std::vector<const SegStat*>> tiers;
  for (const SegStat& s : segs) tiers[tier_of(s.postings)].push_back(&s);
  for (const auto& [tier, group] : tiers) {
    if (group.size() < TIER_RUN) continue;
    uint64_t sum = 0;
    for (size_t i = 0; i < TIER_RUN; ++i) sum += group[i]->postings;
    // Eight segments of 20 MiB share a tier but sum to 160 MiB, over the 96 MiB cap, so the next
    // tier is tried.
    if (sum > TIER_POSTINGS_MAX) continue;
    std::vector<uint64_t> plan;
    for (size_t i = 0; i < TIER_RUN; ++i) plan.push_back(group[i]->number);
    return plan;
  }
  return std::nullopt;
}

std::optional<std::vector<uint64_t>> Content::merge_plan() const {
  std::vector<SegStat> stats;
  stats.reserve(segs.size());
  for (const auto& s : segs) stats.push_back(SegStat{s->number, s->F, s->file_bytes(), waste_of(*s)});
  return plan_merge(stats);
}

std::vector<std::string> Content::changed_dirs(uint32_t since) const {
  // One list per segment, so parallel tasks never write to the same one.
  std::vector<std::vector<std::string>> found(segs.size());
  // Only for lost events: every live document is looked at, on a pool of
  // its own so that the caller's searches keep theirs.
  tbb::task_arena pool(12);
  pool.execute([&] {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, segs.size(), 1), [&](const auto& r) {
      for (size_t j = r.begin(); j != r.end(); ++j) {
        const Segment& seg = *segs[j];
        PathCursor cur;
        for (uint32_t d = 0; d < seg.D; ++d) {
          if (seg.is_dead(d)) continue;
          const std::string& path = cur.read_to(seg, d);
          if (cur.bad()) break;
          const auto st = live::lstat(path);
          // A time equal to `since` counts as changed, as does a file that cannot be statted.
          if (st && st->mtime < since && st->size == seg.size_of(d)) continue;
          const size_t cut = path.rfind('/');
          if (cut == std::string::npos) continue;
          // For "/a" the slash is at 0, and cutting there would give an empty name instead of "/".
          found[j].push_back(cut <= 1 ? path.substr(0, 1) : path.substr(0, cut));
        }
      }
    });
  });
  std::vector<std::string> out;
  for (auto& f : found) {
    for (auto& p : f) out.push_back(std::move(p));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace trawl::content
