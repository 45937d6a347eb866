/*
 * Pins the exact text of JSON replies and the way requests are read, down to the line and column
 * in an error. On the writing side, Writer and the to_json overloads are compared with literal
 * strings, so member order and escaping count as part of the format. On the reading side, a Reader
 * takes the text, an Object or read_value pulls values out from its root, and the outcome is asked
 * of the Reader afterwards. The plan test joins both sides by reading a plan and writing it back.
 */
#include "json.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "model.h"
#include "utf8.h"

namespace vesk::json {
namespace {

std::string written(const std::string& text) {
  Writer w;
  w.text(text);
  return w.finish();
}

TEST(JsonWriter, EscapesOnlyWhatJsonRequires) {
  // The inputs are std::string because one contains a NUL: std::string("a\0b", 3) keeps all three
  // bytes, while a plain literal would end after the a. The slash, byte 0x7f and multi-byte UTF-8
  // are expected to pass through unchanged.
  struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "\"plain\""},
      {"say \"hi\"\n", "\"say \\\"hi\\\"\\n\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {std::string("\x1f\x01", 2), "\"\\u001f\\u0001\""},
      {std::string("a\0b", 3), "\"a\\u0000b\""},
      {"/slash/ \x7f", "\"/slash/ \x7f\""},
      {"缓存 ok", "\"缓存 ok\""},
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
  };
  for (const auto& c : cases) EXPECT_EQ(written(c.in), c.out) << c.in;
}

TEST(JsonWriter, TextRepairsInvalidUtf8ButPathFailsTheReply) {
  // The literal is split after \xff because a hex escape takes in every hex digit that follows,
  // and b is one. The invalid byte comes out as EF BF BD, the replacement character U+FFFD.
  EXPECT_EQ(written("a\xff" "b"), "\"a\xEF\xBF\xBD" "b\"");
  // Overlong, surrogate and truncated forms are not UTF-8 either.
  for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xE4\xB8", "\xF4\x90\x80\x80"}) {
    // In order: an overlong form of the slash, the surrogate U+D800, a three-byte sequence cut
    // after two bytes, and U+110000, one past the last code point. The check after the loop takes
    // U+10FFFF, the highest value that is still valid.
    EXPECT_FALSE(utf8::is_valid(bad)) << bad;
  }
  EXPECT_TRUE(utf8::is_valid("\xF4\x8F\xBF\xBF"));

  Plan plan;
  plan.items.push_back(ScanItem{"/tmp/bad\xfe", 1, TargetKind::cache, Root::user,
                                RiskLevel::safe, "ok", std::nullopt});
  // A repaired path would name a different file, so one bad path replaces the whole reply with an
  // error, where ordinary text would just be mended.
  EXPECT_EQ(to_json(plan),
            "{\"error\":\"serialize failed: path contains invalid UTF-8 characters\"}");
}

TEST(JsonWriter, DropUnwritableItemsKeepsTheRestOfTheReply) {
  Plan plan;
  plan.items.push_back(ScanItem{"/h/good", 1, TargetKind::cache, Root::user,
                                RiskLevel::safe, "ok", std::nullopt});
  plan.items.push_back(ScanItem{"/h/bad\xfe", 2, TargetKind::cache, Root::user,
                                RiskLevel::safe, "ok", std::nullopt});
  plan.skipped.push_back("earlier");
  // Called before to_json, this keeps one bad path from costing the whole reply. The item leaves
  // the list and a line about it goes after the existing skipped lines, with the bad byte replaced
  // so that the line itself can be written.
  drop_unwritable_items(plan);
  ASSERT_EQ(plan.items.size(), 1u);
  EXPECT_EQ(plan.items[0].path, "/h/good");
  ASSERT_EQ(plan.skipped.size(), 2u);
  EXPECT_EQ(plan.skipped[1], "/h/bad\xEF\xBF\xBD: 路径不是有效的 UTF-8，已跳过");
  // rfind with start position 0 can match only at the beginning, so this is a test for a prefix.
  EXPECT_EQ(to_json(plan).rfind("{\"items\":[{\"path\":\"/h/good\"", 0), 0u);
}

TEST(JsonWriter, RecordsInContractOrder) {
  ScanItem item{"/h/Library/Caches/x", 4096, TargetKind::dot_config, Root::system,
                RiskLevel::caution, "ok", std::nullopt};
  Plan plan{{item}, {}};
  // An item without an identity has no identity member at all, not a null one.
  EXPECT_EQ(to_json(plan),
            "{\"items\":[{\"path\":\"/h/Library/Caches/x\",\"bytes\":4096,\"kind\":\"dot_config\","
            "\"root\":\"system\",\"risk\":\"caution\",\"note\":\"ok\"}],\"skipped\":[]}");
  // st_dev values above 2^53 must survive exactly.
  plan.items[0].identity = Identity{18446744073709551615ull, 9007199254740993ull, std::nullopt};
  plan.skipped = {"a", "b"};
  // 9007199254740993 is 2^53 + 1; passed through a double it would come out as 9007199254740992.
  // The first number is the largest uint64_t. The third field of Identity is empty here and leaves
  // no trace in the text.
  EXPECT_NE(to_json(plan).find("\"note\":\"ok\",\"identity\":{\"dev\":18446744073709551615,"
                               "\"ino\":9007199254740993}}],\"skipped\":[\"a\",\"b\"]}"),
            std::string::npos);

  EXPECT_EQ(to_json(Plan{}), "{\"items\":[],\"skipped\":[]}");
  EXPECT_EQ(to_json(Verdict{true, RiskLevel::safe, "ok"}),
            "{\"deletable\":true,\"risk\":\"safe\",\"reason\":\"ok\"}");
  EXPECT_EQ(to_json(std::vector<Candidate>{{"/h/x", TargetKind::preference, Root::user, "bundle_id"}}),
            "[{\"path\":\"/h/x\",\"kind\":\"preference\",\"root\":\"user\",\"matched_by\":\"bundle_id\"}]");
  EXPECT_EQ(to_json(std::vector<std::string>{"Foo", "foo bar"}), "[\"Foo\",\"foo bar\"]");
  EXPECT_EQ(to_json(std::vector<std::string>{}), "[]");
}

TEST(JsonWriter, NestedWriterPlacesCommasAndNulls) {
  Writer w;
  // The caller never writes a comma. The writer puts one between members and between array
  // elements, but none after a key or before a first element, and the empty object counts as an
  // element like any other.
  w.begin_object().key("a").null().key("b").begin_array().u64(0).boolean(false).begin_object()
      .end_object().end_array().key("c").u64(7).end_object();
  EXPECT_EQ(w.finish(), "{\"a\":null,\"b\":[0,false,{}],\"c\":7}");
}

TEST(JsonErrors, RepliesAreValidJsonWithOneKey) {
  EXPECT_EQ(error_reply("unknown rule: a\"b"), "{\"error\":\"unknown rule: a\\\"b\"}");
  EXPECT_EQ(invalid_request_reply("x at line 1 column 2"),
            "{\"error\":\"invalid request: x at line 1 column 2\"}");
  EXPECT_EQ(kInternalReply, "{\"error\":\"internal\"}");
}

TEST(JsonIntoC, ReplacesNulAndCopies) {
  // The result is a C string, which would end at the NUL and lose the b, so the NUL becomes
  // U+FFFD. The caller owns the copy and releases it with std::free, once for each call.
  char* s = into_c(std::string("a\0b", 3));
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "a\xEF\xBF\xBD" "b");
  std::free(s);
  s = into_c("");
  // Empty input still gives an allocated, empty string, not a null pointer.
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "");
  std::free(s);
}

// Text that matches no name falls back to cache without an error, which is how "Cache" and the
// empty text get their result. "unknown" is a name of its own and not the fallback. Reading a plan
// is stricter and rejects "Cache".
TEST(ParseKind, ExactNamesElseCache) {
  EXPECT_EQ(parse_kind("cache"), TargetKind::cache);
  EXPECT_EQ(parse_kind("Cache"), TargetKind::cache);
  EXPECT_EQ(parse_kind(""), TargetKind::cache);
  EXPECT_EQ(parse_kind("dot_config"), TargetKind::dot_config);
  EXPECT_EQ(parse_kind("unknown"), TargetKind::unknown);
}

// A request record that uses every kind of member.
struct Req {
  std::string root;
  std::optional<std::string> kind;
  // The initial values of flag and budget are what a request gets when it leaves the member out.
  bool flag = true;
  uint64_t budget = 30000;
  std::vector<std::string> list;
  std::optional<uint64_t> dev;
};

// A required member must be present and not null, an optional one may be missing but not null, and
// a nullable one may be either. The calls go on after a failure without checking, because the
// Reader keeps its first error: empty input still reports the end of input, not a missing root.
std::string read_req(std::string_view text, Req& req) {
  Reader r(text);
  Object o(r, r.root());
  o.required("root", req.root);
  o.nullable("kind", req.kind);
  o.optional("flag", req.flag);
  o.optional("budget", req.budget);
  o.optional("list", req.list);
  o.nullable("dev", req.dev);
  return r.ok() ? "" : r.error();
}

TEST(JsonReader, AcceptsValidRequests) {
  Req req;
  EXPECT_EQ(read_req(" \t\r\n{\"root\":\"/a\",\"zz\":[1,{\"x\":null}],\"zz\":2,\"kind\":null,"
                     "\"budget\":18446744073709551615,\"list\":[\"\\u00e9\\ud83d\\ude00\\/\"],"
                     "\"dev\":null} \n",
                     req),
            "");
  EXPECT_EQ(req.root, "/a");
  EXPECT_FALSE(req.kind);
  EXPECT_TRUE(req.flag);
  EXPECT_EQ(req.budget, 18446744073709551615ull);
  ASSERT_EQ(req.list.size(), 1u);
  EXPECT_EQ(req.list[0], "\xC3\xA9\xF0\x9F\x98\x80/");
  EXPECT_FALSE(req.dev);

  Req defaults;
  // Required asks for presence, not content, so an empty root is accepted.
  EXPECT_EQ(read_req("{\"root\":\"\",\"dev\":9007199254740993,\"flag\":false}", defaults), "");
  EXPECT_EQ(defaults.dev, 9007199254740993ull);
  EXPECT_FALSE(defaults.flag);
  EXPECT_EQ(defaults.budget, 30000u);
}

TEST(JsonReader, RejectsWithPosition) {
  // Lines and columns count from 1. In {"root":"/a","budget":-1} the value starts at column 23,
  // and errors about a value's type or range point there. A missing member points at the opening
  // brace, and input that ends early points one past the last character. A lone high surrogate is
  // noticed only after its escape, at column 16, while a lone low one is reported at its
  // backslash, column 10.
  struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "unexpected end of input at line 1 column 1"},
      {"{\"root\":\"/a\"}x", "unexpected text after the value at line 1 column 14"},
      {"{\"root\":\"/a\"} \n x", "unexpected text after the value at line 2 column 2"},
      {"{}", "missing member \"root\" at line 1 column 1"},
      {"[]", "expected an object, found an array at line 1 column 1"},
      {"{\"root\":\"/a\",\"root\":\"/b\"}", "member \"root\" given twice at line 1 column 21"},
      {"{\"root\":null}", "null is not allowed for \"root\" at line 1 column 9"},
      {"{\"root\":\"/a\",\"flag\":null}", "null is not allowed for \"flag\" at line 1 column 21"},
      {"{\"root\":\"/a\",\"budget\":\"30000\"}",
       "expected an unsigned integer, found a string at line 1 column 23"},
      {"{\"root\":\"/a\",\"budget\":-1}",
       "expected an unsigned integer without sign, fraction or exponent at line 1 column 23"},
      {"{\"root\":\"/a\",\"budget\":1.5}",
       "expected an unsigned integer without sign, fraction or exponent at line 1 column 23"},
      {"{\"root\":\"/a\",\"budget\":1e3}",
       "expected an unsigned integer without sign, fraction or exponent at line 1 column 23"},
      {"{\"root\":\"/a\",\"budget\":18446744073709551616}",
       "integer larger than 18446744073709551615 at line 1 column 23"},
      {"{\"root\":\"/a\",\"flag\":1}", "expected true or false, found a number at line 1 column 21"},
      {"{\"root\":\"/a\",\"list\":[\"x\",2]}", "expected a string, found a number at line 1 column 26"},
      {"{\"root\":\"\\ud800\"}", "lone high surrogate at line 1 column 16"},
      {"{\"root\":\"\\udc00\"}", "lone low surrogate at line 1 column 10"},
      {"{\"root\":\"a\tb\"}", "control character in a string at line 1 column 11"},
      {"{\"root\":\"\\x\"}", "invalid escape at line 1 column 11"},
      {"{\"root\":01}", "expected ',' or '}' at line 1 column 10"},
      {"{\"root\":tru}", "invalid literal at line 1 column 9"},
      {"{\"root\":\"/a\",}", "expected a key at line 1 column 14"},
      {"{\"root\":\"/a\"", "unexpected end of input in an object at line 1 column 13"},
      {"{\"root\":\"/a", "unterminated string at line 1 column 12"},
  };
  for (const auto& c : cases) {
    Req req;
    EXPECT_EQ(read_req(c.text, req), c.error) << c.text;
  }
}

TEST(JsonReader, NestingLimitCountsSkippedValues) {
  // The outer object is level 1, so depth - 1 brackets bring the total to depth. The text before
  // them is 20 characters long; at depth 128 the 127th bracket is the one too many and stands at
  // column 20 + 127 = 147.
  auto nested = [](int depth) {
    std::string s = "{\"root\":\"/a\",\"skip\":";
    s += std::string(static_cast<size_t>(depth - 1), '[');
    s += std::string(static_cast<size_t>(depth - 1), ']');
    return s + "}";
  };
  Req req;
  EXPECT_EQ(read_req(nested(127), req), "");
  EXPECT_EQ(read_req(nested(128), req), "nesting deeper than 127 levels at line 1 column 147");
  // Without an object around them, the brackets reach level 128 at column 128. Reading stops
  // there, however much text follows.
  EXPECT_EQ(read_req(std::string(100000, '['), req),
            "nesting deeper than 127 levels at line 1 column 128");
}

TEST(JsonReader, InvalidUtf8RequestIsReadAsEmpty) {
  Req req;
  EXPECT_EQ(read_req("{\"root\":\"\xff\"}", req), "unexpected end of input at line 1 column 1");
}

TEST(JsonReader, PlanInsideRequest) {
  const std::string good =
      "{\"items\":[{\"path\":\"/h/x\",\"bytes\":1,\"kind\":\"cache\",\"root\":\"user\","
      "\"risk\":\"safe\",\"note\":\"ok\",\"identity\":{\"dev\":18446744073709551615,\"ino\":2}},"
      "{\"path\":\"/h/y\",\"bytes\":0,\"kind\":\"log\",\"root\":\"system\",\"risk\":\"caution\","
      "\"note\":\"\",\"identity\":null}],\"skipped\":[]}";
  Reader r(good);
  Plan plan;
  ASSERT_TRUE(read_value(r, r.root(), plan)) << r.error();
  ASSERT_EQ(plan.items.size(), 2u);
  EXPECT_EQ(plan.items[0].identity, (Identity{18446744073709551615ull, 2, std::nullopt}));
  EXPECT_FALSE(plan.items[1].identity);
  EXPECT_EQ(plan.items[1].root, Root::system);
  // Writing it back gives the same text (the null identity is left out).
  std::string back = to_json(plan);
  // The 16 characters removed are exactly ,"identity":null from the second item. The rest must
  // match to the letter, including the largest uint64_t as dev.
  EXPECT_EQ(back, std::string(good).replace(good.find(",\"identity\":null"), 16, ""));

  const char* bad[] = {
      // capitalised kind
      "{\"items\":[{\"path\":\"/x\",\"bytes\":1,\"kind\":\"Cache\",\"root\":\"user\",\"risk\":\"safe\",\"note\":\"\"}],\"skipped\":[]}",
      // note missing
      "{\"items\":[{\"path\":\"/x\",\"bytes\":1,\"kind\":\"cache\",\"root\":\"user\",\"risk\":\"safe\"}],\"skipped\":[]}",
      // identity without ino
      "{\"items\":[{\"path\":\"/x\",\"bytes\":1,\"kind\":\"cache\",\"root\":\"user\",\"risk\":\"safe\",\"note\":\"\",\"identity\":{\"dev\":1}}],\"skipped\":[]}",
      // skipped missing
      "{\"items\":[]}",
      // risk unknown
      "{\"items\":[{\"path\":\"/x\",\"bytes\":1,\"kind\":\"cache\",\"root\":\"user\",\"risk\":\"low\",\"note\":\"\"}],\"skipped\":[]}",
  };
  for (const char* text : bad) {
    Reader br(text);
    Plan p;
    // Failure shows in two places that must agree: read_value returns false and the Reader is no
    // longer ok, so it can supply the finished error reply. Unlike parse_kind, this path has no
    // fallback for an unknown kind or risk.
    EXPECT_FALSE(read_value(br, br.root(), p)) << text;
    EXPECT_FALSE(br.ok());
    EXPECT_EQ(br.error_reply().rfind("{\"error\":\"invalid request: ", 0), 0u);
  }
}

}  // namespace
}  // namespace vesk::json
