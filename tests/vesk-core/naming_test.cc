/*
 * Checks the pure string rules that turn an application name and a bundle identifier into the
 * spellings to search for. A name is trimmed, split into its full form and a form without its
 * edition suffix, and each form is expanded into spacing and case spellings, which variants joins
 * in that order. A second path takes the last part of a reverse-DNS identifier and, when it
 * extends the name, derives longer names from it by splitting at capitals. Order matters in the
 * expected lists, since whole vectors are compared.
 */
#include "naming.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk::naming {
namespace {

using Texts = std::vector<std::string>;

// Spellings come in a fixed order: as given, without spaces, with underscores, with hyphens, then
// the same four in lower case, with repeats dropped. That is why "slack" gives one entry and
// "Slack" two. Lower-casing can change the byte length, as with the dotted capital I, and depends
// on position, as with the final sigma.
TEST(Naming, Expand) {
  const struct {
    const char* name;
    Texts expected;
  } cases[] = {
      {"Visual Studio Code",
       {"Visual Studio Code", "VisualStudioCode", "Visual_Studio_Code", "Visual-Studio-Code",
        "visual studio code", "visualstudiocode", "visual_studio_code", "visual-studio-code"}},
      {"slack", {"slack"}},
      {"Slack", {"Slack", "slack"}},
      {"", {}},
      {" ", {" ", "_", "-"}},  // the spaceless form is empty and dropped
      // Full Unicode lower-casing; other white space is left alone.
      {"ÉCOLE\tApp", {"ÉCOLE\tApp", "école\tapp"}},
      {"İ", {"İ", "i\xcc\x87"}},
      {"ΣΟΦΟΣ", {"ΣΟΦΟΣ", "σοφος"}},
  };
  for (const auto& c : cases) EXPECT_EQ(expand(c.name), c.expected) << c.name;
}

// The longest matching suffix must win: taking " Preview" first would turn "Safari Technology
// Preview" into "Safari Technology". Matching is case-sensitive and needs the space before the
// suffix.
TEST(Naming, FormsRemoveOneEditionSuffix) {
  const struct {
    const char* name;
    const char* base;
  } cases[] = {
      {"Firefox Nightly", "Firefox"},
      {"App Beta Nightly", "App Beta"},
      {"App RC", "App"},
      {"Tool Developer Edition", "Tool"},
      {"Safari Technology Preview", "Safari"},
      {"Safari Preview", "Safari"},
      {"Foo  Beta", "Foo "},  // base is not trimmed again
      {"  Slack  ", "Slack"},
      {"Beta", "Beta"},       // nothing precedes the space
      {" Beta", "Beta"},      // trimmed first, so still nothing precedes it
      {"Foo beta", "Foo beta"},
      {"FooBeta", "FooBeta"},
      {"\xe3\x80\x80" "Edge App Edge" "\xc2\xa0", "Edge App"},  // ideographic and no-break spaces
  };
  for (const auto& c : cases) {
    EXPECT_EQ(forms(c.name).base, c.base) << c.name;
  }
  EXPECT_EQ(forms("App RC").stripped, (Texts{"App", "app"}));
  EXPECT_EQ(forms("App RC").full, expand("App RC"));
  // When no suffix was removed, stripped stays empty instead of repeating the full spellings.
  EXPECT_TRUE(forms("Foo beta").stripped.empty());
  EXPECT_TRUE(forms("  Slack  ").stripped.empty());
}

TEST(Naming, Variants) {
  EXPECT_EQ(variants("Firefox Nightly"),
            (Texts{"Firefox Nightly", "FirefoxNightly", "Firefox_Nightly", "Firefox-Nightly",
                   "firefox nightly", "firefoxnightly", "firefox_nightly", "firefox-nightly",
                   "Firefox", "firefox"}));
  EXPECT_EQ(variants("  Slack  "), (Texts{"Slack", "slack"}));
  EXPECT_EQ(variants("Beta"), (Texts{"Beta", "beta"}));
  // Only one of the two spaces goes with the suffix, so the base "Foo " still has a space to
  // replace and yields eight spellings of its own.
  EXPECT_EQ(variants("Foo  Beta").size(), 8u + 8u);
  const Texts foo = variants("Foo  Beta");
  EXPECT_EQ(Texts(foo.begin() + 8, foo.end()),
            (Texts{"Foo ", "Foo", "Foo_", "Foo-", "foo ", "foo", "foo_", "foo-"}));
  // Trimming comes before expansion here, unlike a direct expand(" "), which still returns three
  // entries.
  EXPECT_TRUE(variants(" \t ").empty());
}

// A break falls before a capital that follows a lower-case letter or digit, and before the last
// capital of a run when a lower-case letter follows, as in "HTML Editor". No break falls between a
// letter and a digit, and an existing space is not doubled.
TEST(Naming, SplitCamel) {
  const std::pair<const char*, const char*> cases[] = {
      {"OptionsPlus", "Options Plus"}, {"HTMLEditor", "HTML Editor"},
      {"MyApp2Go", "My App2 Go"},      {"iOS", "i OS"},
      {"", ""},                        {"A", "A"},
      {"ABC", "ABC"},                  {"2Go", "2 Go"},
      {"ÜberApp", "Über App"},          {"Mac OS", "Mac OS"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(split_camel(in), out) << in;
}

// At least one dot is needed, no part may be empty, and non-ASCII bytes are refused.
TEST(Naming, IsReverseDns) {
  for (const char* yes : {"a.b", "a.b-c_d", "com.Example.App2"}) EXPECT_TRUE(is_reverse_dns(yes)) << yes;
  for (const char* no : {"ab", "a..b", "a.b.", ".a", "a.b c", "a.b\xc3\xa9", "", "."}) {
    EXPECT_FALSE(is_reverse_dns(no)) << no;
  }
}

// The compact name is matched against the start of the leaf without regard to case, and the rest
// is split and appended to the name as the caller spelled it. For "harbor desk" and
// "HarborDeskPro" the rest is "Pro", giving "harbor desk Pro". The untouched leaf comes first in
// the result.
TEST(Naming, DeriveFromBundleLeaf) {
  const struct {
    const char* app;
    const char* bundle;
    Texts expected;
  } cases[] = {
      {"Harbor Desk", "x.y.HarborDeskProMax", {"HarborDeskProMax", "Harbor Desk Pro Max"}},
      {"Harbor Desk", "x.y.HarborDeskPro", {"HarborDeskPro", "Harbor Desk Pro"}},
      {"Harbor Desk", "x.y.HarborDesk2Go", {"HarborDesk2Go", "Harbor Desk 2 Go"}},
      {"harbor desk", "x.y.HarborDeskPro", {"HarborDeskPro", "harbor desk Pro"}},
      {"Harbor", "x.y.harbormax", {}},        // no lower-case letter before a capital
      {"Sky", "x.y.SkyPro", {}},              // leaf shorter than 8 bytes
      {"Harbor Desk", "x.y.HarborDesk", {}},  // leaf not longer than the compact name
      {"Harbor Desk", "x.y.HarborDeskpro", {}},  // rest must start with a capital or digit
      {"Harbor Desk", "x.y.OtherDeskPro", {}},
      {"Ha", "x.y.HaHaHaHaHa", {}},           // app under 3 bytes
      {"Harbor Desk", "HarborDeskPro", {}},   // not reverse DNS
      {"HarborDeskPro", "x.y.HarborDeskPro", {}},  // leaf equals app
  };
  for (const auto& c : cases) {
    EXPECT_EQ(derive_from_bundle_leaf(c.app, c.bundle), c.expected) << c.app << " / " << c.bundle;
  }
}

}  // namespace
}  // namespace vesk::naming
