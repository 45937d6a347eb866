// Localisation: the built-in table, the language choice, bundles of other
// languages (in a bundle folder of the test's own).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <thread>
#include <vector>

#include "L10n.h"

using Language = L10n::Language;

namespace {

// Checks how a Chinese source text becomes the text shown on screen. The tests write a language to
// the settings and then call `L10n`, which picks that choice up on its next call, so `store` has
// to come before the lookup it should affect. Built-in rows, platform forms and on-disk bundles
// each have their own tests, as do counts, joined messages and times. Settings, bundle folder and
// the platform-forms switch are shared by the whole process. `TearDown` clears the stored language
// and the bundles, while a test that changes the switch or the folder puts it back itself.
class L10nTest : public ::testing::Test {
 protected:
  // Runs once, before the first test. The temporary folders are function statics so that they
  // outlive this call and stay on disk for the whole suite. `setPath` affects only `QSettings`
  // objects created later, and a default-constructed `QSettings` takes its file from the
  // organisation and application names, so all three are set before anything is stored.
  static void SetUpTestSuite() {
    static QTemporaryDir settingsDir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QCoreApplication::setOrganizationName(QStringLiteral("VeskTest"));
    QCoreApplication::setApplicationName(QStringLiteral("l10n_test"));
    static QTemporaryDir bundleDir;
    setBundleDirectoryForTesting(bundleDir.path());
    bundlePath = bundleDir.path();
  }
  // Without this, a language or bundle from one test would show up in the next, for example as an
  // extra entry in `languages()`.
  void TearDown() override {
    QSettings().remove(QStringLiteral("vesk.language"));
    for (const QString& dir : m_made) QDir(dir).removeRecursively();
  }
  // Takes the raw string unchecked, so tests can also store values that name no language. The
  // temporary `QSettings` is gone at the end of the statement, yet later instances in this process
  // see the value at once.
  static void store(const QString& raw) { QSettings().setValue(QStringLiteral("vesk.language"), raw); }

  // A language bundle in the application's bundle folder.
  void makeBundle(const QString& raw, const QByteArray& strings) {
    const QString dir = bundlePath + u'/' + raw + QStringLiteral(".lproj");
    QDir().mkpath(dir);
    // Noted before the file is opened, so the folder is removed even if the assertion below fails.
    // That assertion leaves only this helper; the calling test goes on.
    m_made << dir;
    QFile f(dir + QStringLiteral("/Localizable.strings"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(strings);
  }

  QStringList m_made;
  // Static because the static suite setup fills it in. It also lets a test that moved the bundle
  // folder set it back.
  static inline QString bundlePath;
};

}  // namespace

TEST_F(L10nTest, TableHasEveryRowOnce) {
  const auto rows = L10n::entries();
  // A pinned count: adding or removing a built-in row means changing it here and in the check of
  // `english()` below.
  EXPECT_EQ(rows.size(), 449u);
  QSet<QString> keys;
  for (const auto& e : rows) {
    const QString key = QString::fromUtf8(e.key);
    EXPECT_FALSE(keys.contains(key)) << e.key;
    keys.insert(key);
    EXPECT_FALSE(QString::fromUtf8(e.english).isEmpty()) << e.key;
  }
  // The lookup map must be as large as the row list; two rows with one key would collapse into one
  // and make it smaller.
  EXPECT_EQ(L10n::english().size(), 449);
  // Spot checks at both ends and on the one row with a line break.
  EXPECT_STREQ(rows.front().key, "关闭残留列表");
  EXPECT_STREQ(rows.back().english, "Battery low");
  const QString nl = L10n::english().value(QStringLiteral("这个目录下没有登记在清理计划里的内容。\n清理目标只收录实机验证过的路径，不会因为「看起来能删」就收进来。"));
  EXPECT_EQ(nl.count(u'\n'), 1);
  EXPECT_TRUE(nl.startsWith(QStringLiteral("Nothing here is registered in the clean plan.\nOnly")));
}

TEST_F(L10nTest, EnglishAndChinese) {
  store("en");
  EXPECT_EQ(L10n::t("清理"), "Clean");
  // A text without a row comes back as it is, so an untranslated string is still readable.
  EXPECT_EQ(L10n::t("没有这一行"), "没有这一行");
  EXPECT_EQ(L10n::t(""), "");
  EXPECT_EQ(L10n::t("已选 %d 项"), "Selected %d items");
  EXPECT_EQ(L10n::t("明察秋毫，动静皆知"), "明察秋毫，动静皆知");  // no row: unchanged
  store("zh-Hans");
  // With platform forms on, some keys show other Chinese words (菜单栏图标 becomes 托盘图标), so the check
  // that each key shows as itself holds only with them off.
  L10n::setPlatformFormsOn(false);  // the design's own texts
  for (const auto& e : L10n::entries()) ASSERT_EQ(L10n::t(QString::fromUtf8(e.key)), QString::fromUtf8(e.key));
  L10n::setPlatformFormsOn(true);
  EXPECT_EQ(L10n::t(""), "");
}

// Each platform form is looked up by the design's key. Chinese must give its `platformKey` and
// English its `english` text, and neither may contain a word from the list.
TEST_F(L10nTest, LinuxFormsReplaceMacOnlyWordsInBothLanguages) {
  ASSERT_TRUE(L10n::platformFormsOn()) << "on for every Linux build";
  const QRegularExpression macWords(QStringLiteral("Finder|访达|⌘|⌥|⌃|macOS|TCC|launchctl|\\bMac\\b|启动台|登录项|菜单栏|menu bar"));
  QSet<QString> keys;
  for (const L10n::Form& f : L10n::platformForms()) {
    const QString key = QString::fromUtf8(f.key);
    EXPECT_FALSE(keys.contains(key)) << f.key;
    keys.insert(key);
    for (const char* language : {"zh-Hans", "en"}) {
      store(language);
      const QString shown = L10n::t(key);
      EXPECT_FALSE(macWords.match(shown).hasMatch()) << language << ": " << shown.toStdString();
      // The `std::string` makes this a comparison of characters; two `const char*` would be
      // compared by address.
      EXPECT_EQ(shown, QString::fromUtf8(language == std::string("en") ? f.english : f.platformKey)) << f.key;
    }
  }
  store("en");
  EXPECT_EQ(L10n::t("在访达中显示"), "Show in file manager");
  EXPECT_EQ(L10n::t("设置（⌘,）"), "Settings (Ctrl+,)");
  // An empty form counts as a translation: the result is empty and does not fall back to the key
  // or to the design's English.
  EXPECT_EQ(L10n::t("这是 macOS 的 TCC 限制，root 也绕不过。"), "") << "left out";
  L10n::setPlatformFormsOn(false);
  EXPECT_EQ(L10n::t("在访达中显示"), "Reveal in Finder") << "the design's own form";
  L10n::setPlatformFormsOn(true);
  store("zh-Hans");
  EXPECT_EQ(L10n::t("菜单栏图标"), "托盘图标");
}

TEST_F(L10nTest, StoredLanguage) {
  QSettings().remove("vesk.language");
  EXPECT_EQ(L10n::storedLanguage(), Language::system);
  // Raw values match exactly: other case, an underscore for the hyphen or a full language name all
  // read as `system`.
  for (const char* raw : {"", "EN", "ZH-HANS", "english", "zh_Hans", "system"}) {
    store(raw);
    EXPECT_EQ(L10n::storedLanguage(), Language::system) << raw;
  }
  for (Language l : L10n::allLanguages) {
    store(L10n::rawValue(l));
    EXPECT_EQ(L10n::storedLanguage(), l);
  }
}

// The first tag with a supported language wins and the rest are ignored. For Chinese a script
// subtag outranks the region, so zh-Hans-HK is simplified while zh-HK is traditional. Unsupported
// tags are passed over: sv-SE, pt-BR, en gives `pt`, and yue-Hant-HK, fr-CA gives `fr` despite its
// Hant. Case does not matter, and a list with no match, or an empty one, gives English.
TEST_F(L10nTest, SystemLanguageFromPreferredTags) {
  struct {
    QStringList tags;
    Language want;
  } cases[] = {
      {{"zh-TW"}, Language::zhHant},          {{"zh-HK"}, Language::zhHant},
      {{"zh-Hant-TW"}, Language::zhHant},     {{"zh-Hans-HK"}, Language::zhHans},
      {{"zh"}, Language::zhHans},             {{"yue-Hant-HK", "fr-CA"}, Language::fr},
      {{"x"}, Language::en},                  {{}, Language::en},
      {{"DE-de"}, Language::de},              {{"sv-SE", "pt-BR", "en"}, Language::pt},
      {{"en-US", "zh-Hans-CN"}, Language::en}, {{"sy"}, Language::en},
  };
  for (const auto& c : cases) EXPECT_EQ(L10n::systemLanguageFrom(c.tags), c.want) << c.tags.join(',').toStdString();
}

TEST_F(L10nTest, LanguagesAndLabels) {
  // Only the languages that ship: the two built in, then any whose bundle
  // is there.
  EXPECT_EQ(L10n::languages(), (QStringList{"system", "en", "zh-Hans"}));
  makeBundle("ja", "\"Clean\" = \"クリーン\";");
  // The bundle made a line earlier is already listed, so the list must not be fixed at its first
  // use.
  EXPECT_EQ(L10n::languages(), (QStringList{"system", "en", "zh-Hans", "ja"}));
  EXPECT_FALSE(L10n::languageFromRawValue(u"ZH-Hans").has_value());
  // A language's name is written in that language and needs no bundle; none exists here for
  // zh-Hant or ko.
  EXPECT_EQ(L10n::label(Language::zhHant), "繁體中文");
  store("zh-Hans");
  EXPECT_EQ(L10n::label(Language::system), "跟随系统");
  store("ja");
  // The ja bundle has no row for this text, so the label falls back to English.
  EXPECT_EQ(L10n::label(Language::system), "Follow System");
  EXPECT_EQ(L10n::languageLabel("ko"), "한국어");
}

TEST_F(L10nTest, BundleOfAnotherLanguage) {
  // Bundle rows are keyed by the English text: 清理 leads to "Clean", and that to the bundle's
  // value. A text with no English row is looked up by its Chinese form, as the last row shows,
  // which also covers escaped quotes.
  makeBundle("ja", "/* Japanese */\n\"Clean\" = \"クリーン\";\n// empty entries fall back\n\"Keep\" = \"\";\n"
                   "\"明察秋毫，动静皆知\" = \"秋毫\\\"を\\\"明察\";\n");
  store("ja");
  EXPECT_EQ(L10n::t("清理"), "クリーン");
  EXPECT_EQ(L10n::t("保留"), "Keep");
  EXPECT_EQ(L10n::t("关闭"), "Close");
  EXPECT_EQ(L10n::t("明察秋毫，动静皆知"), "秋毫\"を\"明察");  // keyed by the Chinese text
}

TEST_F(L10nTest, MissingBundleShowsEnglishAndIsLookedUpAgain) {
  store("zh-Hant");
  // This miss must not be remembered: the bundle appears next, with the language unchanged, and
  // the following call has to find it.
  EXPECT_EQ(L10n::t("清理"), "Clean");
  makeBundle("zh-Hant", "\"Clean\" = \"清理（繁）\";");
  EXPECT_EQ(L10n::t("清理"), "清理（繁）");
}

TEST_F(L10nTest, StringsTableFormats) {
  const QByteArray utf8 = "\xEF\xBB\xBF\"a\" = \"b\\n\\u00e9\";\n\"c\"=\"d\";";
  auto t = L10n::parseStringsTable(utf8);
  EXPECT_EQ(t.value("a"), QStringLiteral("b\né"));
  EXPECT_EQ(t.value("c"), "d");
  QString text = QStringLiteral("\"Clean\" = \"掃除\";");
  QByteArray utf16("\xFF\xFE");
  // `size()` counts 16-bit units, hence twice as many bytes. They are in the host's byte order,
  // which agrees with the FF FE mark on a little-endian machine.
  utf16.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
  EXPECT_EQ(L10n::parseStringsTable(utf16).value("Clean"), "掃除");
  // A fault ends the table; rows before it stay.
  t = L10n::parseStringsTable("\"x\" = \"1\";\n\"y\" \"2\";\n\"z\" = \"3\";");
  EXPECT_EQ(t.size(), 1);
  EXPECT_EQ(t.value("x"), "1");
  EXPECT_TRUE(L10n::parseStringsTable("\"unterminated = \"").isEmpty());
}

// Bundle and language are in place before the first thread starts, so the 8 × 200 calls only read,
// and may race to load the bundle. Threads count wrong answers in an atomic, and the one assertion
// runs after the joins.
TEST_F(L10nTest, CalledFromManyThreads) {
  makeBundle("ko", "\"Clean\" = \"정리\";");
  store("ko");
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int k = 0; k < 200; ++k) {
        if (L10n::t(QStringLiteral("清理")) != QStringLiteral("정리")) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(L10nTest, QmlSingleton) {
  store("en");
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  QQmlComponent c(&engine);
  c.setData("import QtQuick\nimport Vesk.Kit\nQtObject { property string text: L10n.t(\"清理\") }", QUrl());
  // Declared after the engine and the component, so it is destroyed before them.
  std::unique_ptr<QObject> o(c.create());
  ASSERT_TRUE(o) << c.errorString().toStdString();
  EXPECT_EQ(o->property("text").toString(), "Clean");
}

TEST_F(L10nTest, BundlePlacesBesideTheExecutable) {
  // Without a test folder, `bundleResourcePath` searches around the executable, which is what this
  // test needs.
  setBundleDirectoryForTesting(QString());
  // A name of this run's own, so tests running side by side never meet it.
  const QString name = QStringLiteral("probe-%1").arg(QCoreApplication::applicationPid());
  const QString appDir = QCoreApplication::applicationDirPath();
  EXPECT_TRUE(bundleResourcePath(name, "lproj").isEmpty());
  ASSERT_TRUE(QDir().mkpath(appDir + "/resources/" + name + ".lproj"));
  EXPECT_EQ(bundleResourcePath(name, "lproj"), QDir::cleanPath(appDir + "/resources/" + name + ".lproj"));
  ASSERT_TRUE(QDir().mkpath(appDir + u'/' + name + ".lproj"));
  EXPECT_EQ(bundleResourcePath(name, "lproj"), appDir + u'/' + name + ".lproj");  // beside it comes first
  QDir(appDir + u'/' + name + ".lproj").removeRecursively();
  QDir(appDir + "/resources/" + name + ".lproj").removeRecursively();
  // `rmdir` removes only an empty folder, so a `resources` folder with other content stays.
  QDir(appDir).rmdir("resources");
  setBundleDirectoryForTesting(bundlePath);
}

// The port's rows add to the built-in table: no key twice and none that the
// built-in table already has (a merge that adds one would shadow or be
// shadowed), and each English text keeps its key's placeholders.
TEST_F(L10nTest, PortRowsAreNewAndKeepTheirPlaceholders) {
  QSet<QString> builtIn;
  for (const auto& e : L10n::entries()) builtIn.insert(QString::fromUtf8(e.key));
  static const QRegularExpression placeholder(QStringLiteral("%(?:d|lld|@|\\.\\d+f|\\d)"));
  const auto placeholders = [](const QString& text) {
    QStringList out;
    for (auto it = placeholder.globalMatch(text); it.hasNext();) out << it.next().captured();
    // Sorted because a translation may reorder its placeholders; kind and number must still agree,
    // so a text using `%1` twice needs it twice in English.
    std::sort(out.begin(), out.end());
    return out;
  };
  QSet<QString> seen;
  for (const auto& e : L10n::portEntries()) {
    const QString key = QString::fromUtf8(e.key);
    EXPECT_FALSE(builtIn.contains(key)) << e.key;
    EXPECT_FALSE(seen.contains(key)) << e.key;
    seen.insert(key);
    EXPECT_EQ(placeholders(key), placeholders(QString::fromUtf8(e.english))) << e.key;
  }
}

// English counts of one take the singular; other counts, other numbers and
// other languages are left alone.
TEST_F(L10nTest, CountsOfOneReadSingularInEnglish) {
  store(QStringLiteral("en"));
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"1 items", "1 item"},
      {"Uninstall 1 apps", "Uninstall 1 app"},
      {"Selected 1 items · 2 categories", "Selected 1 item · 2 categories"},
      {"2 GB · 1 categories", "2 GB · 1 category"},
      {"1 startup items", "1 startup item"},
      {"1 local models", "1 local model"},
      {"1 app holds caches", "1 app holds caches"},
      {"21 items", "21 items"},
      {"0.1 items", "0.1 items"},
      {"1 GB free items", "1 GB free items"},
      {"11 items · 1 tasks", "11 items · 1 task"},
  };
  // The 1 must be a whole number: 21 and 0.1 keep their plural. A word may stand between number
  // and noun, as in "1 startup items", but "1 GB free items" is a size and stays. Each count in a
  // text is judged alone, so "11 items · 1 tasks" changes only its second half.
  for (const auto& c : cases) EXPECT_EQ(L10n::countedNouns(QString::fromUtf8(c.text)), QString::fromUtf8(c.shown)) << c.text;
  // `t` still returns the plural "Selected %d items", so it is `fill` that applies the singular
  // once the number is in.
  EXPECT_EQ(L10n::fill(L10n::t(QStringLiteral("已选 %d 项")), {1}), QStringLiteral("Selected 1 item"));
  EXPECT_EQ(L10n::fill(L10n::t(QStringLiteral("已选 %d 项")), {3}), QStringLiteral("Selected 3 items"));
  store(QStringLiteral("zh-Hans"));
  EXPECT_EQ(L10n::countedNouns(QStringLiteral("1 items")), QStringLiteral("1 items"));
  EXPECT_EQ(L10n::fill(L10n::t(QStringLiteral("已选 %d 项")), {1}), QStringLiteral("已选 1 项"));
}

// A message made in Chinese elsewhere is shown in the interface language:
// whole, or as a known head and its free tail.
TEST_F(L10nTest, MessagesTranslateWholeOrByTheirHead) {
  store(QStringLiteral("en"));
  EXPECT_EQ(L10n::tMessage(QStringLiteral("文件不存在")), QStringLiteral("The file does not exist"));
  EXPECT_EQ(L10n::tMessage(QStringLiteral("无法删除：read-only file system")),
            QStringLiteral("Cannot delete: read-only file system"));
  // The tail is a known message too and is translated in turn; the read-only tail above is not
  // known and stays as it came.
  EXPECT_EQ(L10n::tMessage(QStringLiteral("安装助手失败：安装命令失败")),
            QStringLiteral("Installing the helper failed: The install command failed"));
  EXPECT_EQ(L10n::tMessage(QStringLiteral("something else")), QStringLiteral("something else"));
  store(QStringLiteral("zh-Hans"));
  EXPECT_EQ(L10n::tMessage(QStringLiteral("无法删除：read-only file system")), QStringLiteral("无法删除：read-only file system"));
}

TEST_F(L10nTest, SentencesRunTogetherOnlyInChinese) {
  store(QStringLiteral("zh-Hans"));
  EXPECT_EQ(L10n::joinSentences({QStringLiteral("甲。"), QStringLiteral("乙。")}), QStringLiteral("甲。乙。"));
  store(QStringLiteral("en"));
  // English needs a space between sentences, while the Chinese full stop already sets them apart.
  EXPECT_EQ(L10n::joinSentences({QStringLiteral("One."), QStringLiteral("Two.")}), QStringLiteral("One. Two."));
}

// One clock form per language, whatever the page.
TEST_F(L10nTest, TimesFollowTheInterfaceLanguage) {
  const QTime t(15, 46);
  store(QStringLiteral("zh-Hans"));
  EXPECT_EQ(L10n::timeText(t), QStringLiteral("15:46"));
  store(QStringLiteral("en"));
  const QString english = L10n::timeText(t);
  // The system's own form when it speaks English, else the usual one; never seconds.
  EXPECT_TRUE(english == QStringLiteral("3:46 PM") || english == QStringLiteral("15:46")) << english.toStdString();
  // 30 occurs only in the seconds of this time, so finding it would mean that seconds are shown.
  EXPECT_FALSE(L10n::timeText(QTime(15, 46, 30)).contains(QStringLiteral("30")));
}
