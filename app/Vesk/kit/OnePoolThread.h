// onOnePoolThread: runs `work` on one thread of Qt's global thread pool and
// waits for it, or here when that cannot be had at once.
//
// Qt's raster engine splits every fill of more than about a hundred spans
// (an antialiased path, a gradient, a large glyph under a clip of several
// rectangles) into tasks on the global thread pool and waits for them, unless
// it already runs on a thread of that pool. A drawing of a few such fills
// then costs a dozen thread wake-ups each, several times the drawing itself
// on a busy machine. One hand-off per drawing keeps all of its fills on a
// single pool thread. tryStart never queues: a busy pool only means the
// drawing is made here, the slower way.
#pragma once

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <utility>

template <typename Work>
void onOnePoolThread(Work&& work) {
  QThreadPool* pool = QThreadPool::globalInstance();
  if (pool != nullptr && !pool->contains(QThread::currentThread())) {
    QSemaphore done;
    const bool started = pool->tryStart([&] {
      work();
      done.release();
    });
    if (started) {
      done.acquire();
      return;
    }
  }
  work();
}
