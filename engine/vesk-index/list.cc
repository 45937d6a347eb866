// The folder listing over the running file index, with its engine slot and
// the early listings used while the first index is being built.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "analyze.h"
#include "content/scope.h"
#include "early.h"
#include "engine.h"
#include "env.h"
#include "platform/fs_events.h"
#include "query/rows.h"
#include "store.h"

namespace vesk_index::analyze {

namespace {

// One early listing: a folder walked on its own, searched through a small
// live index of just that, until the whole-disk index is installed. The
// engine keeps them, so its content thread can index them meanwhile.
using trawl::engine::Early;

// Engines being ended, each on a thread of its own; the process waits for
// them when it exits, so an engine never outlives what it runs on.
struct Ender {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> done;
};
std::mutex enders_mu;
std::vector<Ender> enders;

void join_enders() {
  std::vector<Ender> all;
  {
    std::lock_guard<std::mutex> lock(enders_mu);
    all.swap(enders);
  }
  for (auto& e : all) e.thread.join();
}

void end_engine(std::unique_ptr<trawl::engine::Engine> engine) {
  static const bool registered = std::atexit(join_enders) == 0;
  (void)registered;
  std::lock_guard<std::mutex> lock(enders_mu);
  // Enders that have finished are joined here, so the list stays short.
  for (auto it = enders.begin(); it != enders.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = enders.erase(it);
    } else {
      ++it;
    }
  }
  auto done = std::make_shared<std::atomic<bool>>(false);
  enders.push_back(Ender{std::thread([e = std::move(engine), done]() mutable {
                           e.reset();
                           done->store(true);
                         }),
                         done});
}

struct IndexEngine {
  std::string home;
  std::unique_ptr<trawl::engine::Engine> engine;
  trawl::engine::Shared& sh() const { return *engine->shared(); }

  // Ending an engine waits for its last save: never on the caller's thread.
  ~IndexEngine() {
    if (engine) end_engine(std::move(engine));
  }
};

struct Slot {
  std::mutex mu;
  std::shared_ptr<IndexEngine> engine;
};

std::atomic<Slot*> slot_made{nullptr};
std::atomic<bool> first_save{false};

Slot& slot() {
  static Slot* s = [] {
    auto* made = new Slot();
    slot_made.store(made);
    return made;
  }();
  return *s;
}

#ifdef VESK_TEST_REROOT
std::mutex reroot_mu;
std::string reroot_tree, reroot_dir;
#endif

std::variant<std::shared_ptr<IndexEngine>, std::string> take_engine() {
  Slot& s = slot();
  std::lock_guard<std::mutex> lock(s.mu);
  if (s.engine) return s.engine;
  // The home folder fails closed: without one there is no listing at all.
  const auto home = vesk::home_folder();
  if (!home) return std::string("no home folder");
  trawl::engine::Options opt;
  opt.home = *home;
#ifdef VESK_TEST_REROOT
  {
    std::lock_guard<std::mutex> r(reroot_mu);
    if (!reroot_tree.empty()) {
      opt.root = reroot_tree;
      opt.dir = reroot_dir;
    } else {
      // Test programs that never chose a tree index the home folder they
      // run with, never the whole disk.
      opt.root = *home;
    }
    // A test tree needs no file-system-wide marks.
    opt.source = vesk::platform::makeLinuxFsEventSource(vesk::platform::FsEventKind::inotify);
  }
#endif
  if (opt.dir.empty()) {
    const auto dir = trawl::store::index_folder();
    if (!dir) return std::string("no cache folder for the index");
    opt.dir = *dir;
  }
  std::string error;
  auto engine = trawl::engine::Engine::start(std::move(opt), &error);
  if (!engine) return error.empty() ? std::string("index not started") : error;
  auto held = std::make_shared<IndexEngine>();
  held->engine = std::move(engine);
  // The engine's own home: resolved once, when it was reached through a link.
  held->home = held->sh().home;
  s.engine = held;
  return held;
}

std::string indexing_text() {
  char b[160];
  std::snprintf(b, sizeof b, "indexing: %.1fM entries so far (the first run lists the whole disk, ~25s)",
                static_cast<double>(trawl::walk::WALKED_ENTRIES.load()) / 1e6);
  return b;
}

// The early listing that covers `scope`, if one does. The caller holds
// early_mu.
std::shared_ptr<Early> early_covering(IndexEngine& ie, const std::string& scope) {
  for (const auto& e : ie.sh().early) {
    if (e->path == scope || (scope.size() > e->path.size() && scope.compare(0, e->path.size(), e->path) == 0 &&
                             scope[e->path.size()] == '/')) {
      return e;
    }
  }
  return nullptr;
}

// Walks `scope` on its own into an early listing. Runs without early_mu:
// the engine takes it right after installing the full index, and its live
// changes must not wait for a walk.
std::shared_ptr<Early> make_early(IndexEngine& ie, const std::string& scope) {
  const auto start = std::chrono::steady_clock::now();
  trawl::walk::EARLY_ACTIVE.fetch_add(1);
  auto listings = trawl::engine::early_listings(scope);
  trawl::walk::EARLY_ACTIVE.fetch_sub(1);
  auto idx = trawl::index::Index::build(std::move(listings), 0, 0, ie.home);
  idx->prefault();
  auto e = std::make_shared<Early>();
  e->path = scope;
  e->live = std::make_unique<trawl::live::Live>(idx, scope.empty() ? "/" : scope);
  trawl::engine::log_line("listed " + scope + " first: " + std::to_string(idx->entry_count()) + " entries in " +
                          trawl::engine::fmt_elapsed(std::chrono::steady_clock::now() - start));
  return e;
}

}  // namespace

std::variant<DirListing, std::string> list_dir(std::string_view dir) {
  auto taken = take_engine();
  if (auto* err = std::get_if<std::string>(&taken)) return *err;
  const std::shared_ptr<IndexEngine> ie = std::get<std::shared_ptr<IndexEngine>>(taken);

  const Folder folder = normalise(dir);
  // The folder goes to the search as its scope directly: no quoting, so a
  // name holding '"' lists its own children.
  auto parsed = trawl::query::Query::parse_form("limit:" + std::to_string(ROW_CAP), ie->home);
  if (auto* err = std::get_if<std::string>(&parsed)) return *err;
  trawl::query::Query q = std::move(std::get<trawl::query::Query>(parsed));
  q.scope = folder.base;

  std::vector<trawl::query::Row> rows;
  std::optional<DirListing> direct;
  // Straight from the index when it can; a search when the listing is capped.
  auto gather = [&](const trawl::live::Live& live) {
    direct = aggregate_live(live, folder);
    if (!direct) rows = trawl::query::search(q, live);
  };
  bool full = false;
  {
    auto guard = ie->engine->live();
    if (guard) {
      full = true;
      gather(*guard.live);
      std::lock_guard<std::mutex> lock(ie->sh().early_mu);
      ie->sh().early.clear();
    }
  }
  if (!full) {
    if (folder.base.size() < 2) return indexing_text();
    std::shared_ptr<Early> early, made;
    std::unique_lock<std::mutex> lock(ie->sh().early_mu);
    // Twice at most: before a walk, and after it (the full index may have
    // arrived meanwhile, or another listing walked the same folder).
    for (;;) {
      auto guard = ie->engine->live();
      if (guard) {
        full = true;
        gather(*guard.live);
        ie->sh().early.clear();
        break;
      }
      guard.lock.unlock();
      if ((early = early_covering(*ie, folder.base))) break;
      if (made) {
        ie->sh().early.push_back(made);
        early = made;
        break;
      }
      // The walk can take long: the full index must be free to arrive
      // meanwhile, and the engine to take early_mu once it has.
      lock.unlock();
      made = make_early(*ie, folder.base);
      lock.lock();
    }
    lock.unlock();
    if (early) {
      gather(*early->live);
      // The content index may start on this folder before the full index
      // exists; once per early listing, and only by the owner.
      trawl::engine::Shared& sh = ie->sh();
      if (sh.owner && trawl::content::in_scope(early->path, sh.home) && !early->sent.exchange(true)) {
        sh.content_tx.send({{}, {early->path}});
      }
    }
  }
  DirListing listing = direct ? std::move(*direct) : aggregate(std::move(rows), folder);
  if (!listing.partial && full && !first_save.exchange(true)) ie->engine->save();
  return listing;
}

void stop() {
  Slot* s = slot_made.load();
  if (!s) return;
  std::shared_ptr<IndexEngine> taken;
  {
    std::lock_guard<std::mutex> lock(s->mu);
    taken = std::move(s->engine);
    s->engine.reset();
  }
  if (taken) taken->engine->save();
  // Dropping the last reference hands the engine's end to a thread of its own.
}

#ifdef VESK_TEST_REROOT
void test_reroot(std::string tree, std::string index_dir) {
  std::lock_guard<std::mutex> r(reroot_mu);
  reroot_tree = std::move(tree);
  reroot_dir = std::move(index_dir);
}

bool test_index_holds(std::string_view path) {
  std::shared_ptr<IndexEngine> ie;
  {
    std::lock_guard<std::mutex> lock(slot().mu);
    ie = slot().engine;
  }
  if (!ie) return false;
  auto guard = ie->engine->live();
  return guard && (guard->lookup(path).has_value() || guard->overlay().count(std::string(path)) > 0);
}

bool test_index_installed() {
  std::shared_ptr<IndexEngine> ie;
  {
    std::lock_guard<std::mutex> lock(slot().mu);
    ie = slot().engine;
  }
  return ie && static_cast<bool>(ie->engine->live());
}
#endif

}  // namespace vesk_index::analyze
