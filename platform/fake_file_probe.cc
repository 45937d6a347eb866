/*
 * Answers probes from a map of exact paths: adding a path again replaces its entry, and parent
 * folders are not created along with it.
 */
#include "platform/file_probe.h"

namespace vesk::platform {

void FakeFileProbe::addDirectory(const std::string& path, bool listable) {
  m_entries[path] = {EntryType::kDirectory, listable};
}

void FakeFileProbe::addFile(const std::string& path) { m_entries[path] = {EntryType::kOther, false}; }

EntryType FakeFileProbe::typeOf(const std::string& path) const {
  auto it = m_entries.find(path);
  return it == m_entries.end() ? EntryType::kMissing : it->second.type;
}

bool FakeFileProbe::canList(const std::string& path) const {
  // Counted before the lookup, so a listing of a missing path or a plain file counts too.
  ++list_calls_;
  auto it = m_entries.find(path);
  return it != m_entries.end() && it->second.type == EntryType::kDirectory && it->second.listable;
}

}  // namespace vesk::platform
