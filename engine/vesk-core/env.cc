#include "env.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "utf8.h"

namespace vesk {

namespace {
// "/" (or "//", "/./") is no home: every path would lie in it, and the
// folders of personal data would be sought at the top of the file system.
bool usable_home(const char* text) {
  if (text == nullptr || text[0] != '/' || !utf8::is_valid(text)) return false;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c == '/') continue;
    if (*c == '.' && (c[1] == '/' || c[1] == '\0') && c[-1] == '/') continue;
    return true;
  }
  return false;
}
}  // namespace

std::optional<std::string> home_folder() {
  if (const char* home = std::getenv("HOME"); usable_home(home)) return std::string(home);

  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(hint > 0 ? static_cast<size_t>(hint) : 4096);
  passwd pw{};
  passwd* found = nullptr;
  while (true) {
    const int rc = getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found);
    if (rc == ERANGE && buf.size() < (1u << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr) return std::nullopt;
    break;
  }
  if (!usable_home(pw.pw_dir)) return std::nullopt;
  return std::string(pw.pw_dir);
}

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !utf8::is_valid(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace vesk
