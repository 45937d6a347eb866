/*
 * Supplies fixed folder locations built around a given home folder, consulting the probe only to
 * choose a Homebrew folder.
 */
#include "platform/places.h"

#include <utility>

#include "platform/file_probe.h"

namespace vesk::platform {

FakePlaces::FakePlaces(std::string home) : m_home(std::move(home)) {}

std::vector<std::string> FakePlaces::dataDirs() const {
  if (!m_dataDirs.empty()) return m_dataDirs;
  return {applicationSupport()};
}

std::vector<DiskFolder> FakePlaces::diskTopFolders(const FileProbe& probe) const {
  const size_t slash = m_home.find_last_of('/');
  // The label is the last component of the home path: "/home/u" becomes "Users/u".
  std::vector<DiskFolder> out{{m_home, "Users/" + (slash == std::string::npos ? m_home : m_home.substr(slash + 1))},
                              {"/Applications", "Applications"}};
  // At most one Homebrew folder is listed, and /opt/homebrew wins when both exist.
  if (probe.typeOf("/opt/homebrew") != EntryType::kMissing) {
    out.push_back({"/opt/homebrew", "opt/homebrew"});
  } else if (probe.typeOf("/usr/local/Homebrew") != EntryType::kMissing) {
    out.push_back({"/usr/local/Homebrew", "usr/local/Homebrew"});
  }
  out.push_back({"/Library", "Library"});
  return out;
}

}  // namespace vesk::platform
