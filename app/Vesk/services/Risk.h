// The engine's risk levels as an enumeration the views compare by name
// (Risk.Safe, Risk.Caution, Risk.Dangerous); the numbers are RiskLevel's.
#ifndef VESK_APP_RISK_H_
#define VESK_APP_RISK_H_

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "services/EngineRecords.h"

// A class rather than a namespace: the module's generated registration of the
// services layer can name only classes.
class Risk : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Risk only names levels")

 public:
  enum class Level {
    Safe = static_cast<int>(RiskLevel::safe),
    Caution = static_cast<int>(RiskLevel::caution),
    Dangerous = static_cast<int>(RiskLevel::dangerous),
  };
  Q_ENUM(Level)

  static Level of(RiskLevel risk) { return static_cast<Level>(risk); }
};

#endif  // VESK_APP_RISK_H_
