// The clean page's controller and the box state of the category model: the
// texts it composes from the state (holders, top applications, sizes, the
// permanent part of the selection, the focus banner), the wishes it carries
// back (select a category, the recommended pick, expand) and the three-state
// box with items in use.
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>
#include <QSignalSpy>
#include <QMetaEnum>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <ostream>

#include "clean/CleanPage.h"
#include "clean/CleanState.h"
#include "clean/fake_clean_services.h"
#include "services/TrashScan.h"
#include "model_check.h"
#include "platform/places.h"
#include "platform/workspace.h"
#include "recorded_counters.h"
#include "scan_item.h"

namespace {

// The selection box of a category row, by the key of its enumeration; the
// role itself holds the number QML compares.
QString boxAt(const CleanCategoryModel& m, int row) {
  // The type is checked before the key lookup because QML compares the role as a plain number. A
  // value outside the enumeration makes valueToKey return null, which becomes an empty string and
  // so matches none of the expected box names.
  const QVariant v = m.data(m.index(row), CleanCategoryModel::SelectionStateRole);
  EXPECT_EQ(v.typeId(), QMetaType::Int);
  return QString::fromLatin1(QMetaEnum::fromType<CleanState::SelectionBox>().valueToKey(v.toInt()));
}

// Builds a category whose title is its id in capitals. With selected left at true it goes through
// selectAll(true), which passes over dangerous items, as the model tests show with 10 of 15 bytes
// picked; the fixtures below hold only safe and caution items. Pass false where a test must prove
// that the selection came from the page.
CleanState::CleanCategory category(const QString& id, QList<ScanItem> items, bool selected = true) {
  CleanState::CleanCategory c;
  c.id = id;
  c.title = id.toUpper();
  c.items = std::move(items);
  if (selected) c.selectAll(true);
  return c;
}

// Holders made here differ only by name, so whatever a test sees locked or listed follows from the
// name alone.
CleanState::CacheHolder holder(const QString& name) { return {1, name, std::nullopt}; }

// The member order matters: state is built from counters, and page is pointed at state in the
// constructor body, so page has to be declared last. Destruction then runs the other way and page
// goes first, before the state it refers to.
class CleanPageTest : public ::testing::Test {
 protected:
  // The texts are checked in their Chinese source form.
  CleanPageTest() {
    // QSettings is shared by the whole process and outlives a test, so the language is written
    // here for each test and removed again in the destructor. Without the write, the literal
    // Chinese texts below would depend on the machine's own language.
    QSettings().setValue("vesk.language", "zh-Hans");
    page.setState(&state);
  }
  ~CleanPageTest() override { QSettings().remove("vesk.language"); }
  RecordedCounters counters;
  CleanState state{fakeCleanServices(counters)};
  CleanPage page;
};

// Up to three names are joined in full with no count. With five holders the first three are named
// and the number is the total, 5, not the two left over.
TEST_F(CleanPageTest, HolderLineNamesAtMostThreeAndCountsAll) {
  struct Case {
    QStringList names;
    QString line;
  };
  const Case cases[] = {
      {{"Figma"}, "Figma 占用缓存"},
      {{"A", "B", "C"}, "A、B、C 占用缓存"},
      {{"A", "B", "C", "D", "E"}, "A、B、C 等 5 个 App 占用缓存"},
  };
  for (const Case& c : cases) {
    QList<CleanState::CacheHolder> holders;
    for (const QString& n : c.names) holders << holder(n);
    // Each call replaces the holders of the pass before: after Figma, the second case must read
    // A、B、C alone.
    state.setCacheHolders(holders);
    EXPECT_EQ(page.holderLine(), c.line);
    EXPECT_TRUE(page.hasHolders());
  }
  state.setCacheHolders({});
  EXPECT_FALSE(page.hasHolders());
}

TEST_F(CleanPageTest, ItemTextsAndSizes) {
  // The system note stands in for the name only when it is a plain name.
  EXPECT_EQ(CleanPage::displayName("system", "系统日志", "/var/log/x"), "系统日志");
  // Each of the three fallbacks breaks one condition: an empty note, a note with a slash in it,
  // and a category other than system. All of them end at the last component of the path, x.
  EXPECT_EQ(CleanPage::displayName("system", "", "/var/log/x"), "x");
  EXPECT_EQ(CleanPage::displayName("system", "a/b", "/var/log/x"), "x");
  EXPECT_EQ(CleanPage::displayName("cache", "系统日志", "/var/log/x"), "x");

  // This second set of services exists to fix the home folder at /home/u, which is what shortPath
  // replaces with a tilde. The fakes are declared before the state built from them, so they are
  // destroyed after it.
  FakeCleanServices fakes("/home/u");
  CleanState other(fakes.services(counters));
  page.setState(&other);
  EXPECT_EQ(page.shortPath("/home/u/Library/Caches/x"), "~/Library/Caches/x");
  EXPECT_EQ(page.shortPath("/home/u"), "~");
  EXPECT_EQ(page.shortPath("/home/u2/x"), "/home/u2/x");  // another user's home stays whole
  EXPECT_EQ(page.shortPath("/Library/Caches/x"), "/Library/Caches/x");
  // The local state ends with this test while page lives on in the fixture, so page is handed back
  // to the fixture's state before that happens.
  page.setState(&state);

  // 0.125 is 12.5 percent and rounds up to 13, while 99.4 percent rounds down to 99, so a share
  // just short of the whole does not read as 100 here.
  EXPECT_EQ(CleanPage::percentText(0.125), "13%");
  EXPECT_EQ(CleanPage::percentText(0.994), "99%");
  EXPECT_EQ(CleanPage::percentText(1.0), "100%");
  const quint64 huge = std::numeric_limits<quint64>::max();
  // Sizes above the largest signed 64-bit number read the same as that number, so a huge unsigned
  // value can't turn into a negative size.
  EXPECT_EQ(CleanPage::sizeText(QVariant::fromValue(huge)),
            CleanPage::sizeText(QVariant::fromValue(std::numeric_limits<qint64>::max())));
  // 1e30 is far beyond what 64 bits hold (about 1.8e19), and C++ leaves a plain cast of such a
  // double to an integer undefined. The text must therefore equal the one for the largest quint64.
  EXPECT_EQ(CleanPage::sizeText(QVariant(1e30)), CleanPage::sizeText(QVariant::fromValue(huge)));
  EXPECT_EQ(CleanPage::sizeText(QVariant(0)), "零 KB");  // as the byte formatter reads it in Chinese
}

TEST_F(CleanPageTest, TopApplicationsAndSystemLock) {
  EXPECT_EQ(page.topAppValue(), "—");
  EXPECT_EQ(page.topAppSub(), "");
  EXPECT_FALSE(page.systemLocked());
  // The lock needs two things together: a system category among the results and a scan that ran
  // without elevation. It is off before this line for want of the first and off again below once
  // the scan counts as elevated.
  state.setCategories({category("system", {item("/var/log/a", 5)})});
  EXPECT_TRUE(page.systemLocked());
  state.setSystemScanElevated(true);
  EXPECT_FALSE(page.systemLocked());
}

TEST_F(CleanPageTest, ALinkedTrashIsNoPermissionMatter) {
  state.setTrashIssue(QStringLiteral("系统未授予「完全磁盘访问权限」，读不到废纸篓内容"));
  EXPECT_TRUE(page.trashIssue());
  // The state carries the reason only as text, so this case is told from a refused permission by
  // the wording of the shared constant. Use the constant here rather than a copy of its text, or
  // the two could drift apart.
  state.setTrashIssue(QString::fromUtf8(TrashScan::kLinkedTrash));
  EXPECT_FALSE(page.trashIssue());  // the Trash row itself says why
}

TEST_F(CleanPageTest, SelectingACategoryKeepsItemsInUseOut) {
  state.setCategories({category("app", {item("/h/Library/Application Support/Figma/Cache/a", 10),
                                        item("/h/Library/Caches/b", 5)},
                                 false)});
  // The holder's name matches the Figma folder in the first path, which locks that item. The
  // holder has to be set before selectCategory, since the lock is what keeps the 10-byte item out
  // of the pick.
  state.setCacheHolders({holder("Figma")});
  page.selectCategory("app", true);
  EXPECT_EQ(state.categories()[0].selectedPaths, QSet<QByteArray>{"/h/Library/Caches/b"});

  // The box counts only the unlocked item: all.
  CleanCategoryModel& m = *state.categoryModel();
  ModelCheck check(&m);
  EXPECT_EQ(boxAt(m, 0), "All");

  page.selectCategory("app", false);
  EXPECT_EQ(boxAt(m, 0), "None");

  // An id no longer among the categories changes nothing.
  QSignalSpy changes(&state, &CleanState::categoriesChanged);
  page.selectCategory("gone", true);
  EXPECT_EQ(changes.count(), 0);
}

// The box compares picked with unlocked items, not with all items. The second and fourth cases
// pick the same single path: with nothing running that is 1 of 2, Partial; with Figma running the
// other item drops out and it is 1 of 1, All.
TEST(CleanCategoryBox, ThreeStatesOverTheUnlockedItems) {
  struct Case {
    const char* name;
    QStringList selected;
    bool figmaRunning;
    const char* box;
  };
  const QString inUse = "/h/Library/Application Support/Figma/Cache/a";
  const Case cases[] = {
      {"nothing selected", {}, false, "None"},
      {"one of two", {"/h/Library/Caches/b"}, false, "Partial"},
      {"both", {inUse, "/h/Library/Caches/b"}, false, "All"},
      {"every unlocked one, the locked one not", {"/h/Library/Caches/b"}, true, "All"},
  };
  for (const Case& c : cases) {
    RecordedCounters counters;
    CleanState s(fakeCleanServices(counters));
    auto cat = category("app", {item(inUse.toStdString(), 10), item("/h/Library/Caches/b", 5)}, false);
    for (const QString& p : c.selected) cat.selectedPaths.insert(p.toUtf8());
    s.setCategories({cat});
    // The holder arrives after the categories, so the box also has to follow a change of holders
    // and can't be settled once when the categories are set.
    if (c.figmaRunning) s.setCacheHolders({holder("Figma")});
    CleanCategoryModel& m = *s.categoryModel();
    EXPECT_EQ(boxAt(m, 0), c.box) << c.name;
  }
  // Every item locked: none, whatever is selected.
  RecordedCounters counters;
  CleanState s(fakeCleanServices(counters));
  // The only item is selected by default and then locked. That leaves 0 picked of 0 unlocked,
  // which a bare comparison of the two counts would call All.
  auto cat = category("app", {item(inUse.toStdString(), 10)});
  s.setCategories({cat});
  s.setCacheHolders({holder("Figma")});
  EXPECT_EQ(boxAt(*s.categoryModel(), 0),
            "None");
  CleanItemModel& items = *s.itemModel();
  // The item model has rows only for the expanded category. Without this step index(0) would be
  // invalid and the locked role would read as false.
  s.setExpandedCategory(QStringLiteral("app"));
  EXPECT_TRUE(items.data(items.index(0), CleanItemModel::LockedRole).toBool());
}

// QML's bindings hear a change before any connected slot: what they read
// (the action bar's size, the hold button's title) must already be the new
// selection's, after every kind of pick.
TEST_F(CleanPageTest, BindingsReadTheSelectionTheyWereToldOf) {
  QQmlEngine engine;
  // The name must be in the context before create() below, because the bindings are first
  // evaluated while the object is being made.
  engine.rootContext()->setContextProperty("cleanState", &state);
  QQmlComponent component(&engine);
  component.setData(R"(import QtQml
QtObject {
    property double bytes: cleanState.selection.selectedBytes
    property double count: cleanState.selection.selectedCount
    property string top: cleanState.selection.topAppNames.join(",")
})", QUrl());
  // create() hands the object to its caller, or returns null when the QML doesn't load. Declared
  // after the engine and the component, it is destroyed before both.
  std::unique_ptr<QObject> bar(component.create());
  ASSERT_TRUE(bar) << component.errorString().toStdString();
  state.setCategories({category("app", {item("/h/Library/Caches/Foo/a", 1000),
                                        item("/h/Library/Caches/Bar/b", 20, RiskLevel::caution)}),
                       category("system", {item("/var/log/x", 300000)}, false),
                       category("trash", {item("/h/.local/share/Trash/files/t", 40000)}, false)});
  // The steps build on one another and run in this order against one state. Between them they
  // change the selection in bulk, by category and by item, then change what surrounds it: holders,
  // rules and the results themselves.
  const QList<std::pair<const char*, std::function<void()>>> steps = {
      {"select all", [&] { page.pickAll(true); }},
      {"select none", [&] { page.pickAll(false); }},
      {"recommended", [&] { page.pickRecommended(); }},
      {"one category", [&] { page.selectCategory("trash", true); }},
      {"one item", [&] { state.selection()->toggleItem("app", "/h/Library/Caches/Foo/a"); }},
      {"an application holds a cache", [&] { state.setCacheHolders({holder("Bar")}); }},
      {"system rules arrive", [&] { state.setSystemRuleByPath({{"/var/log/x", "logs"}}); }},
      {"a new scan", [&] { state.setCategories({category("app", {item("/h/Library/Caches/Baz/c", 7)})}); }},
  };
  for (const auto& [name, change] : steps) {
    SCOPED_TRACE(name);
    change();
    // The left side is what the binding stored when it was last notified, the right side a fresh
    // read. If a notification went out before a kept figure was dropped, the binding would hold
    // the old number and the two would differ. The sums stay at or below 341020, so a double holds
    // them exactly.
    EXPECT_EQ(bar->property("bytes").toDouble(), static_cast<double>(state.selection()->selectedBytes()));
    EXPECT_EQ(bar->property("count").toDouble(), static_cast<double>(state.selection()->selectedCount()));
    EXPECT_EQ(bar->property("top").toString(), state.selection()->topAppNames().join(","));
  }
}

TEST_F(CleanPageTest, RecommendedKeepsTheSystemSelection) {
  auto sys = category("system", {item("/var/log/a", 5), item("/var/log/b", 5, RiskLevel::caution)});
  auto app = category("app", {item("/c/a", 5), item("/c/b", 7, RiskLevel::caution)});
  auto trash = category("trash", {item("/t/a", 5), item("/t/b", 5)});
  // Both trash items count as safe, so the selection is narrowed to one by hand. If the
  // recommended pick touched this category, /t/a would come back and the last check would fail.
  trash.selectedPaths = {"/t/b"};
  state.setCategories({app, sys, trash});
  page.pickRecommended();
  EXPECT_EQ(state.categories()[0].selectedPaths, QSet<QByteArray>{"/c/a"});
  // The local sys is still as it was before setCategories, so it serves as the record of the
  // selection from before the pick.
  EXPECT_EQ(state.categories()[1].selectedPaths, sys.selectedPaths);
  EXPECT_EQ(state.categories()[2].selectedPaths, QSet<QByteArray>{"/t/b"});  // as the person left it
}

TEST_F(CleanPageTest, PermanentItemsAreNamedInsteadOfPromisingTheTrash) {
  state.setCategories({category("app", {item("/c/a", 5)})});
  EXPECT_EQ(page.permanentWarning(), "");
  EXPECT_EQ(page.trashPromise(), "清理后可在文件管理器的废纸篓「放回原处」，全程可撤销");
  EXPECT_EQ(page.cleaningTitle(), "正在移入废纸篓");

  auto trash = category("trash", {item("/h/.local/share/Trash/files/x", 5)});
  auto sys = category("system", {item("/var/log/a", 5)});
  state.setCategories({category("app", {item("/c/a", 5)}), trash, sys});
  state.setSystemRuleByPath({{"/var/log/a", "logs"}});
  // One Trash entry plus one system path make 2. The system path is known by its entry in the rule
  // map, the same test recount() uses further down.
  EXPECT_EQ(page.permanentCount(), 2);
  // Only the system path needs the administrator; the Trash entry is the
  // user's own, deleted for good.
  EXPECT_EQ(page.permanentWarning(), "1 项需授权 · 1 项永久删除 · 不可恢复");
  EXPECT_NE(page.trashPromise().indexOf("2"), -1);
  EXPECT_EQ(page.trashPromise().indexOf("全程可撤销"), -1);
  EXPECT_EQ(page.cleaningTitle(), "正在移入废纸篓 · 2 项永久删除");
  EXPECT_EQ(page.doneTitle(), "已执行");

  // A non-empty Trash alone needs no authorisation.
  state.setCategories({trash});
  // The Trash entry is now the whole selection, so the title drops the part about moving things to
  // the Trash and the warning has no authorisation part.
  EXPECT_EQ(page.permanentWarning(), "1 项永久删除 · 不可恢复");
  EXPECT_EQ(page.permanentWarning().indexOf("需授权"), -1);
  EXPECT_EQ(page.cleaningTitle(), "正在永久删除");
  state.setCategories({sys});
  state.setSystemRuleByPath({{"/var/log/a", "logs"}});
  EXPECT_EQ(page.permanentWarning(), "1 项需授权 · 不可恢复");
}

// The clean button says what happens to the selection and how much each
// way: everything to the Trash, everything deleted for good, or both.
TEST_F(CleanPageTest, TheCleanButtonNamesTrashAndPermanentPartsWithTheirSizes) {
  // Expected sizes go through the page's own formatter, so these checks are about which bytes are
  // added up and not about how a size is written.
  const auto size = [](quint64 b) { return CleanPage::sizeText(QVariant::fromValue(b)); };
  state.setCategories({category("app", {item("/c/a", 7000), item("/c/b", 1000)})});
  EXPECT_EQ(page.cleanButtonTitle(), "移入废纸篓 · " + size(8000));

  auto trash = category("trash", {item("/h/.local/share/Trash/files/x", 500)});
  auto sys = category("system", {item("/var/log/a.1", 300)});
  state.setCategories({category("app", {item("/c/a", 7000), item("/c/b", 1000)}), trash, sys});
  state.setSystemRuleByPath({{"/var/log/a.1", "system-logs"}});
  // The button makes only two groups: 7000 and 1000 go to the Trash, while the 500 from the Trash
  // and the 300 from the system log are added up as 800 deleted for good. The warning text, by
  // contrast, keeps those last two apart.
  EXPECT_EQ(page.cleanButtonTitle(), "废纸篓 " + size(8000) + " · 永久删除 " + size(800));

  state.setCategories({trash});
  EXPECT_EQ(page.cleanButtonTitle(), "永久删除 · " + size(500));
}

// The done page tells bytes moved to the Trash (still on the disk) from
// bytes deleted for good (what the disk got back).
TEST_F(CleanPageTest, TheReportSeparatesMovedFromDeletedBytes) {
  // A short name for the shared helper; it is used for every kind of outcome here, deleted and
  // vanished ones included.
  const auto trashed = outcomeOf;
  CleanOutcomes moved;
  moved.outcomes = {trashed("/c/a", 7000, OutcomeKind::moved), trashed("/c/b", 1000, OutcomeKind::moved),
                    trashed("/h/.local/share/Trash/files/x", 500, OutcomeKind::deleted),
                    trashed("/c/gone", 90, OutcomeKind::vanished)};
  CleanOutcomes deleted;
  deleted.outcomes = {trashed("/var/log/a.1", 300, OutcomeKind::deleted)};
  // Bytes are sorted by the kind of each outcome, not by which of the two lists it is in: 7000 +
  // 1000 are moved, and 500 from the first list plus 300 from the second are deleted. The 90
  // vanished bytes count in neither sum.
  state.run()->setReport(moved, deleted);
  EXPECT_EQ(state.run()->reportMovedBytes(), 8000u);
  EXPECT_EQ(state.run()->reportDeletedBytes(), 800u);
  EXPECT_EQ(page.reportMovedText(), CleanPage::sizeText(QVariant::fromValue(quint64{8000})));
  EXPECT_EQ(page.reportDeletedText(), CleanPage::sizeText(QVariant::fromValue(quint64{800})));
  EXPECT_TRUE(page.reportMovedAny());
  EXPECT_TRUE(page.reportDeletedAny());
  // Index 2 is the 500-byte deleted entry. The vanished one stays in the list, so the check below
  // also shows that a vanished item doesn't count as deleted.
  moved.outcomes.removeAt(2);
  state.run()->setReport(moved, std::nullopt);
  EXPECT_FALSE(page.reportDeletedAny());
}

TEST_F(CleanPageTest, FocusBannerCountsTheItemsBelowTheFolder) {
  EXPECT_FALSE(page.focusShown());
  auto first = category("app", {item("/h/Caches/a/x", 5), item("/h/Other/y", 7)});
  first.title = "Same";
  auto second = category("developer", {item("/h/Caches/b", 3)});
  second.title = "Same";
  state.setCategories({first, second});
  state.setCleanFocusPath(QStringLiteral("/h/Caches"));
  EXPECT_TRUE(page.focusShown());
  EXPECT_EQ(page.focusTitle(), "已从分析页定位：Caches");
  // The count runs across categories: /h/Caches/a/x from the first and /h/Caches/b from the
  // second, while /h/Other/y lies outside the folder.
  EXPECT_EQ(page.focusItemCount(), 2);
  EXPECT_TRUE(page.focusDetail().startsWith("2 项在清理计划里 · "));
  page.expandFocus();  // two categories share the title: the first opens
  // The expanded category is held by id, which is what keeps two categories with the same title
  // apart.
  EXPECT_EQ(state.expandedCategory(), QStringLiteral("app"));

  state.setCleanFocusPath(QStringLiteral("/h/Cache"));  // a prefix of a name is not a folder
  EXPECT_EQ(page.focusItemCount(), 0);
  EXPECT_EQ(page.focusDetail(), "这个目录下没有登记在清理计划里的内容");
  // The root already ends in a slash. Adding another one to form the prefix would give two slashes
  // and match nothing, whereas all 3 items lie below it.
  state.setCleanFocusPath(QStringLiteral("/"));
  EXPECT_EQ(page.focusItemCount(), 3);
  page.clearFocus();
  EXPECT_FALSE(page.focusShown());
}

TEST_F(CleanPageTest, ExclusionRowsAndUndo) {
  CleanExclusions ex;
  ex.add({CleanExclusions::Rule::Kind::path, "/h/Library/Caches/com.x"});
  ex.add({CleanExclusions::Rule::Kind::name, "node_modules"});
  state.exclusions()->setRules(ex);
  // Rows come in the order the rules were added, and undoExclusion takes a position in this list.
  // A path rule shows its last component with the full path as detail; a name rule puts the name
  // into a sentence and has no detail.
  const QList<ExclusionRow> rows = page.exclusionRules();
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].title, "com.x");
  EXPECT_EQ(rows[0].detail, "/h/Library/Caches/com.x");
  EXPECT_EQ(rows[0].icon, "doc");
  EXPECT_EQ(rows[1].title, "所有「node_modules」目录");
  EXPECT_EQ(rows[1].detail, "");
  EXPECT_EQ(rows[1].icon, "folder.badge.minus");
  EXPECT_NE(rows[0].id, rows[1].id);
  page.undoExclusion(0);
  ASSERT_EQ(page.exclusionRules().size(), 1);
  page.undoExclusion(5);  // out of range: nothing
  EXPECT_EQ(page.exclusionRules().size(), 1);
}

// The figures the state keeps between changes, counted again from scratch.
struct Recount {
  // Two functions fill this: recount() from the items and selected paths, shown() from what the
  // selection object and the category model report. The lists run in category order. A new figure
  // has to be filled in both, or the comparison fails or proves nothing.
  quint64 selectedBytes = 0;
  quint64 totalBytes = 0;
  int selectedSystem = 0;
  QStringList boxes;
  QList<quint64> categoryBytes;
  QList<quint64> categorySelectedBytes;
  // Every member takes part in the defaulted comparison, including ones added later.
  bool operator==(const Recount&) const = default;
};

// GoogleTest finds this through the argument's namespace, so it must stay in the same one as
// Recount. The two per-category byte lists are not printed: if a failure shows two equal lines,
// the difference is in those.
void PrintTo(const Recount& r, std::ostream* os) {
  *os << "selected " << r.selectedBytes << " total " << r.totalBytes << " system " << r.selectedSystem << " boxes "
      << r.boxes.join(',').toStdString();
}

// Works out each figure with plain loops and keeps nothing between calls. Two answers are still
// asked of the code under test, whether a path is in use and a category's own selectedBytes(), so
// this checks the sums and their freshness rather than those two.
Recount recount(const CleanState& s) {
  Recount r;
  for (const CleanState::CleanCategory& c : s.categories()) {
    quint64 bytes = 0;
    qint64 unlocked = 0, picked = 0;
    for (const ScanItem& i : c.items) {
      const QString path = QString::fromStdString(i.path);
      // Added before the in-use check on purpose: a locked item still counts towards the size of
      // its category and is left out only of the box.
      bytes += i.bytes;
      if (s.selection()->cacheItemInUse(path)) continue;
      ++unlocked;
      // This counts rows, not distinct paths. An item listed twice adds 2 to both numbers although
      // the selected set holds its path once, so the box can still reach All.
      picked += c.selectedPaths.contains(path.toUtf8()) ? 1 : 0;
    }
    for (const QByteArray& p : c.selectedPaths) {
      // This one goes by selected paths, whether or not an item has that path. A selected path
      // without a rule, such as /elsewhere in the steps below, adds nothing.
      r.selectedSystem += s.systemRuleByPath().contains(QString::fromUtf8(p)) ? 1 : 0;
    }
    r.selectedBytes += c.selectedBytes();
    // A display-only category is left out of the total, but its own size is still listed in the
    // next line because its row shows it.
    r.totalBytes += c.displayOnly ? 0 : bytes;
    r.categoryBytes << bytes;
    r.categorySelectedBytes << c.selectedBytes();
    r.boxes << (unlocked > 0 && picked == unlocked ? "All" : picked > 0 ? "Partial" : "None");
  }
  return r;
}

// What the page and its models show now.
Recount shown(const CleanState& s) {
  Recount r;
  // The totals come from the selection object and the rows from the model, so a stale figure on
  // either side shows up as a difference.
  r.selectedBytes = s.selection()->selectedBytes();
  r.totalBytes = s.selection()->totalBytes();
  r.selectedSystem = s.selection()->selectedSystemCount();
  const CleanCategoryModel& m = *s.categoryModel();
  for (int i = 0; i < m.rowCount(); ++i) {
    r.boxes << boxAt(m, i);
    r.categoryBytes << m.data(m.index(i), CleanCategoryModel::BytesRole).toULongLong();
    r.categorySelectedBytes << m.data(m.index(i), CleanCategoryModel::SelectedBytesRole).toULongLong();
  }
  return r;
}

TEST_F(CleanPageTest, KeptFiguresFollowEveryChange) {
  // The steps below add rules with neverClean and undo the one at position 0, so settings kept
  // under this key are dropped first; QSettings would carry them over from one test to the next.
  QSettings().remove("vesk.clean.exclusions");
  const QString figma = "/h/Library/Application Support/Figma/a";
  // Returns a new list on each call, so a later scan is not affected by what the steps did to the
  // earlier one. Foo/b is listed twice on purpose, and the system category starts unselected.
  const auto scan = [&] {
    return QList<CleanState::CleanCategory>{
        category("app", {item(figma.toStdString(), 7), item("/h/Library/Caches/Foo/a", 10),
                         item("/h/Library/Caches/Foo/b", 20), item("/h/Library/Caches/Foo/b", 20),
                         item("/h/Library/Caches/Bar/c", 40, RiskLevel::caution)}),
        category("system", {item("/var/log/x", 100), item("/var/log/y", 200)}, false),
        category("trash", {item("/h/.local/share/Trash/files/t", 5)}),
    };
  };
  state.setCategories(scan());
  const QList<std::pair<const char*, std::function<void()>>> steps = {
      {"toggle an item off", [&] { state.selection()->toggleItem("app", "/h/Library/Caches/Foo/a"); }},
      {"toggle a listed-twice item off", [&] { state.selection()->toggleItem("app", "/h/Library/Caches/Foo/b"); }},
      {"toggle it on", [&] { state.selection()->toggleItem("app", "/h/Library/Caches/Foo/b"); }},
      {"system rules arrive", [&] { state.setSystemRuleByPath({{"/var/log/x", "logs"}}); }},
      {"toggle a system item", [&] { state.selection()->toggleItem("system", "/var/log/x"); }},
      {"a path outside the items", [&] { state.selection()->toggleItem("system", "/elsewhere"); }},
      {"clear a category", [&] { page.selectCategory("app", false); }},
      {"select a category", [&] { page.selectCategory("app", true); }},
      {"select another", [&] { page.selectCategory("system", true); }},
      {"an application holds caches", [&] { state.setCacheHolders({holder("Figma")}); }},
      {"another category while it runs", [&] { page.selectCategory("trash", false); }},
      {"its category again", [&] { page.selectCategory("app", true); }},
      {"release what it holds", [&] { state.selection()->releaseInUseSelections(); }},
      {"select all", [&] { page.pickAll(true); }},
      {"recommended", [&] { page.pickRecommended(); }},
      {"it quits", [&] { state.setCacheHolders({}); }},
      {"never clean a path", [&] { page.neverClean("path", "/h/Library/Caches/Foo/b"); }},
      {"never clean a name", [&] { page.neverClean("name", "Bar"); }},
      {"undo", [&] { page.undoExclusion(0); }},
      {"the run removes items", [&] {
         // Takes away an item and leaves selectedPaths alone, so the figures have to cope with the
         // items changing underneath the selection. removeFirst needs a list that isn't empty; the
         // rules added above name neither the Figma item nor Foo/a.
         state.modifyCategories([](auto& list) { list[0].items.removeFirst(); });
       }},
      {"a new scan", [&] { state.setCategories(scan()); }},
      {"clear all", [&] { page.pickAll(false); }},
      {"no results", [&] { state.setCategories({}); }},
  };
  for (const auto& [name, change] : steps) {
    SCOPED_TRACE(name);
    // Reading first fills every kept figure, so a change that forgets to
    // drop one shows below.
    EXPECT_EQ(shown(state), recount(state));
    (void)state.selection()->topAppNames();
    // Created after the reads above and right before the change, so it counts this step's signals
    // only. The limit is at most one, not exactly one, because a step need not alter the
    // categories.
    QSignalSpy announced(&state, &CleanState::categoriesChanged);
    change();
    EXPECT_EQ(shown(state), recount(state));
    EXPECT_LE(announced.count(), 1) << "one announcement per action";
  }
  // The names are ranked by the size of all items, selected or not: log has 100 + 200 = 300 with
  // nothing picked. Foo has 10 + 20 + 20 = 50 and leads Bar's 40 only because the repeated item
  // counts twice. Figma's 7 takes the fourth place and the Trash's 5 is cut off.
  state.setCategories(scan());
  // /var/log/x and /var/log/y are "log"'s; the Trash entry is the Trash's.
  EXPECT_EQ(state.selection()->topAppNames(), (QStringList{"log", "Foo", "Bar", "Figma"}));
  // The last item of the first category is Bar's only one. With Bar gone, the fourth place is free
  // and the Trash moves up into it.
  state.modifyCategories([](auto& list) { list[0].items.removeLast(); });
  EXPECT_EQ(state.selection()->topAppNames(), (QStringList{"log", "Foo", "Figma", "废纸篓"}));
}

// The top-consumer line names places a person knows: the Trash (never the
// "files" folder inside it, in whichever Trash) and the application whose
// ~/.cache entry it is.
TEST_F(CleanPageTest, TopConsumersAreTheTrashAndApplications) {
  // The two Trash folders are on different disks but come out under one name, 500 + 200 = 700,
  // ahead of mozilla with 300 and thumbnails with 100.
  state.setCategories({category("app", {item("/h/.cache/mozilla", 300), item("/h/.cache/thumbnails", 100)}),
                       category("trash", {item("/h/.local/share/Trash/files/big", 500),
                                          item("/mnt/usb/.Trash-1000/files/other", 200)})});
  EXPECT_EQ(page.topAppValue(), "废纸篓");
  EXPECT_EQ(page.topAppSub(), "其次 mozilla、thumbnails");
  // Nothing is set on the page or the state after the switch, so the text has to be put together
  // in the current language at each read.
  QSettings().setValue("vesk.language", "en");
  EXPECT_EQ(page.topAppValue(), "Trash");
  QSettings().setValue("vesk.language", "zh-Hans");
}

}  // namespace

namespace {

// A reveal goes to the platform's workspace with the path's own bytes.
TEST(CleanPageReveal, AsksTheWorkspaceForThePath) {
  RecordedCounters counters;
  // Kept as a named object because the test reads the workspace's record afterwards, and declared
  // before the state that is built from its services.
  FakeCleanServices fakes;
  CleanState state(fakes.services(counters));
  CleanPage page;
  page.setState(&state);
  page.reveal(QStringLiteral("/h/下载/a b.txt"));
  // Comparing the whole vector also shows that there was exactly one call. The space and the
  // Chinese letters must arrive as they are, as UTF-8 and without any URL escaping.
  EXPECT_EQ(fakes.workspace.opened, std::vector<std::string>({"reveal:/h/下载/a b.txt"}));
}

}  // namespace
