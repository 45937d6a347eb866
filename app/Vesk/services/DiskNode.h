// DiskNode: one node of the analyzer's size tree (services/DiskAnalyzer.h
// builds it). A plain value: a tree is a node whose children hold nodes.
//
// A node's path is its raw bytes as the file system gave them (names need
// not be UTF-8): it is what the analyzer looks nodes up by, lists, sizes
// and moves. Text made from it is for showing only; views hand a node back
// by its key(), which turns into the same bytes again.
#ifndef VESK_APP_DISKNODE_H_
#define VESK_APP_DISKNODE_H_

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "services/EngineRecords.h"

struct DiskNode {
  std::string path;  // raw bytes
  QString name;      // shown; may have lost bytes that are not UTF-8
  bool isDir = false;
  quint64 size = 0;  // bytes
  bool measured = false;
  bool partial = false;
  std::vector<DiskNode> children;
  std::vector<DiskNode> largest;
  // What was at the path when it was listed; a move acts only on that.
  std::optional<Identity> identity;
  // The whole-disk root's share that no readable top folder holds.
  bool other = false;
  // Memberwise, the two lists element by element: a deep comparison.
  bool operator==(const DiskNode&) const = default;

  // Every file node below, depth first; a file gives itself, a folder never.
  std::vector<DiskNode> allFiles() const;
  // The first node in pre-order whose path is `path`.
  std::optional<DiskNode> find(const std::string& path) const;
  // A copy with the node of `node.path` replaced by `node`; ancestors keep
  // their sizes. Nothing when no node has that path.
  std::optional<DiskNode> replacing(const DiskNode& node) const;

  // The path as a view may hold it and hand back: the same text as the path
  // when that is UTF-8 without '%', else '%' and every byte that is not
  // UTF-8 written as %XX.
  QString key() const { return keyOf(path); }
  // The path as it is shown (bytes that are not UTF-8 become U+FFFD).
  QString shownPath() const { return QString::fromStdString(path); }

  static QString keyOf(const std::string& raw);
  // The raw path of a key; "" for text that no key has.
  static std::string pathOfKey(const QString& key);
  // The last component of a raw path, as shown ("/" for the root).
  static QString shownName(const std::string& path);
};

#endif  // VESK_APP_DISKNODE_H_
