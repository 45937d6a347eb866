/*
 * Runs the snapshot tool once and turns its text into a Listing that tells three outcomes apart:
 * no tool, a failed run, or names. Only a successful run reaches parse(), so names and an error
 * are never both set.
 */
#include "clean/LocalSnapshots.h"

#include <cerrno>
#include <cstring>

namespace LocalSnapshots {

QStringList parse(const QString& output) {
  QStringList names;
  for (const QString& raw : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    qsizetype b = 0, e = raw.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (b < e && blank(raw[b])) ++b;
    while (e > b && blank(raw[e - 1])) --e;
    const QString line = raw.mid(b, e - b);
    // Tested after trimming, so an indented "Snapshots" heading is dropped too, while "  a.local"
    // is kept as "a.local".
    if (line.isEmpty() || !line.contains(QLatin1String(".local")) || line.startsWith(QLatin1String("Snapshots"))) {
      continue;
    }
    names.push_back(line);
  }
  return names;
}

Listing list(const QString& volume, vesk::platform::ProcessRunner& runner) {
  vesk::platform::ProcessRequest request;
  request.argv = {"tmutil", "listlocalsnapshots", volume.toStdString()};
  request.timeout = std::chrono::seconds(30);
  const vesk::platform::ProcessResult r = runner.run(request);
  Listing out;
  using Status = vesk::platform::ProcessResult::Status;
  // Must come before the general start failure below, which would otherwise report a system
  // without the tool as an error.
  if (r.status == Status::failedToStart && r.startError == ENOENT) {
    out.supported = false;  // no snapshot tool: the facility is absent here
    return out;
  }
  if (r.status == Status::failedToStart) {
    out.error = QString::fromLocal8Bit(std::strerror(r.startError));
    return out;
  }
  // The tool's two streams read as one text, as it prints them.
  const QString text = QString::fromUtf8(r.out + r.err);
  if (!r.ok()) {
    const QString trimmed = text.trimmed();
    // A tool that fails without printing anything still gets a message, taken from the description
    // of the result.
    out.error = trimmed.isEmpty() ? QString::fromStdString(r.describe()) : trimmed;
    return out;
  }
  out.names = parse(text);
  return out;
}

}  // namespace LocalSnapshots
