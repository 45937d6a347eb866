// The content folder's small files (manifest, checksums, dead markers):
// read without following links or blocking, written 0600.
#ifndef VESK_TRAWL_CONTENT_FILES_H_
#define VESK_TRAWL_CONTENT_FILES_H_

#include <cstddef>
#include <optional>
#include <string>

namespace trawl::content {

// At most `cap` bytes of the regular file at `path`; nothing when it is
// missing, a link, not a regular file or unreadable.
std::optional<std::string> read_file(const std::string& path, size_t cap);

// Creates or truncates `path` (0600, no link followed) with these bytes;
// false on any failure.
bool write_file(const std::string& path, const void* data, size_t n);

}  // namespace trawl::content

#endif  // VESK_TRAWL_CONTENT_FILES_H_
