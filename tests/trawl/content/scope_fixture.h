// A temporary home folder for the content scope's tests, with a real name
// index built over it as the scopes' status source.
#ifndef VESK_TESTS_TRAWL_CONTENT_SCOPE_FIXTURE_H_
#define VESK_TESTS_TRAWL_CONTENT_SCOPE_FIXTURE_H_

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "../live_fixture.h"
#include "content/lock.h"
#include "live.h"

namespace trawl_test {

class Home : public TempTree {
 public:
  // Makes a folder and its missing parents.
  void mk(const std::string& rel) const {
    for (size_t i = rel.find('/'); i != std::string::npos; i = rel.find('/', i + 1)) dir(rel.substr(0, i));
    dir(rel);
  }
  // A file with its missing parent folders.
  void put(const std::string& rel, const std::string& body = "x") const {
    if (rel.find('/') != std::string::npos) mk(rel.substr(0, rel.rfind('/')));
    file(rel, body);
  }
  void sized(const std::string& rel, size_t bytes) const { put(rel, std::string(bytes, 'a')); }
  void link(const std::string& target, const std::string& rel) const { (void)!symlink(target.c_str(), at(rel).c_str()); }
  void fifo(const std::string& rel) const { mkfifo(at(rel).c_str(), 0600); }

  // The live index of the tree as it is now.
  std::unique_ptr<trawl::live::Live> index() const {
    return std::make_unique<trawl::live::Live>(build_tree(path()), path());
  }
};

// Sets the skip file's path as the content store does when it opens (or
// clears it), for as long as the object lives.
class SkipPath {
 public:
  explicit SkipPath(std::optional<std::string> p) { set(std::move(p)); }
  ~SkipPath() { set(std::nullopt); }
  static void set(std::optional<std::string> p) {
    auto& cl = trawl::content::content_lock();
    std::lock_guard<std::mutex> lock(cl.mu);
    cl.skip_path = std::move(p);
  }
};

}  // namespace trawl_test

#endif  // VESK_TESTS_TRAWL_CONTENT_SCOPE_FIXTURE_H_
