// UninstallAdvisory: a warning shown before an application is removed,
// about something the removal does not take care of. Worked out once per
// application while the inventory is built; it never blocks an uninstall.
#ifndef VESK_APP_SOFTWARE_UNINSTALLADVISORY_H_
#define VESK_APP_SOFTWARE_UNINSTALLADVISORY_H_

#include <QList>
#include <QString>
#include <QVariantMap>

struct UninstallAdvisory {
  enum class Kind { dataProtected, inputMethod, localNetwork, systemExtension };
  Kind kind = Kind::dataProtected;

  QString id() const { return rawValue(kind); }
  static QString rawValue(Kind kind);
  QString title() const;
  QString text() const;
  // "title：text", as the application row's tooltip lists it.
  QString tooltipLine() const;

  // The advisories of one application, in the order inputMethod,
  // localNetwork, systemExtension, dataProtected; `info` is the bundle's
  // property list (empty for a desktop entry). Tests one file's existence.
  static QList<UninstallAdvisory> detect(const QString& path, const QString& bundleId, const QVariantMap& info);

  bool operator==(const UninstallAdvisory&) const = default;
};

size_t qHash(const UninstallAdvisory& advisory, size_t seed = 0);

#endif  // VESK_APP_SOFTWARE_UNINSTALLADVISORY_H_
