// DiskNode: one node of the analyzer's size tree (services/DiskAnalyzer.h
// builds it). A plain value: a tree is a node whose children hold nodes.
#ifndef VESK_APP_DISKNODE_H_
#define VESK_APP_DISKNODE_H_

#include <QString>
#include <optional>
#include <vector>

struct DiskNode {
  QString path;
  QString name;
  bool isDir = false;
  quint64 size = 0;  // bytes
  bool measured = false;
  bool partial = false;
  std::vector<DiskNode> children;
  std::vector<DiskNode> largest;
  // Memberwise, the two lists element by element: a deep comparison.
  bool operator==(const DiskNode&) const = default;

  // Every file node below, depth first; a file gives itself, a folder never.
  std::vector<DiskNode> allFiles() const;
  // The first node in pre-order whose path is `path`.
  std::optional<DiskNode> find(const QString& path) const;
  // A copy with the node of `node.path` replaced by `node`; ancestors keep
  // their sizes. Nothing when no node has that path.
  std::optional<DiskNode> replacing(const DiskNode& node) const;
};

#endif  // VESK_APP_DISKNODE_H_
