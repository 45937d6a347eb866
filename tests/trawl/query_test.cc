// The search language: words, keys, units and ranges, globs, name filters,
// query keys, and the scoring of one word against one name.
#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "query/query.h"
#include "index.h"
#include "query/score.h"

using namespace trawl::query;

namespace {

// Unwraps the variant that parse_form returns, where a string is the error message. ADD_FAILURE
// does not stop the test, so a failed parse goes on with a default Query, and a caller that
// indexes its tokens at once would read past the end. The fixed home folder makes "~" expand the
// same way on any machine.
Query parse(const std::string& text, const std::string& home = "/home/u") {
  auto r = Query::parse_form(text, home);
  if (auto* e = std::get_if<std::string>(&r)) {
    ADD_FAILURE() << text << ": " << *e;
    return {};
  }
  return std::get<Query>(r);
}

// Returns "(parsed)" when parsing succeeds. Comparing for inequality with it therefore asserts
// that some error came back without pinning its wording.
std::string error_of(const std::string& text) {
  auto r = Query::parse_form(text, "/home/u");
  auto* e = std::get_if<std::string>(&r);
  return e ? *e : "(parsed)";
}

// Builds a word without going through the parser. The typo allowance goes by length and mode, so
// set_typos comes after text and mode are filled in.
Token fuzzy(const std::string& text, bool deep = false) {
  Token t;
  t.text = text;
  t.bits = class_mask(text);
  t.mode = Mode::Fuzzy;
  set_typos(t, deep);
  return t;
}

}  // namespace

TEST(QueryParse, DefaultsLimitsAndErrors) {
  const Query q = parse("");
  EXPECT_TRUE(q.tokens.empty());
  EXPECT_EQ(q.limit, 50u);
  EXPECT_TRUE(q.default_size() && q.default_mtime());
  EXPECT_EQ(parse("limit:+7").limit, 7u);
  // The largest 64-bit value is still accepted. One more, the last entry of the bad list below,
  // overflows and is refused rather than clamped.
  EXPECT_EQ(parse("limit:18446744073709551615").limit, UINT64_MAX);
  for (const char* bad : {"limit:-7", "limit:", "limit:+", "limit:12x", "limit:18446744073709551616"}) {
    EXPECT_EQ(error_of(bad), "bad limit") << bad;
  }
  EXPECT_EQ(error_of("kind:Dir"), "unknown kind Dir");
  EXPECT_EQ(error_of("type:images"), "unknown type images");
  // A range needs its lower end: "..5m" is an error, and an open range is written with < or >
  // instead.
  EXPECT_EQ(error_of("size:..5m"), "bad range ..5m");
  EXPECT_EQ(error_of("size:5q"), "bad range 5q");
  EXPECT_EQ(error_of("modified:x"), "bad range x");
  EXPECT_NE(error_of("re:("), "(parsed)");
  EXPECT_NE(error_of("[]"), "(parsed)");
}

TEST(QueryParse, SizesAgesKindsTypes) {
  struct Case {
    const char* text;
    // Both bounds are inclusive, and units are decimal, so 1k is 1000. ">1.5gb" yields 1500000000
    // itself as its lower bound, not one byte more.
    uint64_t lo, hi;
  } sizes[] = {
      {"size:>1.5gb", 1500000000, UINT64_MAX}, {"size:10", 10, 10}, {"size:1k..2k", 1000, 2000},
      {"size:<=3MB", 0, 3000000},              {"size:>=2t", 2000000000000, UINT64_MAX},
  };
  for (const auto& c : sizes) {
    const Query q = parse(c.text);
    EXPECT_EQ(q.size.first, c.lo) << c.text;
    EXPECT_EQ(q.size.second, c.hi) << c.text;
  }
  // Read before the queries are parsed, so the parser's own clock may be a little later. The
  // tolerance of 2 seconds below absorbs that.
  const uint32_t now = static_cast<uint32_t>(::time(nullptr));
  // Ages turn into timestamps, which reverses the comparison: younger than 30 minutes means a time
  // from now - 1800 up to now.
  const Query recent = parse("mtime:<30min");
  EXPECT_NEAR(recent.mtime.first, now - 1800, 2);
  EXPECT_NEAR(recent.mtime.second, now, 2);
  // The larger age gives the earlier time, so the ends change places: 1mo (30 days, 2592000 s)
  // becomes the lower bound and 2w (1209600 s) the upper.
  const Query window = parse("mtime:2w..1mo");
  EXPECT_NEAR(window.mtime.first, now - 2592000, 2);
  EXPECT_NEAR(window.mtime.second, now - 2 * 604800, 2);
  const Query old = parse("modified:>1y");
  EXPECT_EQ(old.mtime.first, 0u);
  EXPECT_NEAR(old.mtime.second, now - 31536000, 2);
  EXPECT_EQ(parse("kind:symlink").kind, 2);
  EXPECT_EQ(parse("kind:d").kind, 1);
  const Query t = parse("type:image,app");
  // The count covers the whole image list plus "app", so adding an image extension means updating
  // this number.
  EXPECT_EQ(t.exts.size(), 23u);
  EXPECT_EQ(t.exts.back(), "app");
  EXPECT_EQ(t.kind, 1);
  EXPECT_TRUE(t.kind_links);
  // The leading dot is dropped and case is folded, but the empty item between the two commas is
  // kept as an empty extension.
  EXPECT_EQ(parse("ext:.JPG,,png").exts, (std::vector<std::string>{"jpg", "", "png"}));
}

TEST(QueryParse, ScopeResolution) {
  // The root is held as an empty string, the same as a bare "in:". The scope is still set in both
  // cases, since it is dereferenced here.
  EXPECT_EQ(*parse("in:/").scope, "");
  EXPECT_EQ(*parse("in:").scope, "");
  EXPECT_EQ(*parse("in:/tmp/").scope, "/tmp");
  EXPECT_EQ(*parse("in:~/Music").scope, "/home/u/Music");
  EXPECT_EQ(*parse("in:~").scope, "/home/u");
  // Only "~" and "~/..." name the home folder.
  EXPECT_EQ(*parse("in:~bob/x").scope, "~bob/x");
  // The quotes let a key's value contain a space. Both words are consumed as keys, so no search
  // words remain.
  const Query q = parse("\"in:/no such/dir\" limit:1000000");
  EXPECT_EQ(*q.scope, "/no such/dir");
  EXPECT_EQ(q.limit, 1000000u);
  EXPECT_TRUE(q.tokens.empty());
}

TEST(QueryParse, Words) {
  // Eight words give six tokens: a lone "!" or "^" has no text and is dropped, while "foo:bar" has
  // no known key and stays an ordinary word.
  const Query q = parse("foo:bar Foo !tmp 'abc ^abc abc$ ! ^");
  ASSERT_EQ(q.tokens.size(), 6u);
  EXPECT_EQ(q.tokens[0].text, "foo:bar");
  EXPECT_EQ(q.tokens[0].mode, Mode::Fuzzy);
  EXPECT_EQ(q.tokens[1].text, "foo");
  EXPECT_TRUE(q.tokens[2].negated);
  // A negated word is matched exactly, so a near miss with a typo does not exclude a name.
  EXPECT_EQ(q.tokens[2].mode, Mode::Exact);
  EXPECT_EQ(q.tokens[3].mode, Mode::Exact);
  EXPECT_EQ(q.tokens[4].mode, Mode::Prefix);
  EXPECT_EQ(q.tokens[5].mode, Mode::Suffix);
  EXPECT_EQ(q.tokens[5].text, "abc");
  EXPECT_EQ(parse("\"a b\"").tokens.size(), 1u);
  EXPECT_EQ(parse("a b").tokens.size(), 2u);
  // A slash cuts one word into two tokens, and the second one remembers that it followed the
  // slash.
  const Query slash = parse("a/b");
  ASSERT_EQ(slash.tokens.size(), 2u);
  EXPECT_FALSE(slash.tokens[0].after_slash);
  EXPECT_TRUE(slash.tokens[1].after_slash);
  // The leading "^" wins, and the "$" then stays as a literal part of the text.
  EXPECT_EQ(parse("^a$").tokens[0].text, "a$");
  EXPECT_EQ(parse("!^a").tokens[0].mode, Mode::Prefix);
  // Ten words leave nine tokens: a1 is dropped, which keeps eight plain words, a2 to a9. The
  // negated x does not count towards those eight.
  const Query nine = parse("a1 !x a2 a3 a4 a5 a6 a7 a8 a9");
  ASSERT_EQ(nine.tokens.size(), 9u);
  EXPECT_EQ(nine.tokens[0].text, "x");
  EXPECT_EQ(nine.tokens[1].text, "a2");
  // Typo allowance by length, fuzzy only.
  EXPECT_EQ(parse("abcd").tokens[0].typos, 0u);
  EXPECT_EQ(parse("abcd").tokens[0].lead, 0u);
  EXPECT_EQ(parse("abcde").tokens[0].typos, 1u);
  EXPECT_EQ(parse("abcdefgh").tokens[0].typos, 2u);
  EXPECT_EQ(parse("'abcdefgh").tokens[0].typos, 0u);
}

TEST(QueryParse, GlobsAndExtensions) {
  // A plain "*.ext" word becomes an extension filter and leaves no glob behind, as the next check
  // shows.
  EXPECT_EQ(parse("*.JPG").exts, std::vector<std::string>{"jpg"});
  EXPECT_TRUE(parse("*.jpg").globs.empty());
  EXPECT_EQ(parse("*.{png,gif}").exts, (std::vector<std::string>{"png", "gif"}));
  EXPECT_EQ(parse("!*.log").not_exts, std::vector<std::string>{"log"});
  // "*.tar.gz" stays a glob, since a filter on the last extension alone would also let "a.gz"
  // through.
  EXPECT_EQ(parse("*.tar.gz").globs.size(), 1u);
  const Query rs = parse("src/*.rs");
  ASSERT_EQ(rs.globs.size(), 1u);
  EXPECT_EQ(rs.exts, std::vector<std::string>{"rs"});
  EXPECT_EQ(rs.globs[0].alts[0].anchor, 1);
  // The ".rs" has moved to the extension filter, so the name pattern left over is "*". Splitting
  // that at the star gives two empty pieces.
  EXPECT_EQ(rs.globs[0].alts[0].name->pieces, (std::vector<std::string>{"", ""}));
  // md and rs have nothing in common. The result is the entry "/", which cannot be the extension
  // of a file name, so the filter matches nothing.
  EXPECT_EQ(parse("ext:md src/*.rs").exts, std::vector<std::string>{"/"});
  EXPECT_EQ(parse("/a//b/").globs.size(), 1u);
  EXPECT_TRUE(parse("re:").name_re->search("anything"));
}

TEST(Globs, ExpandAndParts) {
  // The leftmost group varies slowest, so the results come out in the order a reader would write
  // them.
  EXPECT_EQ(expand_braces("a{b,c}d{1,2}"), (std::vector<std::string>{"abd1", "abd2", "acd1", "acd2"}));
  EXPECT_EQ(expand_braces("x{}"), std::vector<std::string>{"x"});
  EXPECT_EQ(expand_braces("{a,b"), std::vector<std::string>{"{a,b"});
  // Groups do not nest. The first "{" pairs with the first "}", giving the alternatives "a", "{b"
  // and "c", and the last "}" is appended to each as literal text.
  EXPECT_EQ(expand_braces("{a,{b,c}}"), (std::vector<std::string>{"a}", "{b}", "c}"}));
  // Seven groups of three would give 2187 patterns; expansion stops at 64.
  EXPECT_EQ(expand_braces("{a,b,c}{a,b,c}{a,b,c}{a,b,c}{a,b,c}{a,b,c}{a,b,c}").size(), 64u);
  // Part::of returns either a Part or an error string. std::get throws on the string, so a pattern
  // that fails to parse fails the test.
  auto part = [](const char* s) { return std::get<Part>(Part::of(s)); };
  EXPECT_EQ(part("**").kind, Part::Any);
  EXPECT_EQ(part("Read*Me").pieces, (std::vector<std::string>{"read", "me"}));
  EXPECT_TRUE(part("*").matches("anything"));
  EXPECT_TRUE(part("a?c").matches("ABC"));
  EXPECT_FALSE(part("a?c").matches("abbc"));
  EXPECT_FALSE(part("[!a]x").matches("ax"));
  EXPECT_TRUE(part("[!a]x").matches("bx"));
  // The literal runs are "ab", "cde" and "f"; lit holds the longest.
  EXPECT_EQ(part("ab?cde[x]f").lit, "cde");
  EXPECT_TRUE(part("a**b").matches("ab"));
  EXPECT_TRUE(part("a**b").matches("axyb"));
  // The pieces around a star may not share bytes, so this pattern needs a name of at least four
  // bytes.
  EXPECT_FALSE(part("ab*ab").matches("ab"));
  EXPECT_TRUE(std::holds_alternative<std::string>(Part::of("[]")));
  EXPECT_TRUE(part("a.b+c").matches("A.B+C"));
  // As a whole part, "**" stands for any number of path components, including none, which is why
  // a/b matches as well as a/x/y/b.
  const std::vector<Part> p = {part("a"), part("**"), part("b")};
  for (auto [comps, want] : std::vector<std::pair<std::vector<std::string_view>, bool>>{
           {{"a", "b"}, true}, {{"a", "x", "b"}, true}, {{"a", "x", "y", "b"}, true}, {{"a", "x"}, false}}) {
    EXPECT_EQ(parts_match(p, comps), want);
  }
  EXPECT_TRUE(parts_match({}, {}));
  EXPECT_FALSE(parts_match({}, {"a"}));
}

TEST(Globs, MatchesPathAndSplit) {
  const std::optional<std::string> scope = "/u/p";
  // Uses at(0) so that a word that became an extension filter, such as "*.jpg", throws instead of
  // reading an empty list.
  auto glob = [](const char* word) { return parse(word).globs.at(0); };
  struct Case {
    const char* word;
    const char* path;
    bool want;
  } cases[] = {
      {"m*.rsx", "/u/p/src/main.rsx", true},        {"src/m*.rs", "/u/p/src/main.rs", true},
      {"src/m*.rs", "/u/p/x/src/main.rs", false},   {"/u/p/src/m*.rs", "/u/p/src/main.rs", true},
      {"m*.rsx", "/v/main.rsx", false},             {"build/", "/u/p/build/a.o", true},
      {"build/", "/u/p/build/x/y", true},           {"build/", "/u/p/build", false},
      {"!*~", "/u/p/a.txt", true},                  {"!*~", "/u/p/a.txt~", false},
  };
  // A glob without a slash tests the name at any depth under the scope. One with an inner slash
  // starts at the scope, so src/m*.rs misses /u/p/x/src. A leading slash makes the path absolute,
  // and a trailing slash matches what lies inside the folder but not the folder itself. For a
  // negated glob the result is already inverted.
  for (const auto& c : cases) EXPECT_EQ(glob(c.word).matches_path(c.path, scope), c.want) << c.word << " " << c.path;
  EXPECT_TRUE(glob("{a,b}.txt").split());
  EXPECT_TRUE(glob("src/{a,b}.rs").split());
  // Here the alternatives differ in a folder part with another part after it; in the other three
  // words they differ in the last part.
  EXPECT_FALSE(glob("{src,lib}/*.rs").split());
  EXPECT_TRUE(glob("!{x,y}/").split());
}

TEST(NameFilters, NameOkJoinedSpelled) {
  const Query logs = parse("!*.log");
  EXPECT_FALSE(logs.name_ok("app.LOG"));
  EXPECT_FALSE(logs.name_ok("a.b.log"));
  // The last extension decides, so "gz" counts here and the "log" before it does not.
  EXPECT_TRUE(logs.name_ok("app.log.gz"));
  EXPECT_TRUE(logs.name_ok("logfile"));
  EXPECT_FALSE(parse("*~").name_ok("file"));
  EXPECT_TRUE(parse("build/").name_ok("file"));
  EXPECT_TRUE(parse("!tmp/*.o").name_ok("x.o"));
  // Joining takes at least two words, none of them negated or following a slash, and otherwise
  // yields an empty string. Punctuation inside the words is removed, so "a.b c-d" gives "abcd".
  EXPECT_EQ(joined(parse("foo bar").tokens), "foobar");
  EXPECT_EQ(joined(parse("foo").tokens), "");
  EXPECT_EQ(joined(parse("foo !bar").tokens), "");
  EXPECT_EQ(joined(parse("foo/bar").tokens), "");
  EXPECT_EQ(joined(parse("a.b c-d").tokens), "abcd");
  // A name gets 100 when it equals the joined words once case, a leading dot, separators and the
  // extension are ignored. Extra letters, as in "newyorker", give 0.
  for (auto [name, j, want] : std::vector<std::tuple<const char*, const char*, uint32_t>>{
           {".new_york", "newyork", 100}, {"New-York.txt", "newyork", 100}, {"Makefile.am", "makefile", 100},
           {"a", "ab", 0}, {"newyorker", "newyork", 0}}) {
    EXPECT_EQ(spelled(name, j), want) << name;
  }
}

TEST(NameFilters, KeysNarrow) {
  auto key = [](const char* text) { return NameKey::of(parse(text), std::nullopt); };
  // The new query comes first and the cached one second; true means the new matches can be found
  // among the cached ones.
  EXPECT_TRUE(NameKey::narrows(key("abc"), key("ab")));
  EXPECT_FALSE(NameKey::narrows(key("abd"), key("abc")));
  // "abcde" allows one typo and "abcd" none, so the longer word can match names that the shorter
  // one missed. Between "abcdef" and "abcde" the allowance is equal, and reuse holds.
  EXPECT_FALSE(NameKey::narrows(key("abcde"), key("abcd")));
  EXPECT_TRUE(NameKey::narrows(key("abcdef"), key("abcde")));
  EXPECT_TRUE(NameKey::narrows(key("xabc$"), key("abc$")));
  EXPECT_FALSE(NameKey::narrows(key("abc x"), key("ab")));
  EXPECT_FALSE(NameKey::narrows(key("abc ext:md"), key("ab")));
  // A negated word blocks reuse even when both queries are identical.
  EXPECT_FALSE(NameKey::narrows(key("!abc"), key("!abc")));
  // A cached table serves only the same path expression and slash words.
  EXPECT_FALSE(NameKey::narrows(key("foo path:\\.md$"), key("foo path:\\.txt$")));
  EXPECT_FALSE(key("foo path:\\.md$") == key("foo path:\\.txt$"));
  EXPECT_FALSE(NameKey::narrows(key("abc/def"), key("abc def")));
}

TEST(Normalization, SecondForm) {
  const std::string nfd = "cafe\xCC\x81";   // e + combining acute
  const std::string nfc = "caf\xC3\xA9";
  // Form 2 composes the letter with its accent and form 0 takes it apart again. Bytes that are not
  // valid UTF-8 give no result.
  EXPECT_EQ(normalized(nfd, 2), nfc);
  EXPECT_EQ(normalized(nfc, 0), nfd);
  EXPECT_FALSE(normalized("\xFF", 2));
  Query q = parse(nfd);
  q.add_second_form(nfd, "/home/u");
  ASSERT_TRUE(q.alt_tokens);
  EXPECT_EQ((*q.alt_tokens)[0].text, nfc);
  Query ascii = parse("cafe");
  ascii.add_second_form("cafe", "/home/u");
  // ASCII text is the same in both forms, so no second token list is stored.
  EXPECT_FALSE(ascii.alt_tokens);
}

TEST(Scoring, WorkedExamples) {
  struct Case {
    const char* token;
    const char* name;
    int32_t want;
  } cases[] = {
      {"readme", "README.md", 250}, {"read", "README.md", 131}, {"read", "readme", 132},
      {"bashrc", ".bashrc", 266},   {".bashrc", ".bashrc", 158}, {"fb", "FooBar", 49},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fuzzy_score_capped(c.name, c.token, 116), c.want) << c.token << " / " << c.name;
  }
  EXPECT_EQ(fuzzy_score_capped("abc", "abc", 30), 16 + 16 + 24 + 24 + 30 - 1);
  EXPECT_FALSE(fuzzy_score_capped("abc", "abd", 116));
  // A one-byte text scores at its first occurrence.
  EXPECT_EQ(fuzzy_score_capped("xa a", "a", 116), single_score("xa a", 1, 116));
  // Built by hand so that mode and text can be changed between checks. ALL_SCORERS is passed
  // directly, which leaves the gate out of these scores.
  Token t;
  t.text = "log";
  t.bits = class_mask("log");
  for (auto [mode, name, want] : std::vector<std::tuple<Mode, const char*, int32_t>>{
           {Mode::Exact, "catalog", 38}, {Mode::Exact, "logfile", 68}}) {
    t.mode = mode;
    EXPECT_EQ(token_score(name, ALL_SCORERS, t), want) << name;
  }
  t.text = "rea";
  t.mode = Mode::Prefix;
  EXPECT_EQ(token_score("readme", ALL_SCORERS, t), 58);
  t.text = "me";
  t.mode = Mode::Suffix;
  EXPECT_EQ(token_score("readme", ALL_SCORERS, t), 48);
}

TEST(Scoring, Typos) {
  EXPECT_EQ(typo_at("report.pdf", 0, "reprot"), 120);
  EXPECT_TRUE(typo_at("report", 0, "rport"));
  // "repor" is an exact beginning of the name and needs no edit, so it does not count as a typo.
  EXPECT_FALSE(typo_at("report", 0, "repor"));
  EXPECT_FALSE(typo_at("file2.txt", 0, "file3"));
  // A wrong first letter is refused here, while the deep scorer below accepts the same word.
  EXPECT_FALSE(typo_at("report", 0, "xeport"));
  // One edit costs 60: the matched bytes "report" score 180 under the cap of 30, which leaves 120.
  EXPECT_EQ(deep_typo_score("report", "xeport", 1), 120);
  // A match without edits gives no result, because this scorer handles typos alone.
  EXPECT_FALSE(deep_typo_score("report", "report", 1));
  EXPECT_TRUE(deep_typo_score("my report", "xeport", 1));
  // Digits are never edited.
  EXPECT_FALSE(deep_typo_score("file2", "file3", 1));
  // Two edits need a deep token of eight bytes or more.
  EXPECT_TRUE(deep_typo_score("document", "dcoumnet", 2));
  EXPECT_FALSE(deep_typo_score("document", "dcoumnet", 1));
  // The typo scorer runs behind the mask gate and its flags.
  const Token rep = fuzzy("reprot");
  // The gate compares the word with the name's mask and returns flags that tell token_score which
  // scorers to run.
  const auto g = gate(rep, trawl::index::name_mask("report.pdf"));
  EXPECT_TRUE(g.passes);
  EXPECT_EQ(token_score("report.pdf", g.flags, rep), 120);
  // Two swaps, "oc" and "en", separate this from "document". The ordinary word fails on it, and
  // the deep one below succeeds.
  const Token far = fuzzy("dcoumnet");
  EXPECT_FALSE(token_score("document", gate(far, trawl::index::name_mask("document")).flags, far));
  const Token deep = fuzzy("dcoumnet", true);
  EXPECT_TRUE(token_score("document", gate(deep, trawl::index::name_mask("document")).flags, deep));
}

namespace {

// The deep typo scorer written the plain way: byte masks rebuilt for every
// text byte, every start and both edit sets, and the digit-free run replacing
// the first one. The scorer proper must agree with it on every name.
struct RefDeep {
  // How many edits were used, and the matched name bytes, which run from start up to but not
  // including end.
  uint32_t edits;
  size_t end, start;
};

// Follows every way to read the text against the name from position a. Bit p in R0, R1 or R2 means
// that the text so far can end just before name byte p with at most 0, 1 or 2 edits. The edit mask
// marks the name bytes that may be skipped or replaced.
std::optional<RefDeep> ref_automaton(const uint8_t* nb, size_t lc, std::string_view text, uint32_t k, size_t a,
                                     uint64_t edit) {
  auto digit = [](uint8_t c) { return c >= '0' && c <= '9'; };
  // A name of lc bytes has lc + 1 end positions. The test at 63 avoids a shift by 64, which is
  // undefined.
  const uint64_t M = lc >= 63 ? ~0ull : ((1ull << (lc + 1)) - 1);
  auto B = [&](uint8_t t) {
    uint64_t s = 0;
    for (size_t p = 0; p < lc; ++p) {
      if (nb[p] == t) s |= 1ull << p;
    }
    return s;
  };
  uint64_t R0 = (1ull << a) & M, R1 = 0, R2 = 0;
  if (k >= 1) R1 = (R0 | ((R0 & edit) << 1)) & M;
  if (k >= 2) R2 = (R1 | ((R1 & edit) << 1)) & M;
  uint64_t P0 = R0, P1 = R1;
  for (size_t j = 0; j < text.size(); ++j) {
    const uint8_t t = text[j];
    const uint64_t K = B(t);
    uint64_t T = 0;
    // Prepares a swap of the previous and current text bytes. It stays zero when the previous byte
    // is a digit or equals the current one, where a swap would change nothing.
    if (j > 0 && !digit(text[j - 1]) && static_cast<uint8_t>(text[j - 1]) != t) T = B(text[j - 1]) << 1;
    const uint64_t n0 = ((R0 & K) << 1) & M;
    uint64_t n1, n2 = 0;
    if (!digit(t)) {
      // The terms are, in order: an extra text byte, a match, a replaced or skipped name byte, and
      // a swap. The swap starts from P0, the positions before the previous text byte, and moves
      // two name bytes on.
      n1 = (R0 | (((R1 & K) | ((R0 | n0) & edit)) << 1) | (T & ((P0 & K) << 2))) & M;
      if (k >= 2) n2 = (R1 | (((R2 & K) | ((R1 | n1) & edit)) << 1) | (T & ((P1 & K) << 2))) & M;
    } else {
      // A digit in the text must match. It may not be extra, replaced or swapped, though a name
      // byte after it may still be skipped.
      n1 = (((R1 & K) | (n0 & edit)) << 1) & M;
      if (k >= 2) n2 = (((R2 & K) | (n1 & edit)) << 1) & M;
    }
    if (k < 2) n2 = 0;
    // P0 and P1 must take the old sets before R0 and R1 are overwritten, since the next swap
    // starts from them.
    P0 = R0, P1 = R1, R0 = n0, R1 = n1, R2 = n2;
    // The set with the most edits contains the smaller ones, so once it is empty no reading can
    // recover.
    if ((k == 1 ? R1 : R2) == 0) return std::nullopt;
  }
  // The text fits from this start without an edit, so there is no typo to report.
  if (R0 != 0) return std::nullopt;
  // The lowest set bit is the shortest stretch of the name that fits.
  if (R1 != 0) return RefDeep{1, static_cast<size_t>(__builtin_ctzll(R1)), a};
  if (k >= 2 && R2 != 0) return RefDeep{2, static_cast<size_t>(__builtin_ctzll(R2)), a};
  return std::nullopt;
}

std::optional<int32_t> ref_deep_typo_score(std::string_view name, std::string_view text, uint32_t k) {
  if (text.size() > 64 || k == 0) return std::nullopt;
  k = std::min<uint32_t>(k, 2);
  // Bytes past the first 63 are ignored, so that the end position still fits in a 64-bit word.
  const size_t lc = std::min<size_t>(name.size(), 63);
  uint8_t nb[64] = {};
  bool digits = false;
  for (size_t p = 0; p < lc; ++p) {
    nb[p] = lower(name[p]);
    digits |= nb[p] >= '0' && nb[p] <= '9';
  }
  const uint64_t V = lc == 0 ? 0 : (lc >= 64 ? ~0ull : ((1ull << lc) - 1));
  std::vector<size_t> starts{(name.size() >= 2 && name[0] == '.') ? size_t{1} : size_t{0}};
  for (size_t q = 0; q < lc; ++q) {
    if (nb[q] == ' ') starts.push_back(q + 1);
  }
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  auto best_over = [&](uint64_t edit) {
    std::optional<RefDeep> best;
    for (size_t a : starts) {
      if (a > lc) continue;
      auto r = ref_automaton(nb, lc, text, k, a, edit);
      // Strictly fewer edits are needed to replace the best, so the earliest start wins a tie.
      if (r && (!best || r->edits < best->edits)) best = r;
    }
    return best;
  };
  std::optional<RefDeep> best = best_over(V);
  if (digits) {
    // Clears the digit positions. In "file2" bit 4 goes, so the "2" can be neither skipped nor
    // replaced and "file3" finds nothing.
    uint64_t nd = V;
    for (size_t p = 0; p < lc; ++p) {
      if (nb[p] >= '0' && nb[p] <= '9') nd &= ~(1ull << p);
    }
    best = best_over(nd);
  }
  // An empty stretch is no match. With one edit the text "x" could count as a single extra byte,
  // ending where it started.
  if (!best || best->end <= best->start) return std::nullopt;
  // Scores the name's own matched bytes rather than the typed text, which with its typo might not
  // be found in the name.
  const auto s = fuzzy_score_capped(
      name, std::string_view(reinterpret_cast<const char*>(nb) + best->start, best->end - best->start), 30);
  if (!s) return std::nullopt;
  return *s - 60 * static_cast<int32_t>(best->edits);
}

}  // namespace

TEST(Scoring, DeepTyposAgreeWithThePlainReading) {
  // Names with word starts after spaces, a leading dot, digits next to the
  // edits, capitals, and more than 63 bytes; texts cut from them and edited
  // once or twice (swap, replace, drop, add), plus the worked cases.
  const std::vector<std::string> names = {
      "report", "my report", "Screenshot 2026-884314.png", ".bashrc", ". hidden notes", " lead space", "file2.txt",
      "notes884314.md", "IMG_4521 copy 2.JPG", "Document Final (3).docx", "a", "", "data data data",
      "ReadMe2 notes 7b", std::string(70, 'x') + " tail report", "report  two  spaces", "main.cc main.h main"};
  // The fixed seed and the plain remainders below give the same cases on every run, so a failure
  // can be repeated.
  std::mt19937 rng(7);
  const std::string alphabet = "abcdeoprst2 7.-";
  size_t checked = 0, found = 0;
  auto check = [&](const std::string& name, const std::string& text) {
    if (text.empty()) return;
    std::string low;
    for (char c : text) low += static_cast<char>(lower(static_cast<uint8_t>(c)));
    for (uint32_t k = 1; k <= 2; ++k) {
      const auto want = ref_deep_typo_score(name, low, k);
      const auto got = deep_typo_score(name, low, k);
      // ASSERT_EQ leaves just this lambda, so the loops below go on with further texts after a
      // mismatch.
      ASSERT_EQ(got, want) << "name '" << name << "' text '" << low << "' k " << k;
      ++checked;
      found += got.has_value();
    }
  };
  for (const auto& name : names) {
    check(name, "xeport");
    check(name, "dcoumnet");
    // The empty name is skipped here because the remainder by its size would divide by zero.
    for (int i = 0; i < 300 && !name.empty(); ++i) {
      const size_t from = rng() % name.size();
      std::string text = name.substr(from, 1 + rng() % std::min<size_t>(12, name.size() - from));
      // Zero to two edits, so unedited cuts are checked too. Dropping a byte can empty the text,
      // and the second condition then ends the loop before the next remainder by its size.
      for (int edits = static_cast<int>(rng() % 3); edits > 0 && !text.empty(); --edits) {
        const size_t at = rng() % text.size();
        switch (rng() % 4) {
          case 0:
            if (at + 1 < text.size()) std::swap(text[at], text[at + 1]);
            break;
          case 1:
            text[at] = alphabet[rng() % alphabet.size()];
            break;
          case 2:
            text.erase(at, 1);
            break;
          default:
            text.insert(at, 1, alphabet[rng() % alphabet.size()]);
        }
      }
      check(name, text);
    }
  }
  // The table must reach the typo results, not only their absence.
  EXPECT_GT(found, checked / 20);
}
