// A temporary HOME with XDG folders, re-rooted system folders and a bin
// folder for fake tools, for software tests. Sets HOME, XDG_DATA_HOME,
// XDG_DATA_DIRS and PATH for its lifetime and puts them back afterwards.
#pragma once

#include <sys/stat.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QFileInfo>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "services/EngineRecords.h"
#include "services/Outcome.h"
#include "software/SoftwareOutcome.h"
#include "platform/app_folders.h"
#include "platform/process_runner.h"

// Readable QString values in test messages.
inline std::ostream& operator<<(std::ostream& os, const QString& s) { return os << s.toStdString(); }

// What an outcome says: its kind and its message.
inline std::pair<int, QString> said(const Outcome& o) { return {int(o.kind), o.message}; }
inline std::pair<int, QString> said(OutcomeKind kind, const QString& message) { return {int(kind), message}; }

// An execution plan that takes every item of the scan as it is.
inline ExecutionPlan everyItemPlanned(const Plan& plan) {
  ExecutionPlan e;
  for (const ScanItem& i : plan.items) e.requests.push_back({i.path, i.bytes, i.risk, i.identity});
  return e;
}

class SoftwareFixture {
 public:
  SoftwareFixture() {
    root = QDir(tmp.path()).canonicalPath();
    home = root + "/home";
    dataHome = home + "/.local/share";
    systemData = root + "/usr/share";
    sysroot = root + "/sys";
    bin = root + "/bin";
    for (const QString& d : {home, dataHome + "/applications", systemData + "/applications", bin, sysroot}) {
      QDir().mkpath(d);
    }
    setEnv("HOME", home);
    setEnv("XDG_DATA_HOME", dataHome);
    setEnv("XDG_DATA_DIRS", systemData);
    setEnv("PATH", bin + ":" + qEnvironmentVariable("PATH"));
    vesk::platform::AppFolders::setTestRootPrefix(sysroot.toStdString());
  }
  ~SoftwareFixture() {
    vesk::platform::AppFolders::setTestRootPrefix({});
    for (const auto& [name, value] : m_saved) {
      if (value) {
        qputenv(name.c_str(), *value);
      } else {
        qunsetenv(name.c_str());
      }
    }
  }

  // Writes a file, making its folders; `mode` sets the permission bits.
  static void write(const QString& path, const QByteArray& data, int mode = 0644) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(data);
    f.close();
    ::chmod(QFile::encodeName(path).constData(), mode);
  }
  // A desktop entry; `body` follows the group line.
  void entry(const QString& folder, const QString& file, const QByteArray& body) const {
    write(folder + "/" + file, "[Desktop Entry]\n" + body);
  }
  void homeEntry(const QString& file, const QByteArray& body) const {
    entry(dataHome + "/applications", file, body);
  }
  void systemEntry(const QString& file, const QByteArray& body) const {
    entry(systemData + "/applications", file, body);
  }
  // An executable shell script.
  static void script(const QString& path, const QByteArray& body) { write(path, "#!/bin/sh\n" + body, 0755); }
  void tool(const QString& name, const QByteArray& body) const { script(bin + "/" + name, body); }

  QTemporaryDir tmp;
  QString root, home, dataHome, systemData, sysroot, bin;

 protected:
  // Sets a variable for the fixture's lifetime.
  void setEnv(const char* name, const QString& value) {
    if (!m_saved.count(name)) {
      m_saved[name] = qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
    }
    qputenv(name, QFile::encodeName(value));
  }
  std::map<std::string, std::optional<QByteArray>> m_saved;
};
