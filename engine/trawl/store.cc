/*
 * Finds the cache folder, creates it privately, and hands out an index that is either loaded from
 * disk or built by the caller's function. The outcome of saving is reported beside the index, so a
 * failed save costs only the next start another build.
 */
#include "store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace trawl::store {

std::optional<std::string> index_folder() {
  std::string base;
  if (const char* x = std::getenv("XDG_CACHE_HOME"); x && x[0] == '/') {
    base = x;
  } else if (const char* h = std::getenv("HOME"); h && h[0] == '/') {
    base = std::string(h) + "/.cache";
  } else {
    return std::nullopt;
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/ai.vesk.app/trawl";
}

std::error_code ensure_folder(const std::string& folder) {
  if (folder.empty()) return std::make_error_code(std::errc::invalid_argument);
  // Makes each parent in turn: "/a/b" tries "/a", then "/a/b". Starting at 1 skips the root.
  for (size_t i = 1; i <= folder.size(); ++i) {
    if (i != folder.size() && folder[i] != '/') continue;
    const std::string part = folder.substr(0, i);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      return {errno, std::system_category()};
    }
  }
  struct stat st{};
  // EEXIST above may also mean a file or a link. lstat does not follow links, so both are refused
  // here.
  if (lstat(folder.c_str(), &st) != 0) return {errno, std::system_category()};
  if (!S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::not_a_directory);
  if ((st.st_mode & 07777) != 0700 && st.st_uid == geteuid() && chmod(folder.c_str(), 0700) != 0) {
    return {errno, std::system_category()};
  }
  return {};
}

Opened open_or_build(const std::string& folder,
                     const std::function<std::shared_ptr<const index::Index>()>& build) {
  Opened out;
  const std::string file = folder + "/index.bin";
  struct stat st{};
  // Tells a first build from a rebuild, since load gives the same empty result for both.
  const bool present = lstat(file.c_str(), &st) == 0;
  if (present) {
    out.index = index::Index::load(file);
    if (out.index) {
      out.origin = Origin::loaded;
      return out;
    }
    engine::log_line("index.bin is damaged or unreadable: rebuilding");
    out.origin = Origin::rebuilt;
  } else {
    out.origin = Origin::built;
  }
  out.index = build();
  if (auto e = ensure_folder(folder)) {
    out.save_error = e;
  } else {
    out.save_error = out.index->save(file);
  }
  if (out.save_error) engine::log_line("save failed: " + out.save_error.message());
  return out;
}

}  // namespace trawl::store
