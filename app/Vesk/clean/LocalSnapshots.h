// LocalSnapshots: the local backup snapshots of a volume, as the system's
// `tmutil listlocalsnapshots` lists them. Linux has no such facility: where
// the tool is not installed, snapshots are absent (not an error).
// Blocks until the tool ends (30 s at most): call it off the GUI thread.
#ifndef VESK_APP_CLEAN_LOCALSNAPSHOTS_H_
#define VESK_APP_CLEAN_LOCALSNAPSHOTS_H_

#include <QString>
#include <QStringList>
#include <optional>

#include "platform/process_runner.h"

namespace LocalSnapshots {

struct Listing {
  QStringList names;
  std::optional<QString> error;
  bool supported = true;  // false: no snapshot tool here; nothing to show
};

// "tmutil" from PATH with "listlocalsnapshots" and the volume. No such tool
// (it cannot start: ENOENT): unsupported, no error. Exit status 0: the parsed
// names; otherwise no names and the tool's trimmed output (or why it could
// not run) as the error.
Listing list(const QString& volume, vesk::platform::ProcessRunner& runner);

// The lines that contain ".local" and do not begin with "Snapshots", trimmed
// of blanks and tabs, in order.
QStringList parse(const QString& output);

}  // namespace LocalSnapshots

#endif  // VESK_APP_CLEAN_LOCALSNAPSHOTS_H_
