// Background lanes: results reach a live receiver on the GUI thread, never a
// destroyed one; a serial lane keeps order; awaiting every lane raises the
// stop flag that item-by-item jobs read.
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include "services/Lane.h"

// Lanes of this test's own, declared as the application declares its lanes.
static constexpr LaneSpec kLive{"test.live", 1};
static constexpr LaneSpec kGone{"test.gone", 1};
static constexpr LaneSpec kSerial{"test.serial", 1};
static constexpr LaneSpec kStop{"test.stop", 1};
static constexpr LaneSpec kStuck{"test.stuck", 1};
static constexpr LaneSpec kItem{"test.item", 1};

TEST(Lane, AResultReachesItsLiveReceiverOnTheGuiThread) {
  QObject receiver;
  int got = 0;
  QThread* deliveredOn = nullptr;
  Lane::of(kLive).run(&receiver, [] { return 42; }, [&](int v) {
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
  Lane::of(kGone).run(receiver.get(), [&] {
    release.acquire();
    return 1;
  }, [&](int) { delivered = true; });
  receiver.reset();
  release.release();
  Lane::of(kGone).await();
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  EXPECT_FALSE(delivered);
}

TEST(Lane, ASerialLaneRunsOneJobAtATimeInOrder) {
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  for (int i = 0; i < 20; ++i) {
    Lane::of(kSerial).start([&, i] {
      if (++running > 1) overlapped = true;
      order.push_back(i);
      --running;
    });
  }
  Lane::of(kSerial).await();
  EXPECT_FALSE(overlapped);
  ASSERT_EQ(order.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
}

TEST(Lane, AwaitingEveryLaneAsksJobsToStopAndWaitsForThem) {
  QSemaphore entered;
  std::atomic<bool> sawStop{false};
  Lane::of(kStop).start([&] {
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

// Quitting with a job stuck in a read that never returns (a FIFO planted
// where a file was expected, with no writer): the stop gives up on it after
// its bound, as it does when the application goes.
TEST(Lane, AStuckJobIsLeftBehindAfterTheBound) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("x.service")));
  ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
  QSemaphore entered;
  std::atomic<bool> returned{false};
  Lane::of(kStuck).start([&] {
    entered.release();
    const int fd = ::open(fifo.constData(), O_RDONLY);  // blocks: nobody writes
    if (fd >= 0) ::close(fd);
    returned = true;
  });
  ASSERT_TRUE(entered.tryAcquire(1, 10000));

  std::atomic<bool> done{false};
  std::atomic<bool> idle{true};
  std::unique_ptr<QThread> stopper(QThread::create([&] {
    idle = Lane::awaitAll(std::chrono::milliseconds(200));
    done = true;
  }));
  stopper->start();
  EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 20000)) << "the stop waited for the stuck job";
  EXPECT_FALSE(idle);
  EXPECT_FALSE(returned);
  EXPECT_FALSE(Lane::stopping());

  // The quit path's own wait, which hands over to the GUI thread, gives up
  // the same way.
  QObject receiver;
  bool called = false;
  Lane::whenAllIdle(&receiver, [&] { called = true; }, std::chrono::milliseconds(200));
  EXPECT_TRUE(QTest::qWaitFor([&] { return called; }, 20000));

  // Unblocked, the job ends and the lanes are whole again.
  const int writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  ::close(writer);
  ASSERT_TRUE(stopper->wait(20000));
  Lane::of(kStuck).await();
  EXPECT_TRUE(returned);
  EXPECT_TRUE(Lane::awaitAll());
}

// A job on a file item is never cut short: the stop waits past its bound
// until the item is done.
TEST(Lane, AFileItemUnderWayIsAwaitedPastTheBound) {
  QSemaphore entered;
  std::atomic<bool> finished{false};
  Lane::of(kItem).start([&] {
    const Lane::ItemWork item;
    entered.release();
    while (!Lane::stopping()) QThread::yieldCurrentThread();
    QThread::msleep(400);  // the rest of the item, longer than the bound
    finished = true;
  });
  ASSERT_TRUE(entered.tryAcquire(1, 10000));
  EXPECT_TRUE(Lane::awaitAll(std::chrono::milliseconds(50)));
  EXPECT_TRUE(finished);
}
