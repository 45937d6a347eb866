// fs_events: a stream of "this folder's contents changed" notices for one
// folder tree, with increasing event ids. A notice also names the entry that
// changed when the kernel reported it, so that only that entry need be read
// again.
//
// Linux has no event history: a stream cannot replay what happened before it
// started. Each start places its watches and then reports "/" with
// MUST_SCAN_SUBDIRS (the caller must compare the tree with what it knew)
// followed by HISTORY_DONE. Lost events (a queue overflow, a folder that
// cannot be resolved) are reported as one "/" notice with
// MUST_SCAN_SUBDIRS | KERNEL_DROPPED. Events of a folder that was already
// deleted when they were read are dropped: its removal is reported on a
// folder that still exists.
//
// Ids are synthetic: wall-clock microseconds, always above every id handed
// out before in this process and above the `since` a stream starts from.
//
// Sources:
//  - makeLinuxFsEventSource(): fanotify file-system marks when the process
//    may use them (CAP_SYS_ADMIN), else inotify watches. Each stream runs one
//    reader thread named "trawl.fsevents", which only empties the kernel's
//    queue into memory, and one "trawl.fsnames", which names the folders
//    and calls the sink.
//  - FakeFsEventSource: the test's hand delivers batches.
// Thread safety: sources may be used from any thread; a stream's sink is
// called from its "trawl.fsnames" thread (the first batch from the thread
// that starts it), one batch at a time.
#ifndef VESK_PLATFORM_FS_EVENTS_H_
#define VESK_PLATFORM_FS_EVENTS_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vesk::platform {

struct FsEvent {
  std::string path;  // a folder, without trailing '/'; raw bytes
  uint64_t id = 0;
  uint32_t flags = 0;
  // The entry of the folder that changed (one path component), when the
  // facility says; empty: anything in the folder may have changed.
  std::string name;
};

namespace fs_event_flags {
constexpr uint32_t MUST_SCAN_SUBDIRS = 0x1;
constexpr uint32_t KERNEL_DROPPED = 0x4;
constexpr uint32_t HISTORY_DONE = 0x10;
}  // namespace fs_event_flags

using FsEventSink = std::function<void(std::vector<FsEvent>)>;

struct FsWatchPlan {
  // The tree to watch; events outside it are dropped.
  std::string root;
  // Ids handed out are above this.
  uint64_t since = 0;
  // Folders to watch when the source needs one watch per folder (inotify),
  // most wanted first. Empty: the source walks `root` itself.
  std::vector<std::string> folders;
  // Progress notes (for example how many folders got no watch); may be empty.
  std::function<void(const std::string&)> log;
  // Test hook: called with each folder just before its watch is placed
  // (inotify only), on the thread placing it; may be empty.
  std::function<void(const std::string&)> before_watch;
};

// A running stream; destroying it stops the reader thread and releases every
// watch before the destructor returns. No sink call happens afterwards.
class FsEventStream {
 public:
  virtual ~FsEventStream() = default;
  // Test hook: while paused the reader does not read, so the kernel queue
  // fills as it would behind a slow reader.
  virtual void pause(bool paused) = 0;
  // Folders the caller found by reading the disk itself (after lost events,
  // or made while no stream ran), which a source that watches folder by
  // folder may not know: it watches each and every folder below it, then
  // reports each as changed, so that nothing made in them after the caller
  // read them goes unseen. A source that watches whole file systems has
  // nothing to do.
  virtual void watch_more(std::vector<std::string> folders) { (void)folders; }
};

class FsEventSource {
 public:
  virtual ~FsEventSource() = default;
  // Starts a stream. Nothing when the facility cannot be used at all (the
  // error is in `error` then).
  virtual std::unique_ptr<FsEventStream> start(const FsWatchPlan& plan, FsEventSink sink,
                                               std::string* error) = 0;
  // "fanotify", "inotify", "fake".
  virtual std::string name() const = 0;
};

enum class FsEventKind { automatic, fanotify, inotify };
std::unique_ptr<FsEventSource> makeLinuxFsEventSource(FsEventKind kind = FsEventKind::automatic);

// A new id: wall-clock microseconds, above every earlier id and `floor`.
uint64_t nextFsEventId(uint64_t floor = 0);

// Delivers what the test injects to the sink of the stream started last.
class FakeFsEventSource final : public FsEventSource {
 public:
  std::unique_ptr<FsEventStream> start(const FsWatchPlan& plan, FsEventSink sink,
                                       std::string* error) override;
  std::string name() const override { return "fake"; }
  // Calls the current stream's sink with `batch` (on the caller's thread).
  // False when no stream is running.
  bool inject(std::vector<FsEvent> batch);
  // Plans of every start so far.
  std::vector<FsWatchPlan> starts() const;
  // Every folder handed to a stream's watch_more so far, in order.
  std::vector<std::string> watched_more() const;
  bool running() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> m_s;

 public:
  FakeFsEventSource();
};

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_FS_EVENTS_H_
