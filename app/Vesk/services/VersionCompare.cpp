/*
 * Splits both texts at their dots into lists of 64-bit numbers and compares them place by place;
 * the first difference decides, and a shorter list counts as padded with zeros.
 */
#include "services/VersionCompare.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// An optional single sign, then ASCII digits only, within 64 bits; else 0.
int64_t pieceValue(std::string_view piece) {
  std::string_view digits = piece;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
  }
  // Parse with the sign so that the most negative value still fits.
  std::string signedText = negative ? "-" : "";
  signedText.append(digits);
  int64_t value = 0;
  // from_chars takes a minus but no plus, which is why only the minus was put back. A number
  // beyond 64 bits reports an error and counts as 0.
  auto [end, ec] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
  if (ec != std::errc() || end != signedText.data() + signedText.size()) return 0;
  return value;
}

// Empty pieces are dropped, not counted as 0: "1..2" gives {1, 2}, while "1.x.2" gives {1, 0, 2}.
std::vector<int64_t> numbers(std::string_view text) {
  std::vector<int64_t> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) dot = text.size();
    if (dot > start) out.push_back(pieceValue(text.substr(start, dot - start)));
    start = dot + 1;
  }
  return out;
}

}  // namespace

bool isVersionNewer(std::string_view candidate, std::string_view installed) {
  const std::vector<int64_t> a = numbers(candidate);
  const std::vector<int64_t> b = numbers(installed);
  const size_t n = a.size() > b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const int64_t x = i < a.size() ? a[i] : 0;
    const int64_t y = i < b.size() ? b[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}
