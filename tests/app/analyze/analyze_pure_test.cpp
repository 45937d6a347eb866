// The analyzer's pure parts: file kinds, the squarified layout (against the
// plain quadratic loop it must equal), the listing reply turned into a node,
// patches, the fold of small items, the largest files, size texts,
// cleanable items under a folder, and the volume figures against df.
#include <gtest/gtest.h>

#include <QProcess>
#include <QSettings>
#include <cmath>
#include <limits>
#include <random>

#include "L10n.h"
#include "analyze/AnalyzeLists.h"
#include "analyze/AnalyzeState.h"
#include "services/CleanableItems.h"
#include "analyze/FileKind.h"
#include "analyze/TreemapLayout.h"
#include "analyze/VolumeUsage.h"
#include "analyze_fixtures.h"

namespace {

// Runs the analyzer's plain functions on small trees, block lists and listing replies built in
// place, and compares the answers with figures that can be worked out by hand. The helpers between
// the tests build those inputs, and a second layout written in the simplest way serves as the
// reference for randomly drawn folders. The tests share no objects, so each can run alone. Two of
// them reach outside the process's own data: the size texts depend on the language stored in
// QSettings, and the volume figures are held against a df process.
DiskNode file(const QString& path, quint64 size) { return analyze_fixtures::fileNode(path, size); }

// Folders here count as measured unless told otherwise, the reverse of the shared fixture's
// default. The flag comes last, so an unmeasured folder needs its children, or {}, spelled out
// first.
DiskNode folder(const QString& path, quint64 size, std::vector<DiskNode> children = {}, bool measured = true) {
  return analyze_fixtures::folderNode(path, size, measured, std::move(children));
}

TEST(FileKind, ClassifiesByNameFirstMatchWins) {
  // The pairs pin which rule wins. An extension counts for folders too, so a folder called
  // fonts.zip is an archive, while the word backup inside a name counts for the file
  // my-backup-2024 but not for the folder backups. Letter case is ignored, as notes.BAK and
  // MOVIE.MKV show. A leading dot alone or a trailing dot gives no usable extension, so .profile
  // and "trailing." end up as other.
  struct Case {
    const char* name;
    bool isDir;
    FileKind::Value kind;
  } cases[] = {
      {"Photos Library.photoslibrary", true, FileKind::image},
      {"Song.band", false, FileKind::audio},
      {"Mail.app", true, FileKind::developer},
      {"Mail.app", false, FileKind::developer},
      {"Foo.framework", true, FileKind::developer},
      {"Backup.sparsebundle", true, FileKind::backup},
      {"notes.BAK", false, FileKind::backup},
      {"Projects", true, FileKind::folder},
      {"Makefile", false, FileKind::other},
      {"my-backup-2024", false, FileKind::backup},
      {"backups", true, FileKind::folder},
      {"fonts.zip", true, FileKind::archive},
      {"archive.tar.gz", false, FileKind::archive},
      {"App.ipa", false, FileKind::backup},
      {"design.psd", false, FileKind::image},
      {"mock.sketch", false, FileKind::image},
      {"data.json", false, FileKind::developer},
      {"machine.local", false, FileKind::backup},
      {"MOVIE.MKV", false, FileKind::video},
      {".profile", false, FileKind::other},
      {"trailing.", false, FileKind::other},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileKind::classify(QString::fromUtf8(c.name), c.isDir), c.kind) << c.name;
  }
}

TEST(FileKind, NamesAndSymbolsRoundTrip) {
  // The raw value is the Chinese label itself, so rewording a label also changes what fromRawValue
  // accepts.
  EXPECT_EQ(FileKind(FileKind::archive).rawValue(), "压缩包");
  EXPECT_EQ(FileKind(FileKind::folder).symbol(), "folder.fill");
  EXPECT_EQ(FileKind(FileKind::other).symbol(), "doc");
  for (FileKind::Value k : FileKind::allCases) EXPECT_EQ(FileKind::fromRawValue(FileKind(k).rawValue()), k);
  // The English enumerator name is not a raw value and must give nothing, not a default kind.
  EXPECT_FALSE(FileKind::fromRawValue("folder").has_value());
}

std::vector<TreemapLayout::Block> blocks(std::initializer_list<double> values) {
  // Each block's path is its position in the input, which lets a test tell equal values apart
  // after sorting.
  std::vector<TreemapLayout::Block> out;
  int i = 0;
  for (double v : values) out.push_back({QString::number(i++), {}, v, true, false, {}});
  return out;
}

void expectFrame(const TreemapLayout::Rect& r, double x, double y, double w, double h) {
  // The tolerance of 0.01 fits expected figures written with two decimals, such as 171.43 for
  // 171.428...; the path in the message names the tile that is off.
  EXPECT_NEAR(r.frame.x(), x, 0.01) << r.path.toStdString();
  EXPECT_NEAR(r.frame.y(), y, 0.01) << r.path.toStdString();
  EXPECT_NEAR(r.frame.width(), w, 0.01) << r.path.toStdString();
  EXPECT_NEAR(r.frame.height(), h, 0.01) << r.path.toStdString();
}

TEST(Squarify, TheWorkedExample) {
  // The area is 240000 for a total of 24, so one unit takes 10000. The two sixes fill a column
  // 120000 / 400 = 300 wide; a 4 added to it would worsen the ratio from 1.5 to 4. In the 300 by
  // 400 left, the width is the shorter side, so 4 and 3 form a row 70000 / 300 = 233.33 high. The
  // values 2, 2 and 1 then each stand alone in the 166.67 that remains.
  const auto tiles = TreemapLayout::squarify(blocks({6, 6, 4, 3, 2, 2, 1}), QRectF(0, 0, 600, 400));
  ASSERT_EQ(tiles.size(), 7u);
  expectFrame(tiles[0], 0, 0, 300, 200);
  expectFrame(tiles[1], 0, 200, 300, 200);
  expectFrame(tiles[2], 300, 0, 171.43, 233.33);
  expectFrame(tiles[3], 471.43, 0, 128.57, 233.33);
  expectFrame(tiles[4], 300, 233.33, 120, 166.67);
  expectFrame(tiles[5], 420, 233.33, 120, 166.67);
  expectFrame(tiles[6], 540, 233.33, 60, 166.67);
  for (const auto& t : tiles) {
    // Checks the areas much more tightly than the rounded frames above can: each tile must hold
    // exactly its share of the rectangle.
    EXPECT_NEAR(t.frame.width() * t.frame.height(), t.value / 24 * 240000, 1e-6);
  }
}

TEST(Squarify, EdgesAndTies) {
  // With no blocks, a side of zero or less, or values that sum to zero, there is nothing to divide
  // by, and the answer is an empty list, not tiles without area.
  EXPECT_TRUE(TreemapLayout::squarify({}, QRectF(0, 0, 10, 10)).empty());
  EXPECT_TRUE(TreemapLayout::squarify(blocks({1}), QRectF(0, 0, 0, 10)).empty());
  EXPECT_TRUE(TreemapLayout::squarify(blocks({1}), QRectF(0, 0, 10, -1)).empty());
  EXPECT_TRUE(TreemapLayout::squarify(blocks({0, 0}), QRectF(0, 0, 10, 10)).empty());

  // A lone block takes the whole rectangle, whatever its value.
  auto one = TreemapLayout::squarify(blocks({5}), QRectF(0, 0, 80, 30));
  ASSERT_EQ(one.size(), 1u);
  expectFrame(one[0], 0, 0, 80, 30);

  // A square: the column at the left edge takes both halves (ratio 2 ties).
  auto square = TreemapLayout::squarify(blocks({1, 1}), QRectF(0, 0, 100, 100));
  // One block alone would be 50 by 100, ratio 2, and both together are 100 by 50 each, also ratio
  // 2. A tie lets the second block join the row.
  ASSERT_EQ(square.size(), 2u);
  expectFrame(square[0], 0, 0, 100, 50);
  expectFrame(square[1], 0, 50, 100, 50);
  // Here the first block alone is a perfect 100 by 100 square, and a second in its column would
  // make both 200 by 50, ratio 4. So the second starts a column of its own.
  auto wide = TreemapLayout::squarify(blocks({1, 1}), QRectF(0, 0, 200, 100));
  ASSERT_EQ(wide.size(), 2u);
  expectFrame(wide[0], 0, 0, 100, 100);
  expectFrame(wide[1], 100, 0, 100, 100);

  // Equal values keep their order.
  auto order = TreemapLayout::squarify(blocks({2, 3, 2}), QRectF(0, 0, 70, 30));
  ASSERT_EQ(order.size(), 3u);
  // The 3 moves to the front; the two 2s follow as they came in, inputs 0 and 2.
  EXPECT_EQ(order[0].path, "1");
  EXPECT_EQ(order[1].path, "0");
  EXPECT_EQ(order[2].path, "2");
}

// The plain loop: each candidate row's worst ratio over all its blocks.
std::vector<QRectF> quadratic(std::vector<double> values, QRectF rect) {
  std::vector<QRectF> out;
  if (values.empty() || rect.width() <= 0 || rect.height() <= 0) return out;
  std::stable_sort(values.begin(), values.end(), std::greater<>());
  double total = 0;
  for (double v : values) total += v;
  if (total <= 0) return out;
  // For totals of 1 and more, as used here, the tiny addend is lost in rounding and the scale is
  // simply area per unit of value.
  const double perUnit = rect.width() * rect.height() / (total + std::numeric_limits<double>::min());
  // Gives the largest side ratio in a row laid along the shorter side of r, 1 being a square. For
  // 6 and 6 in 600 by 400 the side is 400, the thickness 300 and each length 200, so the answer is
  // 1.5.
  auto worst = [&](const std::vector<double>& row, const QRectF& r) {
    double sum = 0, area = 0;
    for (double v : row) {
      sum += v;
      // The area is summed product by product, and again the same way when the row is placed.
      // Multiplying the finished sum once could round differently, and the results are compared
      // exactly.
      area += v * perUnit;
    }
    // A row that cannot be laid out counts as infinitely bad, which also keeps zero out of the
    // divisions below.
    if (r.width() <= 0 || r.height() <= 0 || sum <= 0) return std::numeric_limits<double>::infinity();
    const double side = r.height() < r.width() ? r.height() : r.width();
    const double t = area / side;
    if (t <= 0) return std::numeric_limits<double>::infinity();
    double w = 0;
    for (double v : row) {
      const double len = side * v / sum;
      // Taking both quotients makes the ratio independent of which way the tile is stretched.
      w = std::max(w, std::max(len / t, t / len));
    }
    return w;
  };
  size_t next = 0;
  QRectF free = rect;
  while (next < values.size()) {
    // A row takes its first value without a test, so each turn of the outer loop uses up at least
    // one value and the loop ends.
    std::vector<double> row{values[next++]};
    while (next < values.size()) {
      // The candidate is copied and measured from scratch at each step. That is what makes this
      // loop slow, and also easy to check by reading.
      std::vector<double> cand = row;
      cand.push_back(values[next]);
      const double c = worst(cand, free);
      // A candidate as good as the present row is accepted, which is the tie rule of the square
      // case above. A worse one, or a ratio that is not a number, closes the row and leaves the
      // value for the next one.
      if (std::isnan(c) || !(c <= worst(row, free))) break;
      row = std::move(cand);
      ++next;
    }
    double sum = 0, area = 0;
    for (double v : row) {
      sum += v;
      area += v * perUnit;
    }
    // The row must be laid with the same shorter side that worst() used; on a square both sides
    // are equal and column below picks the left edge.
    const double side = free.height() < free.width() ? free.height() : free.width();
    const double t = area / side;
    const bool column = free.height() <= free.width();
    // Tiles follow one another along the side, each starting where the last ended, so rounding
    // errors add up in the same order on each run.
    double offset = 0;
    for (double v : row) {
      const double len = side * v / sum;
      out.push_back(column ? QRectF(free.x(), free.y() + offset, t, len) : QRectF(free.x() + offset, free.y(), len, t));
      offset += len;
    }
    // Cuts the finished row off the free rectangle. Rounding can make the thickness a little
    // larger than what is left, so the remainder is held at zero.
    free = column ? QRectF(free.x() + t, free.y(), std::max(0.0, free.width() - t), free.height())
                  : QRectF(free.x(), free.y() + t, free.width(), std::max(0.0, free.height() - t));
    // Once no space is left the remaining values get no tile, so the result can be shorter than
    // the input.
    if (free.width() <= 0 || free.height() <= 0) break;
  }
  return out;
}

TEST(Squarify, EqualsThePlainLoopBitForBit) {
  // A fixed seed repeats the same draws on each run of a build, so the round named in a failure
  // can be found again. Adding or moving a draw changes all that follow it.
  std::mt19937_64 rng(20261217);
  for (int round = 0; round < 300; ++round) {
    // Some rounds have thousands of blocks, as a large folder has (they are
    // sorted another way than a few dozen).
    const int n = round % 20 == 0 ? 1000 + static_cast<int>(rng() % 4000) : 1 + static_cast<int>(rng() % 200);
    // Every third round draws whole numbers from 1 to 4, which makes ties plentiful. The other
    // rounds hold values at 1 or more, since the drawn thousandths can be zero.
    std::vector<double> values;
    std::vector<TreemapLayout::Block> in;
    for (int i = 0; i < n; ++i) {
      // Sizes from bytes to terabytes, with many ties, as a folder has.
      const double v = round % 3 == 0 ? 1 + static_cast<double>(rng() % 4) : std::max(1.0, std::ldexp(1.0, static_cast<int>(rng() % 42)) * static_cast<double>(rng() % 1000) / 1000);
      values.push_back(v);
      in.push_back({QString::number(i), {}, v, true, false, {}});
    }
    // Sides start at 1, so the rectangle is never empty, yet slivers such as 1 by 900 can occur.
    const QRectF rect(0, 0, 1 + static_cast<double>(rng() % 1600), 1 + static_cast<double>(rng() % 1000));
    const auto want = quadratic(values, rect);
    const auto got = TreemapLayout::squarify(in, rect);
    // The sizes must agree before the loop indexes both lists; this also shows that both layouts
    // stopped at the same block.
    ASSERT_EQ(got.size(), want.size()) << "round " << round;
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].frame, want[i]) << "round " << round << " tile " << i;
      // QRectF's own comparison tolerates a small error, so these figures are compared again as
      // plain doubles, where the slightest difference fails.
      ASSERT_EQ(got[i].frame.x(), want[i].x());
      ASSERT_EQ(got[i].frame.width(), want[i].width());
      ASSERT_EQ(got[i].frame.height(), want[i].height());
    }
  }
}

TEST(Listing, ReplyToNode) {
  IndexChild a{"a", "/r/a", true, 300, false};
  IndexChild ds{".ds_STORE", "/r/.ds_STORE", false, 9, false};
  IndexChild b{"b", "/r/b", false, 100, true};
  IndexListing ok;
  ok.children = std::vector<IndexChild>{a, ds, b};
  ok.largest = std::vector<IndexChild>{{"big", "/r/a/big", false, 250, false}, {".DS_Store", "/r/a/.DS_Store", false, 4, false}};
  // With no name given, the node is named by the last component of its path.
  auto node = AnalyzeState::listingNode(ok, "/r", "");
  ASSERT_TRUE(node);
  EXPECT_EQ(node->name, "r");
  // 300 + 100: the .ds_STORE entry is left out of the sum as well as the children, whatever its
  // letter case.
  EXPECT_EQ(node->size, 400u);
  // The flag follows the listing as a whole; the unfinished child b does not take it away.
  EXPECT_TRUE(node->measured);
  EXPECT_FALSE(node->partial);
  ASSERT_EQ(node->children.size(), 2u);
  EXPECT_TRUE(node->children[0].isDir);
  // A child whose bytes are only a lower bound is partial and therefore not measured.
  EXPECT_TRUE(node->children[1].partial);
  EXPECT_FALSE(node->children[1].measured);
  ASSERT_EQ(node->largest.size(), 1u);
  EXPECT_TRUE(node->largest[0].measured);
  EXPECT_EQ(AnalyzeState::listingNode(ok, "/r", "Named")->name, "Named");

  // No answer: still indexing, an error, no children.
  IndexListing indexing;
  indexing.indexing = true;
  indexing.partial = true;
  indexing.children = std::vector<IndexChild>{};
  // The child list is present here, but while indexing is set an empty list must not pass for an
  // empty folder.
  EXPECT_FALSE(AnalyzeState::listingNode(indexing, "/r", ""));
  IndexListing error;
  error.error = "boom";
  error.children = std::vector<IndexChild>{a};
  // An error outweighs the children that came with it.
  EXPECT_FALSE(AnalyzeState::listingNode(error, "/r", ""));
  // A default listing holds no child list at all, unlike the empty list below.
  EXPECT_FALSE(AnalyzeState::listingNode(IndexListing{}, "/r", ""));

  // An empty list is an answer; a partial one with nothing in it is neither
  // measured nor partial.
  IndexListing empty;
  empty.children = std::vector<IndexChild>{};
  empty.partial = true;
  auto none = AnalyzeState::listingNode(empty, "/r", "");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->measured);
  EXPECT_FALSE(none->partial);
}

TEST(Listing, ChildWithoutPartialKeyIsNoAnswer) {
  IndexListing out;
  // The outer partial key is there and only the child lacks its own. One incomplete child makes
  // the whole reply unreadable, so no half-filled listing gets through.
  const auto json = nlohmann::json::parse(R"({"partial":false,"children":[{"name":"a","path":"/a","dir":true,"bytes":1}]})");
  EXPECT_FALSE(records::read(json, out));
}

TEST(Patch, SizesSortsAndSumsUpTheTree) {
  const DiskNode tree = folder("/", 0, {folder("/a", 0, {folder("/a/x", 0, {}, false), folder("/a/y", 5)}, false),
                                        folder("/b", 7), folder("/c", 7)});
  // The last argument is the folder whose child is being sized, and the result is a new tree. The
  // 10 bytes for /a/x are added to the 5 of /a/y, and the sums are redone up to the root: 15, then
  // 15 + 7 + 7 = 29.
  auto deep = AnalyzeState::patched(tree, SizedDir{"/a/x", 10, false, std::nullopt, std::nullopt}, "/a");
  ASSERT_TRUE(deep);
  const DiskNode& a = deep->children[0];
  EXPECT_EQ(a.path, "/a");
  EXPECT_EQ(a.size, 15u);
  EXPECT_TRUE(a.partial);  // incomplete with bytes
  EXPECT_FALSE(a.measured);
  EXPECT_EQ(a.children[0].path, "/a/x");
  EXPECT_EQ(deep->size, 29u);
  EXPECT_EQ(deep->children[1].path, "/b");  // equal sizes keep their order
  EXPECT_EQ(deep->children[2].path, "/c");

  // Children and largest lists come with an index answer.
  SizedDir listed{"/b", 3, true, std::vector<DiskNode>{file("/b/f", 3)}, std::vector<DiskNode>{file("/b/f", 3)}};
  auto withLists = AnalyzeState::patched(tree, listed, "/");
  ASSERT_TRUE(withLists);
  // /b falls from 7 to 3 and so changes places with /c.
  EXPECT_EQ(withLists->children[1].path, "/b");  // 7, 3, 0
  EXPECT_EQ(withLists->children[1].children.size(), 1u);
  EXPECT_EQ(withLists->children[1].largest.size(), 1u);
  // No tree comes back when the parent is not in it, nor when the parent is there but has no such
  // child.
  EXPECT_FALSE(AnalyzeState::patched(tree, listed, "/nowhere"));
  EXPECT_FALSE(AnalyzeState::patched(tree, SizedDir{"/zz", 1, true, {}, {}}, "/"));
}

TEST(Patch, WhatMovedToTheTrashLeavesTheTree) {
  // The sizes add up at each level, 40 + 20 = 60 and 60 + 40 = 100, so each change below can be
  // followed by hand.
  DiskNode home = folder("/home/me", 100, {folder("/home/me/d", 60, {file("/home/me/d/f", 40), file("/home/me/d/g", 20)}),
                                           folder("/home/me/e", 40)});
  home.largest = {file("/home/me/d/f", 40), file("/home/me/e/h", 30)};
  const DiskNode tree = folder("/", 100, {home});
  // Into a Trash inside the home folder: the home folder keeps the bytes.
  auto inHome = AnalyzeState::without(tree, "/home/me/d/f", "/home/me/.local/share/Trash/files/f");
  ASSERT_TRUE(inHome);
  // The 40 bytes only move within the home folder, so it and the root stay at 100; d alone drops
  // to 20 and sorts behind e.
  EXPECT_EQ(inHome->size, 100u);
  EXPECT_EQ(inHome->children[0].size, 100u);
  const DiskNode& e = inHome->children[0].children[0];  // 40 now before 20
  const DiskNode& d = inHome->children[0].children[1];
  EXPECT_EQ(e.path, "/home/me/e");
  EXPECT_EQ(d.size, 20u);
  ASSERT_EQ(d.children.size(), 1u);
  ASSERT_EQ(inHome->children[0].largest.size(), 1u);  // the moved file is no longer listed
  EXPECT_EQ(inHome->children[0].largest[0].path, "/home/me/e/h");
  // Into a Trash elsewhere: the folders above that do not hold it lose it; a whole folder
  // takes what was below it out of the largest lists.
  auto away = AnalyzeState::without(tree, "/home/me/e", "/mnt/x/.Trash-0/files/e");
  ASSERT_TRUE(away);
  EXPECT_EQ(away->size, 100u);  // "/" holds that Trash too
  // The home folder does not contain /mnt/x and loses the 40 bytes of e.
  EXPECT_EQ(away->children[0].size, 60u);
  EXPECT_EQ(away->children[0].children.size(), 1u);
  // /home/me/e/h goes because it lies below the moved folder; /home/me/d/f stays.
  EXPECT_EQ(away->children[0].largest.size(), 1u);
  EXPECT_FALSE(AnalyzeState::without(tree, "/home/me/none", ""));
  // The root has no parent to be taken out of, so it gives nothing, just as an unknown path does.
  EXPECT_FALSE(AnalyzeState::without(tree, "/", ""));
}

TEST(DirectoryList, PrimaryChildren) {
  auto sized = [](std::vector<quint64> sizes) {
    std::vector<DiskNode> out;
    int i = 0;
    for (quint64 s : sizes) out.push_back(file(QString("/f/%1").arg(i++), s));
    return out;
  };
  // Twelve equal children are all listed, and thirteen empty ones stop at twelve. Forty equal ones
  // stop at 24, though these hold only 60 % of the bytes. When one child outweighs the rest, eight
  // are enough.
  struct Case {
    std::vector<quint64> sizes;
    size_t listed;
  } cases[] = {
      {std::vector<quint64>(12, 5), 12},
      {std::vector<quint64>(13, 0), 12},
      {[] {
         std::vector<quint64> v(20, 5);
         // The other 19 children hold 19 * 5 = 95 bytes and this one 1805, which is 95 % of 1900.
         v[0] = 95 * 19 * 5 / 5;  // 95 % of the whole
         return v;
       }(),
       8},
      {std::vector<quint64>(40, 7), 24},
      {{}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(AnalyzeLists::primaryCount(sized(c.sizes)), c.listed) << c.sizes.size();

  DiskNode cur = folder("/f", 3, {file("/f/.DS_STORE", 1), file("/f/a", 2)});
  const auto listed = AnalyzeLists::listedChildren(cur);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].name, "a");
}

TEST(DirectoryList, SizeTexts) {
  // The expected words are Chinese, so the language has to be set before the first text is made.
  QSettings().setValue("vesk.language", "zh-Hans");
  // Shares are taken of these 200 bytes: 101 is 50.5 % and rounds to 51, and 1000 gives 500 %, as
  // a share above the whole is not cut down.
  const DiskNode cur = folder("/f", 200);
  struct Case {
    DiskNode node;
    QString text;
    AnalyzeLists::SizeText::Style style;
  } cases[] = {
      {[] { DiskNode n = folder("/f/p", 5000, {}, false); n.partial = true; return n; }(), "≥ " + AnalyzeLists::sizeText(5000),
       AnalyzeLists::SizeText::strong},
      {folder("/f/u", 0, {}, false), "计算中", AnalyzeLists::SizeText::computing},
      {[] { DiskNode n = file("/f/u", 0); n.measured = false; return n; }(), "Zero KB", AnalyzeLists::SizeText::dim},
      {file("/f/half", 101), AnalyzeLists::sizeText(101) + " · 51%", AnalyzeLists::SizeText::strong},
      {file("/f/big", 1000), AnalyzeLists::sizeText(1000) + " · 500%", AnalyzeLists::SizeText::strong},
  };
  for (const Case& c : cases) {
    const auto t = AnalyzeLists::rowSize(c.node, cur);
    EXPECT_EQ(t.style, c.style) << c.node.path;
    // A file with neither flag set is judged by its style alone.
    if (c.node.measured || c.node.partial || c.node.isDir) {
      EXPECT_EQ(t.text, c.text) << t.text.toStdString();
    }
  }
  // A parent of zero bytes gives 0 %, not a division by zero.
  EXPECT_EQ(AnalyzeLists::rowSize(file("/x", 4), folder("/", 0)).text.endsWith(" · 0%"), true);
  // Sizes beyond the signed 64-bit range are shown as its largest value and do not turn negative.
  EXPECT_EQ(AnalyzeLists::sizeText(std::numeric_limits<quint64>::max()),
            AnalyzeLists::sizeText(static_cast<quint64>(std::numeric_limits<qint64>::max())));

  // Without a node there is no figure to show, only the word for computing. Once there is one, the
  // word is added behind the size while work goes on.
  EXPECT_EQ(AnalyzeLists::directorySize(std::nullopt, true, 3), "计算中…");
  const QString two = AnalyzeLists::sizeText(2000);
  EXPECT_EQ(AnalyzeLists::directorySize(folder("/", 2000), true, 3), two + " · 计算中");
  EXPECT_EQ(AnalyzeLists::directorySize(folder("/", 2000), false, 3), two);
  DiskNode partial = folder("/p", 2000);
  partial.partial = true;
  // A lower bound keeps its ≥ sign and drops the computing note, even while work goes on.
  EXPECT_EQ(AnalyzeLists::directorySize(partial, true, 3), "≥ " + two);
}

TEST(LargestFiles, SourcesFilterSortAndCap) {
  DiskNode own = folder("/r", 0, {folder("/r/a", 0)});
  own.largest = {file("/r/x", 5)};
  own.children[0].largest = {file("/r/a/y", 50)};
  auto got = AnalyzeLists::largestFiles(own);
  ASSERT_EQ(got.size(), 1u);  // only the folder's own list
  EXPECT_EQ(got[0].path, "/r/x");

  // With its own list empty, the folder falls back on the lists of its children, merged and sorted
  // by size.
  own.largest.clear();
  own.children.push_back(folder("/r/b", 0));
  own.children[1].largest = {file("/r/b/z", 50), file("/r/b/w", 60)};
  got = AnalyzeLists::largestFiles(own);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].path, "/r/b/w");
  EXPECT_EQ(got[1].path, "/r/a/y");  // equal sizes: gathered order
  EXPECT_EQ(got[2].path, "/r/b/z");

  // From the tree: folders, empty files and .DS_Store never listed; 60 kept.
  std::vector<DiskNode> files;
  for (int i = 0; i < 100; ++i) files.push_back(file(QString("/t/f%1").arg(i), static_cast<quint64>(i + 1)));
  files.push_back(file("/t/.Ds_Store", 1000));
  files.push_back(file("/t/empty", 0));
  // No largest lists exist here, so the child files themselves are ranked. Sizes run from 1 to
  // 100, and the best 60 are 100 down to 41, which are f99 to f40. The .DS_Store and the folder
  // would lead the list if they counted.
  DiskNode tree = folder("/t", 0, files);
  tree.children.push_back(folder("/t/dir", 5000));
  got = AnalyzeLists::largestFiles(tree);
  ASSERT_EQ(got.size(), 60u);
  EXPECT_EQ(got.front().path, "/t/f99");
  EXPECT_EQ(got.back().path, "/t/f40");
  EXPECT_TRUE(AnalyzeLists::largestFiles(std::nullopt).empty());
}

// cleanableItems works with any category type that has a title and items, so this small one is
// enough.
struct Category {
  QString title;
  QList<ScanItem> items;
};

ScanItem item(const char* path) {
  ScanItem i;
  i.path = path;
  // The tests count items and never look at their bytes.
  i.bytes = 1;
  return i;
}

TEST(Cleanable, ItemsUnderAFolder) {
  const std::vector<Category> cats{{"A", {item("/Users/me/a"), item("/Users/meadow/a"), item("/Users/me")}},
                                   {"B", {item("/Library/x")}},
                                   {"C", {}}};
  // The data volume's prefix is dropped before comparing, so both spellings of a folder find the
  // same items. A match must end at a path separator, which keeps /Users/meadow out of /Users/me.
  // The folder's own path counts as an item under it, but not when it is written with a trailing
  // slash. Categories left without items are dropped, so C never shows up.
  struct Case {
    const char* folder;
    std::vector<int> counts;  // per category kept
  } cases[] = {
      {"/", {3, 1}},
      {"/System/Volumes/Data", {3, 1}},
      {"/System/Volumes/Data/Users/me", {2}},
      {"/Users/me", {2}},
      {"/Users/me/", {1}},
      {"/Library", {1}},
      {"/nothing", {}},
  };
  for (const Case& c : cases) {
    const auto groups = cleanableItems(cats, QString::fromUtf8(c.folder));
    // The group count has to be right before groups[i] is read.
    ASSERT_EQ(groups.size(), static_cast<qsizetype>(c.counts.size())) << c.folder;
    for (size_t i = 0; i < c.counts.size(); ++i) EXPECT_EQ(groups[i].items.size(), c.counts[i]) << c.folder;
  }
  EXPECT_EQ(cleanableItems(cats, "/Library").front().category, "B");
}

TEST(VolumeUsage, MatchesDf) {
  const auto figures = volumeFigures("/");
  ASSERT_TRUE(figures);
  QProcess df;
  // -B1 makes df print bytes, and the two chosen columns keep device names out of the output.
  df.start("df", {"-B1", "--output=size,used", "/"});
  ASSERT_TRUE(df.waitForFinished(10000));
  const QStringList lines = QString::fromUtf8(df.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  // One heading line and one line for the file system.
  ASSERT_EQ(lines.size(), 2);
  // df pads its columns, so runs of spaces are reduced to one before splitting.
  const QStringList cols = lines[1].simplified().split(' ');
  ASSERT_EQ(cols.size(), 2);
  EXPECT_EQ(figures->total, cols[0].toULongLong());
  // The disk is shared and busy: the used figure may move a little between
  // the two reads.
  EXPECT_NEAR(static_cast<double>(figures->used()), cols[1].toDouble(), 64.0 * 1024 * 1024);
  // The second figure is larger than the total; used() stops at 0 where the unsigned difference
  // would wrap round.
  EXPECT_EQ((VolumeFigures{10, 20}).used(), 0u);
  EXPECT_FALSE(volumeFigures("/no/such/place"));
}

}  // namespace
