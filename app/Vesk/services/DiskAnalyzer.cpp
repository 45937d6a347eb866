#include "services/DiskAnalyzer.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

bool isDot(const char* name) { return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)); }
bool isDsStore(const char* name) { return ::strcasecmp(name, ".DS_Store") == 0; }

bool endsWith(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && std::string_view(s).substr(s.size() - tail.size()) == tail;
}

// Paths the walk never enters: other volumes' mount folder, and folders
// that ask not to be followed.
bool passedOver(const std::string& path) {
  return path == "/Volumes" || path.rfind("/Volumes/", 0) == 0 || endsWith(path, "/.nofollow");
}

uint64_t blocksOf(const struct stat& st) { return st.st_blocks > 0 ? static_cast<uint64_t>(st.st_blocks) * 512 : 0; }

std::string join(const std::string& folder, const char* name) {
  std::string p = folder;
  if (p.empty() || p.back() != '/') p.push_back('/');
  p.append(name);
  return p;
}

QString lastComponent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return QString::fromStdString(slash == std::string::npos ? path : path.substr(slash + 1));
}

struct Entry {
  std::string name;
  unsigned char type;
};

// The folder's entries in listing order (at most `cap`), or false when it
// cannot be listed.
bool listEntries(const std::string& folder, size_t cap, std::vector<Entry>& out) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  while (dirent* d = ::readdir(dir)) {
    if (isDot(d->d_name)) continue;
    if (out.size() == cap) break;
    out.push_back({d->d_name, d->d_type});
  }
  ::closedir(dir);
  return true;
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void sortBySize(std::vector<DiskNode>& nodes) {
  std::stable_sort(nodes.begin(), nodes.end(), [](const DiskNode& a, const DiskNode& b) { return a.size > b.size; });
}

}  // namespace

std::vector<DiskNode> DiskNode::allFiles() const {
  if (!isDir) return {*this};
  std::vector<DiskNode> out;
  for (const DiskNode& c : children) {
    auto files = c.allFiles();
    out.insert(out.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
  }
  return out;
}

std::optional<DiskNode> DiskNode::find(const QString& target) const {
  if (path == target) return *this;
  for (const DiskNode& c : children) {
    if (auto hit = c.find(target)) return hit;
  }
  return std::nullopt;
}

std::optional<DiskNode> DiskNode::replacing(const DiskNode& node) const {
  if (path == node.path) return node;
  bool replaced = false;
  std::vector<DiskNode> next;
  next.reserve(children.size());
  for (const DiskNode& c : children) {
    if (c.path == node.path) {
      next.push_back(node);
      replaced = true;
    } else if (auto sub = c.replacing(node)) {
      next.push_back(std::move(*sub));
      replaced = true;
    } else {
      next.push_back(c);
    }
  }
  if (!replaced) return std::nullopt;
  DiskNode out = *this;
  out.children = std::move(next);
  return out;
}

uint64_t DiskAnalyzer::allocatedSize(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return 0;
  return blocksOf(st);
}

DiskAnalyzer::Walk DiskAnalyzer::walkTree(const std::string& folder, double budgetSeconds) {
  const auto start = Clock::now();
  const auto budget = std::chrono::duration<double>(budgetSeconds);
  Walk walk;
  // One open folder per level, with the path it stands for.
  struct Level {
    DIR* dir;
    std::string path;
  };
  std::vector<Level> stack;
  const int rootFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootFd >= 0) {
    if (DIR* d = ::fdopendir(rootFd)) {
      stack.push_back({d, folder});
    } else {
      ::close(rootFd);
    }
  }
  uint64_t taken = 0;
  bool stopped = false;
  while (!stack.empty() && !stopped) {
    Level& top = stack.back();
    dirent* d = ::readdir(top.dir);
    if (d == nullptr) {
      ::closedir(top.dir);
      stack.pop_back();
      continue;
    }
    if (isDot(d->d_name)) continue;
    if (taken == kEntryCap || Clock::now() - start > budget) {
      stopped = true;
      break;
    }
    ++taken;
    const bool dsStore = isDsStore(d->d_name);
    std::string path = join(top.path, d->d_name);
    if (passedOver(path)) continue;
    const int parent = ::dirfd(top.dir);
    unsigned char type = d->d_type;
    if (type == DT_LNK) continue;
    struct stat st;
    if (type != DT_DIR) {
      if (::fstatat(parent, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISLNK(st.st_mode)) continue;
      if (!S_ISDIR(st.st_mode)) {
        if (!dsStore) walk.bytes += blocksOf(st);
        continue;
      }
    }
    // A folder: its own blocks do not count; its entries do (even below a
    // folder named .DS_Store).
    const int fd = ::openat(parent, d->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    DIR* child = ::fdopendir(fd);
    if (child == nullptr) {
      ::close(fd);
      continue;
    }
    stack.push_back({child, std::move(path)});
  }
  for (Level& l : stack) ::closedir(l.dir);
  walk.complete = !stopped;
  return walk;
}

DiskNode DiskAnalyzer::list(const std::string& folder) {
  DiskNode node;
  node.path = QString::fromStdString(folder);
  node.name = (folder == "/" || folder == "/System/Volumes/Data") ? QStringLiteral("整个磁盘") : lastComponent(folder);
  node.isDir = true;
  std::vector<Entry> entries;
  if (!listEntries(folder, SIZE_MAX, entries)) {
    node.measured = true;
    return node;
  }
  for (const Entry& e : entries) {
    if (isDsStore(e.name.c_str())) continue;
    DiskNode child;
    const std::string path = join(folder, e.name.c_str());
    child.path = QString::fromStdString(path);
    child.name = QString::fromStdString(e.name);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
      child.measured = true;
    } else if (S_ISLNK(st.st_mode)) {
      continue;
    } else if (S_ISDIR(st.st_mode)) {
      child.isDir = true;
    } else {
      child.size = blocksOf(st);
      child.measured = true;
    }
    node.children.push_back(std::move(child));
  }
  sortBySize(node.children);
  for (const DiskNode& c : node.children) node.size += c.size;
  return node;
}

DiskAnalyzer::Walk DiskAnalyzer::measureTree(const std::string& folder, double budgetSeconds) {
  const DiskNode listed = list(folder);
  Walk total{0, true};
  std::vector<std::string> folders;
  for (const DiskNode& c : listed.children) {
    if (c.isDir) {
      folders.push_back(c.path.toStdString());
    } else {
      total.bytes += c.size;
    }
  }
  if (folders.empty()) return total;
  std::atomic<size_t> next{0};
  std::mutex mutex;
  auto worker = [&] {
    for (size_t i = next++; i < folders.size(); i = next++) {
      const Walk w = walkTree(folders[i], budgetSeconds);
      std::lock_guard lock(mutex);
      total.bytes += w.bytes;
      total.complete = total.complete && w.complete;
    }
  };
  std::vector<std::thread> threads;
  const size_t n = std::min<size_t>(kParallelWalks, folders.size());
  for (size_t i = 0; i < n; ++i) threads.emplace_back(worker);
  for (std::thread& t : threads) t.join();
  return total;
}

uint64_t DiskAnalyzer::quickSize(const std::string& folder) {
  std::vector<Entry> entries;
  if (!listEntries(folder, kQuickSizeEntries, entries)) return 0;
  uint64_t total = 0;
  for (const Entry& e : entries) {
    const std::string path = join(folder, e.name.c_str());
    if (e.type == DT_DIR || (e.type == DT_UNKNOWN && isDirectory(path))) continue;
    total += allocatedSize(path);
  }
  return total;
}

DiskNode DiskAnalyzer::measure(const std::string& folder, int depth) const {
  DiskNode node;
  node.path = QString::fromStdString(folder);
  node.name = folder == "/" ? QStringLiteral("整个磁盘") : lastComponent(folder);
  node.isDir = true;
  std::vector<Entry> entries;
  if (!listEntries(folder, static_cast<size_t>(std::max(entryBudget, 0)), entries)) {
    node.measured = true;
    return node;
  }
  std::erase_if(entries, [](const Entry& e) { return isDsStore(e.name.c_str()); });
  for (const Entry& e : entries) {
    const std::string path = join(folder, e.name.c_str());
    const bool dir = isDirectory(path);
    DiskNode child;
    if (depth >= 1 && dir) {
      child = measure(path, depth - 1);
    } else {
      child.path = QString::fromStdString(path);
      child.name = QString::fromStdString(e.name);
      child.isDir = depth < 1 && dir;
      child.size = dir ? quickSize(path) : allocatedSize(path);
      child.measured = depth >= 1;
    }
    node.size += child.size;
    node.children.push_back(std::move(child));
  }
  if (depth >= 1) sortBySize(node.children);
  node.measured = depth >= 1;
  return node;
}
