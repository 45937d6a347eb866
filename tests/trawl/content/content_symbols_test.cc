// The symbol-definition pattern over raw bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/symbols.h"

namespace c = trawl::content;

namespace {

std::vector<uint32_t> keys(std::string_view text) {
  std::vector<uint32_t> out;
  c::symbol_keys(text, out);
  return out;
}

// Hashes the expected names with symbol_key, the same function the last test pins to fixed values.
// Order and repeats count, since whole vectors are compared: two definitions of "a" need of({"a",
// "a"}).
std::vector<uint32_t> of(std::initializer_list<const char*> names) {
  std::vector<uint32_t> out;
  for (const char* n : names) out.push_back(c::symbol_key(n));
  return out;
}

}  // namespace

TEST(ContentSymbols, Definitions) {
  struct Case {
    // A std::string rather than a C string, so that a text can hold a NUL: the case built with
    // length 9 keeps "fn b" after the zero byte.
    std::string text;
    std::vector<uint32_t> want;
  } cases[] = {
      {"fn main() {}", of({"main"})},
      {"pub fn  parse<T>(x)", of({"parse"})},
      {"impl<T> Display for Foo", of({"Display"})},
      {"let mut count = 0", of({"count"})},
      {"const char *name", of({"char"})},
      {"typealias Id = Int", of({"Id"})},
      {"typedef struct node", of({"struct"})},
      {"#define NAME 1", of({"NAME"})},
      {"classify x", {}},
      {"myfn x", {}},
      {"fn\nmain", {}},
      {"fn 9lives", {}},
      {"class Caf\xc3\xa9 {", of({"Caf"})},
      {"macro_rules! twice", of({"twice"})},
      {"def a(): pass\ndef a(): pass", of({"a", "a"})},
      {"struct\tS; enum E; union U; actor A", of({"S", "E", "U", "A"})},
      {"void f(int &&ref) { static int *&x; }", of({"int"})},
      {"CLASS Upper", {}},
      {std::string("fn a\0fn b", 9), of({"a", "b"})},
      {"\xff" "def \xfe" "x def y", of({"y"})},
  };
  for (const auto& k : cases) EXPECT_EQ(keys(k.text), k.want) << k.text;
}

TEST(ContentSymbols, KeysAreFnv1aWithTheTopBitSet) {
  // With no bytes to mix in, the hash stays at the FNV-1a offset basis, 0x811C9DC5, whose top bit
  // is already set.
  EXPECT_EQ(c::symbol_key(""), 2166136261u | 0x80000000u);
  EXPECT_EQ(c::symbol_key("a"), 0xE40C292Cu | 0x80000000u);
  EXPECT_EQ(c::symbol_key("foobar"), 0xBF9CF968u | 0x80000000u);
  // Compares addresses: both calls must return a reference to one and the same object.
  EXPECT_EQ(&c::symbols(), &c::symbols());
}
