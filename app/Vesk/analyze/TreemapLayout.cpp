#include "analyze/TreemapLayout.h"

#include <algorithm>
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

}  // namespace

double worstRatio(double area, double valueSum, double first, double last, const QRectF& free) {
  if (free.width() <= 0 || free.height() <= 0 || valueSum <= 0) return kInf;
  const double side = sideOf(free);
  const double thickness = area / side;
  if (thickness <= 0) return kInf;
  double worst = 0;
  worst = std::max(worst, ratioOf(side, first, valueSum, thickness));
  worst = std::max(worst, ratioOf(side, last, valueSum, thickness));
  return worst;
}

std::vector<Rect> squarify(std::vector<Block> blocks, const QRectF& rect) {
  std::vector<Rect> out;
  if (blocks.empty() || rect.width() <= 0 || rect.height() <= 0) return out;
  // The order is sorted, not the blocks: moving 100,000 records with their
  // texts around costs more than the whole layout.
  // Largest first; equal values keep their input order (the index breaks
  // ties, so a plain sort is a stable one here).
  std::vector<std::pair<double, uint32_t>> sorted(blocks.size());
  for (size_t i = 0; i < blocks.size(); ++i) {
    // A value that is no number sorts as nothing (the order must stay strict).
    sorted[i] = {std::isnan(blocks[i].value) ? 0.0 : blocks[i].value, static_cast<uint32_t>(i)};
  }
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    return a.first > b.first || (!(b.first > a.first) && a.second < b.second);
  });
  std::vector<double> value(sorted.size());
  std::vector<uint32_t> order(sorted.size());
  for (size_t i = 0; i < sorted.size(); ++i) {
    value[sorted[i].second] = sorted[i].first;
    order[i] = sorted[i].second;
  }
  double total = 0;
  for (uint32_t i : order) total += value[i];
  if (total <= 0) return out;
  const double perUnit = rect.width() * rect.height() / (total + std::numeric_limits<double>::min());
  out.reserve(blocks.size());

  QRectF free = rect;
  size_t next = 0;
  const size_t n = order.size();
  while (next < n) {
    const size_t begin = next;
    const double first = value[order[begin]];
    double area = first * perUnit;
    double valueSum = first;
    ++next;
    double rowWorst = worstRatio(area, valueSum, first, first, free);
    while (next < n) {
      const double v = value[order[next]];
      const double candArea = area + v * perUnit;
      const double candSum = valueSum + v;
      const double cand = worstRatio(candArea, candSum, first, v, free);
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
        Block& b = blocks[order[i]];
        const double length = side * b.value / valueSum;
        Rect r{static_cast<int>(out.size()), std::move(b.path), std::move(b.label), b.value, b.measured, b.isDir,
               b.color, {}};
        r.frame = column ? QRectF(free.x(), free.y() + offset, thickness, length)
                         : QRectF(free.x() + offset, free.y(), length, thickness);
        offset += length;
        out.push_back(std::move(r));
      }
      free = column ? QRectF(free.x() + thickness, free.y(), std::max(0.0, free.width() - thickness), free.height())
                    : QRectF(free.x(), free.y() + thickness, free.width(), std::max(0.0, free.height() - thickness));
    }
    if (free.width() <= 0 || free.height() <= 0) break;
  }
  return out;
}

}  // namespace TreemapLayout
