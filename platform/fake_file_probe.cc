#include "platform/file_probe.h"

namespace vesk::platform {

void FakeFileProbe::addDirectory(const std::string& path, bool listable) {
  entries_[path] = {EntryType::kDirectory, listable};
}

void FakeFileProbe::addFile(const std::string& path) { entries_[path] = {EntryType::kOther, false}; }

EntryType FakeFileProbe::typeOf(const std::string& path) const {
  auto it = entries_.find(path);
  return it == entries_.end() ? EntryType::kMissing : it->second.type;
}

bool FakeFileProbe::canList(const std::string& path) const {
  ++list_calls_;
  auto it = entries_.find(path);
  return it != entries_.end() && it->second.type == EntryType::kDirectory && it->second.listable;
}

}  // namespace vesk::platform
