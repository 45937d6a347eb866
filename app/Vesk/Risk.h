// The engine's risk levels as an enumeration the views compare by name
// (Risk.Safe, Risk.Caution, Risk.Dangerous); the numbers are RiskLevel's.
#ifndef VESK_APP_RISK_H_
#define VESK_APP_RISK_H_

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "EngineRecords.h"

namespace Risk {
Q_NAMESPACE
QML_ELEMENT

enum class Level {
  Safe = static_cast<int>(RiskLevel::safe),
  Caution = static_cast<int>(RiskLevel::caution),
  Dangerous = static_cast<int>(RiskLevel::dangerous),
};
Q_ENUM_NS(Level)

inline Level of(RiskLevel risk) { return static_cast<Level>(risk); }

}  // namespace Risk

#endif  // VESK_APP_RISK_H_
