/*
 * Measures what folders occupy on disk, in allocated blocks, and builds the DiskNode trees that
 * show it. list() gives one level without sizing subfolders; measureTree() sizes a folder within a
 * time budget, handing each subfolder to walkTree() on threads that share one Tally; measure()
 * gives a quick estimate to a set depth. topFolders() and otherShare() frame a volume: its top
 * folders, and the space their sizes leave unexplained. Symbolic links add no size, and the walks
 * stay on the starting folder's file system. Node edits return new trees instead of changing one
 * in place.
 */
#include "services/DiskAnalyzer.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "platform/places.h"
#include "services/FileWalk.h"

// One Tally spans all walks of a measurement, so a file linked from two subfolders counts once
// even when two threads meet it. The mutex guards everything but the flag, which must be set
// before the threads start.
class DiskAnalyzer::Tally {
 public:
  // Whether folders' own blocks count (as du counts them): the analyzer's
  // measurements; the shared walk counts files only.
  bool folders = false;

  // False when a file with several links was counted already.
  bool firstSight(uint64_t dev, uint64_t ino) {
    std::lock_guard lock(m_mutex);
    return m_linked.emplace(dev, ino).second;
  }
  // A file that may belong among the largest; `path` is made only when it
  // gets a place.
  template <class PathOf>
  void offer(uint64_t bytes, PathOf&& pathOf, const Identity& identity) {
    if (bytes == 0) return;
    std::lock_guard lock(m_mutex);
    // Once the list is full, a file must beat the smallest kept: with 5000 there, 5000 is refused
    // and 5001 takes its place. The test comes before pathOf(), so refused files cost no path
    // copy.
    if (m_largest.size() == kLargestKept && bytes <= m_smallest) return;
    DiskNode n;
    n.path = pathOf();
    n.name = DiskNode::shownName(n.path);
    n.size = bytes;
    n.measured = true;
    n.identity = identity;
    auto bySize = [](const DiskNode& a, const DiskNode& b) { return a.size < b.size; };
    if (m_largest.size() < kLargestKept) {
      m_largest.push_back(std::move(n));
    } else {
      *std::min_element(m_largest.begin(), m_largest.end(), bySize) = std::move(n);
    }
    if (m_largest.size() == kLargestKept) {
      m_smallest = std::min_element(m_largest.begin(), m_largest.end(), bySize)->size;
    }
  }
  std::vector<DiskNode> largest() {
    std::lock_guard lock(m_mutex);
    std::vector<DiskNode> out = m_largest;
    std::stable_sort(out.begin(), out.end(), [](const DiskNode& a, const DiskNode& b) { return a.size > b.size; });
    return out;
  }

 private:
  std::mutex m_mutex;
  std::set<std::pair<uint64_t, uint64_t>> m_linked;
  std::vector<DiskNode> m_largest;
  uint64_t m_smallest = 0;
};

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

// st_blocks counts 512-byte units whatever the file system's block size: a 10-byte file in one
// 4096-byte block has 8, giving 4096.
uint64_t blocksOf(const struct stat& st) { return st.st_blocks > 0 ? static_cast<uint64_t>(st.st_blocks) * 512 : 0; }

std::string join(const std::string& folder, const char* name) {
  std::string p = folder;
  if (p.empty() || p.back() != '/') p.push_back('/');
  p.append(name);
  return p;
}

const QString kWholeDisk = QStringLiteral("整个磁盘");
const QString kOther = QStringLiteral("其他 / 不可读");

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

// The folder a listing that may lead to a move starts from: no link on its
// way, except on the way to the home folder, which may itself lie behind
// one (/home -> /usr/home).
FileWalk::Fd openListed(const std::string& folder) {
  const std::string home = vesk::platform::Places::system().home();
  // The slash test keeps a sibling out: with home /home/me, /home/me/docs opens docs below it,
  // while /home/meadow goes the ordinary way.
  if (!home.empty() && home != "/" &&
      (folder == home || (folder.size() > home.size() && folder.compare(0, home.size(), home) == 0 &&
                          folder[home.size()] == '/'))) {
    std::string opened;
    return FileWalk::openBelow(home, folder.size() > home.size() ? folder.substr(home.size() + 1) : std::string(),
                               opened);
  }
  return FileWalk::openFolder(folder);
}

Identity identityOf(const struct statx& sx) {
  Identity id;
  id.dev = static_cast<uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor));
  id.ino = sx.stx_ino;
  // The birth time tells apart two files that got the same inode number one after the other. Where
  // the file system reports none, the change time stands in, and that moves with a change of mode,
  // owner or content.
  const auto& t = (sx.stx_mask & STATX_BTIME) != 0 ? sx.stx_btime : sx.stx_ctime;
  id.born = static_cast<uint64_t>(t.tv_sec) * 1000000000ull + t.tv_nsec;
  return id;
}

bool isMountRoot(const struct statx& sx) {
  // The mask says whether this attribute is reported at all. Where it is not, the answer is false
  // and only the device number separates mounts.
  return (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

// Whether a byte sequence starts a well-formed UTF-8 character at `i`; its
// length then goes to `len`.
bool utf8At(const std::string& s, size_t i, size_t& len) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) {
    len = 1;
    return true;
  }
  // The second byte's range narrows after four lead bytes: E0 and F0 shut out overlong forms, ED
  // the surrogates, F4 values above U+10FFFF. So ED A0 80 is refused, though its bytes have the
  // right shape.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return false;
  }
  if (i + len > s.size()) return false;
  if (b(i + 1) < lo || b(i + 1) > hi) return false;
  for (size_t k = 2; k < len; ++k) {
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return false;
  }
  return true;
}

}  // namespace

// Makes a reversible text key of a path whose bytes may not be UTF-8, which QString cannot hold
// unchanged. Bad bytes and the percent sign itself become escapes, so the bytes 61 FF 25 give
// a%FF%25. Without escaping the sign, a file really named a%FF would share a key with the bytes 61
// FF.
QString DiskNode::keyOf(const std::string& raw) {
  std::string out;
  out.reserve(raw.size());
  static const char* hex = "0123456789ABCDEF";
  auto escape = [&](unsigned char c) {
    out.push_back('%');
    out.push_back(hex[c >> 4]);
    out.push_back(hex[c & 15]);
  };
  for (size_t i = 0; i < raw.size();) {
    size_t len = 1;
    if (raw[i] == '%') {
      escape('%');
    } else if (utf8At(raw, i, len)) {
      out.append(raw, i, len);
      i += len;
      continue;
    } else {
      escape(static_cast<unsigned char>(raw[i]));
    }
    ++i;
  }
  return QString::fromStdString(out);
}

// Inverse of keyOf(), accepting only the uppercase digits it writes. A cut-off or unknown escape
// makes the whole result empty, so %4 and %4g both give an empty path, which callers must tell
// from a real one.
std::string DiskNode::pathOfKey(const QString& key) {
  const QByteArray text = key.toUtf8();
  std::string out;
  out.reserve(static_cast<size_t>(text.size()));
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return {};
    const int h = digit(text[i + 1]), l = digit(text[i + 2]);
    if (h < 0 || l < 0) return {};
    out.push_back(static_cast<char>(h * 16 + l));
    i += 2;
  }
  return out;
}

QString DiskNode::shownName(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.find_last_of('/');
  if (p == "/" || slash == std::string::npos) return QString::fromStdString(p);
  return QString::fromStdString(p.substr(slash + 1));
}

std::vector<DiskNode> DiskNode::allFiles() const {
  if (!isDir) return {*this};
  std::vector<DiskNode> out;
  for (const DiskNode& c : children) {
    auto files = c.allFiles();
    out.insert(out.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
  }
  return out;
}

std::optional<DiskNode> DiskNode::find(const std::string& target) const {
  if (path == target) return *this;
  for (const DiskNode& c : children) {
    if (auto hit = c.find(target)) return hit;
  }
  return std::nullopt;
}

// Returns a copy of this tree with the given node in place of the one at its path, or nothing when
// no path matches. Folders on the way keep their own size and child order; only the child lists
// are rebuilt.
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
  Tally tally;
  return walkTree(folder, budgetSeconds, tally);
}

// Walks depth first with an explicit stack, so deep trees cannot exhaust the call stack; it holds
// one open descriptor per level. A folder's own blocks are added when its parent lists it, so the
// root's are left to the caller. A root that cannot be opened gives zero bytes and a complete
// walk.
DiskAnalyzer::Walk DiskAnalyzer::walkTree(const std::string& folder, double budgetSeconds, Tally& tally) {
  const auto start = Clock::now();
  const auto budget = std::chrono::duration<double>(budgetSeconds);
  Walk walk;
  // One open folder per level, with the path it stands for.
  struct Level {
    DIR* dir;
    std::string path;
  };
  std::vector<Level> stack;
  uint64_t device = 0;
  const int rootFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (rootFd >= 0) {
    struct stat st;
    DIR* d = ::fstat(rootFd, &st) == 0 ? ::fdopendir(rootFd) : nullptr;
    if (d != nullptr) {
      device = static_cast<uint64_t>(st.st_dev);
      stack.push_back({d, folder});
    } else {
      ::close(rootFd);
    }
  }
  uint64_t taken = 0;
  bool stopped = false;
  while (!stack.empty() && !stopped) {
    // Taken anew on each turn: the push at the loop's end can move the vector's storage and leave
    // an older reference dangling.
    Level& top = stack.back();
    dirent* d = ::readdir(top.dir);
    if (d == nullptr) {
      ::closedir(top.dir);
      stack.pop_back();
      continue;
    }
    if (isDot(d->d_name)) continue;
    // Checked only when there is another entry, so a tree of exactly kEntryCap entries is still
    // complete if time allows. Skipped entries count too, links included.
    if (taken == kEntryCap || Clock::now() - start > budget) {
      stopped = true;
      break;
    }
    ++taken;
    // Spares links a statx; where the file system gives no type in the listing, the mode test
    // below catches them.
    if (d->d_type == DT_LNK) continue;
    std::string path = join(top.path, d->d_name);
    if (passedOver(path)) continue;
    // Working from the open parent's descriptor rather than the full path keeps the walk in the
    // same folder if a parent is renamed meanwhile.
    const int parent = ::dirfd(top.dir);
    struct statx sx {};
    if (::statx(parent, d->d_name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_SYNC_AS_STAT,
                STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
      continue;
    }
    // Another file system, or a mount of this one, is not this folder's.
    if (static_cast<uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor)) != device || isMountRoot(sx)) continue;
    if (S_ISLNK(sx.stx_mode)) continue;
    if (!S_ISDIR(sx.stx_mode)) {
      if (isDsStore(d->d_name)) continue;
      if (sx.stx_nlink > 1 && !tally.firstSight(device, sx.stx_ino)) continue;
      const uint64_t bytes = sx.stx_blocks * 512;
      walk.bytes += bytes;
      tally.offer(bytes, [&] { return path; }, identityOf(sx));
      continue;
    }
    // A folder: its entries count (even below a folder named .DS_Store),
    // and its own blocks where the tally says so.
    if (tally.folders) walk.bytes += sx.stx_blocks * 512;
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
  node.path = folder;
  node.name = (folder == "/" || folder == "/System/Volumes/Data") ? kWholeDisk : DiskNode::shownName(folder);
  node.isDir = true;
  std::vector<FileWalk::Entry> entries;
  FileWalk::Fd fd = openListed(folder);
  const auto self = fd.ok() ? FileWalk::statusOf(fd.get()) : std::nullopt;
  if (!self || FileWalk::list(fd.get(), folder, entries) != 0) {
    node.measured = true;
    node.children.clear();
    return node;
  }
  for (FileWalk::Entry& e : entries) {
    if (isDsStore(e.name.c_str()) || e.status.isLink()) continue;
    // What another file system holds is not this folder's.
    if (e.status.identity.dev != self->identity.dev || e.status.mountRoot) continue;
    DiskNode child;
    child.path = std::move(e.path);
    child.name = QString::fromStdString(e.name);
    child.identity = e.status.identity;
    // Subfolders get no size here, so the order and the total below reflect only the files
    // directly inside.
    if (e.status.isDir()) {
      child.isDir = true;
    } else {
      child.size = e.status.allocated;
      child.measured = true;
    }
    node.children.push_back(std::move(child));
  }
  sortBySize(node.children);
  for (const DiskNode& c : node.children) node.size += c.size;
  return node;
}

// Sizes one folder: its own blocks and files here, then one walkTree() per subfolder. Each walk
// gets the whole budget, so 8 subfolders on 4 threads with 10 seconds each can take about 20. A
// folder that cannot be listed gives zero bytes, marked complete.
DiskAnalyzer::Walk DiskAnalyzer::measureTree(const std::string& folder, double budgetSeconds) {
  Tally tally;
  tally.folders = true;
  Walk total{0, true};
  std::vector<std::string> folders;
  {
    // The folder's own files, counted as the walks count theirs.
    std::vector<FileWalk::Entry> entries;
    FileWalk::Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const auto self = fd.ok() ? FileWalk::statusOf(fd.get()) : std::nullopt;
    if (!self || FileWalk::list(fd.get(), folder, entries) != 0) return total;
    total.bytes += self->allocated;
    for (const FileWalk::Entry& e : entries) {
      const FileWalk::Status& s = e.status;
      if (s.isLink() || isDsStore(e.name.c_str())) continue;
      if (s.identity.dev != self->identity.dev || s.mountRoot || passedOver(e.path)) continue;
      if (s.isDir()) {
        // The walk of this subfolder counts what lies in it but not its own blocks, so they are
        // added here.
        total.bytes += s.allocated;
        folders.push_back(e.path);
        continue;
      }
      if (s.links > 1 && !tally.firstSight(s.identity.dev, s.identity.ino)) continue;
      total.bytes += s.allocated;
      tally.offer(s.allocated, [&] { return e.path; }, s.identity);
    }
  }
  if (!folders.empty()) {
    std::atomic<size_t> next{0};
    std::mutex mutex;
    auto worker = [&] {
      // The atomic increment hands each index to one worker. A worker done with a small folder
      // goes on to the next, so one large folder does not hold up the rest.
      for (size_t i = next++; i < folders.size(); i = next++) {
        const Walk w = walkTree(folders[i], budgetSeconds, tally);
        std::lock_guard lock(mutex);
        total.bytes += w.bytes;
        total.complete = total.complete && w.complete;
      }
    };
    std::vector<std::thread> threads;
    const size_t n = std::min<size_t>(kParallelWalks, folders.size());
    for (size_t i = 0; i < n; ++i) threads.emplace_back(worker);
    for (std::thread& t : threads) t.join();
  }
  total.largest = tally.largest();
  return total;
}

// A rough figure from the files directly inside, among the first kQuickSizeEntries entries;
// subfolders add nothing.
uint64_t DiskAnalyzer::quickSize(const std::string& folder) {
  std::vector<Entry> entries;
  if (!listEntries(folder, kQuickSizeEntries, entries)) return 0;
  uint64_t total = 0;
  for (const Entry& e : entries) {
    const std::string path = join(folder, e.name.c_str());
    // Some file systems report no type in listings; only those entries need the extra lstat.
    if (e.type == DT_DIR || (e.type == DT_UNKNOWN && isDirectory(path))) continue;
    total += allocatedSize(path);
  }
  return total;
}

// At depth 1 or more, subfolders are measured recursively and the node counts as measured. At
// depth 0 each subfolder gets only its quickSize(), and the node and its children stay unmeasured.
// So depth 1 lists two levels: files in both at their allocated size, the folders of the second
// estimated.
DiskNode DiskAnalyzer::measure(const std::string& folder, int depth) const {
  DiskNode node;
  node.path = folder;
  node.name = folder == "/" ? kWholeDisk : DiskNode::shownName(folder);
  node.isDir = true;
  std::vector<Entry> entries;
  // A negative budget becomes 0 before the cast, which would otherwise turn it into a huge cap.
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
      child.path = path;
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

std::vector<DiskNode> DiskAnalyzer::topFolders(const std::string& root) {
  std::vector<DiskNode> out;
  FileWalk::Fd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const auto self = fd.ok() ? FileWalk::statusOf(fd.get()) : std::nullopt;
  std::vector<FileWalk::Entry> entries;
  if (!self || FileWalk::list(fd.get(), root, entries) != 0) return out;
  for (FileWalk::Entry& e : entries) {
    const FileWalk::Status& s = e.status;
    if (!s.isDir() || s.identity.dev != self->identity.dev || s.mountRoot || passedOver(e.path)) continue;
    // AT_EACCESS asks for the effective user, whose rights opening the folder uses; it must be
    // both readable and enterable.
    if (::faccessat(fd.get(), e.name.c_str(), R_OK | X_OK, AT_EACCESS) != 0) continue;
    DiskNode n;
    n.name = QString::fromStdString(e.path.substr(1));
    if (root != "/") n.name = QString::fromStdString(e.name);
    n.path = std::move(e.path);
    n.isDir = true;
    n.identity = s.identity;
    out.push_back(std::move(n));
  }
  std::sort(out.begin(), out.end(), [](const DiskNode& a, const DiskNode& b) { return a.path < b.path; });
  return out;
}

// Gives nothing until every folder has a full or partial size, since a missing one would swell the
// remainder. An earlier remainder node among the tops is skipped. With 500 used and 320 sized, the
// share is 180.
std::optional<DiskNode> DiskAnalyzer::otherShare(uint64_t volumeUsed, const std::vector<DiskNode>& tops) {
  uint64_t sized = 0;
  for (const DiskNode& t : tops) {
    if (t.other) continue;
    if (t.isDir && !t.measured && !t.partial) return std::nullopt;
    sized += t.size;
  }
  DiskNode n;
  n.name = kOther;
  n.other = true;
  n.measured = true;
  // The values are unsigned, so sizes adding up to more than the volume's use must give 0 instead
  // of wrapping.
  n.size = volumeUsed > sized ? volumeUsed - sized : 0;
  return n;
}
