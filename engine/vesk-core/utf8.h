// utf8: the engine's one UTF-8 decoder and encoder, and the text checks built
// on them.
//
// Strict UTF-8 throughout: no overlong forms, no surrogates, nothing above
// U+10FFFF. Invalid input is never an error here; each caller picks how it
// is repaired or refused.
//
// Thread safety: no state; everything may run on many threads at once.
#ifndef VESK_CORE_UTF8_H_
#define VESK_CORE_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace vesk::utf8 {

inline constexpr char32_t kReplacement = U'\uFFFD';
inline constexpr std::string_view kReplacementBytes = "\xEF\xBF\xBD";

struct Decoded {
  char32_t code_point;  // kReplacement when not valid
  size_t length;        // bytes taken, at least 1
  bool valid;
};

// The sequence that starts at s[i]. An invalid one takes its maximal valid
// prefix (at least the first byte), so that decoding resumes where a new
// sequence could start.
// REQUIRES: i < s.size().
Decoded decode(std::string_view s, size_t i);

// Appends the UTF-8 form of `cp`.
// REQUIRES: `cp` is at most U+10FFFF and not a surrogate.
void append(std::string& out, char32_t cp);

bool is_valid(std::string_view bytes);

// Each maximal invalid sequence becomes U+FFFD; valid input comes back as is.
std::string to_valid(std::string_view bytes);

// Whether a valid code point of `text` is a C0 control, DEL or a C1 control;
// invalid bytes are none of these.
bool has_control(std::string_view text);

}  // namespace vesk::utf8

#endif  // VESK_CORE_UTF8_H_
