// Feeds arbitrary bytes to the index validation as a mapped index.bin
// (from_map and verify, the checks beneath the file's checksum, which a
// fuzzer could never match). Whatever they accept must then be readable end
// to end without leaving the mapping: every entry's path, its lookup, names
// and the derived orders.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "index.h"

namespace {

// An in-memory file, so that no input ever waits for the disk.
int scratch_fd() {
  static const int fd = memfd_create("trawl-fuzz", MFD_CLOEXEC);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = scratch_fd();
  if (fd < 0 || ftruncate(fd, 0) != 0) return 0;
  size_t off = 0;
  while (off < size) {
    ssize_t w = pwrite(fd, data + off, size - off, static_cast<off_t>(off));
    if (w <= 0) break;
    off += static_cast<size_t>(w);
  }
  void* m = mmap(nullptr, size ? size : 1, PROT_READ, MAP_SHARED, fd, 0);
  if (m == MAP_FAILED) return 0;
  auto idx = trawl::index::Index::from_map(m, size);
  if (!idx || !idx->verify()) return 0;
  const uint64_t a = idx->entry_count();
  std::string p;
  for (uint64_t e = 0; e < a && e < 4096; ++e) {
    idx->path(static_cast<uint32_t>(e), p);
    (void)idx->lookup(p);
    (void)idx->entry_size(static_cast<uint32_t>(e));
    (void)idx->entry_mtime(static_cast<uint32_t>(e));
    if (auto o = idx->dir_of(static_cast<uint32_t>(e))) (void)idx->children(*o);
  }
  for (uint64_t k = 0; k < idx->name_count() && k < 4096; ++k) (void)idx->uname(k);
  idx->prefault();
  return 0;
}
