// Updater: the self-update controller, made on first use on the main
// thread. On this platform no update feed is configured, so no check ever
// finds a version and the badge stays hidden; the controller of system
// integration fills this in.
#ifndef VESK_APP_UPDATER_H_
#define VESK_APP_UPDATER_H_

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class Updater : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QString availableVersion READ availableVersion NOTIFY availableVersionChanged)

 public:
  static Updater& shared();
  static Updater* create(class QQmlEngine*, class QJSEngine*);

  // Empty when the last check found nothing, or before any check.
  QString availableVersion() const { return m_availableVersion; }
  Q_INVOKABLE void checkForUpdates();

 signals:
  void availableVersionChanged();

 private:
  Updater();
  QString m_availableVersion;
};

#endif  // VESK_APP_UPDATER_H_
