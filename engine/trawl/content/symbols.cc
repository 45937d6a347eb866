/*
 * Files the definitions found in a text under 32-bit keys: one shared expression finds a keyword
 * followed by a name, the name is cut back out of the match, and its hash goes to the caller's
 * vector.
 */
#include "content/symbols.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace trawl::content {

namespace {

bool word_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

const re2::RE2& symbols() {
  // RE2's \b is ASCII, and Latin-1 makes every byte one character, so the
  // expression needs no Unicode switch of its own.
  static const re2::RE2* re = [] {
    // At least one blank, * or & must follow the keyword, so "classes" is no match; the optional
    // <...> lets "impl<T> Foo" through.
    const std::string text =
        std::string("\\b(?:") +
        "fn|func|function|def|class|struct|enum|trait|interface|type|typealias|impl|let|const|var|val|static|"
        "module|mod|protocol|extension|macro_rules!|define|typedef|union|object|record|namespace|actor" +
        ")(?:<[^>\\n]*>)?[ \\t*&]+(?:mut[ \\t]+)?[A-Za-z_][A-Za-z0-9_]*";
    re2::RE2::Options o;
    o.set_encoding(re2::RE2::Options::EncodingLatin1);
    o.set_case_sensitive(true);
    o.set_log_errors(false);
    auto* r = new re2::RE2(text, o);
    if (!r->ok()) {
      std::fprintf(stderr, "trawl: the symbol pattern does not compile: %s\n", r->error().c_str());
      std::abort();
    }
    return r;
  }();
  return *re;
}

uint32_t symbol_key(std::string_view name) {
  uint32_t h = 2166136261u;
  for (unsigned char c : name) {
    h ^= c;
    h *= 16777619u;
  }
  return h | 0x80000000u;
}

void symbol_keys(std::string_view text, std::vector<uint32_t>& out) {
  const re2::RE2& re = symbols();
  size_t pos = 0;
  re2::StringPiece m;
  while (pos < text.size() &&
         re.Match(re2::StringPiece(text.data(), text.size()), pos, text.size(), re2::RE2::UNANCHORED, &m, 1)) {
    const size_t end = static_cast<size_t>(m.data() - text.data()) + m.size();
    // The match covers the keyword too, so the name is found by walking back from its end: "let
    // mut x" gives "x".
    size_t start = end;
    while (start > static_cast<size_t>(m.data() - text.data()) && word_byte(static_cast<unsigned char>(text[start - 1]))) {
      --start;
    }
    out.push_back(symbol_key(text.substr(start, end - start)));
    // A match is never empty, so pos grows each round and the loop ends.
    pos = end;
  }
}

}  // namespace trawl::content
