// The symbol-definition pattern: one fixed expression that finds names
// defined by a keyword of many languages ("fn main", "class Foo",
// "#define NAME"), and the 32-bit keys under which the content index files
// them.
//
// Contract:
//  - Bytes in, keys out: the expression runs on raw bytes (Latin-1, so any
//    byte sequence is searchable), with ASCII classes and word boundaries.
//  - The expression is compiled once per process and shared read-only by
//    every thread.
#ifndef VESK_TRAWL_CONTENT_SYMBOLS_H_
#define VESK_TRAWL_CONTENT_SYMBOLS_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include <re2/re2.h>

namespace trawl::content {

// The process-wide compiled pattern.
const re2::RE2& symbols();

// FNV-1a of the name with bit 31 set.
uint32_t symbol_key(std::string_view name);

// Appends the key of every definition in `text`, in match order, repeats
// included.
void symbol_keys(std::string_view text, std::vector<uint32_t>& out);

}  // namespace trawl::content

#endif  // VESK_TRAWL_CONTENT_SYMBOLS_H_
