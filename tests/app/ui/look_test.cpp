// One look across the interface, walked through every page, state, sheet and
// the menu-bar panel: every sheet and dialog stands on the kit's sheet ground
// and its content paints no ground of its own, and a scroll bar shows only
// where its content scrolls.
#include <QColor>
#include <QSettings>
#include <gtest/gtest.h>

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

}  // namespace
