/*
 * Turns the current folder of the disk analysis into what its lists show: which children are
 * listed, how many of them come first, the largest files, and the text of each size. The functions
 * keep no state and work on copies, so they can be called in any order. Row and folder texts
 * follow the measured and partial flags of the nodes, so that an unfinished size is marked as
 * such.
 */
#include "analyze/AnalyzeLists.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "services/EngineRecords.h"
#include "L10n.h"
#include "TextFormat.h"

namespace AnalyzeLists {

namespace {

bool isDsStore(const QString& name) { return name.compare(QLatin1String(".DS_Store"), Qt::CaseInsensitive) == 0; }

constexpr size_t kAllBelow = 13;
constexpr size_t kWhenEmpty = 12;
constexpr size_t kAtLeast = 8;
constexpr size_t kAtMost = 24;
constexpr size_t kLargestShown = 60;

}  // namespace

QString sizeText(quint64 bytes) {
  const auto clamped = std::min<quint64>(bytes, static_cast<quint64>(std::numeric_limits<qint64>::max()));
  return QString::fromStdString(byteCountText(clamped));
}

std::vector<DiskNode> listedChildren(const std::optional<DiskNode>& current) {
  std::vector<DiskNode> out;
  if (!current) return out;
  out.reserve(current->children.size());
  for (const DiskNode& c : current->children) {
    if (!isDsStore(c.name)) out.push_back(c);
  }
  return out;
}

size_t primaryCount(const std::vector<DiskNode>& listed) {
  const size_t n = listed.size();
  // Up to 12 entries are shown whole. From 13 on the count depends on the sizes.
  if (n < kAllBelow) return n;
  quint64 total = 0;
  for (const DiskNode& c : listed) total += c.size;
  // No sizes yet, so no share can be worked out and a fixed count is used.
  if (total == 0) return kWhenEmpty;
  // Rows are taken until they hold more than nine tenths of the total, but at least 8 and at most
  // 24. Twenty entries of 100 give a threshold of 1800: 18 rows only reach it, so 19 are taken.
  // The list should come largest first, or more rows are needed.
  const quint64 threshold = total * 9 / 10;
  quint64 taken = 0;
  size_t count = 0;
  for (const DiskNode& c : listed) {
    if (count >= kAtLeast && taken > threshold) break;
    taken += c.size;
    ++count;
    if (count == kAtMost) break;
  }
  return count;
}

std::vector<DiskNode> largestFiles(const std::optional<DiskNode>& current) {
  std::vector<DiskNode> candidates;
  if (!current) return candidates;
  if (!current->largest.empty()) {
    candidates = current->largest;
  } else {
    // Without a list of its own, the folder borrows those of its direct children, and only if
    // these are empty too are the files of the tree itself gathered.
    for (const DiskNode& c : current->children) candidates.insert(candidates.end(), c.largest.begin(), c.largest.end());
    if (candidates.empty()) candidates = current->allFiles();
  }
  std::erase_if(candidates, [](const DiskNode& n) { return n.isDir || n.size == 0 || isDsStore(n.name); });
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const DiskNode& a, const DiskNode& b) { return a.size > b.size; });
  if (candidates.size() > kLargestShown) candidates.resize(kLargestShown);
  return candidates;
}

double share(quint64 size, const std::optional<DiskNode>& current) {
  // Also avoids a division by zero while the folder has no size.
  if (!current || current->size == 0) return 0;
  return static_cast<double>(size) / static_cast<double>(current->size);
}

SizeText rowSize(const DiskNode& node, const std::optional<DiskNode>& current) {
  // Tested first, because a partial node is usually not measured either and would otherwise be
  // shown as computing.
  if (node.partial) return {QStringLiteral("≥ ") + sizeText(node.size), SizeText::strong};
  if (!node.measured && node.isDir) return {L10n::t(QStringLiteral("计算中")), SizeText::computing};
  if (!node.measured) return {sizeText(node.size), SizeText::dim};
  // Rounded to whole percent, halves upwards: 1 of 8 bytes is 12.5 and shows as 13, and a very
  // small entry shows 0.
  const long percent = std::lround(share(node.size, current) * 100);
  return {sizeText(node.size) + QStringLiteral(" · ") + QString::number(percent) + u'%', SizeText::strong};
}

QString directorySize(const std::optional<DiskNode>& current, bool atRoot, qint64 pending) {
  const quint64 s = current ? current->size : 0;
  const QString t = sizeText(s);
  // A partial size takes precedence over pending work, which is mentioned only at the root.
  if (current && current->partial) return QStringLiteral("≥ ") + t;
  if (atRoot && pending != 0) {
    if (s == 0) return L10n::t(QStringLiteral("计算中…"));
    return kit::fillFormat(L10n::t(QStringLiteral("%@ · 计算中")), {t});
  }
  return t;
}

}  // namespace AnalyzeLists
