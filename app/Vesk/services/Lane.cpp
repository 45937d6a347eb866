#include "services/Lane.h"

#include <QMutex>
#include <QThread>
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

std::vector<Lane*> allLanes() {
  Lanes& l = lanes();
  QMutexLocker lock(&l.mutex);
  std::vector<Lane*> out;
  for (const auto& [name, lane] : l.byName) out.push_back(lane);
  return out;
}

void awaitEvery() {
  // A job may give work to another lane before it returns: wait until a
  // whole pass finds every lane idle.
  for (;;) {
    for (Lane* lane : allLanes()) lane->await();
    bool idle = true;
    for (Lane* lane : allLanes()) idle = idle && !lane->busy();
    if (idle) return;
  }
}

}  // namespace

Lane::Lane(Order order) {
  // A concurrent lane's jobs are mostly waits (child processes, the
  // network); a few threads of their own each, let go when idle.
  m_pool.setMaxThreadCount(order == Order::serial ? 1 : 8);
  m_pool.setExpiryTimeout(10000);
}

Lane& Lane::named(const char* name, Order order) {
  static std::once_flag hooked;
  std::call_once(hooked, [] { qAddPostRoutine(&Lane::awaitAll); });
  Lanes& l = lanes();
  QMutexLocker lock(&l.mutex);
  Lane*& lane = l.byName[name];
  if (lane == nullptr) lane = new Lane(order);
  return *lane;
}

void Lane::start(std::function<void()> job) { m_pool.start(std::move(job)); }

void Lane::await() { m_pool.waitForDone(); }

bool Lane::busy() { return m_pool.activeThreadCount() > 0; }

bool Lane::stopping() { return g_stopRequests.load() > 0; }

void Lane::awaitAll() {
  ++g_stopRequests;
  awaitEvery();
  --g_stopRequests;
}

void Lane::whenAllIdle(QObject* receiver, std::function<void()> then) {
  ++g_stopRequests;
  const Delivery delivery(receiver);
  QThread* waiter = QThread::create([delivery, then = std::move(then)]() mutable {
    awaitEvery();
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
