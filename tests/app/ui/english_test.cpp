// The interface in English: every page, clean state, sheet and the menu-bar
// panel, rendered offscreen over a fixture home, shows no Chinese text except
// user data (the fixture's own file names, the machine's applications and
// processes).
#include <QDir>
#include <QRegularExpression>
#include <QSettings>
#include <gtest/gtest.h>

#include "L10n.h"
#include "services/VeskEngine.h"
#include "ui_walk.h"

namespace {

// CJK ideographs, their punctuation and full-width forms.
const QRegularExpression kChinese(QStringLiteral("[\\x{3000}-\\x{303f}\\x{3400}-\\x{4dbf}\\x{4e00}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));

// The fixture's file names that hold Chinese: user data, shown as it is.
const QStringList kUserData{QStringLiteral("缓存样例"), QStringLiteral("数据.bin")};

// The texts an item shows: a label's or field's text, a field's placeholder.
QStringList shownTexts(QQuickItem* item) {
  QStringList out;
  for (const char* property : {"text", "placeholderText"}) {
    const int index = item->metaObject()->indexOfProperty(property);
    if (index < 0) continue;
    const QVariant value = item->metaObject()->property(index).read(item);
    if (value.typeId() == QMetaType::QString && !value.toString().isEmpty()) out << value.toString();
  }
  return out;
}

// Rows that show what this machine holds (applications, startup items,
// processes) carry their names as the system gives them: user data too.
bool inMachineRow(QQuickItem* item) {
  static const QStringList rows{QStringLiteral("appRow:"), QStringLiteral("updateRow:"), QStringLiteral("startupRow:"),
                                QStringLiteral("processRow")};
  for (; item != nullptr; item = item->parentItem()) {
    for (const QString& row : rows) {
      if (item->objectName().startsWith(row)) return true;
    }
  }
  return false;
}

QStringList chineseTexts() {
  QStringList found;
  for (QQuickItem* item : ui_test::shownItems()) {
    if (inMachineRow(item)) continue;
    for (QString text : shownTexts(item)) {
      const QString original = text;
      for (const QString& data : kUserData) text.remove(data);
      if (text.contains(kChinese)) found << original;
    }
  }
  found.removeDuplicates();
  return found;
}

TEST(English, NoPageStateSheetOrPanelShowsChinese) {
  QSettings().setValue(QStringLiteral("vesk.language"), QStringLiteral("en"));
  ui_test::Walk walk;
  ASSERT_NE(walk.window, nullptr);
  for (const ui_test::Stop& stop : walk.stops()) {
    ASSERT_TRUE(stop.reach()) << stop.name << " could not be reached";
    const QStringList found = chineseTexts();
    EXPECT_TRUE(found.isEmpty()) << stop.name << ": " << found.join(QStringLiteral(" | ")).toStdString();
  }
  QSettings().remove(QStringLiteral("vesk.language"));
}

// The safety gate's reasons, as the engine words them and as the analyze
// page's alert and the safety lab pass them on, read in English.
TEST(English, EveryEngineRefusalReadsInEnglish) {
  QSettings().setValue(QStringLiteral("vesk.language"), QStringLiteral("en"));
  const std::string home = QDir::homePath().toStdString();
  int refused = 0;
  for (const std::string& path : {std::string(), std::string("relative/x"), std::string("/a/../b"), std::string("/"),
                                  home, home + "/Library", home + "/.config", home + "/.local/share", std::string("/usr/lib/x"),
                                  std::string("/etc/passwd"), home + "/Documents/a.txt", home + "/.ssh/id_rsa",
                                  home + "/.mozilla/x", std::string("/proc/1"), std::string("/a\x01")}) {
    const Verdict verdict = VeskEngine::validate(path);
    if (verdict.reason.empty()) continue;
    ++refused;
    const QString reason = QString::fromStdString(verdict.reason);
    for (const QString& shown : {L10n::tMessage(QStringLiteral("安全闸拦下了该文件：") + reason), L10n::tMessage(reason)}) {
      EXPECT_FALSE(shown.contains(kChinese)) << path << ": " << shown.toStdString();
    }
  }
  EXPECT_GE(refused, 10);
  QSettings().remove(QStringLiteral("vesk.language"));
}

// A search that matches no application says so instead of leaving the list
// blank.
TEST(English, AnEmptyFilteredListSaysNothingMatches) {
  QSettings().setValue(QStringLiteral("vesk.language"), QStringLiteral("en"));
  ui_test::Walk walk;
  ASSERT_TRUE(walk.softwareSubTab(0));
  walk.state.software()->setProperty("appSearch", QStringLiteral("no application is called this"));
  // The filter runs off the GUI thread: waited for, however busy the machine.
  QQuickItem* empty = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (empty = ui_test::Walk::shown(QStringLiteral("emptyList"))) != nullptr; }, 10000));
  EXPECT_EQ(empty->property("text").toString(), QStringLiteral("No apps match"));
  walk.state.software()->setProperty("appSearch", QString());
  QSettings().remove(QStringLiteral("vesk.language"));
}

}  // namespace
