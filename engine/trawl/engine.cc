/*
 * Keeps a searchable index of a folder tree in step with the disk. Engine::start tries a file
 * lock, which makes the process the owner (it builds, saves and feeds the content index) or a
 * follower of the owner's saves, and starts the apply thread. That thread installs a live index,
 * then hands event batches to Loop::pass, which merges them by folder, reads the folders under the
 * shared live lock and applies the changes under the exclusive one. Lost events lead to a replay
 * or a relist, and a grown overlay is compacted into a newly saved index.
 */
#include "engine.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <future>
#include <sstream>
#include <unordered_set>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include "alloc.h"
#include "query/scratch.h"
#include "store.h"
#include "sync.h"

namespace trawl::engine {

using namespace std::chrono_literals;
using Clk = std::chrono::steady_clock;
namespace fse = fsevents;

namespace {

// A folder is put off only while its cooldown ends more than SETTLE from now. As update_cooldown
// caps the end at 3500ms ahead, a folder waits 1000ms at most after a pass.
constexpr auto SETTLE = 2500ms;
constexpr auto COOLDOWN_CAP = 3500ms;
constexpr size_t COOLDOWN_FLOOR = 2048;
constexpr uint64_t COMPACT_AT = 50000;
// A compaction forced by the overlay's size waits for a quiet pass, so that
// a burst is not stalled halfway by a rebuild; past this size it runs at
// once all the same, which bounds the overlay's memory under a steady
// stream.
constexpr uint64_t COMPACT_HARD = 4 * COMPACT_AT;
constexpr auto QUIET = 250ms;
constexpr size_t NAMES_MAX = 4096;
// 43200 seconds are 12 hours: the longest that applied events stay unsaved when nothing else asks
// for a compaction.
constexpr auto UNSAVED_MAX = std::chrono::seconds(43200);
constexpr auto CACHE_AGE = std::chrono::seconds(60);

void name_thread(const char* name) { pthread_setname_np(pthread_self(), name); }

// Whether path is base or lies below it. The byte after the prefix must be a slash, so "/home"
// covers "/home/a" but not "/homework". A base other than "/" must come without a trailing slash.
bool under(std::string_view base, std::string_view path) {
  return path.size() >= base.size() && path.compare(0, base.size(), base) == 0 &&
         (path.size() == base.size() || path[base.size()] == '/' || base == "/");
}

std::string trim(std::string_view p) { return std::string(live::trim_slashes(p)); }

// The # flag of printf adds no 0x to a zero, hence the case of its own.
std::string hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%#x", v);
  return v == 0 ? "0x0" : b;
}

std::shared_ptr<const index::Index> load_index(const std::string& dir) {
  return index::Index::load(dir + "/index.bin");
}

// A first build. Its index serves searches as soon as it is built; the save
// (whose flush can take seconds on a busy disk) runs beside them and gives
// back the saved image mapped from its file, or nothing when it failed.
struct FirstBuild {
  std::shared_ptr<const index::Index> idx;
  // Comes from std::async, so dropping it unread can block until the save has ended.
  std::future<std::shared_ptr<const index::Index>> saved;
};

// The caller takes event_id before the walk starts, and built_at is read before it too. A change
// made during the walk is therefore newer than both marks and is found again by a replay or a
// relist.
FirstBuild full_build(Shared& sh, uint64_t event_id) {
  const auto start = Clk::now();
  const uint32_t built_at = sh.clock->wall();
  auto listings = walk_tree(sh.root, 8, true);
  FirstBuild b;
  b.idx = index::Index::build(std::move(listings), event_id, built_at, sh.home);
  log_line("indexed " + std::to_string(b.idx->entry_count()) + " entries in " + fmt_elapsed(Clk::now() - start));
  // The copy of the shared pointer keeps the index alive while it is saved, whatever the caller
  // does with its own. sh is held by reference and must outlive the save.
  auto save = [&sh, idx = b.idx]() -> std::shared_ptr<const index::Index> {
    const std::string file = sh.dir + "/index.bin";
    const auto err = idx->save(file);
    if (err) log_line("save failed: " + err.message());
    note_skipped(sh.dir);
    alloc::give_back_free_pages();
    if (err) return nullptr;
    return index::Index::load(file);
  };
  try {
    b.saved = std::async(std::launch::async, save);
  } catch (const std::system_error&) {
    b.saved = std::async(std::launch::deferred, save);  // no thread to spare: saved when awaited
  }
  return b;
}

}  // namespace

// The time of the last search, in since_epoch_ns units; upkeep measures the pause from it.
// DRAIN_WANTED is set by each search and cleared by the first upkeep that sees a long enough
// pause, so the drain is asked for once per period of searching.
std::atomic<uint64_t> LAST_SEARCH{0};
std::atomic<bool> DRAIN_WANTED{false};

// Counts from the first call, which returns about zero, on the steady clock: the values are good
// for differences within this process and mean nothing in a saved file.
uint64_t since_epoch_ns() {
  static const Clk::time_point epoch = Clk::now();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clk::now() - epoch).count());
}

void note_search() {
  LAST_SEARCH = since_epoch_ns();
  DRAIN_WANTED = true;
}

// Seconds since 1970 squeezed into 32 bits: a failed or negative time gives 0, and a time too
// large stays at 0xFFFFFFFF instead of wrapping round to a small one.
uint32_t Clock::wall() const {
  const std::time_t t = std::time(nullptr);
  return t < 0 ? 0 : static_cast<uint32_t>(std::min<int64_t>(t, 0xFFFFFFFFll));
}

// Picks the largest unit that leaves at least one whole: 1500000 ns print as "1.50ms", 999 ns as
// "999.00ns".
std::string fmt_elapsed(std::chrono::nanoseconds d) {
  const double ns = static_cast<double>(d.count());
  char b[32];
  if (ns >= 1e9) std::snprintf(b, sizeof b, "%.2fs", ns / 1e9);
  else if (ns >= 1e6) std::snprintf(b, sizeof b, "%.2fms", ns / 1e6);
  else if (ns >= 1e3) std::snprintf(b, sizeof b, "%.2fµs", ns / 1e3);
  else std::snprintf(b, sizeof b, "%.2fns", ns);
  return b;
}

// The home loses its trailing slashes first, so "/home/a" and "/home/a/" give the same paths. An
// empty home or "/" puts the names right below the root.
std::vector<std::string> gated(std::string_view home_in) {
  std::string home(home_in);
  while (!home.empty() && home.back() == '/') home.pop_back();
  static const char* const names[] = {"Desktop", "Documents", "Downloads", "Library/Mobile Documents",
                                      "Library/Containers", "Library/Group Containers", "Library/CloudStorage",
                                      "Pictures/Photos Library.photoslibrary", "Music/Music", "Movies/TV"};
  std::vector<std::string> out;
  for (const char* n : names) out.push_back(home + "/" + n);
  out.emplace_back("/Volumes");
  return out;
}

// Walks a tree and hangs it below its ancestors, so that listing 0 is "/" whatever the root. For
// "/srv/data" k is 2: the walk's ids and child links move up by 2, listing 0 holds "srv" with
// child 1, and listing 1 holds "data" with child 2. The ancestors are appended last, so the vector
// is not in id order.
std::vector<walk::Listing> walk_tree(const std::string& root_in, unsigned threads, bool background) {
  const std::string root = trim(root_in);
  auto ls = walk::scan_with(root, threads, background);
  if (root == "/" || root.empty()) return ls;
  std::vector<std::string> comps;
  for (size_t i = 0; i < root.size();) {
    while (i < root.size() && root[i] == '/') ++i;
    size_t j = root.find('/', i);
    if (j == std::string::npos) j = root.size();
    if (j > i) comps.push_back(root.substr(i, j - i));
    i = j;
  }
  const uint32_t k = static_cast<uint32_t>(comps.size());
  for (auto& l : ls) {
    l.id += k;
    for (auto& e : l.ents) {
      if (e.child != walk::NONE) e.child += k;
    }
  }
  std::string at = "/";
  for (uint32_t i = 0; i < k; ++i) {
    at = walk::join(at, comps[i]);
    walk::Listing l;
    l.id = i;
    l.names = comps[i];
    walk::RawEnt e{};
    e.size = 0;
    e.name_off = 0;
    e.name_len = static_cast<uint16_t>(comps[i].size());
    e.flags = walk::KIND_DIR;
    // An ancestor that cannot be read keeps the time 0 and its place in the chain, as the ids
    // below count on it.
    if (auto st = live::lstat(at)) e.mtime = st->mtime;
    e.child = i + 1;  // the root's own listing is id k
    l.ents.push_back(e);
    ls.push_back(std::move(l));
  }
  return ls;
}

// Turns the live state back into plain listings for Index::build: from "/" down, each folder gets
// its index children that are not dead, then its overlay children. Ids are handed out when a
// folder is pushed, and the links are set at the same moment, so the order in which the stack is
// emptied does not matter.
std::vector<walk::Listing> listings_of(const live::Live& lv) {
  const index::Index& ix = lv.index();
  // Overlay entries by parent folder. Keys and names are views into the overlay's own paths, so
  // the caller must keep the live state unchanged, under its lock, until this returns.
  std::unordered_map<std::string_view, std::vector<std::pair<std::string_view, const live::OEnt*>>> groups;
  for (const auto& [path, ent] : lv.overlay()) {
    const size_t s = path.rfind('/');
    // "/a/b" splits into parent "/a" and name "b"; for "/a" the slash is at 0, and the parent must
    // be "/" and not an empty string.
    const std::string_view parent = s == 0 ? std::string_view("/") : std::string_view(path).substr(0, s);
    groups[parent].emplace_back(std::string_view(path).substr(s + 1), &ent);
  }
  std::vector<walk::Listing> out;
  struct Item {
    std::string path;
    // Empty for a folder known from the overlay alone: it has no index children, and its contents
    // come from the groups.
    std::optional<uint32_t> entry;
    uint32_t id;
  };
  std::vector<Item> stack;
  stack.push_back(Item{"/", 0u, 0});
  uint32_t next = 1;
  while (!stack.empty()) {
    Item it = std::move(stack.back());
    stack.pop_back();
    walk::Listing l;
    l.id = it.id;
    // The reference it returns points into l.ents and holds only until the next add, so the child
    // link is set right away.
    auto add = [&](std::string_view name, uint64_t size, uint32_t mtime, uint8_t flags) -> walk::RawEnt& {
      walk::RawEnt e{};
      e.size = size;
      e.name_off = static_cast<uint32_t>(l.names.size());
      e.name_len = static_cast<uint16_t>(name.size());
      e.mtime = mtime;
      e.flags = flags;
      e.child = walk::NONE;
      l.names.append(name);
      l.ents.push_back(e);
      return l.ents.back();
    };
    if (it.entry) {
      if (auto o = ix.dir_of(*it.entry)) {
        auto [first, end] = ix.children(*o);
        for (uint32_t ch = first; ch < end; ++ch) {
          // Skipping a dead folder drops its whole subtree, because it never reaches the stack. An
          // entry that the overlay replaces must be dead as well, or its name would be listed
          // twice.
          if (lv.is_dead(ch)) continue;
          const index::Name nm = ix.uname(ix.entry_name(ch));
          walk::RawEnt& e = add(nm.view(), ix.entry_size(ch), ix.entry_mtime(ch), ix.entry_flags(ch));
          if (ix.dir_of(ch)) {
            e.child = next++;
            stack.push_back(Item{walk::join(it.path, nm.view()), ch, e.child});
          }
        }
      }
    }
    if (auto g = groups.find(it.path); g != groups.end()) {
      for (const auto& [name, ent] : g->second) {
        walk::RawEnt& e = add(name, ent->size, ent->mtime, ent->flags);
        // A mount point stays a plain entry with no child: its contents are not part of this tree.
        if ((ent->flags & (walk::KIND_MASK | walk::FLAG_MOUNT)) == walk::KIND_DIR) {
          e.child = next++;
          stack.push_back(Item{walk::join(it.path, name), std::nullopt, e.child});
        }
      }
    }
    out.push_back(std::move(l));
  }
  return out;
}

// ---- Shared ---------------------------------------------------------------------

LiveGuard Shared::live() {
  {
    // Waits only while a loaded index is about to be installed. During a first build pending is
    // false and the guard comes back with a null live, which the caller has to check for.
    std::unique_lock<std::mutex> g(pending_mu);
    pending_cv.wait(g, [&] { return !pending; });
  }
  LiveGuard lg{std::shared_lock<std::shared_mutex>(live_mu), nullptr};
  // The pointer is good only as long as the guard holds the shared lock: install needs the
  // exclusive one to replace the index.
  lg.live = live_slot.get();
  return lg;
}

// The old index is moved out under the lock and destroyed after it is released, so that freeing a
// large one does not hold up searches.
void Shared::install(std::unique_ptr<live::Live> l) {
  std::unique_ptr<live::Live> old;
  {
    std::unique_lock<std::shared_mutex> g(live_mu);
    old = std::move(live_slot);
    live_slot = std::move(l);
  }
}

// Starts a stream that replays from the given event id and swaps it in for the current one. The
// plan takes its folders from the installed live index, so an index that is to be watched has to
// be installed first. Each call raises the generation, and the events carry it, which lets pass
// tell a drop notice of an earlier stream from one of the current stream.
void Shared::watch(uint64_t from) {
  catching_up = true;
  since = from;
  const uint32_t gen = ++generation;
  vesk::platform::FsWatchPlan plan;
  plan.root = root;
  plan.since = from;
  plan.log = [](const std::string& s) { log_line(s); };
  {
    std::shared_lock<std::shared_mutex> g(live_mu);
    if (live_slot) {
      const live::Live& lv = *live_slot;
      const index::Index& ix = lv.index();
      for (uint64_t o = 0; o < ix.dir_count(); ++o) {
        const uint32_t e = ix.dir_entry(o);
        if (lv.is_dead(e)) continue;
        std::string p = ix.path(e);
        if (lv.within_root(p)) plan.folders.push_back(std::move(p));
      }
      for (const auto& [p, ent] : lv.overlay()) {
        if ((ent.flags & (walk::KIND_MASK | walk::FLAG_MOUNT)) == walk::KIND_DIR && lv.within_root(p)) {
          plan.folders.push_back(p);
        }
      }
      // The home folder's tree first: when watches run short, it is what
      // the user looks at.
      std::stable_partition(plan.folders.begin(), plan.folders.end(),
                            [&](const std::string& p) { return home.size() > 1 && under(home, p); });
    }
  }
  // Holds its own copy of the sender and the generation, and so does not touch Shared from the
  // stream's thread.
  auto sink = [tx = events_tx, gen](std::vector<vesk::platform::FsEvent> in) {
    fse::Batch b;
    b.reserve(in.size());
    for (auto& e : in) b.push_back(fse::Event{std::move(e.path), e.id, e.flags, gen, std::move(e.name)});
    tx.send(std::move(b));
  };
  std::string err;
  auto s = source->start(plan, std::move(sink), &err);
  if (!s) log_line("event stream failed to start: " + err);
  std::unique_ptr<vesk::platform::FsEventStream> old;
  {
    // The new stream is already running when the old one is taken out, and the old one is
    // destroyed after the lock is released. The two overlap for a moment, which may repeat events
    // but leaves no gap. A failed start leaves the slot empty, and watch_more then does nothing.
    std::lock_guard<std::mutex> g(stream_mu);
    old = std::move(stream);
    stream = std::move(s);
  }
}

void Shared::watch_more(std::vector<std::string> folders) {
  if (folders.empty()) return;
  std::lock_guard<std::mutex> g(stream_mu);
  if (stream) stream->watch_more(std::move(folders));
}

// Makes a follower the owner once the lock is free; an owner gets true at once. The content index
// is opened for writing before the content thread starts, and the folders missing from the saved
// index are queued, which also asks for a save.
bool Shared::try_upgrade() {
  if (owner) return true;
  if (flock(lock_fd, LOCK_EX | LOCK_NB) != 0) return false;
  owner = true;
  log_line("took over the index from a previous owner");
  auto c = content::Content::open(dir + "/content");
  {
    std::unique_lock<std::shared_mutex> g(content_mu);
    content = std::move(c);
  }
  rescan_unskipped();
  if (auto self = weak_from_this().lock()) start_content(self);
  return true;
}

// Opens the owner's content index again when its folder's time has changed. The time is read
// before the opening, so a change that comes during it shows up as a new time at the next call. A
// folder that cannot be read counts as having no time.
void Shared::follow_content() {
  struct stat st{};
  std::optional<std::pair<int64_t, int64_t>> now;
  if (stat((dir + "/content").c_str(), &st) == 0) now.emplace(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  std::lock_guard<std::mutex> g(content_stamp_mu);
  if (now == content_stamp) return;
  content_stamp = now;
  auto c = content::Content::open_shared(dir + "/content");
  std::unique_lock<std::shared_mutex> w(content_mu);
  content = std::move(c);
}

// Queues whole readings of the folders that the saved index left out, as named one per line in
// "skipped", or the gated list when that file cannot be opened. Folders still gated, or outside
// the root, are passed over.
void Shared::rescan_unskipped() {
  std::vector<std::string> paths;
  std::ifstream f(dir + "/skipped", std::ios::binary);
  if (f) {
    std::string line;
    while (std::getline(f, line)) {
      if (!line.empty()) paths.push_back(line);
    }
  } else {
    paths = gated(home);
  }
  fse::Batch batch;
  for (const auto& p : paths) {
    if (walk::is_gated(p)) continue;
    if (!under(root, p)) continue;  // nothing outside the indexed tree is read
    // Opening is only a test of permission. A refusal is recorded and the folder left out; after
    // any other failure, such as a missing folder, the event is sent all the same, and the fetch
    // deals with it.
    DIR* d = opendir(p.c_str());
    if (d) {
      closedir(d);
    } else if (errno == EPERM || errno == EACCES) {
      walk::add_refused(p);
      continue;
    }
    // Id 0 stands for no place in the stream: in pass it cannot raise the applied id.
    batch.push_back(fse::Event{p, 0, fse::MUST_SCAN_SUBDIRS, 0, {}});
  }
  if (batch.empty()) return;
  log_line("rescanning " + std::to_string(batch.size()) + " folders the saved index lacked");
  events_tx.send(std::move(batch));
  save_requested = true;
}

// The listeners run on the calling thread under the shared lock. One that called add_listener
// would wait for itself, since that takes the same lock exclusively.
void Shared::call_listeners(const Changed& changed) {
  std::shared_lock<std::shared_mutex> g(listeners_mu);
  for (const auto& l : listeners) l(changed);
}

// ---- the apply loop ---------------------------------------------------------------

namespace {

// Fetching only reads the live state and the disk, so the folders of one
// pass are read side by side; the changes still apply one by one, each
// against the state the ones before it left. A small pass stays on the apply
// thread, read and applied in arrival order.
constexpr size_t PARALLEL_FETCH_FROM = 32;

tbb::task_arena& fetch_arena() {
  static tbb::task_arena arena(6);
  return arena;
}

}  // namespace

// Groups the folders by how many of their ancestors are in the same list. For "/a/b/c", "/a" and
// "/x" the depths are 1, 0 and 0, so the waves are {1, 2} and {0}; "/a/b" is not in the list and
// counts for nothing. An empty list gives no waves.
std::vector<std::vector<size_t>> fetch_waves(const std::vector<std::string>& folders) {
  std::unordered_set<std::string_view> all(folders.begin(), folders.end());
  std::vector<size_t> depth(folders.size(), 0);
  size_t deepest = 0;
  for (size_t i = 0; i < folders.size(); ++i) {
    std::string_view p = folders[i];
    while (p.size() > 1) {
      const size_t cut = p.rfind('/');
      if (cut == std::string_view::npos) break;
      // The parent of "/a" is "/", which keeps its one byte; the loop ends there, after "/" itself
      // was looked up.
      p = p.substr(0, cut == 0 ? 1 : cut);
      depth[i] += all.count(p);
    }
    deepest = std::max(deepest, depth[i]);
  }
  std::vector<std::vector<size_t>> waves(folders.empty() ? 0 : deepest + 1);
  for (size_t i = 0; i < folders.size(); ++i) waves[depth[i]].push_back(i);
  return waves;
}

namespace {

// `pending[i]`: what the events said of folders[i]; nothing for a plain
// re-listing. `apply_order` receives the order in which the changes are to
// be applied.
//
// Read side by side, a folder could be read before a folder above it and
// then applied after it: a subtree removed or replaced meanwhile would come
// back from the older reading, below an entry that no longer holds it. So
// the folders are read in waves: a folder only once every folder of the
// pass above it has been read, and applied in the same order.
std::vector<Clk::duration> fetch_all(const live::Live& lv, const std::vector<std::string>& folders,
                                     std::vector<Loop::Pending>* pending, const Clock& clock,
                                     std::vector<live::Change>& out, std::vector<size_t>& apply_order,
                                     const std::function<void(const std::string&)>& before) {
  const size_t n = folders.size();
  // Sized before the threads start: each of them writes only its own slots, so no lock is needed.
  out.resize(n);
  std::vector<Clk::duration> took(n);
  auto one = [&](size_t i) {
    if (before) before(folders[i]);
    const auto t0 = clock.now();
    // The names are moved out, so an element of pending can be fetched just once.
    out[i] = pending ? lv.fetch(folders[i], (*pending)[i].recursive, std::move((*pending)[i].names))
                     : lv.fetch(folders[i], false);
    took[i] = clock.now() - t0;
  };
  apply_order.clear();
  if (n < PARALLEL_FETCH_FROM) {
    for (size_t i = 0; i < n; ++i) {
      one(i);
      apply_order.push_back(i);
    }
    return took;
  }
  for (const auto& wave : fetch_waves(folders)) {
    fetch_arena().execute([&] {
      // parallel_for returns when the whole wave has been read, and that is what keeps a deeper
      // wave from starting early.
      tbb::parallel_for(tbb::blocked_range<size_t>(0, wave.size(), 4), [&](const auto& r) {
        for (size_t k = r.begin(); k != r.end(); ++k) one(wave[k]);
      });
    });
    apply_order.insert(apply_order.end(), wave.begin(), wave.end());
  }
  return took;
}

}  // namespace

// Makes a folder that is slow to read wait longer: its cooldown grows by 50 times the reading
// time, from now or from the end still running, up to 3500ms ahead. One reading of 20ms gives
// 1000ms, below SETTLE, so the next event is still served at once; one of 60ms gives 3000ms, and
// the next event waits 500ms.
void update_cooldown(std::unordered_map<std::string, Clk::time_point>& cooldown, size_t& mark,
                     const std::string& folder, Clk::time_point pass_now, Clk::duration took) {
  // Ended cooldowns are swept only when the map has more than doubled since the last sweep, so the
  // cost is spread over many calls. The first sweep comes past 4096 entries; if 3000 survive it,
  // the next comes past 6000.
  if (cooldown.size() > 2 * std::max(mark, COOLDOWN_FLOOR)) {
    std::erase_if(cooldown, [&](const auto& kv) { return kv.second <= pass_now; });
    mark = cooldown.size();
  }
  Clk::time_point base = pass_now;
  if (auto it = cooldown.find(folder); it != cooldown.end()) base = std::max(base, it->second);
  cooldown[folder] = std::min(base + 50 * took, pass_now + COOLDOWN_CAP);
}

Loop::Loop(std::shared_ptr<Shared> shared) : sh_(std::move(shared)) {
  char buf[PATH_MAX];
  // Events are compared with this path, so links in it are resolved; if that fails, the folder is
  // used as given.
  own_dir_ = realpath(sh_->dir.c_str(), buf) ? std::string(buf) : sh_->dir;
  last_save_ = last_poll_ = sh_->clock->now();
}

// How long the loop may sleep before a pass is due without events: the earliest of the pending
// replay, a waiting compaction, a follower's poll and the first deferred folder.
Clk::duration Loop::timeout() const {
  Clk::duration t = replay_pending_ ? Clk::duration(250ms) : Clk::duration(60s);
  if (compact_waiting_) t = std::min(t, Clk::duration(QUIET));
  // A follower looks at the owner's saves on time even when nothing happens.
  if (!sh_->owner) {
    const auto since = sh_->clock->now() - last_poll_;
    const Clk::duration poll = sh_->opt.follower_poll;
    // The extra 1ms carries the wake-up past the poll time, because upkeep still returns when
    // exactly that much time has gone by.
    t = std::min(t, since >= poll ? Clk::duration(1ms) : poll - since + 1ms);
  }
  if (!deferred_.empty()) {
    const auto now = sh_->clock->now();
    Clk::time_point due = Clk::time_point::max();
    for (const auto& [f, p] : deferred_) {
      auto c = cooldown_.find(f);
      // The moment at which the test in pass stops holding a folder back: with a cooldown that
      // ends 3000ms from now, it is due in 500ms.
      due = std::min(due, c == cooldown_.end() ? now : c->second - SETTLE);
    }
    t = std::min(t, due > now ? due - now : Clk::duration::zero());
  }
  return t;
}

// Missing names mean that the whole folder is to be read, so a side without names wins over any
// list. The lowest id is kept because the applied id must not pass an event still waiting.
void Loop::Pending::merge(Pending&& p) {
  recursive |= p.recursive;
  first_id = std::min(first_id, p.first_id);
  if (!names || !p.names) {
    names.reset();
    return;
  }
  names->insert(names->end(), std::make_move_iterator(p.names->begin()), std::make_move_iterator(p.names->end()));
  // Past this many names, reading the whole folder costs no more and holds
  // less memory.
  if (names->size() > NAMES_MAX) names.reset();
}

// One round of the loop. Drop notices are sorted out first and the rest merged by folder; folders
// in cooldown are set aside and those now due brought back; then the changes are read, applied and
// passed on. Recovery and upkeep come last and also run with an empty batch, so timeouts do their
// work too.
void Loop::pass(fse::Batch events) {
  Shared& sh = *sh_;
  const auto& clock = *sh.clock;
  // 3.
  bool touches_own = false;
  for (const auto& e : events) touches_own |= under(own_dir_, e.path);
  // 4.
  uint64_t running_id = 0;
  {
    std::shared_lock<std::shared_mutex> g(sh.live_mu);
    if (sh.live_slot) running_id = sh.live_slot->applied_id;
  }
  const uint32_t generation = sh.generation.load();
  // 5.
  std::unordered_map<std::string, Pending> changed;
  std::vector<std::string> order;  // fetch in arrival order
  uint32_t lost_flags = 0;
  uint64_t max_id = 0;
  for (auto& e : events) {
    if (e.path == "/" && (e.flags & fse::MUST_SCAN_SUBDIRS)) {
      // Events lost on the way to this process alone can be replayed. Any other root notice goes
      // on as a whole reading of "/", with its flags kept for the relist message.
      if ((e.flags & fse::USER_DROPPED) && !(e.flags & fse::KERNEL_DROPPED)) {
        // A notice of a stream already replaced by a replay says nothing about the current one.
        if (e.generation != generation) continue;
        // During a catch-up nothing past its start is sure, so the replay goes back there;
        // otherwise it starts at the highest id applied or met before this notice. While one is
        // pending, the lower start is kept, and each notice starts the 2 second wait again.
        const uint64_t base = sh.catching_up ? sh.since.load() : running_id;
        replay_from_ = replay_pending_ ? std::min(replay_from_, base) : base;
        replay_pending_ = clock.now();
        continue;
      }
      lost_flags |= e.flags;
    }
    max_id = std::max(max_id, e.id);
    if (!replay_pending_) running_id = std::max(running_id, e.id);
    if (e.flags & fse::HISTORY_DONE) {
      log_line("replay done");
      sh.catching_up = false;
      if (!replay_pending_) replays_ = 0;
      continue;
    }
    std::string folder = trim(e.path);
    Pending p{(e.flags & fse::MUST_SCAN_SUBDIRS) != 0, e.id, std::nullopt};
    // An event without a name leaves names empty, which asks for the whole folder.
    if (!e.name.empty()) p.names.emplace(1, std::move(e.name));
    auto [it, fresh] = changed.try_emplace(folder);
    if (fresh) {
      it->second = std::move(p);
      order.push_back(std::move(folder));
    } else {
      it->second.merge(std::move(p));
    }
  }
  // 6.
  const auto pass_now = clock.now();
  // This loop and the next use the same test and the same pass_now, so a folder set aside here is
  // not brought back in the same pass.
  for (auto it = order.begin(); it != order.end();) {
    auto c = cooldown_.find(*it);
    if (c != cooldown_.end() && c->second > pass_now + SETTLE) {
      auto ch = changed.find(*it);
      auto [d, fresh] = deferred_.try_emplace(*it, std::move(ch->second));
      if (!fresh) d->second.merge(std::move(ch->second));
      changed.erase(ch);
      it = order.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = deferred_.begin(); it != deferred_.end();) {
    auto c = cooldown_.find(it->first);
    if (c == cooldown_.end() || c->second <= pass_now + SETTLE) {
      // A due folder may have fresh events too; the two are then merged and it is read once.
      auto [ch, fresh] = changed.try_emplace(it->first, std::move(it->second));
      if (fresh) order.push_back(it->first);
      else ch->second.merge(std::move(it->second));
      it = deferred_.erase(it);
    } else {
      ++it;
    }
  }
  // 7.
  bool root_relist = false;
  if (!changed.empty()) {
    Changed list;
    // The recursive flags are copied out here because the entries of changed are moved from below.
    for (const auto& f : order) list.emplace_back(f, changed[f].recursive);
    sh.call_listeners(list);
    std::vector<Pending> pending(order.size());
    for (size_t i = 0; i < order.size(); ++i) pending[i] = std::move(changed[order[i]]);
    std::vector<live::Change> changes;
    std::vector<size_t> apply_order;
    {
      // Reading the disk takes the shared lock, so searches go on meanwhile; only the applying
      // below shuts them out. The state stays the same between the two locks, as this thread also
      // does the applying and the installing.
      std::shared_lock<std::shared_mutex> g(sh.live_mu);
      if (!sh.live_slot) {
        log_line("apply loop: no live index installed");
        std::abort();
      }
      const std::vector<Clk::duration> took = fetch_all(*sh.live_slot, order, &pending, clock, changes, apply_order, sh.before_fetch);
      for (size_t i = 0; i < order.size(); ++i) update_cooldown(cooldown_, cooldown_mark_, order[i], pass_now, took[i]);
    }
    std::vector<std::string> gone;
    {
      std::unique_lock<std::shared_mutex> g(sh.live_mu);
      live::Live& lv = *sh.live_slot;
      for (size_t i : apply_order) root_relist |= lv.apply(std::move(changes[i]));
      if (replay_pending_) {
        // What follows the lost events must not count as applied: a save made now has to replay
        // from that place.
        lv.applied_id = std::min(lv.applied_id, replay_from_);
      } else {
        uint64_t bound = UINT64_MAX - 1;
        if (!deferred_.empty()) {
          uint64_t low = UINT64_MAX;
          // The applied id stops just before the oldest event still waiting: with 900 deferred and
          // 950 seen it becomes 899. A deferred id 0 gives a bound of 0, and the outer max then
          // leaves the applied id where it was.
          for (const auto& [f, p] : deferred_) low = std::min(low, p.first_id);
          bound = low == 0 ? 0 : low - 1;
        }
        lv.applied_id = std::max(lv.applied_id, std::min(bound, max_id));
      }
      gone = lv.take_gone();
    }
    // A subtree read whole on the engine's own word (folders a walk was
    // refused before) may hold folders the stream has never watched.
    // ("/" itself is left to the relist.)
    std::vector<std::string> unwatched;
    for (const auto& [f, r] : list) {
      if (r && f != "/") unwatched.push_back(f);
    }
    sh.watch_more(std::move(unwatched));
    ContentRequest req;
    // Folders read whole join the gone subtrees in second; those whose own entries alone changed
    // go to first.
    for (const auto& [f, r] : list) (r ? gone : req.first).push_back(f);
    req.second = std::move(gone);
    // Only an owner's thread takes requests; a follower's would pile up.
    if (sh.owner) sh.content_tx.send(std::move(req));
  }
  (void)running_id;
  // 8.
  bool acted = false;
  recover(root_relist, lost_flags, &acted);
  // 9.
  if (!acted && !events.empty() && !replay_pending_ && deferred_.empty() && !sh.catching_up) {
    // The stamp is the time up to which the live state is complete, and relist starts from it. So
    // it moves only when no recovery ran and no replay, deferred folder or catch-up is
    // outstanding.
    std::unique_lock<std::shared_mutex> g(sh.live_mu);
    if (sh.live_slot) sh.live_slot->stamp = clock.wall();
  }
  // 10, 11.
  upkeep(touches_own, !events.empty());
}

// Acts on a pending replay only after 2 seconds without a new drop notice, so that one burst costs
// one replay. After three replays with no clean end the next step is a relist, which also comes at
// once when applying asks for it and no replay is pending.
void Loop::recover(bool root_relist, uint32_t lost_flags, bool* acted) {
  const auto now = sh_->clock->now();
  if (replay_pending_ && now - *replay_pending_ >= 2s) {
    *acted = true;
    if (root_relist || replays_ >= 3) {
      relist(lost_flags);
    } else {
      log_line("FSEvents dropped events before we read them: replaying from " + std::to_string(replay_from_));
      // The new stream has a higher generation, so drop notices still queued from the old one are
      // passed over.
      sh_->watch(replay_from_);
      ++replays_;
      replay_pending_.reset();
    }
  } else if (root_relist) {
    *acted = true;
    relist(lost_flags);
  }
}

// Finds the changes without events: it gathers the folders that look changed since the stamp, by
// the live state and by the content index, lists them again and starts the stamp afresh.
void Loop::relist(uint32_t lost_flags) {
  Shared& sh = *sh_;
  const auto start = Clk::now();
  // Taken before anything is checked, so that a change made during the relist is later than the
  // new stamp.
  const uint32_t relist_time = sh.clock->wall();
  const char* reason = (lost_flags & fse::KERNEL_DROPPED) ? "kernel dropped events"
                       : lost_flags == 0                 ? "events dropped again while replaying"
                                                         : "history unavailable";
  uint32_t since = 0;
  std::vector<std::string> dirs;
  {
    std::shared_lock<std::shared_mutex> g(sh.live_mu);
    const live::Live& lv = *sh.live_slot;
    // Goes 120 seconds further back than the stamp for slack: 1000 gives 880, and a stamp below
    // 120 gives 0 instead of wrapping round.
    since = lv.stamp >= 120 ? lv.stamp - 120 : 0;
    dirs = lv.changed_dirs(since);
  }
  {
    // Files the content index holds that changed unseen (written in place,
    // or under a folder whose time was put back).
    std::vector<std::string> more;
    {
      std::shared_lock<std::shared_mutex> g(sh.content_mu);
      if (sh.content) more = sh.content->changed_dirs(since);
    }
    if (!more.empty()) {
      std::shared_lock<std::shared_mutex> g(sh.live_mu);
      std::erase_if(more, [&](const std::string& p) { return !sh.live_slot->within_root(p); });
    }
    dirs.insert(dirs.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    // Duplicates must be neighbours for unique. The order matters below as well: a folder sorts
    // before those inside it, so across chunks a parent is never read after its child.
    std::sort(dirs.begin(), dirs.end());
    dirs.erase(std::unique(dirs.begin(), dirs.end()), dirs.end());
  }
  const auto checking = Clk::now() - start;
  // In chunks, so that searches get the slot between them.
  constexpr size_t CHUNK = 256;
  // 600 folders make chunks of 256, 256 and 88. Each is read under the shared lock and applied
  // under the exclusive one before the next is read.
  for (size_t from = 0; from < dirs.size(); from += CHUNK) {
    const std::vector<std::string> part(dirs.begin() + static_cast<std::ptrdiff_t>(from),
                                        dirs.begin() + static_cast<std::ptrdiff_t>(std::min(dirs.size(), from + CHUNK)));
    std::vector<live::Change> changes;
    std::vector<size_t> apply_order;
    {
      std::shared_lock<std::shared_mutex> g(sh.live_mu);
      fetch_all(*sh.live_slot, part, nullptr, *sh.clock, changes, apply_order, sh.before_fetch);
    }
    std::unique_lock<std::shared_mutex> g(sh.live_mu);
    for (size_t i : apply_order) sh.live_slot->apply(std::move(changes[i]));
  }
  std::vector<std::string> gone;
  {
    std::unique_lock<std::shared_mutex> g(sh.live_mu);
    // Set only now that every chunk is applied; earlier, the stamp would vouch for folders not yet
    // read.
    sh.live_slot->stamp = relist_time;
    gone = sh.live_slot->take_gone();
  }
  // Folders found by this relist (made while no stream ran, or whose
  // notices were lost) may have no watch yet.
  sh.watch_more(gone);
  if (sh.owner) sh.content_tx.send(ContentRequest{dirs, std::move(gone)});
  sh.call_listeners(Changed{{"/", true}});
  log_line(std::string("FSEvents lost track of / (") + reason + ", flags " + hex(lost_flags) + "): relisted " +
           std::to_string(dirs.size()) + " folders changed since " + std::to_string(since) + " in " +
           fmt_elapsed(Clk::now() - start) + " (" + fmt_elapsed(checking) + " checking)");
  replays_ = 0;
  replay_pending_.reset();
}

// The work that needs no events: dropping old caches, giving memory back, following the owner's
// saves, and deciding on a compaction.
void Loop::upkeep(bool touches_own, bool busy) {
  Shared& sh = *sh_;
  const auto now = sh.clock->now();
  // 10: search caches older than a minute go.
  {
    std::shared_lock<std::shared_mutex> g(sh.live_mu);
    if (sh.live_slot) {
      live::Caches& c = sh.live_slot->caches;
      std::lock_guard<std::mutex> cg(c.mu);
      if (c.scored && now - c.scored_at > CACHE_AGE) {
        c.scored.reset();
        c.names.reset();
      }
    }
  }
  // Idle search threads give their cached blocks back once after each
  // period of searching. The blocks the searches' tables leave are freed at
  // every step of such a pause: the cache dropped just above may have left
  // more.
  const bool paused = since_epoch_ns() - LAST_SEARCH.load() > 60'000'000'000ull;
  if (paused && query::scratch::kept() > 0) query::scratch::release();
  if (paused && DRAIN_WANTED.exchange(false)) {
    alloc::request_drain();
    tbb::task_arena& p = pool();
    // One task for each slot of the search pool; none is waited for.
    for (int i = 0; i < p.max_concurrency(); ++i) p.enqueue([] { alloc::drain_if_requested(); });
  }
  // 11.
  if (!sh.owner) {
    // A follower looks at the owner's files when an event came from the index folder or the poll
    // time has passed, and otherwise stops here.
    if (!touches_own && now - last_poll_ <= sh.opt.follower_poll) return;
    last_poll_ = now;
    // After a takeover it goes on below as an owner, where the save that the takeover asked for is
    // made.
    if (!sh.try_upgrade()) {
      uint64_t header_id = 0;
      bool usable = false;
      uint8_t h[56];
      // Reads just the first 56 bytes, whose id lies at offset 40, so the whole index is loaded
      // only when the saved id is higher than the current one.
      if (index::read_head(sh.dir + "/index.bin", h, sizeof h) == sizeof h && std::memcmp(h, index::MAGIC, 8) == 0) {
        usable = true;
        std::memcpy(&header_id, h + 40, 8);
      }
      uint64_t current = 0;
      {
        std::shared_lock<std::shared_mutex> g(sh.live_mu);
        if (sh.live_slot) current = sh.live_slot->index().event_id();
      }
      if (usable && current < header_id) {
        if (auto idx = load_index(sh.dir)) {
          log_line("following the owner's save: " + std::to_string(idx->entry_count()) + " entries, replaying since " +
                   std::to_string(idx->event_id()));
          idx->prefault();
          sh.install(std::make_unique<live::Live>(idx, sh.root));
          sh.watch(idx->event_id());
        }
      }
      sh.follow_content();
      return;
    }
  }
  uint64_t overlay_size = 0;
  bool unsaved = false;
  {
    std::shared_lock<std::shared_mutex> g(sh.live_mu);
    if (!sh.live_slot) return;
    overlay_size = sh.live_slot->overlay().size() + sh.live_slot->dead_count();
    unsaved = sh.live_slot->applied_id != sh.live_slot->index().event_id();
  }
  // Cleared before the compaction, so a request that comes during it leads to another one.
  const bool requested = sh.save_requested.exchange(false);
  const bool large = overlay_size > COMPACT_AT;
  // 60000 changes wait while events keep coming; 200001 are past COMPACT_HARD and do not. A
  // requested save does not wait in either case.
  compact_waiting_ = large && busy && overlay_size <= COMPACT_HARD;
  if (compact_waiting_ && !requested) return;
  compact_waiting_ = false;
  if (requested || large || (unsaved && now - last_save_ > UNSAVED_MAX)) compact();
}

// Builds a new index from the live state and puts it in place of the old one, with an empty
// overlay. Searches use the old one until the install.
void Loop::compact() {
  Shared& sh = *sh_;
  const auto start = Clk::now();
  std::vector<walk::Listing> listings;
  uint64_t applied = 0;
  uint32_t stamp = 0;
  {
    // Listings, id and stamp are read under one lock so that they describe the same state; the
    // build and the save then need no lock.
    std::shared_lock<std::shared_mutex> g(sh.live_mu);
    listings = listings_of(*sh.live_slot);
    applied = sh.live_slot->applied_id;
    stamp = sh.live_slot->stamp;
  }
  auto idx = index::Index::build(std::move(listings), applied, stamp, sh.home);
  const std::string file = sh.dir + "/index.bin";
  const auto err = idx->save(file);
  if (err) log_line("save failed: " + err.message());
  note_skipped(sh.dir);
  if (!err) {
    // The image mapped from the file replaces the one in memory; if saving or loading fails, the
    // built one is used.
    if (auto loaded = index::Index::load(file)) idx = loaded;
  }
  // Done before the install, so that the first searches do not wait for its pages.
  idx->prefault();
  sh.install(std::make_unique<live::Live>(idx, sh.root));
  alloc::give_back_free_pages();
  log_line("compacted to " + std::to_string(idx->entry_count()) + " entries in " + fmt_elapsed(Clk::now() - start));
  last_save_ = sh.clock->now();
}

// ---- Engine ---------------------------------------------------------------------

std::unique_ptr<Engine> Engine::start(Options opt, std::string* error) {
  // Reports a failure and gives a null engine; the callers use it only before the apply thread
  // starts, so there is nothing to stop.
  auto fail = [&](const std::string& m) -> std::unique_ptr<Engine> {
    if (error) *error = m;
    return nullptr;
  };
  std::string dir = opt.dir;
  if (dir.empty()) {
    auto d = store::index_folder();
    if (!d) return fail("no home or cache folder for the index");
    dir = *d;
  }
  if (auto e = store::ensure_folder(dir)) return fail(e.message());
  std::string home = opt.home;
  if (home.empty()) {
    if (const char* h = std::getenv("HOME")) home = h;
  }
  if (home.size() > 1) {
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    // A home reached through a link: the index holds its folders under
    // their real path only, so it is resolved once, for every use.
    if (char* real = realpath(home.c_str(), nullptr)) {
      home = real;
      std::free(real);
    }
  }
  const std::string lock = dir + "/daemon.lock";
  // The descriptor is closed on exec, or a program started from here would keep the lock held. A
  // link in place of the file makes the open fail.
  const int fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(std::strerror(errno));
  // Not getting the lock is no error: the process becomes a follower and keeps the descriptor to
  // try again in try_upgrade.
  const bool owner = flock(fd, LOCK_EX | LOCK_NB) == 0;
  // Linux has no consent gate over folders; a restricted run is asked for.
  if (std::getenv("TRAWL_RESTRICT")) {
    log_line("no Full Disk Access: skipping consent-gated folders (grant it to trawl to index everything)");
    // Has to come before the apply thread starts, as its walks depend on the gated list.
    walk::set_gated(gated(home));
  }
  auto preloaded = load_index(dir);

  std::unique_ptr<Engine> eng(new Engine());
  auto sh = std::make_shared<Shared>();
  sh->opt = opt;
  sh->home = home;
  sh->dir = dir;
  sh->root = opt.root.empty() ? std::string("/") : trim(opt.root);
  sh->clock = opt.clock ? opt.clock : std::make_shared<Clock>();
  sh->source = opt.source ? opt.source
                          : std::shared_ptr<vesk::platform::FsEventSource>(vesk::platform::makeLinuxFsEventSource());
  sh->lock_fd = fd;
  sh->owner = owner;
  // With a loaded index the install is near, so searches wait for it; a first build can take long,
  // and they are let through without one.
  sh->pending = preloaded != nullptr;
  auto [etx, erx] = fse::EventChannel::make();
  auto [ctx, crx] = fse::Channel<ContentRequest>::make();
  sh->events_tx = std::move(etx);
  sh->content_tx = std::move(ctx);
  if (owner) {
    sh->content = content::Content::open(dir + "/content");
    // An owner with no segments yet starts as not ready, while a follower counts as ready from the
    // start.
    sh->content_ready = !sh->content->segs.empty();
  } else {
    sh->content = content::Content::open_shared(dir + "/content");
    sh->content_ready = true;
  }
  // Kept for followers too, because a takeover may start the content thread much later.
  sh->content_rx.emplace(std::move(crx));
  eng->sh_ = sh;
  if (owner) start_content(sh);
  // Holds a bare pointer to the engine, which is valid because stop, called by the destructor,
  // joins the thread.
  eng->apply_ = std::thread([e = eng.get(), preloaded, rx = std::move(erx)]() mutable {
    e->apply_thread(std::move(preloaded), std::move(rx));
  });
  return eng;
}

// Gets a first index in one of three ways: the one loaded by start, a build of its own as the
// owner, or, as a follower, waiting for the owner's save or for the lock. Then it runs the loop
// until the channel closes or a stop is served.
void Engine::apply_thread(std::shared_ptr<const index::Index> idx, fse::EventChannel::Receiver rx) {
  name_thread("trawl-apply");
  Shared& sh = *sh_;
  // Remembered because a takeover changes owner and queues the skipped folders itself; reading the
  // flag later would queue them twice.
  const bool owner_at_start = sh.owner;
  const bool preloaded = idx != nullptr;
  std::future<std::shared_ptr<const index::Index>> saving;
  auto first_build = [&](uint64_t id) {
    FirstBuild b = full_build(sh, id);
    saving = std::move(b.saved);
    return std::move(b.idx);
  };
  auto release_pending = [&] {
    {
      // Changed under the mutex, so that a search between its check and its wait cannot miss the
      // notification.
      std::lock_guard<std::mutex> g(sh.pending_mu);
      sh.pending = false;
    }
    sh.pending_cv.notify_all();
  };
  if (idx) {
    log_line("loaded " + std::to_string(idx->entry_count()) + " entries, replaying events since " +
             std::to_string(idx->event_id()));
  } else if (sh.owner) {
    // The id is taken and the stream started before the walk, so changes made during it arrive as
    // events and are applied on top.
    const uint64_t id = vesk::platform::nextFsEventId(0);
    sh.watch(id);
    idx = first_build(id);
  } else {
    while (!idx) {
      if (sh.stopping) {
        release_pending();
        return;
      }
      if ((idx = load_index(sh.dir))) {
        sh.watch(idx->event_id());
        break;
      }
      if (sh.try_upgrade()) {
        // The previous owner may have saved between the last look and the release of its lock, so
        // the file is tried again before a build.
        if ((idx = load_index(sh.dir))) {
          sh.watch(idx->event_id());
        } else {
          const uint64_t id = vesk::platform::nextFsEventId(0);
          sh.watch(id);
          idx = first_build(id);
        }
        break;
      }
      fse::Batch b;
      // This is the pause between two tries; the empty batch that stop sends ends it early.
      if (rx.recv(sh.opt.follower_wait, b) == fse::EventChannel::Receiver::Got::closed) {
        release_pending();
        return;
      }
    }
  }
  sh.install(std::make_unique<live::Live>(idx, sh.root));
  release_pending();
  {
    // Declared before the guard and so destroyed after it: the early listings are freed with the
    // lock released.
    std::vector<std::shared_ptr<Early>> early;
    std::lock_guard<std::mutex> g(sh.early_mu);
    early.swap(sh.early);
  }
  // A first build is searched while it saves. Once saved, the image mapped
  // from its file (pages the system may drop and read again) takes the place
  // of the one built in memory; nothing has changed it in between, because
  // changes are applied only by the loop below.
  if (saving.valid()) {
    if (auto loaded = saving.get()) {
      idx = std::move(loaded);
      sh.install(std::make_unique<live::Live>(idx, sh.root));
    }
  }
  // A loaded index is watched only after its install, since watch takes the folders from it. With
  // event id 0 there is nowhere to replay from, and an owner starts at a new id.
  if (preloaded) {
    uint64_t from = idx->event_id();
    if (from == 0 && sh.owner) from = vesk::platform::nextFsEventId(0);
    sh.watch(from);
  }
  idx->prefault();
  if (owner_at_start) sh.rescan_unskipped();

  Loop loop(sh_);
  for (;;) {
    fse::Batch events;
    const auto got = rx.recv(loop.timeout(), events);
    if (got == fse::EventChannel::Receiver::Got::closed) break;
    // Everything already queued goes into one pass, so a folder named by many batches is read
    // once.
    while (auto more = rx.try_recv()) {
      for (auto& e : *more) events.push_back(std::move(e));
    }
    loop.pass(std::move(events));
    // A stopping owner leaves only when its last save request has been taken up. stop sets the
    // request before the flag, so seeing the flag means the request was made.
    if (sh.stopping && (!sh.owner || !sh.save_requested)) break;
  }
}

// Only asks: the empty batch wakes the apply thread, which saves in its next pass. On a follower
// the request stays set until it becomes the owner.
void Engine::save() {
  sh_->save_requested = true;
  sh_->events_tx.send({});
}

void Engine::add_listener(Listener l) {
  std::unique_lock<std::shared_mutex> g(sh_->listeners_mu);
  sh_->listeners.push_back(std::move(l));
}

// The order matters. The apply thread ends first, because it makes the last save, replaces the
// stream and may start the content thread. Then the stream goes, then the content thread. The lock
// is released last, so that no other process becomes the owner while this one may still write.
void Engine::stop() {
  if (stopped_) return;
  stopped_ = true;
  sh_->save_requested = true;
  sh_->stopping = true;
  sh_->events_tx.send({});
  if (apply_.joinable()) apply_.join();
  std::unique_ptr<vesk::platform::FsEventStream> s;
  {
    std::lock_guard<std::mutex> g(sh_->stream_mu);
    s = std::move(sh_->stream);
  }
  s.reset();
  // Closing the request channel wakes the content thread wherever it waits.
  sh_->content_tx.reset();
  std::thread content;
  {
    std::lock_guard<std::mutex> g(sh_->content_rx_mu);
    content = std::move(sh_->content_thread);
  }
  if (content.joinable()) content.join();
  if (sh_->lock_fd >= 0) close(sh_->lock_fd);
  sh_->lock_fd = -1;
}

Engine::~Engine() { stop(); }

}  // namespace trawl::engine
