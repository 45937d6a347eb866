// The fixed-table rules of software management: uninstall advisories, the
// browser-profile classifier and version comparison.
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "software/BrowserProfiles.h"
#include "software/UninstallAdvisory.h"
#include "services/VersionCompare.h"

namespace {

using K = UninstallAdvisory::Kind;

// Keeps order and repeats, so comparing the result also catches an advisory given twice or in the
// wrong place.
QList<K> kinds(const QList<UninstallAdvisory>& list) {
  QList<K> out;
  for (const auto& a : list) out.push_back(a.kind);
  return out;
}

TEST(UninstallAdvisory, DetectsEachKindInItsOrder) {
  struct Case {
    const char* path;
    const char* id;
    bool localNetwork;
    QList<K> want;
  };
  // The first row is the plain case: neither its path nor its identifier sets anything off. Each
  // later row changes one input, so a failing row points at the path, the identifier or the
  // property list.
  const Case cases[] = {
      {"/Applications/Foo.app", "com.example.foo", false, {}},
      {"/Library/Input Methods/Foo.app", "com.example.foo", false, {K::inputMethod}},
      {"/Applications/Foo.app", "com.example.IME", false, {K::inputMethod}},
      // a plain substring: "time." and "anime." carry "ime."
      {"/Applications/Foo.app", "com.sometime.app", false, {K::inputMethod}},
      // "inpUTMethod" holds the keyword "utm"
      {"/Applications/Foo.app", "com.example.inputmethod.x", false, {K::inputMethod, K::dataProtected}},
      {"/Applications/Foo.app", "com.example.foo", true, {K::localNetwork}},
      // short keywords match inside longer words; several count once
      {"/Applications/Foo.app", "com.example.vpnutm", false, {K::dataProtected}},
      {"/Users/a/Xcode Tools/Foo.app", "com.example.foo", false, {K::dataProtected}},
  };
  for (const Case& c : cases) {
    // Made anew for each row, so the key set for one case cannot leak into the next.
    QVariantMap info;
    if (c.localNetwork) info.insert("NSLocalNetworkUsageDescription", QString());  // empty still counts
    EXPECT_EQ(kinds(UninstallAdvisory::detect(c.path, c.id, info)), c.want) << c.path << " " << c.id;
  }
}

TEST(UninstallAdvisory, EveryConditionGivesFourInOrder) {
  QTemporaryDir dir;
  // The folder is in lower case here and capitalised in the table above, so letter case must not
  // matter. Both this folder and the identifier "x.ime" point to an input method, yet that kind is
  // expected once.
  const QString app = dir.path() + "/input methods/Docker.app";
  // The system extension is looked for on disk, so this folder has to exist; the other kinds here
  // follow from the strings and the map.
  ASSERT_TRUE(QDir().mkpath(app + "/Contents/Library/SystemExtensions"));
  // A number instead of text: the key's presence decides, not its value.
  const QVariantMap info{{"NSLocalNetworkUsageDescription", 1}};
  EXPECT_EQ(kinds(UninstallAdvisory::detect(app, "x.ime", info)),
            (QList<K>{K::inputMethod, K::localNetwork, K::systemExtension, K::dataProtected}));
  const UninstallAdvisory a{K::inputMethod};
  EXPECT_EQ(a.id(), "inputMethod");
  EXPECT_TRUE(a.tooltipLine().startsWith(QStringLiteral("输入法：如果")));
}

TEST(BrowserProfiles, Classify) {
  using BrowserProfiles::Kind;
  struct Case {
    const char* path;
    bool browser;
    Kind want;
  };
  // Rows in pairs show which rule wins. "Login Data" is sensitive under google-chrome but shared
  // under chromium, and "/Library/WebKit" is system only when the path ends there. With the
  // browser flag off, even a Preferences file in a profile is plain cache.
  const Case cases[] = {
      {"/h/.config/google-chrome/Default/Cache/x", true, Kind::cache},  // cache marker beats /default/
      {"/h/.config/google-chrome/Default/Login Data", true, Kind::sensitive},
      {"/h/.config/chromium/Default/Login Data", true, Kind::shared},
      {"/h/.config/Google/Chrome Beta/Default/Bookmarks", true, Kind::shared},
      {"/h/Library/WebKit", true, Kind::system},
      {"/h/Library/WebKit/more", true, Kind::cache},  // the suffix rule only
      {"/h/Library/Safari/History.db", true, Kind::system},
      {"/h/.mozilla/firefox-nightly/places.sqlite", true, Kind::shared},
      {"/h/.config/BraveSoftware/Brave-Browser/Default/Local Extension Settings", true, Kind::sensitive},
      {"/h/.mozilla/firefox/abc.default/places.sqlite", true, Kind::personal},
      {"/h/.config/google-chrome/Default/Preferences", false, Kind::cache},
      {"/h/.cache/mozilla/firefox/x", true, Kind::cache},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BrowserProfiles::classify(c.path, c.browser), c.want) << c.path;
  }
  // The same path gives both answers here, so the flag alone can turn the result.
  EXPECT_FALSE(BrowserProfiles::isPersonalProfile("/h/Default/Bookmarks", false));
  EXPECT_TRUE(BrowserProfiles::isPersonalProfile("/h/Default/Bookmarks", true));
  // The profile folder matches in capitals too, but the cache folder inside it overrules the
  // match.
  EXPECT_FALSE(BrowserProfiles::isPersonalProfile("/h/DEFAULT/GPUCache/Bookmarks", true));
  for (BrowserProfiles::Kind k : BrowserProfiles::allKinds) {
    // Covers the whole list of kinds, so one added later must stay unselectable or be named here.
    EXPECT_EQ(BrowserProfiles::isUserSelectable(k), k == Kind::personal || k == Kind::sensitive);
  }
}

// Keywords match inside longer words, so an unrelated application can count as a browser; the
// second check pins that down as expected.
TEST(BrowserProfiles, IsBrowser) {
  EXPECT_TRUE(BrowserProfiles::isBrowser("org.mozilla.firefox", "Firefox", "/usr/lib/firefox/firefox"));
  EXPECT_TRUE(BrowserProfiles::isBrowser("com.example.notes", "Research Notes", "/opt/notes"));  // "arc"
  EXPECT_FALSE(BrowserProfiles::isBrowser("org.gnome.Calculator", "Calculator", "/usr/bin/gnome-calculator"));
}

TEST(VersionCompare, Table) {
  struct Case {
    const char* candidate;
    const char* installed;
    bool newer;
  };
  // Parts compare as numbers, so 10 beats 9, and a missing part counts as 0, so "2.0" equals "2".
  // Empty parts are skipped: "1..2" reads as 1.2 and beats 1.1, where 1.0.2 would lose. Signs are
  // read, which puts "1.-1" below "1". Parts that are not wholly numeric, such as "v2", "0b1" or
  // "1 (45)", and numbers beyond 64 bits do not make a candidate newer.
  const Case cases[] = {
      {"1.10", "1.9", true},   {"10", "9", true},       {"1.0.1", "1.0", true}, {"2.0", "2", false},
      {"1.2", "1.2", false},   {"v2.0", "1.9", false},  {"2.0b1", "2.0", false}, {"2.1 (45)", "2.0", false},
      {"1..2", "1.1", true},   {"+3", "2", true},       {"1.-1", "1", false},   {"1", "1.-1", true},
      {"", "0", false},        {"2.0.0", "2.0", false}, {"1.10", "1.9", true},  {"99999999999999999999", "1", false},
      {"-9223372036854775808", "-9223372036854775807", false}, {"0b1", "0", false}, {"+", "0", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isVersionNewer(c.candidate, c.installed), c.newer) << c.candidate << " vs " << c.installed;
  }
}

}  // namespace
