// DiskNode: one node of the analyzer's size tree. The analysis that builds
// it comes with the disk analyzer.
#ifndef VESK_APP_DISKNODE_H_
#define VESK_APP_DISKNODE_H_

#include <QString>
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
};

#endif  // VESK_APP_DISKNODE_H_
