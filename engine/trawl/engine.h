// The file-index engine: owns or follows an index folder, brings up a live
// index (loaded, built by a walk, or the owner's save) and keeps it current
// from a file-system event stream on the thread "trawl-apply".
//
// Contract:
//  - One engine per index folder owns it: the holder of the exclusive lock
//    on "daemon.lock". The owner builds, compacts and saves "index.bin";
//    followers reload the owner's saves and take over when the lock frees.
//  - Engine::live() gives read access to the installed live index (waiting
//    while a loaded index is being installed); hold it only briefly: the
//    apply thread needs the write side once per pass.
//  - Engine::stop() (also run by the destructor) asks for a save, lets the
//    apply loop serve it (the owner compacts and saves), then ends the event
//    stream and the engine's threads (the content thread after its current
//    batch or merge) and closes "daemon.lock". Afterwards no thread or
//    descriptor of the engine remains.
//  - Log lines go to standard error as "<unix seconds> <text>".
#ifndef VESK_TRAWL_ENGINE_H_
#define VESK_TRAWL_ENGINE_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "content/content.h"
#include "fsevents.h"
#include "index.h"
#include "live.h"
#include "platform/fs_events.h"

namespace trawl::engine {

// Time as the engine sees it; tests hand in their own.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::steady_clock::time_point now() const { return std::chrono::steady_clock::now(); }
  // Whole seconds since 1970 (0 before).
  virtual uint32_t wall() const;
};

struct Options {
  std::string home;  // empty: $HOME
  std::string dir;   // index folder; empty: store::index_folder()
  std::string root = "/";  // the tree to index; an index of another root also holds its ancestors
  std::shared_ptr<vesk::platform::FsEventSource> source;  // empty: fanotify, else inotify
  std::shared_ptr<const Clock> clock;                     // empty: the real clocks
  std::chrono::milliseconds follower_poll{10000};         // how often a follower looks at the owner's save
  std::chrono::milliseconds follower_wait{1000};          // retry interval while no index exists yet
};

// (folder, whole subtree) pairs of one pass.
using Changed = std::vector<std::pair<std::string, bool>>;
using Listener = std::function<void(const Changed&)>;
// Content requests: (folders changed without subtrees, folders whose subtree changed).
using ContentRequest = std::pair<std::vector<std::string>, std::vector<std::string>>;

// Read access to the installed live index; `live` is null while none is.
struct LiveGuard {
  std::shared_lock<std::shared_mutex> lock;
  const live::Live* live = nullptr;
  const live::Live* operator->() const { return live; }
  explicit operator bool() const { return live != nullptr; }
};

// A folder the listing walked on its own before the name index was
// installed, with a small live index of just that; the content thread serves
// it from there.
struct Early {
  std::string path;
  std::unique_ptr<live::Live> live;
  std::atomic<bool> sent{false};  // already asked of the content thread
};

// The state of one engine, shared by its threads.
struct Shared : std::enable_shared_from_this<Shared> {
  Options opt;
  std::string home;
  std::string dir;
  std::string root;
  std::shared_ptr<const Clock> clock;
  std::shared_ptr<vesk::platform::FsEventSource> source;

  fsevents::EventChannel::Sender events_tx;
  fsevents::Channel<ContentRequest>::Sender content_tx;

  std::shared_mutex live_mu;
  std::unique_ptr<live::Live> live_slot;

  std::mutex pending_mu;
  std::condition_variable pending_cv;
  bool pending = false;

  std::mutex stream_mu;
  std::unique_ptr<vesk::platform::FsEventStream> stream;

  std::shared_mutex listeners_mu;
  std::vector<Listener> listeners;

  int lock_fd = -1;
  std::atomic<uint64_t> since{0};
  std::atomic<uint32_t> generation{0};
  std::atomic<bool> save_requested{false};
  std::atomic<bool> owner{false};
  std::atomic<bool> catching_up{true};
  std::atomic<bool> stopping{false};
  // Set for a follower, and for an owner whose content store opened with a
  // segment; the content thread sets it after its first full pass.
  std::atomic<bool> content_ready{false};

  // The content store of "content" in the index folder: the owner's is
  // opened for writing, a follower's read-only and reopened when the folder
  // changes. Writers take the write side.
  std::shared_mutex content_mu;
  std::unique_ptr<content::Content> content;
  // The request receiver, parked until the owner's content thread takes it,
  // and that thread, which the engine's end joins.
  std::mutex content_rx_mu;
  std::optional<fsevents::Channel<ContentRequest>::Receiver> content_rx;
  std::thread content_thread;
  // Early listings, until the full index is installed.
  std::mutex early_mu;
  std::vector<std::shared_ptr<Early>> early;
  // The content folder's modification time when a follower last loaded it.
  std::mutex content_stamp_mu;
  std::optional<std::pair<int64_t, int64_t>> content_stamp;
  // Tests only: runs on the reading thread before a pass reads a folder.
  std::function<void(const std::string& folder)> before_fetch;

  // Waits while a loaded index is being installed, then read-locks the slot.
  LiveGuard live();
  // Replaces the installed live index.
  void install(std::unique_ptr<live::Live> l);
  // Starts a new event stream whose ids lie above `since` and retires the
  // previous one.
  void watch(uint64_t since);
  // Hands folders the engine read on its own (not on the stream's word) to
  // the current stream, which watches them when it watches folder by folder.
  void watch_more(std::vector<std::string> folders);
  // Takes the ownership when its holder has gone (and reopens the content
  // store for writing); true when this engine owns.
  bool try_upgrade();
  // A follower's reload of the content store when its folder changed.
  void follow_content();
  // Queues the folders a walk was refused (listed in "skipped") for a
  // rescan, and a save.
  void rescan_unskipped();
  void call_listeners(const Changed& changed);
};

// The apply loop's state; one pass handles everything delivered so far.
// The engine runs it on "trawl-apply"; tests drive it directly.
class Loop {
 public:
  explicit Loop(std::shared_ptr<Shared> shared);
  // How long the next receive may wait.
  std::chrono::steady_clock::duration timeout() const;
  // Runs one pass over `events` (empty: a wake-up or a time-out).
  void pass(fsevents::Batch events);

  // Read by tests.
  struct Pending {
    bool recursive = false;
    uint64_t first_id = 0;
    // The folder's entries the events named; nothing once any event of
    // the folder named none (then the whole folder is read).
    std::optional<std::vector<std::string>> names;
    // Folds `p`'s events into these.
    void merge(Pending&& p);
  };
  const std::unordered_map<std::string, Pending>& deferred() const { return deferred_; }
  const std::unordered_map<std::string, std::chrono::steady_clock::time_point>& cooldown() const {
    return cooldown_;
  }
  bool replay_pending() const { return replay_pending_.has_value(); }
  bool compact_waiting() const { return compact_waiting_; }
  uint32_t replays() const { return replays_; }

 private:
  void recover(bool root_relist, uint32_t lost_flags, bool* acted);
  void relist(uint32_t lost_flags);
  // `busy`: this pass applied events, so a burst may still be going on.
  void upkeep(bool touches_own, bool busy);
  void compact();

  std::shared_ptr<Shared> sh_;
  std::string own_dir_;
  std::unordered_map<std::string, Pending> deferred_;
  std::unordered_map<std::string, std::chrono::steady_clock::time_point> cooldown_;
  size_t cooldown_mark_ = 0;
  std::optional<std::chrono::steady_clock::time_point> replay_pending_;
  uint64_t replay_from_ = 0;
  uint32_t replays_ = 0;
  // The overlay is large enough to compact, but events kept coming.
  bool compact_waiting_ = false;
  std::chrono::steady_clock::time_point last_save_, last_poll_;
};

// The cool-down rule: after listing `folder` took `took` in a pass at
// `pass_now`, its cool-down ends at the earlier of (later of pass_now and its
// current end) + 50 x took, and pass_now + 3.5 s. Prunes expired entries
// when the map has grown past twice max(mark, 2048).
void update_cooldown(std::unordered_map<std::string, std::chrono::steady_clock::time_point>& cooldown,
                     size_t& mark, const std::string& folder, std::chrono::steady_clock::time_point pass_now,
                     std::chrono::steady_clock::duration took);

// The folders of one pass grouped for reading side by side: wave k holds,
// in their given order, the folders with exactly k others of the list above
// them, so no wave holds a folder and one above it.
std::vector<std::vector<size_t>> fetch_waves(const std::vector<std::string>& folders);

class Engine {
 public:
  // Starts an engine; nothing (and the system's message in `error`) when the
  // index folder or its lock file cannot be made.
  static std::unique_ptr<Engine> start(Options options, std::string* error);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  LiveGuard live() { return sh_->live(); }
  // Asks the owner to compact and save soon; returns at once.
  void save();
  void stop();
  bool owner() const { return sh_->owner.load(); }
  void add_listener(Listener l);
  const std::shared_ptr<Shared>& shared() const { return sh_; }

 private:
  Engine() = default;
  void apply_thread(std::shared_ptr<const index::Index> preloaded, fsevents::EventChannel::Receiver rx);

  std::shared_ptr<Shared> sh_;
  std::thread apply_;
  bool stopped_ = false;
};

// Searches call this as they start: it records the time (LAST_SEARCH, in
// nanoseconds since EPOCH) and asks for one drain of the search threads'
// free lists once searching has been idle for a minute.
void note_search();
uint64_t since_epoch_ns();
extern std::atomic<uint64_t> LAST_SEARCH;
extern std::atomic<bool> DRAIN_WANTED;

// The consent-gated folders of `home`.
std::vector<std::string> gated(std::string_view home);

// Walks `root` and, when it is not "/", prepends listings for its ancestor
// chain, so the listings build an index whose paths are absolute.
std::vector<walk::Listing> walk_tree(const std::string& root, unsigned threads, bool background);

// The live index as walker listings ("/" first), for a rebuild.
std::vector<walk::Listing> listings_of(const live::Live& live);

// "{:.2?}": two decimals in the largest unit (s, ms, µs, ns) that keeps the
// number at least 1.
std::string fmt_elapsed(std::chrono::nanoseconds d);

}  // namespace trawl::engine

#endif  // VESK_TRAWL_ENGINE_H_
