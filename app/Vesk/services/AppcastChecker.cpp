#include "services/AppcastChecker.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QThread>
#include <QXmlStreamReader>
#include <memory>

namespace AppcastChecker {
namespace {

const QString kShortVersionAttribute = QStringLiteral("sparkle:shortVersionString");
const QString kVersionAttribute = QStringLiteral("sparkle:version");

bool isWebUrl(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// One batch: lives on its own thread with its own network access manager.
class Batch : public QObject {
 public:
  Batch(QList<Feed> feeds, std::shared_ptr<QPromise<QHash<QString, Result>>> promise)
      : m_feeds(std::move(feeds)), m_promise(std::move(promise)) {}

  void begin() {
    m_nam = new QNetworkAccessManager(this);
    for (int i = 0; i < kMaxConcurrentFetches; ++i) startNext();
    finishIfDone();
  }

 private:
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
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
          if (std::optional<Result> r = parse(reply->readAll())) m_results.insert(id, *r);
        }
        startNext();
        finishIfDone();
      });
      return;
    }
  }

  void finishIfDone() {
    if (m_inFlight > 0 || m_next < m_feeds.size() || m_done) return;
    m_done = true;
    m_promise->addResult(m_results);
    m_promise->finish();
    thread()->quit();
  }

  QList<Feed> m_feeds;
  std::shared_ptr<QPromise<QHash<QString, Result>>> m_promise;
  QNetworkAccessManager* m_nam = nullptr;
  QHash<QString, Result> m_results;
  qsizetype m_next = 0;
  int m_inFlight = 0;
  bool m_done = false;
};

}  // namespace

std::optional<Result> parse(const QByteArray& document) {
  QXmlStreamReader xml(document);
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
          if (latestVersion) sawFirstItem = true;
        } else if (name == QLatin1String("enclosure") && inItem && !sawFirstItem) {
          const QXmlStreamAttributes attrs = xml.attributes();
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
  if (xml.hasError() || !latestVersion) return std::nullopt;
  return Result{*latestVersion, latestPage};
}

QFuture<QHash<QString, Result>> checkAll(const QList<Feed>& feeds) {
  auto promise = std::make_shared<QPromise<QHash<QString, Result>>>();
  QFuture<QHash<QString, Result>> future = promise->future();
  promise->start();
  if (feeds.isEmpty()) {
    promise->addResult(QHash<QString, Result>{});
    promise->finish();
    return future;
  }
  auto* thread = new QThread;
  thread->setObjectName(QStringLiteral("vesk-appcast"));
  auto* batch = new Batch(feeds, promise);
  batch->moveToThread(thread);
  QObject::connect(thread, &QThread::started, batch, [batch] { batch->begin(); });
  QObject::connect(thread, &QThread::finished, batch, &QObject::deleteLater);
  QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  thread->start();
  return future;
}

}  // namespace AppcastChecker
