/*
 * Asks the update feed over HTTP and turns the reply into a version notice and, when the user
 * asked, into a result for the dialog. Both kinds of check go through startCheck, which sends the
 * request, and finish, which reads the reply; the user flag travels with each request, so
 * overlapping checks keep their own kind. setResult replaces the result's fields together, and
 * resultKind, resultTitle and openResultPage read them. Replies arrive through the event loop, so
 * a sent request has no outcome yet when startCheck returns.
 */
#include "settings/Updater.h"

#include <QHostAddress>
#include <QJSEngine>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QQmlEngine>
#include <QTimer>
#include <QUrlQuery>

#include "L10n.h"
#include "platform/workspace.h"
#include "settings/SettingsController.h"
#include "services/AppcastChecker.h"
#include "services/VersionCompare.h"

#ifndef VESK_UPDATE_FEED_URL
#define VESK_UPDATE_FEED_URL ""
#endif

namespace {

// Twelve seconds without any transferred bytes abort a request; a slow reply that keeps moving may
// take longer in total.
constexpr int kTimeoutMs = 12000;

}  // namespace

Updater& Updater::shared() {
  static Updater* instance = [] {
    Options o;
    o.feed = QUrl(QStringLiteral(VESK_UPDATE_FEED_URL));
    o.currentVersion = SettingsController::appVersion();
    return new Updater(o);  // lives as long as the process
  }();
  return *instance;
}

Updater* Updater::create(QQmlEngine*, QJSEngine*) {
  Updater* u = &shared();
  // The engine must not delete an object that shared() hands out for the whole life of the
  // process.
  QJSEngine::setObjectOwnership(u, QJSEngine::CppOwnership);
  return u;
}

Updater::Updater(Options options, QObject* parent) : QObject(parent), m_options(std::move(options)) {
  if (configured() && m_options.firstCheckDelayMs >= 0) {
    // The timer belongs to this object, so it never outlives it.
    QTimer::singleShot(m_options.firstCheckDelayMs, this, &Updater::checkInBackground);
  }
}

Updater::~Updater() = default;

QString Updater::feedLanguage() {
  L10n::Language l = L10n::storedLanguage();
  if (l == L10n::Language::system) l = L10n::systemLanguage();
  return L10n::rawValue(l);
}

bool Updater::isAcceptableFeed(const QUrl& url) {
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("https")) return true;
  if (scheme != QLatin1String("http")) return false;
  // Plain http can be read or rewritten by anyone on the path, except on
  // this machine's own loopback interface.
  if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  const QHostAddress address(url.host());
  return !address.isNull() && address.isLoopback();
}

QUrl Updater::requestUrl() const {
  QUrl url = m_options.feed;
  QUrlQuery query(url);
  // Removing first keeps the parameter single: "?lang=en&x=1" asked in zh-Hans becomes
  // "?x=1&lang=zh-Hans".
  query.removeAllQueryItems(QStringLiteral("lang"));
  query.addQueryItem(QStringLiteral("lang"), feedLanguage());
  url.setQuery(query);
  return url;
}

void Updater::checkForUpdates() { startCheck(true); }

void Updater::checkInBackground() {
  if (configured()) startCheck(false);
}

void Updater::startCheck(bool user) {
  // Without a feed no check begins, so checkFinished is not emitted on this path. The refused
  // address below does emit it, before startCheck returns.
  if (!configured()) {
    if (user) setResult(Result::unavailable, {});
    return;
  }
  if (!isAcceptableFeed(m_options.feed)) {
    if (user) setResult(Result::failed, L10n::t(QStringLiteral("更新源地址不安全（只接受 https）")));
    emit checkFinished();
    return;
  }
  if (m_nam == nullptr) {
    m_nam = new QNetworkAccessManager(this);
    // Following a redirect must not leave https for http.
    m_nam->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
  }
  QNetworkRequest request(requestUrl());
  request.setRawHeader("User-Agent", "Vesk/" + m_options.currentVersion.toUtf8());
  request.setTransferTimeout(kTimeoutMs);
  QNetworkReply* reply = m_nam->get(request);
  ++m_inFlight;
  if (!m_checking) {
    m_checking = true;
    emit checkingChanged();
  }
  connect(reply, &QNetworkReply::finished, this, [this, reply, user] { finish(reply, user); });
}

void Updater::finish(QNetworkReply* reply, bool user) {
  reply->deleteLater();
  // Counts overlapping checks so that checking changes only at the edges: with two in flight, the
  // first reply takes the count from 2 to 1 silently and the second, reaching 0, clears the flag.
  // Listeners to checkingChanged still see the previous result, which is set further down.
  if (--m_inFlight == 0) {
    m_checking = false;
    emit checkingChanged();
  }
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  QString failure;
  std::optional<AppcastChecker::Result> found;
  if (reply->error() != QNetworkReply::NoError) {
    failure = reply->errorString();
  } else if (status < 200 || status > 299) {
    failure = QStringLiteral("HTTP %1").arg(status);
  } else {
    found = AppcastChecker::parse(reply->readAll());
    if (!found) failure = L10n::t(QStringLiteral("更新源里没有可读的版本"));
  }
  if (!failure.isEmpty()) {
    // A failed check says nothing about what is available: the last known
    // version stays.
    if (user) setResult(Result::failed, failure);
    emit checkFinished();
    return;
  }
  const bool newer = isVersionNewer(found->latestVersion.toStdString(), m_options.currentVersion.toStdString());
  // An equal or older version clears the notice, also after a background check.
  setAvailableVersion(newer ? found->latestVersion : QString());
  if (user) {
    if (newer) {
      setResult(Result::found, {}, found->pageURL.value_or(QUrl()), found->latestVersion);
    } else {
      setResult(Result::current, {});
    }
  }
  emit checkFinished();
}

void Updater::setResult(Result result, const QString& detail, const QUrl& page, const QString& version) {
  m_result = result;
  m_resultDetail = detail;
  m_resultPage = page;
  m_resultVersion = version;
  emit resultChanged();
}

QString Updater::resultKind() const {
  switch (m_result) {
    case Result::none: return {};
    case Result::found: return QStringLiteral("found");
    case Result::current: return QStringLiteral("current");
    case Result::failed: return QStringLiteral("failed");
    case Result::unavailable: return QStringLiteral("unavailable");
  }
  return {};
}

QString Updater::resultTitle() const {
  switch (m_result) {
    case Result::none: return {};
    // The version goes in after translation, so each language can place "%@" where its grammar
    // wants it.
    case Result::found: return L10n::t(QStringLiteral("更新 %@")).replace(QStringLiteral("%@"), m_resultVersion);
    case Result::current: return L10n::t(QStringLiteral("已是最新"));
    case Result::failed: return L10n::t(QStringLiteral("检查更新失败"));
    case Result::unavailable: return L10n::t(QStringLiteral("此版本不提供应用内更新"));
  }
  return {};
}

// The default arguments clear the page and version too, so openResultPage does nothing after a
// dismissal.
void Updater::dismissResult() { setResult(Result::none, {}); }

void Updater::openResultPage() {
  if (!m_resultPage.isValid()) return;
  vesk::platform::Workspace& ws = m_options.workspace ? *m_options.workspace : vesk::platform::Workspace::system();
  ws.openUrl(m_resultPage.toString(QUrl::FullyEncoded).toStdString());
}
