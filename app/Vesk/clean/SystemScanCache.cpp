/*
 * Stores one encoded scan in a file and gives it back while it is fresh enough. save() and load()
 * share only the path from fileFor(), and both give up quietly when that is empty. No time is
 * written into the data, so rewriting or touching the file renews the scan's age.
 */
#include "clean/SystemScanCache.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "platform/places.h"

namespace SystemScanCache {

QString fileFor(const vesk::platform::Places& places) {
  const std::string data = places.applicationSupport();
  if (data.empty()) return {};
  return QString::fromStdString(data) + QStringLiteral("/com.veskco.app/system-scan.json");
}

void save(const SystemScan& scan, const vesk::platform::Places& places) {
  const QString file = fileFor(places);
  if (file.isEmpty()) return;
  const QString folder = QFileInfo(file).absolutePath();
  // Permissions are set only on a folder created here; one that already exists keeps its mode.
  if (!QDir(folder).exists() && QDir().mkpath(folder)) {
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  const std::optional<std::string> text = records::encode(scan);
  if (!text) return;
  QSaveFile out(file);
  if (!out.open(QIODevice::WriteOnly)) return;
  // Set before the write, so the contents are not on disk under a wider mode first.
  out.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  out.write(text->data(), static_cast<qint64>(text->size()));
  // Until this call the previous cache stays in place; after a failed write QSaveFile refuses to
  // commit and drops the new data.
  out.commit();
}

std::optional<CachedSystemScan> load(double maxAge, const vesk::platform::Places& places) {
  const QString file = fileFor(places);
  if (file.isEmpty()) return std::nullopt;
  const QFileInfo info(file);
  const QDateTime modified = info.lastModified();
  if (!info.exists() || !modified.isValid()) return std::nullopt;
  // A file dated 10 seconds ahead gives an age of -10, which passes the test below.
  const double age = static_cast<double>(modified.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0;
  if (!(age < maxAge)) return std::nullopt;
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray data = in.read(64 << 20);
  std::optional<SystemScan> scan = records::decode<SystemScan>(std::string_view(data.constData(), data.size()));
  if (!scan || scan->rules.empty()) return std::nullopt;
  return CachedSystemScan{std::move(*scan), true};
}

}  // namespace SystemScanCache
