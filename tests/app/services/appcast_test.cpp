// Feed checks: the parser over the edge feeds, and fetchAll() against a
// loopback HTTP server listening on several ports, so that Qt's own limit of
// six connections per host cannot stand in for the checker's cap.
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>
#include <memory>
#include <vector>

#include "services/AppcastChecker.h"
#include "services/Lanes.h"

namespace {

using AppcastChecker::Result;

// The ASSERT here returns from this helper only: a failed open is recorded, but the calling test
// goes on. QFile closes on return, so the bytes are in the file before a fetch could read it.
void writeFile(const QString& path, const QByteArray& data) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(data);
}

// Declares the sparkle prefix, without which the prefixed attributes would be a namespace error.
// The channel has a link of its own ahead of the items, so a row expecting no page also proves
// that a link outside an item is not taken.
QByteArray feed(const QByteArray& items) {
  return "<?xml version=\"1.0\"?><rss xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
         "<channel><title>t</title><link>https://outside.example/</link>" +
         items + "</channel></rss>";
}

TEST(AppcastParse, EdgeFeeds) {
  struct Case {
    const char* what;
    QByteArray doc;
    std::optional<Result> want;
  };
  // In the wanted column a bare nullopt means the feed gives no result at all, while a Result with
  // a nullopt page means a version was found but no usable link.
  const Case cases[] = {
      {"short version beats version; the first item decides",
       feed("<item><enclosure sparkle:shortVersionString=\"2.1\" sparkle:version=\"210\"/></item>"
            "<item><enclosure sparkle:shortVersionString=\"2.0\"/></item>"),
       Result{"2.1", std::nullopt}},
      {"only the version attribute", feed("<item><enclosure sparkle:version=\"210\"/></item>"),
       Result{"210", std::nullopt}},
      {"a first item without enclosure",
       feed("<item><title>x</title></item><item><enclosure sparkle:version=\"2.0\"/></item>"),
       Result{"2.0", std::nullopt}},
      {"an empty enclosure clears the item's version",
       feed("<item><enclosure sparkle:version=\"3\"/><enclosure url=\"x\"/></item>"
            "<item><enclosure sparkle:version=\"2\"/></item>"),
       Result{"2", std::nullopt}},
      {"title before link: the link's own text, trimmed",
       feed("<item><title>T</title><link>\n  https://example.com/r  </link><enclosure sparkle:version=\"1\"/></item>"),
       Result{"1", QUrl("https://example.com/r")}},
      {"a link without scheme gives no page",
       feed("<item><link>example.com/r</link><enclosure sparkle:version=\"1\"/></item>"), Result{"1", std::nullopt}},
      {"a page that is not http or https is not kept",
       feed("<item><link>javascript:alert(1)</link><enclosure sparkle:version=\"1\"/></item>"),
       Result{"1", std::nullopt}},
      {"an earlier item may give the page",
       feed("<item><link>http://a.example/p</link></item><item><enclosure sparkle:version=\"4\"/></item>"),
       Result{"4", QUrl("http://a.example/p")}},
      {"CDATA text is not collected",
       feed("<item><link><![CDATA[https://c.example/]]></link><enclosure sparkle:version=\"1\"/></item>"),
       Result{"1", std::nullopt}},
      {"enclosure outside an item", feed("<enclosure sparkle:version=\"9\"/>"), std::nullopt},
      {"no version", feed("<item><enclosure url=\"x\"/></item>"), std::nullopt},
      {"an error after the version", feed("<item><enclosure sparkle:version=\"1\"/></item>") + "<broken", std::nullopt},
      {"not XML", "404 not found", std::nullopt},
      {"empty", "", std::nullopt},
  };
  // EXPECT with the row's label lets the remaining rows run after a mismatch.
  for (const Case& c : cases) EXPECT_EQ(AppcastChecker::parse(c.doc), c.want) << c.what;
}

// Holds every request until the test answers it.
class FeedServer {
 public:
  // Port 0 makes the system pick a free port for each server, so parallel runs do not collide. The
  // handlers capture this, so the object must stay where it was built.
  explicit FeedServer(int ports) {
    for (int i = 0; i < ports; ++i) {
      auto server = std::make_unique<QTcpServer>();
      EXPECT_TRUE(server->listen(QHostAddress::LocalHost, 0));
      QObject::connect(server.get(), &QTcpServer::newConnection, [this, s = server.get()] {
        while (QTcpSocket* sock = s->nextPendingConnection()) {
          QObject::connect(sock, &QTcpSocket::readyRead, [this, sock] {
            buffers[sock] += sock->readAll();
            // A request may arrive in several pieces, so they are gathered until the blank line
            // that ends the headers. The seen set keeps later data on the same socket from
            // counting as another request.
            if (buffers[sock].contains("\r\n\r\n") && !seen.contains(sock)) {
              seen.insert(sock);
              requests.push_back(buffers[sock]);
              waiting.push_back(sock);
              // Records the peak of unanswered requests, which shows a broken cap even if the
              // queue has shrunk again by the time the test looks.
              maxWaiting = std::max<int>(maxWaiting, int(waiting.size()));
            }
          });
        }
      });
      // Moving the pointer leaves the QTcpServer at its address, so the raw pointer held by the
      // handler above stays valid.
      servers.push_back(std::move(server));
    }
  }
  QUrl url(int port, const QString& path = "/feed.xml") const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(servers[port]->serverPort()).arg(path));
  }
  // Answers the oldest waiting request.
  void answerOne(int status, const QByteArray& body) {
    // There must be a waiting request: front() of an empty vector is undefined, so callers wait
    // for requests.size() or test waiting first.
    QTcpSocket* sock = waiting.front();
    waiting.erase(waiting.begin());
    sock->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/xml\r\nContent-Length: " +
                QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    // Closes only after the buffered answer has been written, so the client gets the whole body.
    sock->disconnectFromHost();
  }

  std::vector<std::unique_ptr<QTcpServer>> servers;
  QHash<QTcpSocket*, QByteArray> buffers;
  QSet<QTcpSocket*> seen;
  std::vector<QTcpSocket*> waiting;
  QList<QByteArray> requests;
  int maxWaiting = 0;
};

TEST(AppcastFetchAll, AtMostSixFetchesAtOnce) {
  FeedServer server(7);
  QList<AppcastChecker::Feed> feeds;
  for (int i = 0; i < 7; ++i) feeds.push_back({QStringLiteral("app%1").arg(i), server.url(i)});
  QObject receiver;
  std::optional<AppcastChecker::Results> got;
  // The fetch is given to the lane while the test sits in qWaitFor, whose event processing lets
  // the server accept and read. The job holds its own copy of the feeds; got is written by
  // reference and must outlive the callback.
  Lane::of(lanes::softwareFeeds).run(&receiver, [feeds] { return AppcastChecker::fetchAll(feeds); },
                                     [&](const AppcastChecker::Results& r) { got = r; });

  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests.size() == 6; }, 5000));
  QTest::qWait(400);  // a seventh would have arrived by now
  EXPECT_EQ(server.requests.size(), 6);
  EXPECT_TRUE(server.requests[0].contains("User-Agent: Vesk/1.0\r\n"));

  server.answerOne(200, feed("<item><enclosure sparkle:version=\"1.0\"/></item>"));
  // One answer frees one slot: waiting falls from 6 to 5 and the seventh request brings it back to
  // 6, so the peak checked below stays 6.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests.size() == 7; }, 5000));
  while (!server.waiting.empty()) server.answerOne(404, feed("<item><enclosure sparkle:version=\"2.0\"/></item>"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 5000));
  EXPECT_EQ(server.maxWaiting, 6);
  EXPECT_EQ(got->size(), 7);  // a 404 with a valid feed counts
  // The first answer carried 1.0 and the others 2.0, so this relies on app0's request being the
  // oldest one waiting.
  EXPECT_EQ(got->value("app0").latestVersion, "1.0");
  EXPECT_EQ(got->value("app6").latestVersion, "2.0");
}

TEST(AppcastFetchAll, FailuresAndOtherSchemesGiveNoEntry) {
  FeedServer server(1);
  QTcpServer closed;
  // Listening and closing again yields a port number that was free a moment ago, so a connection
  // to it is refused rather than left hanging.
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
  const QUrl refused(QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort()));
  closed.close();
  QTemporaryDir dir;
  // The file holds a valid feed, so only its URL scheme can be the reason for its missing entry.
  writeFile(dir.path() + "/feed.xml", feed("<item><enclosure sparkle:version=\"5\"/></item>"));
  const QList<AppcastChecker::Feed> feeds = {
      {"file", QUrl::fromLocalFile(dir.path() + "/feed.xml")},
      {"refused", refused},
      {"bad", server.url(0)},
  };
  QObject receiver;
  std::optional<AppcastChecker::Results> got;
  Lane::of(lanes::softwareFeeds).run(&receiver, [feeds] { return AppcastChecker::fetchAll(feeds); },
                                     [&](const AppcastChecker::Results& r) { got = r; });
  // Only the "bad" feed points at this server; the other two never show up in its requests.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests.size() == 1; }, 5000));
  server.answerOne(200, "<rss><item><enclosure sparkle:version=\"1\"/>");  // cut short
  ASSERT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 15000));
  EXPECT_TRUE(got->isEmpty());

  EXPECT_TRUE(AppcastChecker::fetchAll({}).isEmpty());  // nothing to fetch: at once
}

// The application going ends a check under way: its fetches are dropped and
// the lane is free long before a fetch would time out.
TEST(AppcastFetchAll, EndsWhenTheApplicationGoes) {
  FeedServer server(1);
  const QList<AppcastChecker::Feed> feeds = {{"slow", server.url(0)}};
  std::optional<AppcastChecker::Results> got;
  // start() has no receiver or callback here: the job writes got itself, so got may be read only
  // after awaitAll() has waited for the job.
  Lane::of(lanes::softwareFeeds).start([&got, feeds] { got = AppcastChecker::fetchAll(feeds); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests.size() == 1; }, 5000));  // never answered
  QElapsedTimer t;
  t.start();
  EXPECT_TRUE(Lane::awaitAll());
  // Ending within half the timeout shows that the fetch was dropped and did not simply run out of
  // time.
  EXPECT_LT(t.elapsed(), AppcastChecker::kTimeoutMs / 2);
  // A value, though empty, proves that fetchAll() returned normally.
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(got->isEmpty());
}

}  // namespace
