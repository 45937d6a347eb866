// InstalledApp: one application found on the disk. The inventory that
// fills it comes with software management.
#ifndef VESK_APP_INSTALLEDAPP_H_
#define VESK_APP_INSTALLEDAPP_H_

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

struct InstalledApp {
  QString name;
  QString bundleId;
  QString path;
  QString version;
  std::optional<QDateTime> installDate;
  quint64 sizeBytes = 0;
  std::optional<QDateTime> lastUsed;
  std::optional<QString> feedURL;
  QStringList advisories;
  std::optional<QString> brewToken;
  bool operator==(const InstalledApp&) const = default;
};

#endif  // VESK_APP_INSTALLEDAPP_H_
