// DiskAnalyzer: how much disk space a folder takes, and what it holds.
//
// Every size is space allocated on disk (st_blocks × 512), never a logical
// length; symbolic links count 0 and are never followed; ".DS_Store" files
// (any letter case) are never counted or listed; "/Volumes" and anything
// ending in "/.nofollow" are passed over. Failures become sizes of 0 and a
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
#include <string>

#include "services/DiskNode.h"

class DiskAnalyzer {
 public:
  struct Walk {
    uint64_t bytes = 0;
    bool complete = false;
    bool operator==(const Walk&) const = default;
  };

  static constexpr uint64_t kEntryCap = 400000;
  static constexpr int kQuickSizeEntries = 500;
  static constexpr int kParallelWalks = 6;

  // The most entries of one folder that measure() considers.
  int entryBudget = 20000;

  // Allocated bytes of everything below `folder`, within `budgetSeconds`.
  static Walk walkTree(const std::string& folder, double budgetSeconds);
  // The folder with its direct children: files measured, folders at 0 and
  // unmeasured; largest first. An unreadable folder: measured, empty.
  static DiskNode list(const std::string& folder);
  // The folder's files from list() plus a walkTree of every subfolder, at
  // most kParallelWalks at once, each with the whole budget.
  static Walk measureTree(const std::string& folder, double budgetSeconds);
  // The folder as a tree measured to `depth` levels; below the last level
  // each folder counts only its direct files (quickSize), unmeasured.
  DiskNode measure(const std::string& folder, int depth) const;
  // Allocated bytes of the files directly inside, among the first 500 entries.
  static uint64_t quickSize(const std::string& folder);
  // Allocated bytes of one path; 0 for a link or when lstat fails.
  static uint64_t allocatedSize(const std::string& path);
};

#endif  // VESK_APP_ANALYZE_DISKANALYZER_H_
