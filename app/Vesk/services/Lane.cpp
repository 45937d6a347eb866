#include "services/Lane.h"

#include <QMutex>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>
#include <string>

namespace {

struct Lanes {
  QMutex mutex;
  std::map<std::string, Lane*> byName;  // guarded by mutex; never freed
};

// Never destroyed: lanes may be awaited while static objects are torn down.
Lanes& lanes() {
  static Lanes* l = new Lanes;
  return *l;
}

std::atomic<int> g_stopRequests{0};
std::atomic<int> g_itemWork{0};        // file items under way, on any lane
std::atomic<bool> g_leftBehind{false};  // a stop has gone without a stuck job

std::vector<Lane*> allLanes() {
  Lanes& l = lanes();
  QMutexLocker lock(&l.mutex);
  std::vector<Lane*> out;
  for (const auto& [name, lane] : l.byName) out.push_back(lane);
  return out;
}

bool allIdle() {
  for (Lane* lane : allLanes()) {
    if (lane->busy()) return false;
  }
  return true;
}

// Waits until every lane is idle, or until `bound` has passed (at once when
// a job was left behind before) while no file item is under way.
bool awaitEvery(std::chrono::milliseconds bound) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + (g_leftBehind.load() ? std::chrono::milliseconds(0) : bound);
  // Lanes are waited for in short slices, so that the deadline and the
  // items under way are looked at again.
  constexpr std::chrono::milliseconds kSlice{50};
  for (;;) {
    for (Lane* lane : allLanes()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      const auto slice = left <= std::chrono::milliseconds(0) ? kSlice : std::min(left, kSlice);
      lane->await(int(slice.count()));
    }
    // A job may give work to another lane before it returns: only a whole
    // pass that finds every lane idle ends the wait.
    if (allIdle()) {
      g_leftBehind = false;  // nothing is left behind any more
      return true;
    }
    if (Clock::now() >= deadline && g_itemWork.load() == 0) {
      g_leftBehind = true;
      return false;
    }
  }
}

}  // namespace

Lane::Lane(int threads) {
  // Threads are let go when idle: most lanes sit unused for hours.
  m_pool.setMaxThreadCount(std::max(1, threads));
  m_pool.setExpiryTimeout(10000);
}

Lane& Lane::of(const LaneSpec& declared) {
  static std::once_flag hooked;
  std::call_once(hooked, [] { qAddPostRoutine([] { Lane::awaitAll(); }); });
  Lanes& l = lanes();
  QMutexLocker lock(&l.mutex);
  Lane*& lane = l.byName[declared.name];
  if (lane == nullptr) lane = new Lane(declared.threads);
  return *lane;
}

void Lane::start(std::function<void()> job) { m_pool.start(std::move(job)); }

void Lane::await() { m_pool.waitForDone(); }

bool Lane::await(int milliseconds) { return m_pool.waitForDone(milliseconds); }

bool Lane::busy() { return m_pool.activeThreadCount() > 0; }

bool Lane::stopping() { return g_stopRequests.load() > 0; }

bool Lane::leftBehind() { return g_leftBehind.load(); }

Lane::ItemWork::ItemWork() { ++g_itemWork; }

Lane::ItemWork::~ItemWork() { --g_itemWork; }

bool Lane::awaitAll(std::chrono::milliseconds bound) {
  ++g_stopRequests;
  const bool idle = awaitEvery(bound);
  --g_stopRequests;
  return idle;
}

void Lane::whenAllIdle(QObject* receiver, std::function<void()> then, std::chrono::milliseconds bound) {
  ++g_stopRequests;
  const Delivery delivery(receiver);
  QThread* waiter = QThread::create([delivery, bound, then = std::move(then)]() mutable {
    awaitEvery(bound);
    // Lifted on the GUI thread, after what the jobs posted before they
    // returned: a flow that goes on from one item to the next there still
    // sees the stop.
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
      --g_stopRequests;
      return;
    }
    QMetaObject::invokeMethod(app, [] { --g_stopRequests; }, Qt::QueuedConnection);
    delivery.post(std::move(then));
  });
  QObject::connect(waiter, &QThread::finished, waiter, &QObject::deleteLater);
  waiter->start();
}
