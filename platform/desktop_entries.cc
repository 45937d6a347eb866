/*
 * Turns ".desktop" files into DesktopEntry records, with GLib's key-file parser doing the parsing.
 * File text enters through readPlantedFile, which bounds what is read, then goes through a
 * DesktopKeyFile and parseDesktopEntry. loadDesktopEntries runs that path over whole folders and
 * settles which file wins an id. DesktopKeyFile owns its GKeyFile from constructor to destructor,
 * and a load has to succeed before its keys mean anything.
 */
#include "platform/desktop_entries.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <filesystem>
#include <map>
#include <system_error>

namespace vesk::platform {

DesktopKeyFile::DesktopKeyFile() : m_kf(g_key_file_new()) {}
DesktopKeyFile::~DesktopKeyFile() { g_key_file_free(m_kf); }

bool readPlantedFile(const std::string& path, std::string& text, std::string* error, size_t limit) {
  text.clear();
  // O_NOCTTY keeps a terminal device opened here from becoming the process's controlling terminal,
  // and O_CLOEXEC keeps the descriptor out of programs started meanwhile.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (error != nullptr) *error = std::strerror(errno);
    return false;
  }
  struct stat st {};
  // The check runs on the open descriptor, not the path, so the file checked is the file read even
  // if the name is replaced in between.
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= limit;
  if (regular) {
    // A file that grows while it is read stops at one byte past the limit,
    // which refuses it below: a sparse giant is never taken in whole.
    char buf[8192];
    ssize_t n;
    // A read interrupted by a signal (EINTR) is retried with nothing appended; end of file ends
    // the loop.
    while (text.size() <= limit && ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))) {
      if (n > 0) text.append(buf, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  if (!regular || text.size() > limit) {
    text.clear();
    if (error != nullptr) *error = "not a regular file of a sane size";
    return false;
  }
  return true;
}

// Without `keepForRewrite` GLib drops comments and the translations of other locales, so writing
// such a load back with toData() would lose them.
bool DesktopKeyFile::loadFile(const std::string& path, bool keepForRewrite, std::string* error) {
  const auto flags = keepForRewrite ? GKeyFileFlags(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS)
                                    : G_KEY_FILE_NONE;
  // Read here rather than by GLib: a FIFO or a device planted under an
  // entry's name is refused at once, and an entry is never read past a sane
  // size.
  std::string text;
  if (!readPlantedFile(path, text, error)) return false;
  GError* err = nullptr;
  const bool loaded = g_key_file_load_from_data(m_kf, text.data(), text.size(), flags, &err) == TRUE;
  if (err != nullptr) {
    if (error != nullptr) *error = err->message;
    g_error_free(err);
  }
  return loaded;
}

bool DesktopKeyFile::loadData(std::string_view text) {
  return g_key_file_load_from_data(m_kf, text.data(), text.size(), G_KEY_FILE_NONE, nullptr) == TRUE;
}

bool DesktopKeyFile::hasEntryGroup() const { return g_key_file_has_group(m_kf, G_KEY_FILE_DESKTOP_GROUP) == TRUE; }

namespace {

// Copies a string GLib allocated and frees the original; null, which GLib returns for an absent
// key, becomes an empty string.
std::string taken(gchar* value) {
  if (value == nullptr) return {};
  std::string out(value);
  g_free(value);
  return out;
}

}  // namespace

std::string DesktopKeyFile::string(const char* key) const {
  return taken(g_key_file_get_string(m_kf, G_KEY_FILE_DESKTOP_GROUP, key, nullptr));
}

std::string DesktopKeyFile::localeString(const char* key) const {
  return taken(g_key_file_get_locale_string(m_kf, G_KEY_FILE_DESKTOP_GROUP, key, nullptr, nullptr));
}

// The error, not the returned value, tells an absent or malformed key from a real `false`, since
// GLib returns FALSE for each of them.
bool DesktopKeyFile::boolean(const char* key, bool fallback) const {
  GError* err = nullptr;
  const gboolean v = g_key_file_get_boolean(m_kf, G_KEY_FILE_DESKTOP_GROUP, key, &err);
  if (err != nullptr) {
    g_error_free(err);
    return fallback;
  }
  return v == TRUE;
}

void DesktopKeyFile::setBoolean(const char* key, bool value) {
  g_key_file_set_boolean(m_kf, G_KEY_FILE_DESKTOP_GROUP, key, value ? TRUE : FALSE);
}

void DesktopKeyFile::removeKey(const char* key) { g_key_file_remove_key(m_kf, G_KEY_FILE_DESKTOP_GROUP, key, nullptr); }

std::string DesktopKeyFile::toData() const {
  gsize length = 0;
  gchar* data = g_key_file_to_data(m_kf, &length, nullptr);
  std::string out(data, length);
  g_free(data);
  return out;
}

namespace {

// One word read with the double-quote rules of the Exec key, from a value
// whose key-file escapes are already undone.
std::string firstExecWord(const std::string& v) {
  size_t i = 0;
  while (i < v.size() && v[i] == ' ') ++i;
  std::string word;
  if (i < v.size() && v[i] == '"') {
    for (++i; i < v.size() && v[i] != '"'; ++i) {
      if (v[i] == '\\' && i + 1 < v.size()) ++i;
      word.push_back(v[i]);
    }
    return word;
  }
  while (i < v.size() && v[i] != ' ') word.push_back(v[i++]);
  return word;
}

}  // namespace

std::string execProgram(std::string_view exec) {
  // The raw value is unescaped by the same parser as a whole file would be.
  DesktopKeyFile kf;
  // A raw line break would end the Exec line and let the remainder be parsed as further keys, so
  // such a value yields an empty result.
  if (exec.find('\n') != std::string_view::npos ||
      !kf.loadData("[Desktop Entry]\nExec=" + std::string(exec) + "\n")) {
    return {};
  }
  return firstExecWord(kf.string("Exec"));
}

std::optional<DesktopEntry> parseDesktopEntry(std::string_view text, std::string id) {
  DesktopKeyFile kf;
  if (!kf.loadData(text) || !kf.hasEntryGroup()) return std::nullopt;
  DesktopEntry e;
  e.id = std::move(id);
  e.name = kf.string("Name");
  e.program = firstExecWord(kf.string("Exec"));
  e.isApplication = kf.string("Type") == "Application";
  e.noDisplay = kf.boolean("NoDisplay", false);
  e.hidden = kf.boolean("Hidden", false);
  return e;
}

// Hidden and NoDisplay entries are returned with their flags set, so filtering is left to the
// caller. A hidden entry still claims its id: `Hidden=true` in an earlier folder shadows the same
// id in later ones.
std::vector<DesktopEntry> loadDesktopEntries(const std::vector<std::string>& dataDirs) {
  namespace fs = std::filesystem;
  std::map<std::string, DesktopEntry> byId;
  for (const std::string& dir : dataDirs) {
    const fs::path apps = fs::path(dir) / "applications";
    std::error_code ec;
    fs::recursive_directory_iterator it(apps, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      // Direct children of applications/ have depth 0, so files up to three folders down are read
      // and anything deeper is passed over.
      if (it.depth() > 3) {
        it.disable_recursion_pending();
        continue;
      }
      const fs::path& p = it->path();
      if (p.extension() != ".desktop" || !it->is_regular_file(ec)) continue;
      std::string rel = p.lexically_relative(apps).string();
      // Cuts the 8 characters of ".desktop", which the extension check above guarantees are there;
      // "kde/foo.desktop" becomes "kde/foo" and then the id "kde-foo".
      rel.resize(rel.size() - 8);
      for (char& c : rel) c = c == '/' ? '-' : c;
      if (byId.count(rel) != 0) continue;  // an earlier folder already named this id
      std::string text;
      if (!readPlantedFile(p.string(), text)) continue;
      // The id is claimed only once the file has parsed, so an unreadable or malformed file leaves
      // it free for a later folder.
      if (auto e = parseDesktopEntry(text, rel)) byId.emplace(rel, std::move(*e));
    }
  }
  std::vector<DesktopEntry> out;
  out.reserve(byId.size());
  for (auto& [id, e] : byId) out.push_back(std::move(e));
  return out;
}

}  // namespace vesk::platform
