// Helpers of the command-line tests. A report frame for in-process tests: output into a string, a clock that
// only moves by the waits, waits that return at once (each one recorded,
// moving the clock, and handed to an optional hook), and a fixed home folder.
#pragma once

#include <QDateTime>
#include <QFile>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/ReportFrame.h"

struct TestFrame {
  std::ostringstream out;
  double seconds = 100;
  QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
  std::vector<double> pauses;
  std::function<void(int)> onPause;  // the number of waits so far
  cli::Frame frame;

  explicit TestFrame(std::vector<std::string> args = {}, std::string home = "/home/me") {
    frame.out = &out;
    frame.args = std::move(args);
    frame.elapsed = [this] { return seconds; };
    frame.now = [this] { return now; };
    frame.pause = [this](double s) {
      pauses.push_back(s);
      seconds += s;
      if (onPause) onPause(static_cast<int>(pauses.size()));
    };
    frame.home = std::move(home);
  }
  std::string text() const { return out.str(); }
  std::vector<std::string> lines() const {
    std::vector<std::string> all;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) all.push_back(line);
    return all;
  }
};

// A script file the owner may run.
inline bool writeExecutable(const QString& path, const QByteArray& script) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  f.write(script);
  f.close();
  return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
