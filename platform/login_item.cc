/*
 * Turns start at login on and off by writing or removing an XDG autostart entry. The file is the
 * only record of the state: enable builds its text with desktopExecValue and puts it in place by
 * rename, disable unlinks it, and enabled reads it back. The in-memory fake follows the same
 * contract, in which an empty optional means success.
 */
#include "platform/login_item.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/desktop_entries.h"

namespace vesk::platform {
namespace {

constexpr const char* kEntryName = "vesk.desktop";

std::string errnoText(int err) { return std::strerror(err); }

std::string autostartFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is invalid and must be ignored.
  if (config != nullptr && config[0] == '/') return std::string(config) + "/autostart";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.config/autostart";
}

std::string selfExecutable() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  // A result that fills the buffer may have been cut short by readlink, so it counts as a failure.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return {};
  return std::string(buf, static_cast<size_t>(n));
}

// write may take only part of the data, so the loop goes on from what is done; a signal before any
// byte was written just repeats the call.
bool writeAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

class XdgLoginItem final : public LoginItem {
 public:
  XdgLoginItem(std::string dir, std::string exe) : m_dir(std::move(dir)), m_exe(std::move(exe)) {}

  bool enabled() const override {
    DesktopKeyFile kf;
    // An entry with Hidden=true counts as off although the file exists; an entry that fails to
    // load counts as off too.
    return kf.loadFile(entryPath()) && !kf.boolean("Hidden", false);
  }

  std::optional<std::string> enable() override {
    const std::string dir = folder();
    const std::string exe = m_exe.empty() ? selfExecutable() : m_exe;
    if (exe.empty()) return errnoText(ENOENT);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
      // The parent may be missing too ($XDG_CONFIG_HOME not made yet).
      if (errno != ENOENT || g_mkdir_with_parents(dir.c_str(), 0700) != 0) return errnoText(errno);
    }
    const std::string content =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Vesk\n"
        "Exec=" + desktopExecValue(exe) + "\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n";
    // A reader never sees half an entry: the whole file is written beside
    // it and renamed over it.
    std::string tmp = dir + "/.vesk.desktop.XXXXXX";
    // The temporary file is in the target folder because rename cannot cross file systems.
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return errnoText(errno);
    int err = 0;
    if (!writeAll(fd, content)) err = errno != 0 ? errno : EIO;
    // mkostemp creates the file with mode 0600; the entry gets ordinary read permission for
    // everyone.
    if (err == 0 && ::fchmod(fd, 0644) != 0) err = errno;
    // The data is flushed before the rename, so that a crash does not leave the final name on an
    // empty file.
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    // The descriptor is closed whatever happened before, and the first error is the one reported.
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::rename(tmp.c_str(), entryPath().c_str()) != 0) err = errno;
    if (err != 0) {
      ::unlink(tmp.c_str());
      return errnoText(err);
    }
    return std::nullopt;
  }

  std::optional<std::string> disable() override {
    // An entry that is already absent is the wanted result, so ENOENT is success.
    if (::unlink(entryPath().c_str()) != 0 && errno != ENOENT) return errnoText(errno);
    return std::nullopt;
  }

 private:
  std::string folder() const { return m_dir.empty() ? autostartFolder() : m_dir; }
  std::string entryPath() const { return folder() + "/" + kEntryName; }

  std::string m_dir;
  std::string m_exe;
};

}  // namespace

std::string desktopExecValue(const std::string& program) {
  // Desktop Entry rules: one double-quoted argument, with `"`, `` ` ``, `$`
  // and `\` escaped by a backslash inside it, and a literal `%` doubled;
  // then the key file's own string escapes (a backslash is written twice).
  std::string quoted = "\"";
  for (const char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  std::string out;
  // The second pass also doubles the backslashes added by the first: a$b becomes a\$b, then a\\$b
  // in the file. A single backslash in the path ends up as four.
  for (const char c : quoted) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

std::unique_ptr<LoginItem> makeXdgLoginItem(std::string autostartDir, std::string executable) {
  return std::make_unique<XdgLoginItem>(std::move(autostartDir), std::move(executable));
}

LoginItem& LoginItem::system() {
  static const std::unique_ptr<LoginItem> item = makeXdgLoginItem();
  return *item;
}

std::optional<std::string> FakeLoginItem::enable() {
  // The call is counted before the forced failure, and a failed call leaves m_enabled as it was.
  ++enableCalls;
  if (failWith) return failWith;
  m_enabled = true;
  return std::nullopt;
}

std::optional<std::string> FakeLoginItem::disable() {
  ++disableCalls;
  if (failWith) return failWith;
  m_enabled = false;
  return std::nullopt;
}

}  // namespace vesk::platform
