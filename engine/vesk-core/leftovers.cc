/*
 * Turns an application's name and bundle identifier into candidate paths by filling fixed template
 * tables, then checks which of those paths exist and turns them into plan items. candidates()
 * builds the list as pure text, and scan_app() walks it in order. That order matters twice: the
 * first template to produce a path decides its kind and match text, and the first path to reach a
 * file decides which item stands for it. scan_app() tests for protection before it builds or stats
 * a single path.
 */
#include "leftovers.h"

#include <sys/stat.h>

#include <algorithm>
#include <unordered_set>

#include "naming.h"
#include "protect.h"
#include "targets.h"

namespace vesk::targets {

namespace {

// Text starting with "/Library" is taken as absolute by expand(), while other text lands below
// home. A system template therefore needs that exact prefix.
struct Template {
  const char* text;
  TargetKind kind;
};

// Where two rows can yield one path, the earlier row wins: the name "Foo.plist" in "{n}" and the
// name "Foo" in "{n}.plist" both give Library/Preferences/Foo.plist.
constexpr Template kNameTemplates[] = {
    {"Library/Application Support/{n}", TargetKind::app_support},
    {"Library/Caches/{n}", TargetKind::cache},
    {"Library/Logs/{n}", TargetKind::log},
    {"Library/Preferences/{n}", TargetKind::preference},
    {"Library/Preferences/{n}.plist", TargetKind::preference},
    {"Library/Saved Application State/{n}.savedState", TargetKind::saved_state},
    {"Library/Services/{n}.workflow", TargetKind::plugin},
    {"Library/QuickLook/{n}.qlgenerator", TargetKind::plugin},
    {"Library/Internet Plug-Ins/{n}.plugin", TargetKind::plugin},
    {"Library/Audio/Plug-Ins/Components/{n}.component", TargetKind::plugin},
    {"Library/Audio/Plug-Ins/VST/{n}.vst", TargetKind::plugin},
    {"Library/Audio/Plug-Ins/VST3/{n}.vst3", TargetKind::plugin},
    {"Library/PreferencePanes/{n}.prefPane", TargetKind::plugin},
    {"Library/Input Methods/{n}.app", TargetKind::plugin},
    {"Library/Screen Savers/{n}.saver", TargetKind::plugin},
    {"Library/Frameworks/{n}.framework", TargetKind::plugin},
    {"Library/Spotlight/{n}.mdimporter", TargetKind::plugin},
    {"Library/ColorPickers/{n}.colorPicker", TargetKind::plugin},
    {"Library/Workflows/{n}.workflow", TargetKind::plugin},
    {"Library/Address Book Plug-Ins/{n}.bundle", TargetKind::plugin},
    {"Library/Accessibility/{n}.bundle", TargetKind::plugin},
    {"Library/Mail/Bundles/{n}.mailbundle", TargetKind::plugin},
    {".config/{n}", TargetKind::dot_config},
    {".cache/{n}", TargetKind::dot_config},
    {".local/share/{n}", TargetKind::dot_config},
};

// The system templates split by placeholder, each in table order.
constexpr Template kSystemNameTemplates[] = {
    {"/Library/Application Support/{n}", TargetKind::system_support},
    {"/Library/Caches/{n}", TargetKind::system_support},
    {"/Library/Logs/{n}", TargetKind::system_support},
    {"/Library/Preferences/{n}.plist", TargetKind::system_support},
    {"/Library/Input Methods/{n}.app", TargetKind::system_support},
};
constexpr Template kSystemBundleTemplates[] = {
    {"/Library/Application Support/{b}", TargetKind::system_support},
    {"/Library/Preferences/{b}.plist", TargetKind::system_support},
    {"/Library/LaunchAgents/{b}.plist", TargetKind::launch_agent},
    {"/Library/LaunchDaemons/{b}.plist", TargetKind::launch_daemon},
};

// These rows hold only "{b}", because candidates() fills them with an empty name; a "{n}" here
// would vanish from the path.
constexpr Template kBundleTemplates[] = {
    {"Library/Application Support/{b}", TargetKind::app_support},
    {"Library/Caches/{b}", TargetKind::cache},
    {"Library/Logs/{b}", TargetKind::log},
    {"Library/Saved Application State/{b}.savedState", TargetKind::saved_state},
    {"Library/Containers/{b}", TargetKind::container},
    {"Library/WebKit/{b}", TargetKind::web_kit},
    {"Library/HTTPStorages/{b}", TargetKind::http_storage},
    {"Library/HTTPStorages/{b}.binarycookies", TargetKind::http_storage},
    {"Library/Cookies/{b}.binarycookies", TargetKind::cookie},
    {"Library/Application Scripts/{b}", TargetKind::app_script},
    {"Library/Input Methods/{b}.app", TargetKind::plugin},
    {"Library/Autosave Information/{b}", TargetKind::saved_state},
    {"Library/SyncedPreferences/{b}.plist", TargetKind::preference},
    {"Library/Caches/com.plausiblelabs.crashreporter.data/{b}", TargetKind::cache},
    {"Library/LaunchAgents/{b}.plist", TargetKind::launch_agent},
};

// Fixed folders below home, with no placeholder to fill. candidates() lists them with kind
// unknown, which scan_app() passes over, so they never become items.
constexpr const char* kSpecialContainers[] = {
    "Library/Application Support/Setapp/Applications",
    "Library/Containers/io.playcover.PlayCover/Applications",
};

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    // Continues after the inserted text, so a replacement that itself contains the placeholder
    // cannot loop forever. The name "a{n}" is inserted once and its own "{n}" stays literal.
    at += to.size();
  }
  return text;
}

}  // namespace

std::string expand(std::string_view tmpl, std::string_view home, std::string_view name,
                   std::string_view bundle) {
  // Name first, bundle second: with name "{b}.helper" and bundle "com.a.b", "Library/Logs/{n}"
  // becomes "Library/Logs/com.a.b.helper". The prefix test below looks at the template, so a name
  // cannot make a path absolute.
  std::string filled = replace_all(replace_all(std::string(tmpl), "{n}", name), "{b}", bundle);
  if (tmpl.starts_with("/Library")) return filled;
  return join(home, filled);
}

std::vector<Candidate> candidates(std::string_view home, std::string_view bundle,
                                  std::string_view app) {
  naming::NameForms forms = naming::forms(app);
  std::vector<std::string> names = forms.full;
  // A linear search instead of a set, because the order of the names must survive: full forms,
  // then stripped ones, then those derived from the bundle.
  auto add_name = [&](const std::string& n) {
    if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
  };
  for (const std::string& n : forms.stripped) add_name(n);
  // expand() puts the trimmed name first whenever there is one.
  const std::string trimmed = forms.full.empty() ? std::string() : forms.full.front();
  for (const std::string& n : naming::derive_from_bundle_leaf(trimmed, bundle)) add_name(n);

  std::vector<Candidate> out;
  std::unordered_set<std::string> paths;
  auto add = [&](const Template& t, Root root, std::string_view name, std::string_view matched_by) {
    std::string path = expand(t.text, home, name, bundle);
    // The set keeps its own copy of the path, which leaves the string free to be moved into the
    // candidate. A repeat is dropped along with its kind and match text.
    if (!paths.insert(path).second) return;
    out.push_back(Candidate{std::move(path), t.kind, root, std::string(matched_by)});
  };

  for (const std::string& name : names) {
    // Checked after the bundle is filled in, since expand() does the same: the name "{b}" looks
    // harmless, but with bundle "../x" it would climb out of the folder.
    if (!is_one_component(replace_all(name, "{b}", bundle))) continue;
    for (const Template& t : kNameTemplates) add(t, Root::user, name, name);
    for (const Template& t : kSystemNameTemplates) add(t, Root::system, name, name);
  }
  // Reverse-DNS shape already rules out "/", "..", blanks and controls.
  if (naming::is_reverse_dns(bundle)) {
    for (const Template& t : kBundleTemplates) add(t, Root::user, {}, bundle);
    for (const Template& t : kSystemBundleTemplates) add(t, Root::system, {}, bundle);
  }
  for (const char* special : kSpecialContainers) {
    std::string path = join(home, special);
    if (!paths.insert(path).second) continue;
    out.push_back(Candidate{std::move(path), TargetKind::unknown, Root::user, "special-container"});
  }
  return out;
}

// A path that cannot be statted is left out without a skipped line.
Plan scan_app(const std::string& bundle_id, const std::string& app_name,
              const ScanOptions& options) {
  const auto start = ScanClock::now();
  Plan plan;
  if (std::optional<protect::Level> level = protect::check(bundle_id)) {
    plan.skipped.push_back(app_name + " (" + bundle_id + "): " + protect::level_message(*level));
    return plan;
  }
  struct IdentityHash {
    // Leaves out born, though equality compares it. Equal identities still hash alike, and two
    // that differ only in born merely share a bucket.
    size_t operator()(const Identity& id) const noexcept {
      return std::hash<uint64_t>()(id.dev) * 31u ^ std::hash<uint64_t>()(id.ino);
    }
  };
  std::unordered_set<Identity, IdentityHash> seen;
  for (const Candidate& c : candidates(options.home, bundle_id, app_name)) {
    // Tested before each candidate, so running out of budget keeps the items found so far and adds
    // one line saying the list is partial.
    if (over_budget(start, options.budget)) {
      plan.skipped.emplace_back("扫描预算耗尽，部分候选未检查");
      break;
    }
    if (c.kind == TargetKind::unknown) continue;
    if (c.root == Root::system && !options.include_system) continue;
    struct stat st;
    if (!lstat_path(c.path, st)) continue;
    Identity id = identity_of(st);
    // Two spellings can reach one file, for example "Foo" and "foo" on a case-insensitive volume;
    // counting both would double its size. The identity is recorded before make_item() runs, so if
    // that yields nothing, a later path to the same file is not tried either.
    if (!seen.insert(id).second) continue;
    if (std::optional<ScanItem> item = make_item(c.path, c.kind, c.root, id, options)) {
      plan.items.push_back(std::move(*item));
    }
  }
  return plan;
}

}  // namespace vesk::targets
