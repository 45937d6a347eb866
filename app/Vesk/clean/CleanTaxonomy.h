// CleanTaxonomy: which clean-page bucket an item of the engine's scan goes
// to, by its kind and the name of the application whose folder holds it.
// Pure functions; the name sets are built once and shared read-only.
#ifndef VESK_APP_CLEAN_CLEANTAXONOMY_H_
#define VESK_APP_CLEAN_CLEANTAXONOMY_H_

#include <QSet>
#include <QString>
#include <array>

namespace CleanTaxonomy {

enum class Bucket { app, comm, design, developer };
constexpr std::array<Bucket, 4> allBuckets{Bucket::app, Bucket::comm, Bucket::design, Bucket::developer};
// "app", "comm", "design", "developer": also the ids of their categories.
QString rawValue(Bucket bucket);

// Messaging and meeting applications, matched exactly.
const QSet<QString>& commAppNames();
// Design, video and audio tools, matched exactly.
const QSet<QString>& designAppNames();

// Names of ~/.cache entries that belong to developer tools, matched exactly.
const QSet<QString>& developerCacheNames();

// First rule that holds: kind "dot_config" (except an entry directly inside
// a ".cache" folder whose name is no developer tool's) or a path inside
// "/Library/Developer/" → developer; a messaging name or bundle id → comm;
// a design name → design; else app.
Bucket bucket(const QString& kind, const QString& path);

// The name of the folder that holds the item, or the item's own name when
// that folder is "Caches", "Logs", "Application Support", "Preferences" or
// ".cache".
QString appName(const QString& path);

}  // namespace CleanTaxonomy

#endif  // VESK_APP_CLEAN_CLEANTAXONOMY_H_
