// Lane: the one way work leaves the GUI thread.
//
// Each feature runs its background work on lanes of its own, every one
// declared once in services/Lanes.h with its name and its thread cap: a lane
// of one thread runs its jobs one at a time in the order given; a lane of
// more runs that many at once. Every lane has threads of its own, so a job
// that waits for a child process holds one of its lane's threads, never a
// thread of Qt's shared pool (the one painting uses).
//
// A job's result comes back on the GUI thread, and only while its receiver
// lives: a receiver destroyed in the meantime gets nothing. Work that posts
// several times (progress) does so through a Delivery made for the receiver.
//
// When the application goes, every lane is told to stop and awaited. A job
// that acts on files item by item asks `Lane::stopping()` between items, so
// it finishes the item it is on and stops there: no record without its file,
// no file without its record. The item itself is marked with a
// `Lane::ItemWork` for as long as it lasts, and is awaited however long it
// takes; any other job still running after `kStuckBound` (a read that never
// returns, a child that never ends) is left behind, and the application goes
// without it.
#ifndef VESK_APP_SERVICES_LANE_H_
#define VESK_APP_SERVICES_LANE_H_

#include <QCoreApplication>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

// Posts calls to the GUI thread that run only while the receiver lives. Made
// on the GUI thread; copied and used from any thread.
class Delivery {
 public:
  Delivery() = default;
  explicit Delivery(QObject* receiver) : m_receiver(receiver) {}

  template <class F>
  void post(F&& call) const {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return;
    QMetaObject::invokeMethod(
        app,
        [receiver = m_receiver, call = std::forward<F>(call)]() mutable {
          if (receiver) call();
        },
        Qt::QueuedConnection);
  }

 private:
  QPointer<QObject> m_receiver;  // read on the GUI thread only
};

// A lane's declaration: its name (for people reading a profile) and how
// many of its jobs may run at once.
struct LaneSpec {
  const char* name;
  int threads;
};

class Lane {
 public:
  // The lane `declared` names, made on first use; never destroyed.
  static Lane& of(const LaneSpec& declared);

  // Runs `job` on the lane.
  void start(std::function<void()> job);

  // Runs `job` on the lane, then `then(result)` on the GUI thread while
  // `receiver` lives.
  template <class Job, class Then>
  void run(QObject* receiver, Job job, Then then) {
    using R = std::invoke_result_t<Job>;
    const Delivery delivery(receiver);
    if constexpr (std::is_void_v<R>) {
      start([delivery, job = std::move(job), then = std::move(then)]() mutable {
        job();
        delivery.post(std::move(then));
      });
    } else {
      start([delivery, job = std::move(job), then = std::move(then)]() mutable {
        auto result = std::make_shared<R>(job());
        delivery.post([then = std::move(then), result]() mutable { then(std::move(*result)); });
      });
    }
  }

  // Runs `job` on the lane; its result arrives in the future. Continue with
  // `.then(receiver, …)`: the continuation runs on the receiver's thread and
  // is dropped with the receiver.
  template <class Job>
  QFuture<std::invoke_result_t<Job>> submit(Job job) {
    using R = std::invoke_result_t<Job>;
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> future = promise->future();
    promise->start();
    start([promise, job = std::move(job)]() mutable {
      if constexpr (std::is_void_v<R>) {
        job();
      } else {
        promise->addResult(job());
      }
      promise->finish();
    });
    return future;
  }

  // Blocks until every job given to this lane has returned.
  void await();
  // The same for at most `milliseconds`; returns whether the lane is idle.
  bool await(int milliseconds);
  // Whether a job of this lane is running or waiting to run.
  bool busy();

  // True once the application has begun to go: jobs that act on files item
  // by item stop after the item they are on.
  static bool stopping();

  // Marks, for its lifetime, the work on one file item: a stop waits for it
  // to end, however long that takes.
  class ItemWork {
   public:
    ItemWork();
    ~ItemWork();
    ItemWork(const ItemWork&) = delete;
    ItemWork& operator=(const ItemWork&) = delete;
  };

  // How long a stop waits for jobs that are not on a file item.
  static constexpr std::chrono::milliseconds kStuckBound{5000};

  // Tells every lane to stop and blocks until each is idle, or until
  // `bound` has passed with no file item under way (the jobs still running
  // are then left to themselves); then lets lanes take work again. Returns
  // whether every lane went idle. Once a job has been left behind, later
  // stops wait only for file items.
  static bool awaitAll(std::chrono::milliseconds bound = kStuckBound);

  // Whether the last stop left a stuck job behind, still running.
  static bool leftBehind();

  // Tells every lane to stop and, without blocking, calls `then` on the GUI
  // thread (while `receiver` lives) once every lane is idle or left behind
  // as awaitAll() does; the stop lasts until then.
  static void whenAllIdle(QObject* receiver, std::function<void()> then,
                          std::chrono::milliseconds bound = kStuckBound);

  Lane(const Lane&) = delete;
  Lane& operator=(const Lane&) = delete;

 private:
  explicit Lane(int threads);
  QThreadPool m_pool;
};

#endif  // VESK_APP_SERVICES_LANE_H_
