// onOwnThread: runs a blocking job on a thread made for it alone, so that a
// child process (dpkg-query, brew) or a wait for one never holds a pool's
// thread. The future's continuation, given a context object, runs on that
// object's thread.
//
// Such a thread is not owned by the object that started it, so it may still
// run when the application object goes away; the job would then meet a torn
// down Qt (the global thread pool, the event dispatcher) and an uninstall or
// an upgrade would be cut off half way. The application therefore waits for
// every one of them as it is destroyed.
#ifndef VESK_APP_SOFTWARE_OWNTHREAD_H_
#define VESK_APP_SOFTWARE_OWNTHREAD_H_

#include <QCoreApplication>
#include <QFuture>
#include <QMutex>
#include <QPromise>
#include <QThread>
#include <QWaitCondition>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace own_thread {

struct Running {
  QMutex mutex;
  QWaitCondition none;
  int count = 0;
};

// Never destroyed: threads may finish while static objects are torn down.
inline Running& running() {
  static Running* r = new Running;
  return *r;
}

// Blocks until every job started through onOwnThread has returned.
inline void waitForAll() {
  Running& r = running();
  QMutexLocker lock(&r.mutex);
  while (r.count > 0) r.none.wait(&r.mutex);
}

}  // namespace own_thread

template <class F>
QFuture<std::invoke_result_t<F>> onOwnThread(F&& job) {
  using T = std::invoke_result_t<F>;
  static std::once_flag hooked;
  std::call_once(hooked, [] { qAddPostRoutine(&own_thread::waitForAll); });
  {
    QMutexLocker lock(&own_thread::running().mutex);
    ++own_thread::running().count;
  }
  auto promise = std::make_shared<QPromise<T>>();
  QFuture<T> future = promise->future();
  promise->start();
  QThread* thread = QThread::create([promise, job = std::forward<F>(job)]() mutable {
    promise->addResult(job());
    promise->finish();
    own_thread::Running& r = own_thread::running();
    QMutexLocker lock(&r.mutex);
    if (--r.count == 0) r.none.wakeAll();
  });
  QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  thread->start();
  return future;
}

#endif  // VESK_APP_SOFTWARE_OWNTHREAD_H_
