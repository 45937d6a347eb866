// The analyze page's lists as pure functions of the tree: which children a
// folder lists at once and which it folds away, the largest files under a
// folder, and the size texts of the header and the rows.
// Pure (the texts read the interface language); main thread for the texts.
#ifndef VESK_APP_ANALYZE_ANALYZELISTS_H_
#define VESK_APP_ANALYZE_ANALYZELISTS_H_

#include <QString>
#include <optional>
#include <vector>

#include "services/DiskNode.h"

namespace AnalyzeLists {

// A byte count as the lists show it ("12.3 MB"); counts past the largest
// signed 64-bit value read as that value.
QString sizeText(quint64 bytes);

// The current folder's children without ".DS_Store" (any letter case).
std::vector<DiskNode> listedChildren(const std::optional<DiskNode>& current);
// How many of `listed` are shown before the fold: all below 13; the first
// 12 when they sum to 0; else children in order until at least 8 are taken
// and more than 90 % of the total is, at most 24.
size_t primaryCount(const std::vector<DiskNode>& listed);

// Up to 60 files under the current folder, largest first: its own largest
// list, else its children's lists in order, else the files of the tree;
// folders, empty files and ".DS_Store" left out.
std::vector<DiskNode> largestFiles(const std::optional<DiskNode>& current);

// A child's share of the folder: 0 when the folder is empty or absent.
double share(quint64 size, const std::optional<DiskNode>& current);

// The text of a row's size, and how it is shown.
struct SizeText {
  enum Style { strong, computing, dim };
  QString text;
  Style style = strong;
};
SizeText rowSize(const DiskNode& node, const std::optional<DiskNode>& current);
// The list header's size: "≥ " for a partial folder, the computing texts at
// the root while folders are being measured.
QString directorySize(const std::optional<DiskNode>& current, bool atRoot, qint64 pending);

}  // namespace AnalyzeLists

#endif  // VESK_APP_ANALYZE_ANALYZELISTS_H_
