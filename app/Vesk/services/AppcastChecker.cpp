/*
 * Fetches update feeds side by side and reduces each XML document to a version and an optional
 * page link. fetchAll() builds a Batch on the calling thread and blocks in its local event loop;
 * each finished reply is parsed, frees its slot and starts the next feed, and the last one quits
 * the loop. Batch's state is touched from that one thread, so it has no locks.
 */
#include "services/AppcastChecker.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QEventLoop>
#include <QTimer>
#include <QXmlStreamReader>

#include "services/Lane.h"

namespace AppcastChecker {
namespace {

const QString kShortVersionAttribute = QStringLiteral("sparkle:shortVersionString");
const QString kVersionAttribute = QStringLiteral("sparkle:version");

bool isWebUrl(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// One batch: lives on the thread that fetches, with its own network access
// manager, and runs that thread's event loop until every fetch has ended.
class Batch : public QObject {
 public:
  explicit Batch(QList<Feed> feeds) : m_feeds(std::move(feeds)) {}

  Results run() {
    m_nam = new QNetworkAccessManager(this);
    for (int i = 0; i < kMaxConcurrentFetches; ++i) startNext();
    // With no web feed in the list nothing is in flight and no finished signal would come to quit
    // the loop, so it must not be entered.
    if (!done()) {
      // The application going ends the fetches under way: their feeds give
      // no entry, and the lane is free at once.
      QTimer stop;
      QObject::connect(&stop, &QTimer::timeout, this, [this] {
        if (!Lane::stopping()) return;
        // Set before the aborts, because abort() emits finished and that handler calls
        // startNext(), which would otherwise fetch the next feed.
        m_next = m_feeds.size();
        const QList<QNetworkReply*> replies = m_nam->findChildren<QNetworkReply*>();
        for (QNetworkReply* reply : replies) reply->abort();
      });
      stop.start(kStopPollMs);
      m_loop.exec();
    }
    return m_results;
  }

 private:
  static constexpr int kStopPollMs = 100;

  bool done() const { return m_inFlight == 0 && m_next >= m_feeds.size(); }

  void startNext() {
    while (m_next < m_feeds.size()) {
      const Feed feed = m_feeds[m_next++];
      if (!isWebUrl(feed.feed)) continue;  // file:, data: and the like are never fetched
      QNetworkRequest request(feed.feed);
      request.setRawHeader("User-Agent", "Vesk/1.0");
      request.setTransferTimeout(kTimeoutMs);
      QNetworkReply* reply = m_nam->get(request);
      ++m_inFlight;
      QObject::connect(reply, &QNetworkReply::finished, this, [this, reply, id = feed.bundleId] {
        reply->deleteLater();
        --m_inFlight;
        // A status code means a response arrived: its body is read whatever
        // the status. No status is a transport failure.
        if (reply->error() != QNetworkReply::OperationCanceledError &&
            reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
          // A body cut off by the transfer timeout ends as OperationCanceledError too, so a
          // partial document does not reach parse().
          if (std::optional<Result> r = parse(reply->readAll())) m_results.insert(id, *r);
        }
        startNext();
        if (done()) m_loop.quit();
      });
      return;
    }
  }

  QList<Feed> m_feeds;
  QEventLoop m_loop;
  QNetworkAccessManager* m_nam = nullptr;
  Results m_results;
  qsizetype m_next = 0;
  int m_inFlight = 0;
};

}  // namespace

std::optional<Result> parse(const QByteArray& document) {
  QXmlStreamReader xml(document);
  // Names are compared with their prefix as written, so sparkle:version matches without the feed
  // declaring that namespace.
  xml.setNamespaceProcessing(false);
  std::optional<QString> latestVersion;
  std::optional<QUrl> latestPage;
  bool inItem = false;
  bool sawFirstItem = false;
  QString buffer;
  while (!xml.atEnd()) {
    switch (xml.readNext()) {
      case QXmlStreamReader::StartElement: {
        const QStringView name = xml.qualifiedName();
        if (name == QLatin1String("item")) {
          inItem = true;
          buffer.clear();
          // An item starting after a version was found closes the search. With no version in item
          // 1 and 1.2 in item 2, the answer is 1.2.
          if (latestVersion) sawFirstItem = true;
        } else if (name == QLatin1String("enclosure") && inItem && !sawFirstItem) {
          const QXmlStreamAttributes attrs = xml.attributes();
          // A later enclosure in the item replaces the earlier one's version, even with none. The
          // short version is tried first: 2.1 beside a sparkle:version of 2100 gives 2.1.
          latestVersion.reset();
          for (const QString& wanted : {kShortVersionAttribute, kVersionAttribute}) {
            for (const QXmlStreamAttribute& a : attrs) {
              if (a.qualifiedName() == wanted) {
                latestVersion = a.value().toString();
                break;
              }
            }
            if (latestVersion) break;
          }
        } else if (name == QLatin1String("link")) {
          buffer.clear();
        }
        break;
      }
      case QXmlStreamReader::Characters:
        // Each link start empties the buffer, so at a link's end it holds that link's text. Text
        // outside items is not gathered, so a channel's own link gives no page.
        if (inItem && !sawFirstItem && !xml.isCDATA()) buffer += xml.text();
        break;
      case QXmlStreamReader::EndElement: {
        const QStringView name = xml.qualifiedName();
        if (name == QLatin1String("link")) {
          if (!latestPage && !sawFirstItem) {
            const QUrl url(buffer.trimmed(), QUrl::StrictMode);
            if (url.isValid() && !url.scheme().isEmpty() && isWebUrl(url)) latestPage = url;
          }
        } else if (name == QLatin1String("item")) {
          inItem = false;
          buffer.clear();
        }
        break;
      }
      default:
        break;
    }
  }
  // The document is read to its end, so an error after the first item still discards its version.
  if (xml.hasError() || !latestVersion) return std::nullopt;
  return Result{*latestVersion, latestPage};
}

Results fetchAll(const QList<Feed>& feeds) {
  if (feeds.isEmpty()) return {};
  Batch batch(feeds);
  return batch.run();
}

}  // namespace AppcastChecker
