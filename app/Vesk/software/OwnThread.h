// onOwnThread: runs a blocking job on a thread made for it alone, so that a
// child process (dpkg-query, brew) or a wait for one never holds a pool's
// thread. The future's continuation, given a context object, runs on that
// object's thread.
#ifndef VESK_APP_SOFTWARE_OWNTHREAD_H_
#define VESK_APP_SOFTWARE_OWNTHREAD_H_

#include <QFuture>
#include <QPromise>
#include <QThread>
#include <memory>
#include <type_traits>
#include <utility>

template <class F>
QFuture<std::invoke_result_t<F>> onOwnThread(F&& job) {
  using T = std::invoke_result_t<F>;
  auto promise = std::make_shared<QPromise<T>>();
  QFuture<T> future = promise->future();
  promise->start();
  QThread* thread = QThread::create([promise, job = std::forward<F>(job)]() mutable {
    promise->addResult(job());
    promise->finish();
  });
  QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  thread->start();
  return future;
}

#endif  // VESK_APP_SOFTWARE_OWNTHREAD_H_
