/*
 * Logs each request in `opened` and reports success; folder and reveal requests get a prefix, URLs
 * none.
 */
#include "platform/workspace.h"

namespace vesk::platform {

bool FakeWorkspace::openUrl(const std::string& url) {
  opened.push_back(url);
  return true;
}

bool FakeWorkspace::openFolder(const std::string& path) {
  opened.push_back("folder:" + path);
  return true;
}

bool FakeWorkspace::reveal(const std::string& path) {
  opened.push_back("reveal:" + path);
  return true;
}

}  // namespace vesk::platform
