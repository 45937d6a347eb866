// Updater: the self-update controller. It reads one update feed, the build's
// VESK_UPDATE_FEED_URL, and publishes the newer version it names. It never
// downloads or runs anything: the user reads about the update on its page,
// in the browser, and installs it with the system's package manager.
//
// Without a feed address there is no background check, and the user's check
// says that this build has no in-app updates. With one, the feed is asked
// two seconds after creation and on every user check; only https feeds are
// asked (http only on the loopback interface, for local feeds), with the
// interface language as the parameter "lang". A check that finds a version
// newer than this build's sets availableVersion; one that finds none clears
// it; a failed check leaves it. The user's check also fills `result`, which
// the update dialog shows until it is dismissed.
// Main thread only.
#ifndef VESK_APP_SETTINGS_UPDATER_H_
#define VESK_APP_SETTINGS_UPDATER_H_

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include "services/StateProperty.h"

class QNetworkAccessManager;
class QNetworkReply;
namespace vesk::platform {
class Workspace;
}

class Updater : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QString availableVersion READ availableVersion NOTIFY availableVersionChanged)
  Q_PROPERTY(bool configured READ configured CONSTANT)
  Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged)
  Q_PROPERTY(QString resultKind READ resultKind NOTIFY resultChanged)
  Q_PROPERTY(QString resultTitle READ resultTitle NOTIFY resultChanged)
  Q_PROPERTY(QString resultDetail READ resultDetail NOTIFY resultChanged)
  Q_PROPERTY(bool resultHasPage READ resultHasPage NOTIFY resultChanged)

 public:
  struct Options {
    QUrl feed;                     // empty: no in-app updates
    QString currentVersion;        // this build's version
    int firstCheckDelayMs = 2000;  // negative: no background check
    vesk::platform::Workspace* workspace = nullptr;  // null: the system's
  };

  static Updater& shared();
  static Updater* create(class QQmlEngine*, class QJSEngine*);
  explicit Updater(Options options, QObject* parent = nullptr);
  ~Updater() override;

  // Empty when the last check found nothing, or before any check.
  VESK_ON_CHANGE(QString, availableVersion, AvailableVersion)
  bool configured() const { return !m_options.feed.isEmpty(); }
  bool checking() const { return m_checking; }

  // The user's check: one feed request per call; its outcome goes to
  // `result` as well.
  Q_INVOKABLE void checkForUpdates();
  // What a background check does; nothing without a feed.
  void checkInBackground();

  // The user's last outcome, with the texts the dialog shows.
  enum class Result { none, found, current, failed, unavailable };
  Result result() const { return m_result; }
  // Its name for the dialog: "" (none or dismissed), "found", "current",
  // "failed" or "unavailable".
  QString resultKind() const;
  QString resultTitle() const;
  QString resultDetail() const { return m_resultDetail; }
  bool resultHasPage() const { return m_resultPage.isValid(); }
  Q_INVOKABLE void dismissResult();
  // Opens the found update's page in the browser.
  Q_INVOKABLE void openResultPage();

  // The feed address a check asks: the feed plus "lang".
  QUrl requestUrl() const;
  // "en", "zh-Hans", …: the stored language, or the system's when the
  // stored choice is to follow the system.
  static QString feedLanguage();
  // https, or http to a loopback address.
  static bool isAcceptableFeed(const QUrl& url);

 signals:
  void checkingChanged();
  void resultChanged();
  // Every check that ends, whoever started it (for tests and benchmarks).
  void checkFinished();

 private:
  void startCheck(bool user);
  void finish(QNetworkReply* reply, bool user);
  void setResult(Result result, const QString& detail, const QUrl& page = {}, const QString& version = {});

  Options m_options;
  QNetworkAccessManager* m_nam = nullptr;  // owned (child), made on first check
  int m_inFlight = 0;
  bool m_checking = false;
  Result m_result = Result::none;
  QString m_resultDetail;
  QString m_resultVersion;
  QUrl m_resultPage;
};

#endif  // VESK_APP_SETTINGS_UPDATER_H_
