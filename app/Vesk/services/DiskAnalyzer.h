// DiskAnalyzer: how much disk space a folder takes, and what it holds.
//
// Sizes are counted as `du -x -s -B1` counts them: space allocated on disk
// (blocks × 512), never a logical length (measureTree counts folders' own
// blocks too, as du does; the shared walkTree counts files only); one file
// system only (an entry on
// another device, or the root of a mount, bind mounts of the same device
// included, is neither counted nor entered nor listed); a file with several
// links counted once per measurement. Symbolic links count 0 and are never
// followed; ".DS_Store" files (any letter case) are never counted or
// listed; "/Volumes" and anything ending in "/.nofollow" are passed over.
// Paths are raw bytes throughout. Failures become sizes of 0 and a
// completeness flag, never errors.
//
// The walk is shared by the whole application (manual items, AI-tool data,
// reports): it stops with complete = false once its time budget has passed
// (the clock is read for every entry) or after 400,000 entries.
// Thread safety: every operation is re-entrant and blocks its caller;
// measureTree runs up to 6 walks on threads of its own.
#ifndef VESK_APP_ANALYZE_DISKANALYZER_H_
#define VESK_APP_ANALYZE_DISKANALYZER_H_

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/DiskNode.h"

class DiskAnalyzer {
 public:
  struct Walk {
    uint64_t bytes = 0;
    bool complete = false;
    // The largest files met (measureTree only), largest first, each with
    // the identity it had when the walk met it.
    std::vector<DiskNode> largest = {};
    bool operator==(const Walk&) const = default;
  };

  // What the walks of one measurement share: the files with several links
  // already counted, and the largest files met. Any thread.
  class Tally;

  static constexpr uint64_t kEntryCap = 400000;
  static constexpr size_t kLargestKept = 60;
  static constexpr int kQuickSizeEntries = 500;
  static constexpr int kParallelWalks = 6;

  // The most entries of one folder that measure() considers.
  int entryBudget = 20000;

  // Allocated bytes of the files below `folder`, within `budgetSeconds`.
  static Walk walkTree(const std::string& folder, double budgetSeconds);
  static Walk walkTree(const std::string& folder, double budgetSeconds, Tally& tally);
  // The folder with its direct children, each with the identity it had when
  // listed: files measured, folders at 0 and unmeasured; largest first. An
  // unreadable folder: measured, empty. The folder is opened with no link
  // on its way (below the home folder, on the way from it).
  static DiskNode list(const std::string& folder);
  // The folder's files from list() plus a walkTree of every subfolder, at
  // most kParallelWalks at once, each with the whole budget; with the
  // largest files below it.
  static Walk measureTree(const std::string& folder, double budgetSeconds);
  // The folder as a tree measured to `depth` levels; below the last level
  // each folder counts only its direct files (quickSize), unmeasured.
  DiskNode measure(const std::string& folder, int depth) const;
  // Allocated bytes of the files directly inside, among the first 500 entries.
  static uint64_t quickSize(const std::string& folder);
  // Allocated bytes of one path; 0 for a link or when lstat fails.
  static uint64_t allocatedSize(const std::string& path);

  // The whole disk as the analyzer shows it: the folders directly in
  // `root` that lie on its file system and that this user can read and
  // enter, as unmeasured folder nodes named by their paths without the
  // leading "/", in name order.
  static std::vector<DiskNode> topFolders(const std::string& root);
  // The share of the volume's used bytes that the sized top folders do not
  // hold (files directly in the root, folders this user cannot read, the
  // file system's own records): an unmeasured-free node marked `other`,
  // named "其他 / 不可读". Nothing while a folder is still unsized.
  static std::optional<DiskNode> otherShare(uint64_t volumeUsed, const std::vector<DiskNode>& tops);
};

#endif  // VESK_APP_ANALYZE_DISKANALYZER_H_
