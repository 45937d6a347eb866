// ManualItems: places that often hold much data the user should reduce
// inside the owning application (mail stores, virtual machine and container
// images). Shown, never cleaned; only the places that exist here are listed.
// scan() blocks for up to its budget per place: call it off the GUI thread.
#ifndef VESK_APP_CLEAN_MANUALITEMS_H_
#define VESK_APP_CLEAN_MANUALITEMS_H_

#include <QList>
#include <QString>
#include <optional>
#include <vector>

#include "services/EngineRecords.h"

namespace ManualItems {

struct Entry {
  QString label;
  QString path;  // absolute
  QString hint;
  bool sensitive = false;  // never touched, not even tested for existence
};

// The places under `home`, in their fixed order; none without a home.
QList<Entry> entries(const QString& home);

// Items of kind "manual", largest first (stable): sensitive places with 0
// bytes; existing places measured with the size walk within
// `budgetPerEntry` seconds; unlistable ones with 0 bytes and the access
// note; missing ones left out. No entries: entries(home).
std::vector<ScanItem> scan(const std::optional<QList<Entry>>& list, double budgetPerEntry, const QString& home);

}  // namespace ManualItems

#endif  // VESK_APP_CLEAN_MANUALITEMS_H_
