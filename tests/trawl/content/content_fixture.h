// Helpers of the content-index tests: a temporary folder, files written
// with exact bytes, and small segments made straight from records.
#ifndef VESK_TESTS_TRAWL_CONTENT_FIXTURE_H_
#define VESK_TESTS_TRAWL_CONTENT_FIXTURE_H_

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../../support/fixture.h"
#include "content/content.h"
#include "content/segment.h"

namespace content_test {

using vesk::testing::TempDir;

inline void put(const std::string& path, const std::string& bytes) {
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) vesk::testing::make_dirs(path.substr(0, slash));
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string get(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline bool exists(const std::string& path) {
  struct stat st{};
  return lstat(path.c_str(), &st) == 0;
}

inline unsigned mode_of(const std::string& path) {
  struct stat st{};
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// One document for `seg_of`: path and content key (NO_KEY: none).
struct Doc {
  std::string path;
  uint32_t key = trawl::content::NO_KEY;
  uint32_t size = 1;
  uint32_t mtime = 1;
};

// Writes segment `number` in `dir` with these documents. `slot_keys` are
// the keys stored in this segment's slots, each owned by its first document
// here; slot s is listed under term key s, so merges have postings to
// carry.
inline std::unique_ptr<trawl::content::Segment> seg_of(const std::string& dir, uint64_t number,
                                                       const std::vector<Doc>& docs,
                                                       const std::vector<uint32_t>& slot_keys) {
  namespace c = trawl::content;
  std::vector<c::DocRecord> recs;
  for (const Doc& d : docs) {
    c::DocRecord r;
    r.path = d.path;
    r.size = d.size;
    r.mtime = d.mtime;
    r.key = d.key;
    r.rank = d.key == c::NO_KEY ? -128 : 0;
    recs.push_back(r);
  }
  static const uint64_t words[1] = {0x5};
  std::vector<c::SlotRecord> slots;
  for (uint32_t k : slot_keys) {
    c::SlotRecord s;
    s.words = std::span<const uint64_t>(words, 1);
    s.hash = 0x1000 + k;
    s.key = k;
    for (uint32_t i = 0; i < docs.size(); ++i) {
      if (docs[i].key == k) {
        s.owner = i;
        break;
      }
    }
    slots.push_back(s);
  }
  std::vector<c::Postings> chunks(1);
  for (uint32_t s = 0; s < slots.size(); ++s) {
    const uint32_t one[1] = {s};
    chunks[0].push(static_cast<uint32_t>(slots.size()), s, one);
  }
  return c::write_segment(dir, number, recs, slots, std::move(chunks));
}

// The manifest's numbers after a save.
inline std::string manifest_of(const std::string& dir) { return get(dir + "/manifest"); }

}  // namespace content_test

#endif  // VESK_TESTS_TRAWL_CONTENT_FIXTURE_H_
