/*
 * Reads and writes UTF-8 one sequence at a time and builds the whole-text checks on that. All
 * reading goes through decode(), so validation, repair and the control check share one notion of a
 * valid sequence. Loops advance by the length decode() reports, which is never zero, so they end
 * on broken input too. Repair is the exception: after a failure it works out its own skip.
 */
#include "utf8.h"

namespace vesk::utf8 {

// The lead byte fixes how many bytes follow and may narrow the range of the second. For E2 82 AC,
// cp goes 0x2, 0x82, 0x20AC.
Decoded decode(std::string_view s, size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return Decoded{b0, 1, true};
  size_t need = 0;
  char32_t cp = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
  // C0 and C1 are refused as leads because they could only spell values below 0x80.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // overlong
    if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return Decoded{kReplacement, 1, false};
  }
  size_t len = 1;
  for (size_t k = 0; k < need; ++k) {
    if (i + len >= s.size()) return Decoded{kReplacement, len, false};
    const auto b = static_cast<unsigned char>(s[i + len]);
    if (b < lo || b > hi) return Decoded{kReplacement, len, false};
    // The narrowed bounds hold for the second byte only; later ones may be anything from 80 to BF.
    lo = 0x80;
    hi = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
    ++len;
  }
  return Decoded{cp, len, true};
}

void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool is_valid(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const Decoded d = decode(bytes, i);
    if (!d.valid) return false;
    i += d.length;
  }
  return true;
}

std::string to_valid(std::string_view bytes) {
  if (is_valid(bytes)) return std::string(bytes);
  std::string out;
  // A replacement takes three bytes, so each stray byte grows the text by two.
  out.reserve(bytes.size() + 8);
  for (size_t i = 0; i < bytes.size();) {
    const Decoded d = decode(bytes, i);
    if (d.valid) {
      out.append(bytes.substr(i, d.length));
      i += d.length;
      continue;
    }
    // Skip the longest prefix of a sequence that started well but broke off,
    // so one truncated character gives one replacement, not several.
    size_t skip = 1;
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    const size_t want = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 1;
    while (skip < want && i + skip < bytes.size() &&
           (static_cast<unsigned char>(bytes[i + skip]) & 0xC0) == 0x80) {
      ++skip;
    }
    out.append(kReplacementBytes);
    i += skip;
  }
  return out;
}

bool has_control(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const Decoded d = decode(text, i);
    // C1 controls take two bytes (C2 80 to C2 9F), so a bytewise test would mistake ordinary
    // continuation bytes for them.
    if (d.valid && (d.code_point < 0x20 || (d.code_point >= 0x7F && d.code_point <= 0x9F))) {
      return true;
    }
    i += d.length;
  }
  return false;
}

}  // namespace vesk::utf8
