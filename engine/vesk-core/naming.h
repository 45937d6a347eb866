// naming: the name variants under which an application leaves files behind
// (without spaces, with "_" or "-", lower case, without an edition word such
// as Beta, or after the last segment of its bundle identifier).
//
// Pure: text in, text out; no file-system access, no state. Lists keep the
// order of first appearance and never hold two byte-identical texts.
// Thread safety: every function may be called concurrently.
#ifndef VESK_CORE_NAMING_H_
#define VESK_CORE_NAMING_H_

#include <string>
#include <string_view>
#include <vector>

namespace vesk::naming {

struct NameForms {
  std::vector<std::string> full;      // expand(trimmed name)
  std::string base;                   // trimmed name less one edition suffix
  std::vector<std::string> stripped;  // expand(base) when base != trimmed, else empty
};

// n; n without spaces; spaces as "_"; spaces as "-"; then the full Unicode
// lower-case form of each of those four. Empty and repeated texts dropped.
// At most 8 texts.
std::vector<std::string> expand(std::string_view name);

// Trims Unicode white space, removes at most one edition suffix
// (" Beta", " Technology Preview", ...), and expands both.
NameForms forms(std::string_view name);

// forms(name).full followed by the texts of forms(name).stripped not yet
// in the list.
std::vector<std::string> variants(std::string_view name);

// "OptionsPlus" -> "Options Plus", "HTMLEditor" -> "HTML Editor".
// Only ASCII capitals start a new word.
std::string split_camel(std::string_view text);

// At least one ".", no empty part, only ASCII letters, digits, "-" and "_".
bool is_reverse_dns(std::string_view text);

// 0 to 2 extra names taken from the bundle identifier's last segment when it
// spells the application's name plus a camel-case tail, e.g. app
// "Harbor Desk", bundle "x.y.HarborDeskProMax" -> {"HarborDeskProMax",
// "Harbor Desk Pro Max"}. `app` must already be trimmed.
std::vector<std::string> derive_from_bundle_leaf(std::string_view app,
                                                 std::string_view bundle);

}  // namespace vesk::naming

#endif  // VESK_CORE_NAMING_H_
