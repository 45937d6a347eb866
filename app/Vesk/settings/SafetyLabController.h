// SafetyLabController: the safety lab sheet's view state. It lives as long
// as one presentation: the path typed stays in AppState.probePath, the
// verdict card shows only what was checked since this presentation began.
//
// The sample paths are written for a macOS home "/Users/me"; that prefix
// stands for the user's real home folder here, so each sample meets the
// rule it was chosen for.
// Main thread only.
#ifndef VESK_APP_SETTINGS_SAFETYLABCONTROLLER_H_
#define VESK_APP_SETTINGS_SAFETYLABCONTROLLER_H_

#include <QObject>
#include <QString>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include "services/Risk.h"

class AppRoot;

// One of the safety gates the sheet explains.
struct SafetyLayer {
  Q_GADGET
  Q_PROPERTY(QString name MEMBER name)
  Q_PROPERTY(QString text MEMBER text)

 public:
  QString name;
  QString text;
};

// One sample path the sheet offers to check.
struct SafetySample {
  Q_GADGET
  Q_PROPERTY(QString label MEMBER label)
  Q_PROPERTY(QString path MEMBER path)

 public:
  QString label;
  QString path;
};

class SafetyLabController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QList<SafetyLayer> layers READ layers CONSTANT)
  Q_PROPERTY(QList<SafetySample> samples READ samples CONSTANT)
  Q_PROPERTY(bool hasResult READ hasResult NOTIFY probeResultChanged)
  Q_PROPERTY(bool deletable READ deletable NOTIFY probeResultChanged)
  Q_PROPERTY(Risk::Level risk READ risk NOTIFY probeResultChanged)
  Q_PROPERTY(QString reason READ reason NOTIFY probeResultChanged)

 public:
  explicit SafetyLabController(QObject* parent = nullptr);

  struct Row {
    const char* first;
    const char* second;
  };
  // (name, text) of the six gates and (label, path) of the eight samples,
  // as written.
  static const Row kLayers[6];
  static const Row kSamples[8];
  // A sample's path with "/Users/me" replaced by `home`.
  static QString samplePath(const QString& written, const QString& home);

  QList<SafetyLayer> layers() const;
  QList<SafetySample> samples() const;  // with the real home

  bool hasResult() const { return m_hasResult; }
  bool deletable() const { return m_deletable; }
  // The verdict's risk; Dangerous while there is no result.
  Risk::Level risk() const { return m_risk; }
  QString reason() const { return m_reason; }

  // Checks AppState.probePath and shows the verdict.
  Q_INVOKABLE void runProbe();
  // Puts the sample's path in the field, then checks it.
  Q_INVOKABLE void runSample(int index);

 signals:
  void probeResultChanged();

 private:
  AppRoot* m_state;
  bool m_hasResult = false;
  bool m_deletable = false;
  Risk::Level m_risk = Risk::Level::Dangerous;
  QString m_reason;
};

#endif  // VESK_APP_SETTINGS_SAFETYLABCONTROLLER_H_
