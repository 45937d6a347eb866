// Background lanes: results reach a live receiver on the GUI thread, never a
// destroyed one; a serial lane keeps order; awaiting every lane raises the
// stop flag that item-by-item jobs read.
#include <QCoreApplication>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "services/Lane.h"

TEST(Lane, AResultReachesItsLiveReceiverOnTheGuiThread) {
  QObject receiver;
  int got = 0;
  QThread* deliveredOn = nullptr;
  Lane::named("test.live").run(&receiver, [] { return 42; }, [&](int v) {
    got = v;
    deliveredOn = QThread::currentThread();
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return got == 42; }, 10000));
  EXPECT_EQ(deliveredOn, QCoreApplication::instance()->thread());
}

TEST(Lane, NothingReachesAReceiverDestroyedBeforeTheResult) {
  QSemaphore release;
  auto receiver = std::make_unique<QObject>();
  bool delivered = false;
  Lane::named("test.gone").run(receiver.get(), [&] {
    release.acquire();
    return 1;
  }, [&](int) { delivered = true; });
  receiver.reset();
  release.release();
  Lane::named("test.gone").await();
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  EXPECT_FALSE(delivered);
}

TEST(Lane, ASerialLaneRunsOneJobAtATimeInOrder) {
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  for (int i = 0; i < 20; ++i) {
    Lane::named("test.serial").start([&, i] {
      if (++running > 1) overlapped = true;
      order.push_back(i);
      --running;
    });
  }
  Lane::named("test.serial").await();
  EXPECT_FALSE(overlapped);
  ASSERT_EQ(order.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
}

TEST(Lane, AwaitingEveryLaneAsksJobsToStopAndWaitsForThem) {
  QSemaphore entered;
  std::atomic<bool> sawStop{false};
  Lane::named("test.stop").start([&] {
    entered.release();
    while (!Lane::stopping()) QThread::yieldCurrentThread();
    sawStop = true;
  });
  ASSERT_TRUE(entered.tryAcquire(1, 10000));
  EXPECT_FALSE(Lane::stopping());
  Lane::awaitAll();
  EXPECT_TRUE(sawStop);
  EXPECT_FALSE(Lane::stopping());  // the lanes take work again
}
