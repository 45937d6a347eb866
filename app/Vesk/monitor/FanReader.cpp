/*
 * Finds the helper beside the running program, runs it within time and output limits and reads its
 * JSON reply. probe() does the running, and run() keeps only the reading from it. A successful
 * result goes to parse(), a tool that exited otherwise goes to saysNoFans(), and any other ending,
 * such as a timeout, leaves the Probe empty.
 */
#include "monitor/FanReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <chrono>
#include <limits>
#include <nlohmann/json.hpp>

std::optional<QString> FanReader::helperPath() {
  const QString executable = QCoreApplication::applicationFilePath();
  if (executable.isEmpty()) return std::nullopt;
  return helperPathBeside(executable);
}

std::optional<QString> FanReader::helperPathBeside(const QString& executable) {
  // The canonical path follows links, so a program started through a link elsewhere still looks in
  // its real folder. It is empty when the file does not exist.
  const QString real = QFileInfo(executable).canonicalFilePath();
  if (real.isEmpty()) return std::nullopt;
  const QString tool = QFileInfo(real).dir().filePath(QStringLiteral("smcprobe"));
  const QFileInfo info(tool);
  if (!info.isFile() || !info.isExecutable()) return std::nullopt;
  return tool;
}

std::optional<FanReader::Reading> FanReader::run(const QString& path, vesk::platform::ProcessRunner& runner) {
  return probe(path, runner).reading;
}

FanReader::Probe FanReader::probe(const QString& path, vesk::platform::ProcessRunner& runner) {
  vesk::platform::ProcessRequest request;
  request.argv = {path.toStdString()};
  // The tool answers at once; a hung sensor driver must not hang the caller.
  request.timeout = std::chrono::seconds(10);
  request.maxOutputBytes = 64 * 1024;
  const auto result = runner.run(request);
  const QString out = QString::fromUtf8(result.out.data(), static_cast<qsizetype>(result.out.size()));
  Probe p;
  // A successful exit whose output does not parse leaves both members at their defaults: a failed
  // reading, not a machine without fans.
  if (result.ok()) {
    p.reading = parse(out);
  } else if (result.status == vesk::platform::ProcessResult::Status::exited) {
    p.noFans = saysNoFans(out);
  }
  return p;
}

bool FanReader::saysNoFans(const QString& output) {
  // Skipping empty parts keeps the reply's closing newline from counting as an empty last line.
  const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  if (lines.isEmpty()) return false;
  const QByteArray bytes = lines.last().toUtf8();
  const auto json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded() || !json.is_object()) return false;
  const auto ok = json.find("ok");
  const auto fans = json.find("fans");
  // The types are checked before each get, which would throw on a mismatch. Only an integer 0
  // counts; 0.0 is a floating-point number in JSON and gives false.
  return ok != json.end() && ok->is_boolean() && !ok->get<bool>() && fans != json.end() &&
         fans->is_number_integer() && fans->get<long long>() == 0;
}

std::optional<FanReader::Reading> FanReader::parse(const QString& output) {
  const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  const QString marker = QStringLiteral("\"ok\":true");
  // Searches backwards, so the latest success line wins and other output around it is ignored.
  // That line alone decides: if it turns out to be malformed, no earlier line is tried. The marker
  // is matched as text, without a space after the colon.
  for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
    if (!it->contains(marker)) continue;
    const QByteArray bytes = it->toUtf8();
    const auto json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    // The marker may also sit in a nested object or inside a string, so the top-level "ok" is
    // checked again.
    const auto ok = json.find("ok");
    if (ok == json.end() || !ok->is_boolean() || !ok->get<bool>()) return std::nullopt;
    Reading reading;
    if (const auto fans = json.find("fans"); fans != json.end() && fans->is_number_integer()) {
      // An unsigned value beyond the range of long long would turn negative in the conversion, so
      // it is limited first. A count of 3000000000 becomes 2147483647.
      const auto value = fans->is_number_unsigned() ? static_cast<long long>(std::min<unsigned long long>(
                                                          fans->get<unsigned long long>(), std::numeric_limits<int>::max()))
                                                    : fans->get<long long>();
      reading.fans = static_cast<int>(std::clamp<long long>(value, std::numeric_limits<int>::min(),
                                                            std::numeric_limits<int>::max()));
    }
    const auto rpm = json.find("rpm");
    if (rpm == json.end() || !rpm->is_number()) return std::nullopt;
    reading.rpm = rpm->get<double>();
    if (!(reading.rpm > 0)) return std::nullopt;
    return reading;
  }
  return std::nullopt;
}
