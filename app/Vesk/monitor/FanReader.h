// FanReader: the application's side of smcprobe. It finds the tool beside
// the application's own executable, runs it without privileges, and turns
// its one-line reply into a fan reading. No state; callable from any thread
// (run() blocks, so keep it off the GUI thread).
#ifndef VESK_APP_MONITOR_FANREADER_H_
#define VESK_APP_MONITOR_FANREADER_H_

#include <QString>
#include <optional>

#include "platform/process_runner.h"

class FanReader {
 public:
  struct Reading {
    int fans = 0;     // 0 when the reply lacks an integer "fans"
    double rpm = 0;   // always above 0
    bool operator==(const Reading&) const = default;
  };

  // smcprobe in the folder of this process's real executable, when it is an
  // executable file.
  static std::optional<QString> helperPath();
  // The same for a given executable path (links resolved).
  static std::optional<QString> helperPathBeside(const QString& executable);
  // Runs the tool at `path`; nothing unless it exits 0 with a reading.
  static std::optional<Reading> run(const QString& path,
                                    vesk::platform::ProcessRunner& runner = vesk::platform::ProcessRunner::system());
  // The same, telling a machine without fan sensors (the tool's failure
  // reply with "fans":0) from a reading that failed.
  struct Probe {
    std::optional<Reading> reading;
    bool noFans = false;
  };
  static Probe probe(const QString& path,
                     vesk::platform::ProcessRunner& runner = vesk::platform::ProcessRunner::system());
  // The last line holding "ok":true, as a reading; nothing for a failure
  // reply, bad JSON or an rpm not above 0.
  static std::optional<Reading> parse(const QString& output);
  // Whether the output's last line is a failure reply with "fans":0.
  static bool saysNoFans(const QString& output);
};

#endif  // VESK_APP_MONITOR_FANREADER_H_
