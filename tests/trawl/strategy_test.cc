// The planner's shortcut strategies against its general path: whenever one
// answers, the search's final hits equal those with it switched off; where
// one must decline it does, and the planner still answers.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "index.h"
#include "query/search.h"
#include "search_world.h"

using namespace trawl::query;
using namespace search_world;
using trawl::index::Index;
using trawl::index::NameInfo;

namespace {

// Sets the strategy switches for one scope and restores them after.
class Switches {
 public:
  Switches(bool ranked, bool driven, bool spread, bool rank_all = false) {
    Strategies& s = strategies();
    saved_ = {s.ranked.load(), s.driven.load(), s.spread.load(), s.rank_all.load()};
    s.ranked = ranked;
    s.driven = driven;
    s.spread = spread;
    s.rank_all = rank_all;
  }
  ~Switches() {
    Strategies& s = strategies();
    s.ranked = saved_[0];
    s.driven = saved_[1];
    s.spread = saved_[2];
    s.rank_all = saved_[3];
  }

 private:
  std::array<bool, 4> saved_{};
};

// Sets the sampled admission of the spread and name-driven searches for one
// scope, so that the work caps behind it can be reached on purpose.
class Gates {
 public:
  explicit Gates(bool on) : saved_(strategies().gates.load()) { strategies().gates = on; }
  ~Gates() { strategies().gates = saved_; }

 private:
  bool saved_;
};

// What the planner hands a strategy for one query form.
struct Inputs {
  uint64_t first = 1, end = 0;
  bool small = false;
  bool empty = false;
  std::optional<Ranges> ranges;
  std::vector<const Token*> positive, negated;
};

Inputs inputs_of(const World& w, const Searcher& s, const Query& q) {
  Inputs in;
  in.end = w.idx->entry_count();
  if (q.scope) {
    const auto e = w.idx->lookup_exact(*q.scope);
    const auto d = e ? w.idx->dir_of(*e) : std::nullopt;
    if (!d) {
      in.empty = true;
      return in;
    }
    in.first = w.idx->dir_first(*d);
    in.end = w.idx->dir_end(*d);
  }
  in.small = q.scope && in.end - in.first <= w.idx->name_count() / 4;
  in.ranges = s.glob_ranges(q, in.first, in.end);
  for (const auto& t : q.tokens) (t.negated ? in.negated : in.positive).push_back(&t);
  return in;
}

enum Which { RANKED, DRIVEN, SPREAD };

// Whether the strategy answers the query form on its own.
bool answers(const World& w, Which which, const Query& q) {
  const Switches all_on(true, true, true, true);
  const Searcher s = w.fresh();
  const Inputs in = inputs_of(w, s, q);
  if (in.empty || (in.ranges && in.ranges->empty())) return false;
  std::shared_ptr<const NameSet> set = in.small ? s.scope_names(in.first, in.end) : nullptr;
  switch (which) {
    case RANKED:
      if (in.ranges || !s.rankable(q, in.first, in.end, in.small)) return false;
      return s.ranked(*in.positive[0], in.negated, in.first, in.end, set.get(), q, false).has_value();
    case DRIVEN:
      return in.positive.size() >= 2 && s.driven(q, in.first, in.end, in.ranges, set.get()).has_value();
    case SPREAD:
      return !in.ranges && s.spread(q, in.first, in.end).has_value();
  }
  return false;
}

std::vector<Row> search_with(const World& w, const Query& q, Which only) {
  const Switches one(only == RANKED, only == DRIVEN, only == SPREAD, true);
  return rows_of(w.fresh().search(q));
}

std::vector<Row> general(const World& w, const Query& q) {
  const Switches none(false, false, false);
  return rows_of(w.fresh().search(q));
}

}  // namespace

TEST(Strategies, AnswersEqualTheGeneralPath) {
  const World w(11, 3000);
  const auto [deep, top] = w.scopes();
  const std::string above = lowered(deep.substr(1, deep.find('/', 1) - 1));
  const std::vector<std::string> single = {
      "r", "re", "rep", "repo", "repor", "report", "reprot", "dcoumnet", "a", "tr", "trip", "b", "x",
      ".bashrc", "_x", "ext:txt report", "ext:pdf rep", "ext:md,txt r", "report !tmp", "trip !photos", "lib !src",
      "re:^rep report", "*.txt rep", "!*.log a", "limit:1 report", "limit:3 b", "limit:200 r", "limit:1000000 report",
      "\"in:" + top + "\" report", "\"in:" + top + "\" r", "\"in:" + deep + "\" trip", "\"in:" + deep + "\" a",
      "caf\xC3\xA9", "^rep", "txt$"};
  const std::vector<std::string> multi = {
      "main rs", "photos trip", "trip photos", "src main", "backup tar", "new york", "report txt", "photos/trip",
      "src/main", "lib/rs", "notes trip report", "docs lib src main", "a b c d e", "photos trip !tmp",
      "\"in:" + top + "\" src main", "\"in:" + deep + "\" trip jpg", "**/src/* main rs", "build/ main rs",
      "limit:1 trip photos", "limit:3 lib src", "limit:1000000 photos trip", "tr ph", "r a", "x t",
      "readme md", "my report txt", "ext:rs main src", "re:^main main rs",
      // A word naming a folder above the scope covers the whole scope.
      "\"in:" + deep + "\" " + above + " a", "\"in:" + deep + "\" " + above + " t"};
  std::map<Which, std::set<std::string>> answered;
  auto check = [&](const std::string& text, std::initializer_list<Which> which) {
    const Query q = parsed(text);
    const auto want = general(w, q);
    for (Which s : which) {
      if (answers(w, s, q)) answered[s].insert(text);
      EXPECT_EQ(search_with(w, q, s), want) << text << " strategy " << s;
    }
  };
  for (const auto& t : single) check(t, {RANKED, SPREAD});
  for (const auto& t : multi) check(t, {DRIVEN, SPREAD});
  if (getenv("SHOW")) {
    for (const auto& [s, set] : answered) {
      printf("strategy %d:", s);
      for (const auto& t : set) printf(" [%s]", t.c_str());
      printf("\n");
    }
  }
  // The table must reach each strategy's answering paths, or the equality
  // above proves nothing.
  for (const char* t : {"r", "re", "report", "report !tmp", "ext:txt report", "limit:1 report", "a"}) {
    EXPECT_TRUE(answered[RANKED].count(t)) << t;
  }
  for (const std::string& t : {std::string("main rs"), std::string("photos trip"), std::string("photos trip !tmp"),
                               std::string("**/src/* main rs"), "\"in:" + deep + "\" " + above + " a"}) {
    EXPECT_TRUE(answered[DRIVEN].count(t)) << t;
  }
  EXPECT_FALSE(answered[SPREAD].empty());
  // Ranked search declines when fewer names qualify than the limit asks for.
  EXPECT_FALSE(answered[RANKED].count("limit:1000000 report"));
  EXPECT_FALSE(answered[SPREAD].count("limit:1000000 photos trip"));
}

TEST(Strategies, AdmissionTests) {
  const World w(3);
  const Searcher s = w.fresh();
  const uint64_t n = w.idx->entry_count();
  const Switches on(true, true, true, true);
  struct Case {
    const char* text;
    bool rankable;
    bool spreadable = false;
  };
  for (const Case& c : std::initializer_list<Case>{{"report", true},
                                                   {"report !tmp", true},
                                                   {"report trip", false, true},
                                                   {"^rep", false},
                                                   {"'port", false},
                                                   {"txt$", false},
                                                   {"limit:0 report", false},
                                                   {"size:>1k report", false},
                                                   {"mtime:<2d report", false},
                                                   {"kind:f report", false},
                                                   {"path:a report", false}}) {
    EXPECT_EQ(s.rankable(parsed(c.text), 1, n, false).has_value(), c.rankable) << c.text;
    // Spread search never takes fewer than two plain words or a filter it
    // cannot bound.
    if (!c.spreadable) {
      EXPECT_FALSE(s.spread(parsed(c.text), 1, n).has_value()) << c.text;
    }
  }
  for (const char* t : {"size:>1k trip photos", "kind:d trip photos", "path:a trip photos", "^trip photos",
                        "limit:0 trip photos"}) {
    EXPECT_FALSE(s.spread(parsed(t), 1, n).has_value()) << t;
  }
  // Without the test switch, a small index's words are far too rare for the
  // ranked search, and a word typed further than the cached scoring is left
  // to the general path that narrows it.
  {
    const Switches plain(true, true, true, false);
    EXPECT_FALSE(s.rankable(parsed("report"), 1, n, false).has_value());
  }
  const Searcher cached = w.fresh();
  {
    const Switches off(false, false, false);
    cached.search(parsed("repor"));
  }
  EXPECT_FALSE(cached.rankable(parsed("report"), 1, n, false).has_value());
  EXPECT_TRUE(cached.rankable(parsed("trip"), 1, n, false).has_value());
}

TEST(Strategies, WorkedScores) {
  // Full score: 24 per byte plus 8, 16 less after a leading punctuation byte.
  EXPECT_EQ(full_score("repor"), 128);
  EXPECT_EQ(full_score("_repo"), 112);
  EXPECT_EQ(full_score("src"), 80);
  auto bonus = [](const char* name, const char* word) {
    const uint32_t info = trawl::index::name_info(name, 0);
    return quick_score(info, static_cast<uint8_t>(word[0]), strlen(word), 0) - NameInfo::unpack(info).score;
  };
  EXPECT_EQ(bonus("rapid.tx", "repor"), 102);  // length 8, stem 5
  EXPECT_EQ(bonus("reply", "repor"), 116);     // same length: could be the word
  EXPECT_EQ(bonus(".reply", "repor"), 116);    // a leading '.' does not count
  EXPECT_EQ(bonus("rapidly", "repor"), 30);
  EXPECT_EQ(bonus("report", "zzz"), 0);        // another first letter

  auto prefix = [](const char* name, const char* word) {
    const std::string_view n = name;
    return prefix_score(NameInfo::unpack(trawl::index::name_info(n, 0)), n.size() > 1 && n[0] == '.', n, word);
  };
  struct Case {
    const char* name;
    const char* word;
    std::optional<int32_t> score;
  };
  for (const Case& c : std::initializer_list<Case>{{"src", "src", 179},
                                                   {".src", "src", 195},
                                                   {"src.zip", "src", 179},
                                                   {"src.tar.gz", "src", 107},
                                                   {"sources", "src", std::nullopt},
                                                   {"srcs", "src", 109},
                                                   {"SRC", "src", 179},
                                                   {"a", "a", 132},
                                                   {".a", "a", 148},
                                                   {"a.txt", "a", 132},
                                                   {"abc", "a", 61},
                                                   {"b", "a", std::nullopt}}) {
    EXPECT_EQ(prefix(c.name, c.word), c.score) << c.name << " / " << c.word;
  }
  // A name longer than 80 bytes is penalised as if it were 80 bytes long.
  const std::string long_name = "src" + std::string(120, 'x');
  EXPECT_EQ(prefix(long_name.c_str(), "src"), 30 + 80 - 80 / 3);
}

namespace {

// Folders prefix0, prefix1, … each holding the same files "word 0",
// "word 1", …, so that every one of these names has one entry per folder.
void add_pools(std::vector<trawl_test::Item>& items, const std::string& prefix, int folders, int files,
               const std::string& word, uint32_t now) {
  for (int p = 0; p < folders; ++p) {
    const std::string dir = prefix + std::to_string(p);
    items.push_back({dir, 1, 0, now});
    for (int i = 0; i < files; ++i) items.push_back({dir + "/" + word + " " + std::to_string(i), 0, 10, now});
  }
}

// An index where one word names 4000 files in each of 20 folders (80,000
// entries; their names get the first ids, numbered in walk order), 61,000
// filler names share another word, and a third word is rare.
World capped_world() {
  const uint32_t now = now_seconds();
  std::vector<trawl_test::Item> items;
  add_pools(items, "/apool", 20, 4000, "aqz", now);
  items.push_back({"/zfill", 1, 0, now});
  for (int i = 0; i < 61000; ++i) items.push_back({"/zfill/yyy " + std::to_string(i), 0, 10, now});
  items.push_back({"/yq box", 1, 0, now});
  for (int i = 0; i < 5; ++i) items.push_back({"/yq box/aqz " + std::to_string(i), 0, 10, now});
  for (int i = 0; i < 3; ++i) items.push_back({"/yq box/yq " + std::to_string(i), 0, 10, now});
  return World(std::move(items), now);
}

}  // namespace

TEST(Strategies, WorkCapsDeclineAndThePlannerStillAnswers) {
  const World w = capped_world();
  const Searcher s = w.fresh();
  const uint64_t n = w.idx->entry_count();
  const Switches on(true, true, true);
  // "aqz" drives first (lower estimate) and overflows 60,000 candidates in
  // the first sixteenth of the names, which allows a second attempt with
  // "yq"; "yyy" overflows late, which allows none.
  // The sample before each attempt marks both common words as unselective
  // at once and comes to the same verdicts.
  const Query retry = parsed("aqz yq");
  ASSERT_LT(s.estimate(retry.tokens[0]), s.estimate(retry.tokens[1]));
  ASSERT_LE(s.estimate(retry.tokens[1]), 20000);
  for (const bool sampled : {false, true}) {
    const Gates gates(sampled);
    EXPECT_TRUE(s.driven(retry, 1, n, std::nullopt, nullptr).has_value()) << sampled;
    EXPECT_FALSE(s.driven(parsed("aqz yyy"), 1, n, std::nullopt, nullptr).has_value()) << sampled;
    EXPECT_FALSE(s.driven(parsed("yyy zfill"), 1, n, std::nullopt, nullptr).has_value()) << sampled;
  }
  // "yq" is estimated in the band where a sample decides, and the sample
  // finds it rare: the ranked search does not take it.
  const Query yq = parsed("yq");
  ASSERT_GE(s.estimate(yq.tokens[0]), 1000);
  EXPECT_FALSE(s.rankable(yq, 1, n, false).has_value());
  // Spread search gives up past 49,152 entries of work; the sample sees
  // the first word's names overflow its stream and declines before that.
  EXPECT_FALSE(s.spread(parsed("aqz apool"), 1, n).has_value());
  {
    const Gates plain(false);
    EXPECT_FALSE(s.spread(parsed("aqz apool"), 1, n).has_value());
  }
  for (const char* text : {"aqz yq", "aqz yyy", "yyy zfill", "aqz apool", "limit:3 aqz apool", "aqz", "yyy", "yq"}) {
    const Query q = parsed(text);
    std::vector<Row> want;
    {
      const Switches off(false, false, false);
      want = rows_of(w.fresh().search(q));
    }
    if (std::string_view(text) != "aqz yyy") {
      EXPECT_FALSE(want.empty()) << text;
    }
    EXPECT_EQ(rows_of(w.fresh().search(q)), want) << text;
    const Switches all(true, true, true, true);
    EXPECT_EQ(rows_of(w.fresh().search(q)), want) << text;
  }
}

namespace {

// 60 folders holding the same 1000 file names, so that each name carries 60
// entries and the word they share leads to exactly 60,000 candidates;
// `extra` adds one more entry under a name of its own.
World budget_world(bool extra) {
  const uint32_t now = now_seconds();
  std::vector<trawl_test::Item> items;
  add_pools(items, "/box", 60, 1000, "kqv", now);
  if (extra) items.push_back({"/box0/kqv extra", 0, 10, now});
  return World(std::move(items), now);
}

// A folder whose name is one query word with `below` entries under it, five
// of them files named by the other word.
World wide_world(int below) {
  const uint32_t now = now_seconds();
  std::vector<trawl_test::Item> items = {{"/qfold", 1, 0, now}};
  for (int i = 0; i < 5; ++i) {
    const std::string sub = "/qfold/sub" + std::to_string(i);
    items.push_back({sub, 1, 0, now});
    items.push_back({sub + "/zfile", 0, 10, now});
  }
  for (int i = 0; i < below - 10; ++i) items.push_back({"/qfold/f " + std::to_string(i), 0, 10, now});
  items.push_back({"/elsewhere", 1, 0, now});
  items.push_back({"/elsewhere/zfile", 0, 10, now});
  return World(std::move(items), now);
}

}  // namespace

TEST(Strategies, DrivingBudgetEndsAtExactlySixtyThousand) {
  for (const bool extra : {false, true}) {
    const World w = budget_world(extra);
    const uint64_t n = w.idx->entry_count();
    const Query q = parsed("kqv kqv");
    std::vector<Row> want;
    {
      const Switches off(false, false, false);
      want = rows_of(w.fresh().search(q));
    }
    ASSERT_FALSE(want.empty());
    {
      const Switches on(true, true, true);
      const Gates plain(false);
      const auto hits = w.fresh().driven(q, 1, n, std::nullopt, nullptr);
      EXPECT_EQ(hits.has_value(), !extra) << "extra entry: " << extra;
      if (hits) {
        EXPECT_EQ(search_with(w, q, DRIVEN), want);
      }
    }
    // Whichever way the sample decides, the planner's answer is the same.
    EXPECT_EQ(rows_of(w.fresh().search(q)), want) << "extra entry: " << extra;
  }
}

TEST(Strategies, SpreadLeavesAFolderOfSeventyThousandUnexpanded) {
  // The folder's entries are more than the spread search may scan at all;
  // left unexpanded, it only raises the word's folder floor, and the files
  // named by the other word still prove the hits. A folder of 60,000 is
  // expanded and overruns the work cap instead.
  for (const int below : {70000, 60000}) {
    const World w = wide_world(below);
    const uint64_t n = w.idx->entry_count();
    const Query q = parsed("limit:3 qfold zfile");
    const auto d = w.idx->dir_of(*w.idx->lookup("/qfold"));
    ASSERT_TRUE(d);
    ASSERT_EQ(w.idx->dir_end(*d) - w.idx->dir_first(*d), static_cast<uint64_t>(below));
    const std::vector<Row> want = general(w, q);
    ASSERT_EQ(want.size(), 3u);
    std::string path;
    for (const Row& r : want) {
      w.idx->path(r.id, path);
      EXPECT_EQ(path.rfind("/qfold/sub", 0), 0u) << path;
    }
    const Switches on(true, true, true);
    EXPECT_EQ(w.fresh().spread(q, 1, n).has_value(), below > 65536) << below;
    EXPECT_EQ(search_with(w, q, SPREAD), want) << below;
  }
}

TEST(Strategies, RankedSettlesACrowdedBucketLikeTheGeneralPath) {
  // 2000 recent files whose names of one length share one quick score and
  // tie on their score, so their entry ids decide. The names are numbered
  // first by an old copy of each, in the opposite order, so the bucket is
  // read worst entry first: names left unscored because their entries
  // cannot beat the held keys must not hide a better one.
  const uint32_t now = now_seconds();
  std::vector<trawl_test::Item> items = {{"/a0", 1, 0, now}};
  for (int i = 0; i < 2000; ++i) {
    char name[24];
    std::snprintf(name, sizeof name, "/a0/tq %04d", i);
    items.push_back({name, 0, 10, now - 400u * 86400u});
  }
  for (int p = 0; p < 40; ++p) {
    const std::string dir = "/t" + std::to_string(p);
    items.push_back({dir, 1, 0, now});
    for (int i = 0; i < 50; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "tq %04d", 1999 - (p * 50 + i));
      items.push_back({dir + "/" + name, 0, 10, now});
    }
  }
  const World w(std::move(items), now);
  for (const char* text : {"limit:1 tq", "limit:5 tq", "limit:64 tq", "limit:300 tq", "limit:5 tq !t3"}) {
    const Query q = parsed(text);
    const auto want = general(w, q);
    ASSERT_FALSE(want.empty()) << text;
    EXPECT_TRUE(answers(w, RANKED, q)) << text;
    EXPECT_EQ(search_with(w, q, RANKED), want) << text;
  }
}
