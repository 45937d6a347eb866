// AppcastChecker: asks applications' update feeds for their newest version.
//
// checkAll() fetches the feeds on a thread of its own, at most six at a
// time whatever the hosts (a slot refills as soon as a fetch ends), and
// finishes its future with bundle identifier → result; a feed that cannot
// be fetched or parsed, or gives no version, has no entry. Only http and
// https feeds are fetched.
#ifndef VESK_APP_SOFTWARE_APPCASTCHECKER_H_
#define VESK_APP_SOFTWARE_APPCASTCHECKER_H_

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

namespace AppcastChecker {

struct Result {
  QString latestVersion;        // as written in the feed
  std::optional<QUrl> pageURL;  // http or https only
  bool operator==(const Result&) const = default;
};

struct Feed {
  QString bundleId;
  QUrl feed;
};

inline constexpr int kMaxConcurrentFetches = 6;
inline constexpr int kTimeoutMs = 12000;

// The first release of one feed document: the last enclosure of the first
// item that leaves a version, and the first acceptable link among the items
// read. Nothing for a malformed document or one without a version.
std::optional<Result> parse(const QByteArray& document);

// Two feeds of one identifier: the one that finishes later wins, unless it
// has no result.
QFuture<QHash<QString, Result>> checkAll(const QList<Feed>& feeds);

}  // namespace AppcastChecker

#endif  // VESK_APP_SOFTWARE_APPCASTCHECKER_H_
