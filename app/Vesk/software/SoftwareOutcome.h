// SoftwareOutcome: the outcome records the software feature makes (an
// uninstall, a Homebrew run, a switched startup item), each written in one
// line where it is decided.
#ifndef VESK_APP_SOFTWARE_SOFTWAREOUTCOME_H_
#define VESK_APP_SOFTWARE_SOFTWAREOUTCOME_H_

#include <QString>
#include <utility>

#include "services/Outcome.h"

inline Outcome softwareOutcome(OutcomeKind kind, QString message = {}, QString reason = {}, int error = 0,
                               QString path = {}) {
  Outcome o;
  o.path = std::move(path);
  o.kind = kind;
  o.error = error;
  o.reason = std::move(reason);
  o.message = std::move(message);
  return o;
}

#endif  // VESK_APP_SOFTWARE_SOFTWAREOUTCOME_H_
