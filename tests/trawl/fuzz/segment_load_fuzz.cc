// Feeds damaged segment files to the content store: the input is written as
// a segment with its checksum recomputed (so the checks beneath the
// checksum are what is tested), loaded through a manifest, linked, and then
// read end to end: every path, both folder queries, every term and list and
// every slot's filter. Whatever loads must be readable without leaving its
// mapping.
#include <stdlib.h>
#include <unistd.h>
#include <xxhash.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "content/content.h"

namespace {

const std::string& scratch_dir() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/trawl-segfuzz-XXXXXX";
    return std::string(mkdtemp(tmpl) ? tmpl : "/tmp");
  }();
  return dir;
}

// A new file each time: truncating one that holds data makes ext4 flush it
// to disk on close, which would turn every input into a disk wait.
void write(const std::string& path, const void* data, size_t n) {
  unlink(path.c_str());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace c = trawl::content;
  const std::string& dir = scratch_dir();
  write(dir + "/" + c::seg_name(1, "twc"), data, size);
  char sum[32];
  const int n = std::snprintf(sum, sizeof sum, "%016llx\n", static_cast<unsigned long long>(XXH3_64bits(data, size)));
  write(dir + "/" + c::seg_name(1, "sum"), sum, static_cast<size_t>(n));
  // An all-clear dead marker for the documents the header claims: without
  // a sound marker nothing would load and the readers below would go
  // untried.
  uint64_t docs = 0;
  if (size >= 16) std::memcpy(&docs, data + 8, 8);
  const std::string marker = c::dead_marker(1, std::vector<uint64_t>(docs < (1u << 24) ? (docs + 63) / 64 : 0, 0));
  write(dir + "/" + c::seg_name(1, "dead"), marker.data(), marker.size());
  write(dir + "/manifest", "1\n", 2);
  c::forget_verified();
  auto store = c::Content::open_shared(dir);
  for (const auto& sp : store->segs) {
    const c::Segment& s = *sp;
    c::PathCursor cur;
    std::string last;
    for (uint32_t d = 0; d < s.D && d < 4096; ++d) {
      last = cur.read_to(s, d);
      (void)s.size_of(d);
      (void)s.rank_of(d);
    }
    (void)s.direct_children("/");
    (void)s.prefix_run(last.substr(0, last.size() / 2));
    if (!last.empty()) (void)s.direct_children(last.substr(0, last.rfind('/') + 1));
    auto it = s.entries_from(0);
    c::TermEntry e;
    std::vector<uint32_t> slots;
    for (int k = 0; k < 4096 && it.next(e); ++k) {
      slots.clear();
      if (c::decode(s.list_of(e), slots)) {
        for (uint32_t v : slots) {
          if (v >= s.C) __builtin_trap();
        }
      }
      (void)s.find_term(e.key);
    }
    uint64_t bits = 0;
    for (uint32_t k = 0; k < s.C && k < 4096; ++k) {
      for (uint64_t w : s.filter(k)) bits += static_cast<uint64_t>(__builtin_popcountll(w));
      (void)c::counter_of(s, k);
    }
    (void)bits;
  }
  return 0;
}
