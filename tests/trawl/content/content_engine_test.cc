// The engine's content store: the owner opens it for writing at start, a
// follower opens it read-only and reloads it when the content folder
// changes, and a takeover reopens it for writing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "content_fixture.h"
#include "engine.h"
#include "platform/fs_events.h"

using namespace std::chrono_literals;
using trawl::engine::Engine;
namespace c = trawl::content;
using content_test::exists;
using content_test::mode_of;
using content_test::put;
using content_test::seg_of;
using content_test::TempDir;

namespace {

std::unique_ptr<Engine> start(const TempDir& t) {
  trawl::engine::Options o;
  o.root = t.path("tree");
  o.dir = t.path("idx");
  o.home = t.path("tree");
  o.source = vesk::platform::makeLinuxFsEventSource(vesk::platform::FsEventKind::inotify);
  std::string err;
  auto e = Engine::start(o, &err);
  EXPECT_TRUE(e) << err;
  return e;
}

size_t segments_of(Engine& e) {
  auto& sh = *e.shared();
  std::shared_lock<std::shared_mutex> g(sh.content_mu);
  return sh.content ? sh.content->segs.size() : 0;
}

// Gives the content folder a modification time of its own, as a later
// change by the owner would.
void stamp(const std::string& dir, time_t sec) {
  const struct timespec ts[2] = {{sec, 0}, {sec, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, dir.c_str(), ts, 0), 0);
}

}  // namespace

TEST(ContentEngine, OwnerFollowerAndTakeover) {
  TempDir t;
  vesk::testing::make_dirs(t.path("tree/p"));
  put(t.path("tree/p/a.txt"), "alpha\n");
  const std::string dir = t.path("idx/content");
  auto owner = start(t);
  ASSERT_TRUE(owner && owner->owner());
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_FALSE(owner->shared()->content_ready);  // no segment yet
  {
    auto& sh = *owner->shared();
    std::unique_lock<std::shared_mutex> g(sh.content_mu);
    sh.content->push(seg_of(dir, sh.content->next_number++, {{"/x/1"}}, {}));
  }
  stamp(dir, 1000);
  auto follower = start(t);
  ASSERT_TRUE(follower);
  EXPECT_FALSE(follower->owner());
  EXPECT_TRUE(follower->shared()->content_ready);
  EXPECT_EQ(segments_of(*follower), 1u);
  // The follower reloads only when the folder's time moved.
  follower->shared()->follow_content();
  const c::Content* before = nullptr;
  {
    std::shared_lock<std::shared_mutex> g(follower->shared()->content_mu);
    before = follower->shared()->content.get();
  }
  follower->shared()->follow_content();
  {
    std::shared_lock<std::shared_mutex> g(follower->shared()->content_mu);
    EXPECT_EQ(follower->shared()->content.get(), before);
  }
  {
    auto& sh = *owner->shared();
    std::unique_lock<std::shared_mutex> g(sh.content_mu);
    sh.content->push(seg_of(dir, sh.content->next_number++, {{"/x/2"}}, {}));
  }
  stamp(dir, 2000);
  follower->shared()->follow_content();
  EXPECT_EQ(segments_of(*follower), 2u);
  // A second engine on the folder: the first to start owns it; when it
  // stops, the follower takes over and opens the store for writing, which
  // sweeps unlisted files.
  put(dir + "/seg-000077.tmp", "left over");
  owner->stop();
  owner.reset();
  ASSERT_TRUE(follower->shared()->try_upgrade());
  EXPECT_EQ(segments_of(*follower), 2u);
  EXPECT_FALSE(exists(dir + "/seg-000077.tmp"));
  follower->stop();
  follower.reset();
  // An owner whose store opens with segments starts with content open.
  auto again = start(t);
  ASSERT_TRUE(again && again->owner());
  EXPECT_TRUE(again->shared()->content_ready);
  EXPECT_EQ(segments_of(*again), 2u);
}
