// What a screen reader hears: the accessibility tree of every shown window
// (the interfaces the platform's bridge hands to AT-SPI), walked in English
// through every page, state, sheet, alert and the menu-bar panel. Every
// control has a name, no name leaks a Qt object, nothing that looks disabled
// is exposed as usable, no control is heard twice, every sheet and alert is
// a named dialog, and what a person reads (the status page's score, tiles
// and processes; the analyze lists and the treemap's tiles) is there as text.
#include <QAccessible>
#include <QQuickItem>
#include <QRect>
#include <QWindow>
#include <QRegularExpression>
#include <QSettings>
#include <gtest/gtest.h>

#include <set>

#include "ui_walk.h"

namespace {

using ui_test::Walk;

// A node of the tree with the item it stands for.
struct Node {
  QAccessibleInterface* iface;
  QQuickItem* item;  // null for a window
  int depth;
};

// The nodes under every shown window whose items show on screen. The walk
// starts at each window's interface, as a screen reader does.
std::vector<Node> shownNodes() {
  std::vector<QQuickItem*> items = ui_test::shownItems();
  const std::set<QQuickItem*> shown(items.begin(), items.end());
  std::vector<Node> out;
  std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* iface, int depth) {
    if (iface == nullptr || !iface->isValid() || depth > 120) return;
    auto* item = qobject_cast<QQuickItem*>(iface->object());
    if (item != nullptr && !shown.count(item)) return;
    out.push_back({iface, item, depth});
    for (int i = 0; i < iface->childCount(); ++i) walk(iface->child(i), depth + 1);
  };
  for (QWindow* w : QGuiApplication::topLevelWindows()) {
    auto* quick = qobject_cast<QQuickWindow*>(w);
    if (quick == nullptr || !quick->isVisible()) continue;
    walk(QAccessible::queryAccessibleInterface(quick), 0);
  }
  return out;
}

QString name(const Node& n) { return n.iface->text(QAccessible::Name); }

// Everything a node says: its name, value and description.
QString heard(const Node& n) {
  return QStringList{n.iface->text(QAccessible::Name), n.iface->text(QAccessible::Value),
                     n.iface->text(QAccessible::Description)}
      .join(u' ');
}

bool isControl(QAccessible::Role role) {
  switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::EditableText:
    case QAccessible::ComboBox:
    case QAccessible::PageTab:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
    case QAccessible::Link:
    case QAccessible::MenuItem:
    case QAccessible::ListItem:
    case QAccessible::Dialog:
    case QAccessible::List:
      return true;
    default:
      return false;
  }
}

bool isAction(QAccessible::Role role) {
  return role == QAccessible::Button || role == QAccessible::CheckBox || role == QAccessible::RadioButton ||
         role == QAccessible::PageTab || role == QAccessible::Link || role == QAccessible::ComboBox;
}

// How the node is found again in a failure message.
QString where(const Node& n) {
  QStringList path;
  for (QQuickItem* i = n.item; i != nullptr && path.size() < 4; i = i->parentItem()) {
    if (!i->objectName().isEmpty()) path.prepend(i->objectName());
  }
  return QStringLiteral("%1 [%2] \"%3\"")
      .arg(path.join(u'/'), QString::number(int(n.iface->role()), 16), name(n));
}

// A control that is disabled, or drawn faded as a disabled control is,
// while its node says it can be used. A whole sheet fading in is no fault:
// the fade is measured from the nearest dialog.
bool looksDisabled(const Node& n, const std::vector<Node>& all) {
  if (n.item == nullptr) return false;
  if (!n.item->isEnabled()) return true;
  QQuickItem* top = nullptr;
  for (const Node& d : all) {
    if (d.iface->role() == QAccessible::Dialog && d.item != nullptr && d.item->isAncestorOf(n.item)) top = d.item;
  }
  double o = 1;
  for (QQuickItem* i = n.item; i != nullptr && i != top; i = i->parentItem()) o *= i->opacity();
  return o < 0.7;
}

const QRegularExpression kObject(QStringLiteral("QQuick|QObject|0x[0-9a-fA-F]{6,}|\\(0x"));
const QRegularExpression kChinese(QStringLiteral("[\\x{3000}-\\x{303f}\\x{3400}-\\x{4dbf}\\x{4e00}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));
// The fixture's file names that hold Chinese: user data, heard as it is.
const QStringList kUserData{QStringLiteral("缓存样例"), QStringLiteral("数据.bin")};

// Rows that show what this machine holds carry the names it gives.
bool inMachineRow(QQuickItem* item) {
  static const QStringList rows{QStringLiteral("appRow:"), QStringLiteral("updateRow:"), QStringLiteral("startupRow:"),
                                QStringLiteral("processRow"), QStringLiteral("row:"), QStringLiteral("file:"),
                                QStringLiteral("treemap")};
  for (; item != nullptr; item = item->parentItem()) {
    for (const QString& row : rows) {
      if (item->objectName().startsWith(row)) return true;
    }
  }
  return false;
}

QString rectText(const QRect& r) {
  return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The part of `box` (an item's extents on screen) that the clipping items
// above `item` (a list, a scrolled page) let show; empty when none does.
QRect shownPart(QQuickItem* item, QRect box) {
  for (QQuickItem* i = item->parentItem(); i != nullptr; i = i->parentItem()) {
    if (!i->clip()) continue;
    const QPointF origin = i->mapToGlobal(QPointF(0, 0));
    box &= QRectF(origin, QSizeF(i->width(), i->height())).toAlignedRect();
  }
  return box;
}

// The faults of one place: each a line saying what and where.
QStringList faults(const std::vector<Node>& nodes) {
  QStringList out;
  for (const Node& n : nodes) {
    const QAccessible::Role role = n.iface->role();
    const QString said = heard(n);
    if (said.contains(kObject)) out << QStringLiteral("object in name: ") + where(n);
    if (isControl(role) && name(n).trimmed().isEmpty()) out << QStringLiteral("unnamed: ") + where(n);
    if (isAction(role) && !n.iface->state().disabled && looksDisabled(n, nodes)) {
      out << QStringLiteral("looks disabled, exposed enabled: ") + where(n);
    }
    if (n.item != nullptr && !inMachineRow(n.item)) {
      QString text = said;
      for (const QString& data : kUserData) text.remove(data);
      if (text.contains(kChinese)) out << QStringLiteral("Chinese heard: ") + where(n);
    }
    // Where a reader's focus box and a magnifier go: a control inside a
    // sheet lies inside the sheet, and a sheet inside its window. A control
    // scrolled out of its list's clip is off screen and not looked at.
    const QRect box = n.item != nullptr ? shownPart(n.item, n.iface->rect()) : QRect();
    if (isControl(role) && !box.isEmpty()) {
      for (const Node& d : nodes) {
        if (d.iface->role() != QAccessible::Dialog || d.item == nullptr || &d == &n) continue;
        if (!d.item->isAncestorOf(n.item)) continue;
        if (!d.iface->rect().adjusted(-2, -2, 2, 2).contains(box)) {
          out << QStringLiteral("outside its sheet: ") + where(n) + QStringLiteral(" at ") + rectText(box) +
                     QStringLiteral(" in ") + rectText(d.iface->rect());
        }
      }
      QWindow* window = n.item->window();
      if (window != nullptr && !window->geometry().adjusted(-2, -2, 2, 2).intersects(box)) {
        out << QStringLiteral("off its window: ") + where(n) + QStringLiteral(" at ") + rectText(box);
      }
    }
    // A control heard twice: a control below it with its own name.
    if (isAction(role) && !name(n).isEmpty()) {
      for (const Node& m : nodes) {
        if (&m == &n || m.item == nullptr || n.item == nullptr || !n.item->isAncestorOf(m.item)) continue;
        if (name(m) == name(n) && (isAction(m.iface->role()) || m.iface->role() == QAccessible::StaticText)) {
          out << QStringLiteral("heard twice: ") + where(n);
          break;
        }
      }
    }
  }
  out.removeDuplicates();
  return out;
}

// Whether some node says `text` (whole or as part of what it says).
bool saidSomewhere(const std::vector<Node>& nodes, const QString& text) {
  for (const Node& n : nodes) {
    if (heard(n).contains(text)) return true;
  }
  return false;
}

class Accessible : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    QSettings().setValue(QStringLiteral("vesk.language"), QStringLiteral("en"));
    // As when a screen reader is running: the bridge turns accessibility on.
    QAccessible::setActive(true);
    walk = new Walk;
  }
  static void TearDownTestSuite() {
    delete walk;
    walk = nullptr;
    QSettings().remove(QStringLiteral("vesk.language"));
  }
  static inline Walk* walk = nullptr;
};

TEST_F(Accessible, EveryPlaceNamesItsControlsAndHidesNoDeadButton) {
  ASSERT_NE(walk->window, nullptr);
  int dialogs = 0;
  for (const ui_test::Stop& stop : walk->stops()) {
    ASSERT_TRUE(stop.reach()) << stop.name << " could not be reached";
    ui_test::settle(500);  // a state's view fades in
    const std::vector<Node> nodes = shownNodes();
    ASSERT_FALSE(nodes.empty()) << stop.name;
    const QStringList found = faults(nodes);
    EXPECT_TRUE(found.isEmpty()) << stop.name << ":\n  " << found.join(QStringLiteral("\n  ")).toStdString();
    for (const Node& n : nodes) dialogs += n.iface->role() == QAccessible::Dialog ? 1 : 0;
  }
  // The settings (five sections), AI tools, exclusions, report, safety lab,
  // update, cleanable sheets and the alerts are dialogs a reader enters.
  EXPECT_GE(dialogs, 12);
}

// The status page is read, not only its two sort buttons: the score, every
// tile's title and figure and every process row.
TEST_F(Accessible, StatusPageReadsItsScoreTilesAndProcesses) {
  ASSERT_TRUE(walk->tab("status"));
  // The first sample fills the process table.
  ASSERT_TRUE(QTest::qWaitFor(
      [] {
        for (QQuickItem* item : ui_test::shownItems()) {
          if (item->objectName() == QLatin1String("processRow")) return true;
        }
        return false;
      },
      15000));
  ui_test::settle(300);
  const std::vector<Node> nodes = shownNodes();
  QQuickItem* view = walk->item("page_status");
  ASSERT_NE(view, nullptr);
  auto* model = view->property("model").value<QObject*>();
  ASSERT_NE(model, nullptr);
  const QString score = model->property("scoreText").toString();
  ASSERT_FALSE(score.isEmpty());
  EXPECT_TRUE(saidSomewhere(nodes, score)) << "score " << score.toStdString();
  for (const char* title : {"Disk", "Network", "Battery"}) {
    EXPECT_TRUE(saidSomewhere(nodes, QString::fromLatin1(title))) << title;
  }
  for (const char* figure : {"diskUsedText", "downText", "chargeText", "cpuUsageText", "memoryUsedText"}) {
    const QString text = model->property(figure).toString();
    EXPECT_TRUE(!text.isEmpty() && saidSomewhere(nodes, text)) << figure << " " << text.toStdString();
  }
  int rows = 0;
  for (QQuickItem* item : ui_test::shownItems()) {
    if (item->objectName() != QLatin1String("processRow")) continue;
    ++rows;
    const QString process = item->property("name").toString();
    EXPECT_TRUE(saidSomewhere(nodes, process)) << "process " << process.toStdString();
  }
  EXPECT_GT(rows, 0);
}

// The analyze page's folder list names its rows, and the treemap its tiles
// with their sizes; Tab stops only where something a reader can name has
// the focus.
TEST_F(Accessible, AnalyzeListsAndTreemapAreHeardAndEveryTabStopIsNamed) {
  ASSERT_TRUE(walk->tab("analyze"));
  QQuickItem* treemap = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        treemap = walk->item("treemap");
        return treemap != nullptr && treemap->property("tileCount").toInt() > 0;
      },
      60000));
  ui_test::settle(300);
  const std::vector<Node> nodes = shownNodes();
  int listRows = 0;
  int tiles = 0;
  for (const Node& n : nodes) {
    if (n.item == nullptr) continue;
    for (QQuickItem* i = n.item; i != nullptr; i = i->parentItem()) {
      if (i->objectName() == QLatin1String("rows") && n.iface->role() == QAccessible::ListItem) ++listRows;
      if (i == treemap && n.item != treemap && !name(n).isEmpty()) {
        ++tiles;
        // A tile says its name and its size (or that it is still measured).
        EXPECT_TRUE(name(n).contains(u',')) << name(n).toStdString();
      }
    }
  }
  EXPECT_GT(listRows, 0);
  EXPECT_EQ(tiles, treemap->property("tileCount").toInt());

  QQuickWindow* window = walk->window.get();
  window->requestActivate();
  std::set<QQuickItem*> stops;
  for (int i = 0; i < 60; ++i) {
    QTest::keyClick(window, Qt::Key_Tab);
    QQuickItem* focused = window->activeFocusItem();
    // The window's own root holding the focus is no stop: nothing is focused.
    if (focused == nullptr || focused == window->contentItem() || focused->parentItem() == nullptr) continue;
    if (!stops.insert(focused).second) continue;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(focused);
    const QString said = iface ? iface->text(QAccessible::Name) : QString();
    EXPECT_TRUE(iface != nullptr && !said.isEmpty() && iface->role() != QAccessible::Client)
        << "a Tab stop a reader cannot name: " << focused->metaObject()->className() << " "
        << focused->objectName().toStdString();
  }
}

// A sub-tab chosen by keyboard keeps the focus on the tab, which a reader
// announces as the selected page tab.
TEST_F(Accessible, ASubTabChosenByKeyboardHoldsTheFocus) {
  struct Case {
    const char* tab;
    std::function<QString()> current;
  } cases[] = {
      {"software", [] { return walk->state.software()->property("softwareSubTab").toString(); }},
      {"analyze",
       [] {
         QObject* page = walk->analyzePage();
         return page ? page->property("subTab").toString() : QString();
       }},
  };
  QQuickWindow* window = walk->window.get();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tab);
    ASSERT_TRUE(walk->tab(c.tab));
    window->requestActivate();
    QQuickItem* tabs = walk->item("subTabs");
    ASSERT_NE(tabs, nullptr);
    QQuickItem* focused = nullptr;
    for (int i = 0; i < 60; ++i) {
      QTest::keyClick(window, Qt::Key_Tab);
      focused = window->activeFocusItem();
      if (focused != nullptr && (focused == tabs || tabs->isAncestorOf(focused))) break;
      focused = nullptr;
    }
    ASSERT_NE(focused, nullptr) << "Tab never reaches the sub-tabs";
    QAccessibleInterface* before = QAccessible::queryAccessibleInterface(focused);
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before->role(), QAccessible::PageTab) << focused->metaObject()->className();
    const QString was = c.current();
    QTest::keyClick(window, Qt::Key_Right);
    ui_test::settle(300);
    EXPECT_NE(c.current(), was);
    QQuickItem* now = window->activeFocusItem();
    ASSERT_NE(now, nullptr);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(now);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::PageTab);
    EXPECT_TRUE(iface->state().checked || iface->state().selected) << iface->text(QAccessible::Name).toStdString();
    EXPECT_FALSE(iface->text(QAccessible::Name).isEmpty());
  }
}

}  // namespace
