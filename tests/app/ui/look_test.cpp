// One look across the interface, walked through every page, state, sheet and
// the menu-bar panel: every sheet and dialog stands on the kit's sheet ground
// and its content paints no ground of its own, and a scroll bar shows only
// where its content scrolls.
#include <QColor>
#include <QSettings>
#include <gtest/gtest.h>

#include "Theme.h"
#include "ui_walk.h"

namespace {

// The modal popups (sheets and dialogs) of every shown window.
std::vector<QObject*> shownSheets() {
  std::vector<QObject*> out;
  for (QWindow* w : QGuiApplication::topLevelWindows()) {
    auto* quick = qobject_cast<QQuickWindow*>(w);
    if (quick == nullptr || !quick->isVisible()) continue;
    std::vector<QQuickItem*> items;
    QQuickItem* root = quick->contentItem();
    while (root->parentItem() != nullptr) root = root->parentItem();
    ui_test::visibleItems(root, items);
    for (QQuickItem* item : items) {
      if (!item->inherits("QQuickPopupItem")) continue;
      QObject* o = item->parent();
      if (o != nullptr && o->inherits("QQuickPopup") && o->property("modal").toBool()) out.push_back(o);
    }
  }
  return out;
}

// A rectangle inside the sheet's content that covers most of the sheet with
// an opaque fill: a ground of the content's own over the kit's.
QString ownGround(QObject* sheet) {
  auto* content = sheet->property("contentItem").value<QQuickItem*>();
  const double area = sheet->property("width").toDouble() * sheet->property("height").toDouble();
  if (content == nullptr || area <= 0) return {};
  std::vector<QQuickItem*> items;
  ui_test::visibleItems(content, items);
  for (QQuickItem* item : items) {
    if (!item->inherits("QQuickRectangle") || item->width() * item->height() < 0.6 * area) continue;
    const bool gradient = !item->property("gradient").isNull() && item->property("gradient").value<QObject*>() != nullptr;
    if (gradient || item->property("color").value<QColor>().alphaF() > 0.5) {
      QQuickItem* named = item;
      while (named != nullptr && named->objectName().isEmpty()) named = named->parentItem();
      return named ? named->objectName() : QStringLiteral("(unnamed)");
    }
  }
  return {};
}

// A scroll bar whose thumb shows although its content fits.
QStringList barsWithNothingToScroll() {
  QStringList out;
  for (QQuickItem* item : ui_test::shownItems()) {
    if (!item->inherits("QQuickScrollBar") || item->property("size").toDouble() < 1) continue;
    auto* thumb = item->property("contentItem").value<QQuickItem*>();
    if (thumb == nullptr || !thumb->isVisible() || thumb->opacity() <= 0.01) continue;
    QQuickItem* named = item;
    while (named != nullptr && named->objectName().isEmpty()) named = named->parentItem();
    out << (named ? named->objectName() : QStringLiteral("(unnamed)"));
  }
  return out;
}

// A shown text whose colour (with the opacity it is drawn at) reads below
// 4.5:1 on one of the grounds the kit puts text on. Text in a disabled
// control is exempt, as WCAG exempts inactive controls.
QStringList faintTexts() {
  QStringList out;
  for (QQuickItem* item : ui_test::shownItems()) {
    if (!item->inherits("QQuickText") || !item->isEnabled() || item->property("text").toString().trimmed().isEmpty()) continue;
    // The clean scan's trail of passing paths fades out as decoration; its
    // newest line is held to the rule.
    if (item->objectName() == QLatin1String("scanTrail") && item->property("color").value<QColor>().alphaF() < 0.8f) continue;
    QColor colour = item->property("color").value<QColor>();
    // Dark ink stands on a light fill of its own (a solid button), not on
    // the kit's dark grounds.
    if (colour.lightnessF() < 0.35) continue;
    double opacity = colour.alphaF();
    for (QQuickItem* i = item; i != nullptr && !i->inherits("QQuickPopupItem"); i = i->parentItem()) opacity *= i->opacity();
    colour.setAlphaF(float(opacity));
    double least = 21;
    for (const QColor& ground : Theme::textGrounds()) least = std::min(least, Theme::contrast(colour, ground));
    if (least >= 4.5) continue;
    QQuickItem* named = item;
    while (named != nullptr && named->objectName().isEmpty()) named = named->parentItem();
    out << QStringLiteral("%1 \"%2\" %3:1").arg(named ? named->objectName() : QStringLiteral("(unnamed)"),
                                                item->property("text").toString().left(40), QString::number(least, 'f', 2));
  }
  out.removeDuplicates();
  return out;
}

TEST(Look, EveryShownTextReadsAtFourAndAHalfToOne) {
  ui_test::Walk walk;
  ASSERT_NE(walk.window, nullptr);
  for (const ui_test::Stop& stop : walk.stops()) {
    ASSERT_TRUE(stop.reach()) << stop.name << " could not be reached";
    ui_test::settle(300);
    const QStringList faint = faintTexts();
    EXPECT_TRUE(faint.isEmpty()) << stop.name << ":\n  " << faint.join(QStringLiteral("\n  ")).toStdString();
  }
}

TEST(Look, EverySheetStandsOnTheKitGroundAndBarsShowOnlyWhereContentScrolls) {
  ui_test::Walk walk;
  ASSERT_NE(walk.window, nullptr);
  int sheetsSeen = 0;
  for (const ui_test::Stop& stop : walk.stops()) {
    ASSERT_TRUE(stop.reach()) << stop.name << " could not be reached";
    for (QObject* sheet : shownSheets()) {
      ++sheetsSeen;
      auto* ground = sheet->property("background").value<QQuickItem*>();
      ASSERT_NE(ground, nullptr) << stop.name;
      EXPECT_EQ(ground->objectName(), QStringLiteral("sheetGround")) << stop.name << ": " << sheet->objectName().toStdString();
      EXPECT_EQ(ownGround(sheet), QString()) << stop.name << ": the content paints its own ground";
    }
    const QStringList bars = barsWithNothingToScroll();
    EXPECT_TRUE(bars.isEmpty()) << stop.name << ": " << bars.join(QStringLiteral(" | ")).toStdString();
  }
  // The walk opens the exclusions, report, AI tools, settings (five
  // sections), safety lab and update sheets.
  EXPECT_GE(sheetsSeen, 10);
}

// At the smallest window a 1366x768 laptop gets (900x600), the clean
// results give the categories the height: several whole category rows show
// under the figures. On a 1920x1080 screen at twice the scale (960x540
// points less a panel and a title bar) the clean button stays in the window.
TEST(Look, OnSmallScreensTheCleanListShowsItsCategoriesAndTheButton) {
  ui_test::Walk walk;
  ASSERT_NE(walk.window, nullptr);
  const std::vector<ui_test::Stop> stops = walk.stops();
  walk.window->resize(900, 600);
  for (size_t i = 0; i < 3; ++i) ASSERT_TRUE(stops[i].reach()) << stops[i].name;  // idle, scanning, results
  walk.state.clean()->setExpandedCategory(std::nullopt);
  struct Case {
    QSize size;
    int rows;
  } cases[] = {{QSize(900, 600), 2}, {QSize(960, 470), 1}};
  for (const Case& c : cases) {
    walk.window->resize(c.size);
    ui_test::settle(500);
    QQuickItem* list = ui_test::Walk::shown(QStringLiteral("resultsList"));
    ASSERT_NE(list, nullptr);
    const QRectF view = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
    int whole = 0;
    for (QQuickItem* item : ui_test::shownItems()) {
      if (!item->objectName().startsWith(QStringLiteral("category_"))) continue;
      const QRectF row = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
      whole += view.contains(row) ? 1 : 0;
    }
    EXPECT_GE(whole, c.rows) << "at " << c.size.width() << "x" << c.size.height();
    QQuickItem* button = ui_test::Walk::shown(QStringLiteral("cleanButton"));
    ASSERT_NE(button, nullptr);
    const QRectF shownButton = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
    EXPECT_TRUE(QRectF(QPointF(0, 0), QSizeF(c.size)).contains(shownButton)) << c.size.width() << "x" << c.size.height();
  }
  // The window asks no more than such a screen has.
  EXPECT_LE(walk.window->minimumHeight(), 600);
  EXPECT_LE(walk.window->minimumWidth(), 900);
}

}  // namespace
