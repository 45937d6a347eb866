// AppcastChecker: asks applications' update feeds for their newest version.
//
// fetchAll() fetches the feeds, at most six at a time whatever the hosts (a
// slot refills as soon as a fetch ends), and returns bundle identifier →
// result; a feed that cannot be fetched or parsed, or gives no version, has
// no entry. Only http and https feeds are fetched. It blocks its thread
// (run it on a lane: lanes::softwareFeeds) and ends early, with what it has,
// once the application goes.
#ifndef VESK_APP_SOFTWARE_APPCASTCHECKER_H_
#define VESK_APP_SOFTWARE_APPCASTCHECKER_H_

#include <QByteArray>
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

using Results = QHash<QString, Result>;

// Two feeds of one identifier: the one that finishes later wins, unless it
// has no result.
Results fetchAll(const QList<Feed>& feeds);

}  // namespace AppcastChecker

#endif  // VESK_APP_SOFTWARE_APPCASTCHECKER_H_
