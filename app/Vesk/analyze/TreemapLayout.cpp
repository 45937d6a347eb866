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
  std::stable_sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) { return a.value > b.value; });
  double total = 0;
  for (const Block& b : blocks) total += b.value;
  if (total <= 0) return out;
  const double perUnit = rect.width() * rect.height() / (total + std::numeric_limits<double>::min());
  out.reserve(blocks.size());

  QRectF free = rect;
  size_t next = 0;
  while (next < blocks.size()) {
    const size_t begin = next;
    double area = blocks[next].value * perUnit;
    double valueSum = blocks[next].value;
    ++next;
    double rowWorst = worstRatio(area, valueSum, blocks[begin].value, blocks[begin].value, free);
    while (next < blocks.size()) {
      const double candArea = area + blocks[next].value * perUnit;
      const double candSum = valueSum + blocks[next].value;
      const double cand = worstRatio(candArea, candSum, blocks[begin].value, blocks[next].value, free);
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
        const Block& b = blocks[i];
        const double length = side * b.value / valueSum;
        Rect r{static_cast<int>(out.size()), b.path, b.label, b.value, b.measured, b.isDir, b.color, {}};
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
