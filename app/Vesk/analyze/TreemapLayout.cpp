#include "analyze/TreemapLayout.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>

namespace TreemapLayout {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The shorter side; the width on a tie.
double sideOf(const QRectF& r) { return r.height() < r.width() ? r.height() : r.width(); }

double ratioOf(double side, double value, double valueSum, double thickness) {
  const double length = side * value / valueSum;
  return std::max(length / thickness, thickness / length);
}

inline double worstOf(double area, double valueSum, double first, double last, const QRectF& free) {
  if (free.width() <= 0 || free.height() <= 0 || valueSum <= 0) return kInf;
  const double side = sideOf(free);
  const double thickness = area / side;
  if (thickness <= 0) return kInf;
  double worst = 0;
  worst = std::max(worst, ratioOf(side, first, valueSum, thickness));
  worst = std::max(worst, ratioOf(side, last, valueSum, thickness));
  return worst;
}

// How far ahead the last step fetches blocks.
constexpr size_t kAhead = 12;

// A value that is no number sorts and counts as nothing (the order must
// stay strict).
double sortValue(double v) { return std::isnan(v) ? 0.0 : v; }

// Below this many blocks a comparison sort is as quick.
constexpr size_t kRadixFrom = 1024;

// The block indices, largest value first, equal values in input order.
std::vector<uint32_t> layoutOrder(const std::vector<double>& raw) {
  const size_t n = raw.size();
  std::vector<uint32_t> order(n);
  if (n < kRadixFrom) {
    for (size_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(i);
    std::sort(order.begin(), order.end(), [&raw](uint32_t a, uint32_t b) {
      const double va = sortValue(raw[a]), vb = sortValue(raw[b]);
      return va > vb || (!(vb > va) && a < b);
    });
    return order;
  }
  // A stable radix sort on a key that orders as the values do, descending:
  // the double's bits with the sign folded in (-0 counted as 0, as the
  // comparison does), inverted. Stability keeps equal values in input
  // order; digits every key shares are skipped.
  struct Entry {
    uint64_t key;
    uint32_t index;
  };
  constexpr int kBits = 11;
  constexpr int kPasses = (64 + kBits - 1) / kBits;
  constexpr size_t kBuckets = size_t{1} << kBits;
  std::vector<Entry> a(n), b(n);
  std::vector<std::array<uint32_t, kBuckets>> counts(kPasses);
  for (auto& c : counts) c.fill(0);
  for (size_t i = 0; i < n; ++i) {
    const double v = sortValue(raw[i]);
    uint64_t bits = std::bit_cast<uint64_t>(v == 0 ? 0.0 : v);
    bits = (bits >> 63) != 0 ? ~bits : bits | (uint64_t{1} << 63);
    a[i] = {~bits, static_cast<uint32_t>(i)};
    for (int p = 0; p < kPasses; ++p) ++counts[p][(a[i].key >> (p * kBits)) & (kBuckets - 1)];
  }
  for (int p = 0; p < kPasses; ++p) {
    auto& c = counts[p];
    const int shift = p * kBits;
    if (c[(a[0].key >> shift) & (kBuckets - 1)] == n) continue;
    uint32_t sum = 0;
    for (uint32_t& k : c) {
      const uint32_t here = k;
      k = sum;
      sum += here;
    }
    for (const Entry& e : a) b[c[(e.key >> shift) & (kBuckets - 1)]++] = e;
    a.swap(b);
  }
  for (size_t i = 0; i < n; ++i) order[i] = a[i].index;
  return order;
}

}  // namespace

double worstRatio(double area, double valueSum, double first, double last, const QRectF& free) {
  return worstOf(area, valueSum, first, last, free);
}

std::vector<Rect> squarify(std::vector<Block> blocks, const QRectF& rect) {
  std::vector<Rect> out;
  if (blocks.empty() || rect.width() <= 0 || rect.height() <= 0) return out;
  const size_t n = blocks.size();
  // Layout order is no order in memory, and a block is large: the values
  // the layout reads get arrays of their own, and only the last step, which
  // moves each block's texts into its tile, reads the blocks (the next ones
  // fetched ahead).
  std::vector<double> raw(n);
  for (size_t i = 0; i < n; ++i) raw[i] = blocks[i].value;
  const std::vector<uint32_t> order = layoutOrder(raw);
  std::vector<double> value(n);  // in layout order
  double total = 0;
  for (size_t i = 0; i < n; ++i) {
    value[i] = sortValue(raw[order[i]]);
    total += value[i];
  }
  if (total <= 0) return out;
  const double perUnit = rect.width() * rect.height() / (total + std::numeric_limits<double>::min());
  out.reserve(n);

  QRectF free = rect;
  size_t next = 0;
  while (next < n) {
    const size_t begin = next;
    const double first = value[begin];
    double area = first * perUnit;
    double valueSum = first;
    ++next;
    double rowWorst = worstOf(area, valueSum, first, first, free);
    while (next < n) {
      const double v = value[next];
      const double candArea = area + v * perUnit;
      const double candSum = valueSum + v;
      const double cand = worstOf(candArea, candSum, first, v, free);
      if (std::isnan(cand) || !(cand <= rowWorst)) break;
      area = candArea;
      valueSum = candSum;
      rowWorst = cand;
      ++next;
    }
    // Lay the row [begin, next) along the shorter side.
    const double side = sideOf(free);
    const double thickness = area / side;
    if (!(thickness > 0)) {
      free = QRectF();
    } else {
      const bool column = free.height() <= free.width();
      double offset = 0;
      for (size_t i = begin; i < next; ++i) {
        if (i + kAhead < n) {
          const char* ahead = reinterpret_cast<const char*>(&blocks[order[i + kAhead]]);
          __builtin_prefetch(ahead);
          __builtin_prefetch(ahead + sizeof(Block) - 1);
        }
        Block& b = blocks[order[i]];
        const double v = raw[order[i]];
        const double length = side * v / valueSum;
        Rect& r = out.emplace_back();
        r.index = static_cast<int>(out.size() - 1);
        r.path = std::move(b.path);
        r.label = std::move(b.label);
        r.value = v;
        r.measured = b.measured;
        r.isDir = b.isDir;
        r.color = b.color;
        r.frame = column ? QRectF(free.x(), free.y() + offset, thickness, length)
                         : QRectF(free.x() + offset, free.y(), length, thickness);
        offset += length;
      }
      free = column ? QRectF(free.x() + thickness, free.y(), std::max(0.0, free.width() - thickness), free.height())
                    : QRectF(free.x(), free.y() + thickness, free.width(), std::max(0.0, free.height() - thickness));
    }
    if (free.width() <= 0 || free.height() <= 0) break;
  }
  return out;
}

}  // namespace TreemapLayout
