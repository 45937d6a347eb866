// Searches over a generated index with live changes, against a brute-force
// oracle: every index entry through name_hit and the entry pipeline, every
// overlay entry as the overlay search scores it, ordered and cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "index.h"
#include "query/bits.h"
#include "query/names.h"
#include "query/score.h"
#include "query/search.h"
#include "search_world.h"

using namespace trawl::query;
using trawl::index::Index;
using namespace search_world;

namespace {

std::vector<Hit> oracle(const World& w, const Query& q) {
  const Index& idx = *w.idx;
  const Searcher s(*w.live);
  std::vector<Hit> hits;
  uint64_t first = 1, end = idx.entry_count();
  bool any = true;
  if (q.scope) {
    auto e = idx.lookup_exact(*q.scope);
    auto d = e ? idx.dir_of(*e) : std::nullopt;
    if (!d) any = false; else first = idx.dir_first(*d), end = idx.dir_end(*d);
  }
  if (any) {
    const Words words = Words::of(q);
    Scan scan = s.scan_of(q);
    scan.path_globs = false;
    std::unordered_map<uint64_t, std::optional<NameHit>> memo_names;
    auto own = [&](uint64_t n) -> const NameHit* {
      auto it = memo_names.find(n);
      if (it == memo_names.end()) it = memo_names.emplace(n, name_hit(idx, words, n)).first;
      return it->second ? &*it->second : nullptr;
    };
    const std::function<const NameHit*(uint64_t)> ownf = own;
    std::unordered_map<uint32_t, DirMemo> cache;
    TopK top(UINT64_MAX, 0);
    std::string path;
    for (uint64_t e = first; e < end; ++e) {
      const NameHit* r = own(idx.entry_name(static_cast<uint32_t>(e)));
      if (!r) continue;
      idx.path(static_cast<uint32_t>(e), path);
      bool globs = true;
      for (const auto& g : q.globs) globs = globs && g.matches_path(path, q.scope);
      if (!globs) continue;
      const uint32_t parent = idx.parent_dir(static_cast<uint32_t>(e));
      const DirMemo m = s.memo_of(parent, cache, ownf);
      s.offer(scan, static_cast<uint32_t>(e), Short{r->score, r->matched, r->flags}, parent, &m, top, path);
    }
    for (uint64_t key : top.keys) hits.push_back(Hit{std::nullopt, key_score(key), key_id(key)});
  }
  for (auto& h : s.search_overlay(q, now_seconds())) hits.push_back(std::move(h));
  std::stable_sort(hits.begin(), hits.end(), [&](const Hit& a, const Hit& b) { return s.sort_key(a) > s.sort_key(b); });
  if (hits.size() > q.limit) hits.resize(q.limit);
  return hits;
}

std::vector<std::string> query_table(const World& w) {
  const auto [deep, top] = w.scopes();
  return {
      "report", "reprot", "repor", "dcoumnet", "readme", "bashrc", ".bashrc", "photos/trip", "back up",
      "new york", "report !tmp", "!tmp", "trip !photos", "main rs", "fb", "^rep", "'port", "txt$", "*.rs",
      "src/**/*.{rs,c}", "**/build/", "{src,lib}/*.rs", "!**/node_modules/ report", "build/", "!*.log a",
      "*~", "!*.log", "trip*", "tr?p.*", "[rt]*.txt", "ext:txt", "ext:TXT,md report", "ext:verylongextension1",
      "ext:", "type:image", "type:app", "size:>1gb", "size:<1k", "mtime:<2d", "mtime:>1y", "kind:dir",
      "kind:l", "kind:f trip", "re:^rep", "re:\\.(jpg|png)$", "path:photos/.*\\.jpg$", "path:\\.md$ readme",
      "limit:0 report", "limit:1 report", "limit:1000000", "limit:1", "caf\xC3\xA9", "a b c d e f g h",
      "\"in:" + top + "\"", "\"in:" + top + "\" report", "\"in:" + deep + "\"", "\"in:" + deep + "\" trip",
      "\"in:" + top + "\" **/build/", "\"in:" + top + "\" src/*.rs", "\"in:" + top + "\" **/src/*.rs", "\"in:" + top + "\" ./trip*/", "in:/nope", "\"in:" + top + "/x.txt\"",
  };
}

}  // namespace

TEST(Search, MatchesOracleForEachQuery) {
  const World w(7);
  for (const auto& text : query_table(w)) {
    const Query q = parsed(text);
    const auto got = rows_of(w.fresh().search_once(q));
    EXPECT_EQ(got, rows_of(oracle(w, q))) << text;
    if (getenv("SHOW")) printf("%-40s %zu\n", text.c_str(), got.size());
  }
}

TEST(Search, CachedScoringServesOnlyWhatItMay) {
  const World w(11);
  // Typing ahead narrows the cached table; other filters replace it.
  const std::vector<std::string> sequence = {
      "rep", "repo", "repor", "report", "report", "foo path:\\.txt$", "foo path:\\.md$",
      "photos trip", "photos/trip", "trip", "trip ext:jpg", "trip", "report", "\"in:" + w.folders[3] + "\"",
      "\"in:" + w.folders[3] + "\"", "\"in:" + w.folders[5] + "\"", "limit:1000000"};
  for (const auto& text : sequence) {
    const Query q = parsed(text);
    const auto cached = rows_of(Searcher(*w.live).search_once(q));
    const auto scored = std::static_pointer_cast<const Scored>(w.live->caches.scored);
    const auto names = w.live->caches.names;
    EXPECT_EQ(cached, rows_of(w.fresh().search_once(q))) << text;
    // Put the cache of the first search back for the next query.
    w.live->caches.scored = std::const_pointer_cast<Scored>(scored);
    w.live->caches.names = names;
  }
}

namespace {

// Every name of the world through the scoring pass and through name_hit,
// each query plain and then with deep typos.
void expect_pass_equals_name_hit(const World& w, std::initializer_list<const char*> texts) {
  for (const char* text : texts) {
    Query q = parsed(text);
    for (bool deep : {false, true}) {
      if (deep) {
        for (auto& t : q.tokens) set_typos(t, true);
      }
      const Words words = Words::of(q);
      const auto table = score_names(*w.idx, words, nullptr, nullptr);
      if (table->all) continue;
      for (uint64_t n = 0; n < w.idx->name_count(); ++n) {
        const auto want = name_hit(*w.idx, words, n);
        const NameHit* got = table->find(n);
        ASSERT_EQ(want.has_value(), got != nullptr)
            << text << " deep " << deep << " name " << w.idx->uname(n).view();
        if (!want) continue;
        EXPECT_EQ(std::vector<int>(want->scores, want->scores + 4), std::vector<int>(got->scores, got->scores + 4));
        EXPECT_EQ(want->score, got->score) << text << " " << w.idx->uname(n).view();
        EXPECT_EQ(want->matched, got->matched);
        EXPECT_EQ(want->flags, got->flags) << text << " " << w.idx->uname(n).view();
      }
    }
  }
}

}  // namespace

TEST(Search, ScoringPassEqualsNameHit) {
  expect_pass_equals_name_hit(World(3), {"report", "reprot", "dcoumnet", "new york", "photos/trip", "report !tmp",
                                         "!tmp", "ext:txt", "*.rs", "trip* ext:jpg", "re:^rep", "!*.log",
                                         "a b c d e f g h", "tr?p.*", "ext:", "ext:verylongextension1"});
}

TEST(Search, ScoringPassEqualsNameHitOverPackedNames) {
  // Hash and UUID names are stored packed and decoded into their own
  // buffers; blocks mixing them with plain names, candidates spread thin,
  // must score every name as name_hit does, plain and deep.
  const uint32_t now = now_seconds();
  std::vector<trawl_test::Item> items;
  items.push_back({"/h", 1, 0, now});
  for (uint64_t i = 0; i < 3000; ++i) {
    char buf[96];
    const uint64_t x = i * 0x9E3779B97F4A7C15ull;
    switch (i % 4) {
      case 0:
        std::snprintf(buf, sizeof buf, "/h/%016llx%08llx.cache", static_cast<unsigned long long>(x),
                      static_cast<unsigned long long>(i));
        break;
      case 1:
        std::snprintf(buf, sizeof buf, "/h/%08llx-%04llx-%04llx-%04llx-%012llx",
                      static_cast<unsigned long long>(x >> 32), static_cast<unsigned long long>((x >> 16) & 0xFFFF),
                      static_cast<unsigned long long>(x & 0xFFFF), static_cast<unsigned long long>(i & 0xFFFF),
                      static_cast<unsigned long long>(x & 0xFFFFFFFFFFFFull));
        break;
      case 2:
        std::snprintf(buf, sizeof buf, "/h/%016llX.bin", static_cast<unsigned long long>(x));
        break;
      default:
        std::snprintf(buf, sizeof buf, "/h/notes%llu copy 2.md", static_cast<unsigned long long>(i));
    }
    items.push_back({buf, 0, i, now});
  }
  size_t packed = 0;
  for (const auto& it : items) {
    const std::string name = it.path.substr(it.path.rfind('/') + 1);
    packed += static_cast<uint8_t>(trawl::index::pack_name(name)[0]) == 255;
  }
  ASSERT_GT(packed, 1000u);
  expect_pass_equals_name_hit(World(std::move(items), now), {"9e3779", "b97f4a7c", "notes1234", "noets1234", "cache",
                                                             "4a7c15", "7f4a-0", "copy 2"});
}

TEST(Search, FullAndSelectiveScansAgreeAndSoDoMemos) {
  const World w(5);
  for (const char* text : {"report", "trip !photos", "photos/trip", "main rs", "readme limit:3", "ext:txt",
                           "src/*.rs", "report path:\\.txt$", "kind:f trip size:<1k"}) {
    const Query q = parsed(text);
    const Searcher s = w.fresh();
    const auto table = score_names(*w.idx, Words::of(q), nullptr, nullptr);
    ASSERT_FALSE(table->all);
    Scan scan = s.scan_of(q);
    const uint64_t first = 1, end = w.idx->entry_count();
    const auto ranges = s.glob_ranges(q, first, end);
    const Ranges segments = ranges ? *ranges : Ranges{{1u, static_cast<uint32_t>(end)}};
    const auto dense = s.dir_tokens(*table);
    auto full = rows_of(s.full(scan, segments, *table, scan.path_mode ? &dense : nullptr, q.limit));
    if (ranges) scan.ranges = *ranges;
    auto sel = rows_of(s.selective(scan, {first, end}, *table, q.limit));
    auto by_id = [](const Row& a, const Row& b) { return a.id < b.id; };
    std::sort(full.begin(), full.end(), by_id);
    std::sort(sel.begin(), sel.end(), by_id);
    EXPECT_EQ(full, sel) << text;
    std::unordered_map<uint32_t, DirMemo> cache;
    const std::function<const NameHit*(uint64_t)> own = [&](uint64_t n) { return table->find(n); };
    for (uint32_t f = 1; f < w.idx->dir_count(); ++f) {
      const DirMemo lazy = s.memo_of(f, cache, own);
      ASSERT_EQ(lazy.bits, dense[f].bits) << text << " folder " << f;
      for (int i = 0; i < 4; ++i) ASSERT_EQ(lazy.scores[i], dense[f].scores[i]);
    }
  }
}

TEST(Search, TypoRetryAndSecondForm) {
  const World w(9);
  const Searcher s = w.fresh();
  // Two edits: only the deeper second pass finds "document".
  const auto hits = s.search(parsed("documnte"));
  std::string path;
  bool found = false;
  for (const auto& h : hits) {
    if (h.path) path = *h.path; else w.idx->path(h.id, path);
    found |= path.find("document") != std::string::npos;
  }
  EXPECT_TRUE(found);
  // Both normalisation forms of one name: each entry once.
  Query q = parsed("cafe\xCC\x81 limit:1000");
  q.add_second_form("cafe\xCC\x81 limit:1000", "/home/u");
  ASSERT_TRUE(q.alt_tokens);
  const auto both = s.search(q);
  std::set<std::pair<uint32_t, std::string>> seen;
  for (const auto& h : both) EXPECT_TRUE(seen.insert({h.id, h.path.value_or("")}).second);
  size_t plain = s.search(parsed("caf\xC3\xA9 limit:1000")).size();
  EXPECT_GE(both.size(), plain);
}

TEST(Search, RangesAndSortKey) {
  EXPECT_EQ(merge({{5, 9}, {1, 5}}), (Ranges{{1, 9}}));
  EXPECT_EQ(subtract({{0, 10}}, {{2, 3}, {5, 7}}), (Ranges{{0, 2}, {3, 5}, {7, 10}}));
  EXPECT_TRUE(subtract({{0, 10}}, {{0, 10}}).empty());
  EXPECT_EQ(subtract({{0, 10}}, {}), (Ranges{{0, 10}}));
  EXPECT_EQ(intersect({{0, 5}, {8, 12}}, {{3, 10}}), (Ranges{{3, 5}, {8, 10}}));
  // Equal scores: a file before a folder, the smaller id first; an overlay
  // hit after every index hit of the same score and preference.
  EXPECT_GT(entry_key(5, 10, true), entry_key(5, 9, false));
  EXPECT_GT(entry_key(5, 9, true), entry_key(5, 10, true));
  EXPECT_GT(entry_key(0, 9, false), entry_key(-1, 9, true));
  TopK zero(0, 0);
  zero.push(~0ull - 1);
  EXPECT_TRUE(zero.keys.empty());
  auto hits = top_k(10000, 10000, 3, 0, [](uint64_t a, uint64_t b, TopK& t) {
    for (uint64_t i = a; i < b; ++i) t.push(entry_key(static_cast<int32_t>(i % 1000), static_cast<uint32_t>(i), true));
  });
  std::vector<uint32_t> ids;
  for (const auto& h : hits) ids.push_back(h.id);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<uint32_t>{999, 1999, 2999}));
}

TEST(Search, ScopesMatchNamesExactly) {
  using trawl_test::Item;
  const std::vector<Item> items = {{"/photos", 1, 0, 1}, {"/photos/a.txt", 0, 5, 1}, {"/Music", 1, 0, 1},
                                   {"/Music/b.txt", 0, 6, 1}};
  auto idx = Index::build(trawl_test::listings_of(items), 0, 1, "/");
  trawl::live::Live live(idx);
  const Searcher s(live);
  EXPECT_EQ(s.search(parsed("in:/photos")).size(), 1u);
  EXPECT_TRUE(s.search(parsed("in:/PHOTOS")).empty());
  EXPECT_TRUE(s.search(parsed("in:/music")).empty());
  EXPECT_TRUE(s.search(parsed("in:/photos/a.txt")).empty());  // a file is no scope
  EXPECT_EQ(s.search(parsed("in:/")).size(), 4u);
}

namespace {

// Words whose digits, marks, repeats, multibyte letters and case the name
// filters reason about, and for each the names a typo or two away from it:
// every byte replaced by a letter and by a digit, dropped, doubled by an
// inserted letter or digit, swapped with the next, two of those at once,
// in other case, after a space, behind a dot, inside a longer name; and the
// first byte replaced by another that starts a word in the same bucket, or
// the first two replaced and found again at the name's end.
const std::vector<std::string> FILTER_WORDS = {
    "2026-884314", "test_885658", "img0042", "report", "reprot", "documnet", "112233x", "x7y8z9", "9lives",
    "0042", "notes884314", "caf\xC3\xA9" "2024", "readme12", "aab_2bb"};

// A printable byte other than c, no digit, that a name may hold and whose
// word-start bucket is c's: "readme" becomes "-eadme".
std::optional<char> same_bucket(char c) {
  const int b = lower(static_cast<uint8_t>(c)) % 23;
  for (int x = '!'; x <= '~'; ++x) {
    if (x == lower(static_cast<uint8_t>(c)) || x == '/' || (x >= '0' && x <= '9')) continue;
    if (lower(static_cast<uint8_t>(x)) % 23 == b) return static_cast<char>(x);
  }
  return std::nullopt;
}

std::vector<std::string> near_names(const std::string& w) {
  std::set<std::string> out;
  std::vector<std::string> one;
  if (const auto c = same_bucket(w[0])) one.push_back(*c + w.substr(1));
  if (w.size() > 2) out.insert("qq" + w.substr(2) + "." + w.substr(0, 2));
  for (size_t i = 0; i < w.size(); ++i) {
    for (char c : {'q', '5'}) {
      std::string r = w;
      r[i] = c;
      one.push_back(r);
      one.push_back(w.substr(0, i) + c + w.substr(i));
    }
    one.push_back(w.substr(0, i) + w.substr(i + 1));
    if (i + 1 < w.size()) {
      std::string t = w;
      std::swap(t[i], t[i + 1]);
      one.push_back(t);
    }
  }
  one.push_back(w);
  for (const auto& v : one) {
    out.insert(v);
    for (size_t i = 0; i + 2 < v.size(); i += 2) out.insert(v.substr(0, i) + v.substr(i + 1));  // a second edit
  }
  std::vector<std::string> all(out.begin(), out.end());
  for (const auto& v : std::vector<std::string>(all)) {
    std::string up = v;
    for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    all.push_back(up);
    all.push_back("Screenshot " + v);
    all.push_back("." + v);
    all.push_back("x" + v + ".txt");
  }
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  return all;
}

World filter_world() {
  const uint32_t now = now_seconds();
  std::vector<trawl_test::Item> items;
  items.push_back({"/t", 1, 0, now});
  for (size_t k = 0; k < FILTER_WORDS.size(); ++k) {
    const std::string dir = "/t/w" + std::to_string(k);
    items.push_back({dir, 1, 0, now});
    for (const auto& n : near_names(FILTER_WORDS[k])) items.push_back({dir + "/" + n, 0, 1, now});
  }
  return World(std::move(items), now);
}

// The scorers behind the mask gate in its plain form (no rule about digits
// or anything else that only spares work): a name matches a word exactly
// when this gives a score.
std::optional<int32_t> reference(std::string_view name, const Token& t) {
  const uint64_t m = trawl::index::name_mask(name);
  const uint64_t missing = t.bits & ~m;
  uint64_t e = t.bits;
  if (!(t.deep && t.typos > 1)) e &= ~class_mask(std::string_view(t.text).substr(0, 1));
  const uint32_t allowance = t.deep ? t.typos : 1;
  const bool typo_ok =
      t.typos != 0 && (((missing & ~e) == 0 && static_cast<uint32_t>(__builtin_popcountll(missing)) <= allowance &&
                        (m & t.lead) != 0) ||
                       (t.deep && (t.tail_bits & ~m) == 0));
  if (missing != 0 && !typo_ok) return std::nullopt;
  return token_score(name, ((m >> 38) & 1 ? 0x10000u : 0u) | (missing == 0 ? RUN_FUZZY : 0u) | (typo_ok ? RUN_TYPO : 0u),
                     t);
}

// The score of indexed name n as the scanning passes give it: the scorers
// run only on a candidate of the word's bit-sliced sets, with their flags.
std::optional<int32_t> indexed_score(const TokenBits& bits, uint64_t n, std::string_view name, const Token& t) {
  const WordSets ws = bits.word(n / 64);
  const uint64_t bit = 1ull << (n % 64);
  if (!(ws.any & bit)) return std::nullopt;
  return token_score(name,
                     ((ws.exact & bit) ? RUN_FUZZY : 0u) | ((ws.typo & bit) ? RUN_TYPO : 0u) |
                         (name.find(' ') != std::string_view::npos ? 0x10000u : 0u),
                     t);
}

}  // namespace

TEST(Search, NameFiltersKeepExactlyTheNamesThatMatch) {
  // The mask gate (live names) and the bit-sliced candidates of a word
  // (indexed names) lose no name that matches and change no score, plain
  // and with deep typos alike.
  const World w = filter_world();
  const auto& idx = *w.idx;
  for (const auto& word : FILTER_WORDS) {
    for (bool deep : {false, true}) {
      Token t = parsed(word).tokens.at(0);
      set_typos(t, deep);
      const TokenBits bits(idx, t);
      size_t matched = 0;
      for (uint64_t n = 0; n < idx.name_count(); ++n) {
        const trawl::index::Name nm = idx.uname(n);
        const std::string_view name = nm.view();
        const auto want = reference(name, t);
        matched += want.has_value();
        EXPECT_EQ(indexed_score(bits, n, name, t), want) << word << " deep " << deep << " name " << name;
        const Gate g = gate(t, trawl::index::name_mask(name));
        ASSERT_EQ(g.passes ? token_score(name, g.flags, t) : std::nullopt, want)
            << word << " deep " << deep << " live name " << name;
      }
      EXPECT_GT(matched, 10u) << word << " deep " << deep;
    }
  }
}

TEST(Search, LiveAddedAndRenamedNamesMatchLikeIndexedOnes) {
  // Names a typo away from each word, added live in a new folder, and
  // indexed names renamed live (removed, then added under a near name):
  // a search finds exactly the entries whose names the scorers match, with
  // one edit and with the deeper two.
  World w = filter_world();
  std::mt19937 rng(5);
  std::string path;
  for (uint32_t e = 1; e < w.idx->entry_count(); ++e) {
    if ((w.idx->entry_flags(e) & 3) != 0 || rng() % 9 != 0) continue;
    w.idx->path(e, path);
    w.live->kill_subtree(e);
    const std::string dir = path.substr(0, path.rfind('/'));
    const std::string& word = FILTER_WORDS[rng() % FILTER_WORDS.size()];
    const auto near = near_names(word);
    w.put(dir + "/renamed " + near[rng() % near.size()], {3, 0, w.now, 0, 0, 0});
  }
  for (size_t k = 0; k < FILTER_WORDS.size(); ++k) {
    for (const auto& n : near_names(FILTER_WORDS[k])) {
      if (rng() % 4 == 0) w.put("/t/live" + std::to_string(k) + "/" + n, {2, 0, w.now, 0, 0, 0});
    }
  }
  for (const auto& word : FILTER_WORDS) {
    for (bool deep : {false, true}) {
      // The typo retry's second pass: the same word with deep typos.
      Query q = parsed("limit:1000000 " + word);
      if (deep) set_typos(q.tokens.at(0), true);
      const Token& t = q.tokens.at(0);
      std::set<std::string> want;
      for (uint32_t e = 1; e < w.idx->entry_count(); ++e) {
        if (w.live->is_dead(e)) continue;
        const auto nm = w.idx->uname(w.idx->entry_name(e));
        if (!reference(nm.view(), t)) continue;
        w.idx->path(e, path);
        want.insert(path);
      }
      for (const auto& [p, ent] : w.live->overlay()) {
        if (reference(std::string_view(p).substr(p.rfind('/') + 1), t)) want.insert(p);
      }
      std::set<std::string> got;
      for (const auto& h : w.fresh().search_once(q)) {
        if (h.path) {
          got.insert(*h.path);
        } else {
          w.idx->path(h.id, path);
          got.insert(path);
        }
      }
      EXPECT_EQ(got, want) << word << " deep " << deep;
    }
  }
}

TEST(Search, CandidatesOfRandomWordsKeepEveryNameTheScorersMatch) {
  // Words of letters, digits and marks, some starting with a mark or a dot,
  // and names up to two random edits away inside random bytes: the indexed
  // names' candidates, plain and deep, give each name what the live names'
  // mask test and the scorers give it.
  std::mt19937 rng(17);
  const std::string alpha = "abcdeqrstxyz-_.0123()[]{} ";
  auto any_byte = [&]() { return alpha[rng() % alpha.size()]; };
  for (int round = 0; round < 8; ++round) {
    std::vector<Token> words;
    while (words.size() < 6) {
      std::string w;
      for (size_t j = 0, n = 5 + rng() % 8; j < n; ++j) w += any_byte();
      const auto q = Query::parse_form(w, "/home/u");
      if (!std::holds_alternative<Query>(q)) continue;
      const Query& pq = std::get<Query>(q);
      if (pq.tokens.size() == 1 && pq.globs.empty() && pq.tokens[0].text == w) words.push_back(pq.tokens[0]);
    }
    const uint32_t now = now_seconds();
    std::vector<trawl_test::Item> items = {{"/t", 1, 0, now}};
    std::set<std::string> names;
    for (const Token& t : words) {
      for (int k = 0; k < 300; ++k) {
        std::string v = t.text;
        for (int e = static_cast<int>(rng() % 3); e > 0; --e) {
          const size_t i = rng() % v.size();
          switch (rng() % 4) {
            case 0: v[i] = any_byte(); break;
            case 1: v.insert(v.begin() + static_cast<std::ptrdiff_t>(i), any_byte()); break;
            case 2: if (v.size() > 1) v.erase(i, 1); break;
            default: if (i + 1 < v.size()) std::swap(v[i], v[i + 1]);
          }
        }
        std::string name;
        for (int j = rng() % 3 == 0 ? static_cast<int>(rng() % 4) : 0; j > 0; --j) name += any_byte();
        name += v;
        for (int j = rng() % 3 == 0 ? static_cast<int>(rng() % 6) : 0; j > 0; --j) name += any_byte();
        if (name != "." && name != "..") names.insert(name);
      }
    }
    for (const auto& n : names) items.push_back({"/t/" + n, 0, 1, now});
    const World w(std::move(items), now);
    const auto& idx = *w.idx;
    for (Token t : words) {
      for (bool deep : {false, true}) {
        set_typos(t, deep);
        const TokenBits bits(idx, t);
        for (uint64_t n = 0; n < idx.name_count(); ++n) {
          const trawl::index::Name nm = idx.uname(n);
          const std::string_view name = nm.view();
          ASSERT_EQ(indexed_score(bits, n, name, t), reference(name, t))
              << "word [" << t.text << "] deep " << deep << " name [" << name << "]";
        }
      }
    }
  }
}
