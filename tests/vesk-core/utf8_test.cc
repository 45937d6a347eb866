/*
 * Pins how the UTF-8 helpers treat well-formed and broken bytes. A table fixes what decode and
 * is_valid answer for the same input; append is then checked by decoding its output, so that test
 * rests on the decoding the table has fixed. The remaining tests run to_valid and has_control over
 * whole strings.
 */
#include "utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk::utf8 {
namespace {

TEST(Utf8, DecodesStrictFormsAndTakesTheBrokenPrefixOfOthers) {
  struct {
    std::string bytes;
    char32_t code_point;
    size_t length;
    bool valid;
  } cases[] = {
      {"a", U'a', 1, true},
      {"\xC3\xA9", U'\u00E9', 2, true},
      {"\xE7\xBC\x93", U'\u7F13', 3, true},
      {"\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4, true},
      {"\xC0\xAF", kReplacement, 1, false},          // overlong lead
      {"\xE0\x80\x80", kReplacement, 1, false},      // overlong
      {"\xED\xA0\x80", kReplacement, 1, false},      // surrogate
      {"\xF4\x90\x80\x80", kReplacement, 1, false},  // above U+10FFFF
      {"\xE4\xB8", kReplacement, 2, false},          // truncated
      {"\xF0\x9F\x98" "a", kReplacement, 3, false},  // broken off
      {"\x80", kReplacement, 1, false},
      {"\xFF", kReplacement, 1, false},
  };
  for (const auto& c : cases) {
    const Decoded d = decode(c.bytes, 0);
    EXPECT_EQ(d.code_point, c.code_point) << c.bytes;
    EXPECT_EQ(d.length, c.length) << c.bytes;
    EXPECT_EQ(d.valid, c.valid) << c.bytes;
    EXPECT_EQ(is_valid(c.bytes), c.valid && c.length == c.bytes.size()) << c.bytes;
  }
}

TEST(Utf8, AppendWritesWhatDecodeReads) {
  // Both ends of each encoded length: U+0000 and U+007F take one byte, U+0080 and U+07FF two,
  // U+0800 starts three, U+10000 and U+10FFFF take four.
  for (char32_t cp : {U'\0', U'\x7F', U'\x80', U'\u07FF', U'\u0800', U'\uFFFD', U'\U00010000',
                      U'\U0010FFFF'}) {
    std::string out;
    append(out, cp);
    const Decoded d = decode(out, 0);
    EXPECT_TRUE(d.valid);
    EXPECT_EQ(d.code_point, cp);
    EXPECT_EQ(d.length, out.size());
  }
}

TEST(Utf8, ToValidGivesOneReplacementPerBrokenSequence) {
  EXPECT_EQ(to_valid("ok 缓存"), "ok 缓存");
  EXPECT_EQ(to_valid("a\xE4\xB8" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(to_valid("\xE0\x80\x80"), "\xEF\xBF\xBD");
  EXPECT_EQ(to_valid("\xFF\xFE"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf8, ControlsAreC0DelAndC1CodePointsOnly) {
  for (const char* text : {"a\x01", "\x1F", "tab\t", "\x7F", "x\xC2\x85y", "\xC2\x9F"}) {
    EXPECT_TRUE(has_control(text)) << text;
  }
  // Near misses: C2 A0 is U+00A0, the first code point past C1. A bare 85 is no encoded U+0085,
  // and E0 80 81 is an overlong U+0001, so neither counts as a control.
  for (const char* text : {"plain", "\xC2\xA0", "\xEF\xBF\xBD", "\xC2", "\x85", "\xE0\x80\x81"}) {
    EXPECT_FALSE(has_control(text)) << text;
  }
}

}  // namespace
}  // namespace vesk::utf8
