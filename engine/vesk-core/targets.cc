/*
 * Builds the plan of files and folders that a cleanup may offer under a home folder, with their
 * sizes. A static table of paths feeds the first stage; later stages list folders on disk and
 * offer what the plan does not cover yet. Candidates pass cheap status and overlap checks, then
 * prepare() runs the gate and the size walk on a few threads, and finish() turns the results into
 * items on the calling thread. The stages share a set of file identities and a list of known
 * paths, so their order decides which stage describes a folder. A last pass drops items that lie
 * inside others.
 */
#include "targets.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <exception>
#include <thread>
#include <unordered_set>

#include "clean_rules.h"
#include "env.h"
#include "utf8.h"

namespace vesk::targets {

namespace {

// Sorted by path in byte order, no path twice. The group follows from the
// path: the first two components under a dot-folder; the component after
// Library/Application Support, Caches, Containers, Group Containers, Logs,
// Preferences or HTTPStorages (less a final ".plist" or ".binarycookies");
// the folder's own name for LaunchAgents, LaunchDaemons,
// PrivilegedHelperTools and QuickLook; "Xcode" for Library/Developer and
// "Audio Plug-Ins" for Library/Audio.
constexpr TargetRow kRows[] = {
    {".bun/install/cache", ".bun/install", TargetKind::dot_config, RiskLevel::safe, false},
    {".cache/amp", ".cache/amp", TargetKind::cache, RiskLevel::safe, false},
    {".cache/chrome-devtools-mcp", ".cache/chrome-devtools-mcp", TargetKind::cache, RiskLevel::safe, false},
    {".cache/claude", ".cache/claude", TargetKind::cache, RiskLevel::safe, false},
    {".cache/copilot", ".cache/copilot", TargetKind::cache, RiskLevel::safe, false},
    {".cache/cursor-agent", ".cache/cursor-agent", TargetKind::cache, RiskLevel::safe, false},
    {".cache/darktable", ".cache/darktable", TargetKind::cache, RiskLevel::safe, false},
    {".cache/deno", ".cache/deno", TargetKind::cache, RiskLevel::safe, false},
    {".cache/devin", ".cache/devin", TargetKind::cache, RiskLevel::safe, false},
    {".cache/go-build", ".cache/go-build", TargetKind::cache, RiskLevel::safe, false},
    {".cache/huggingface", ".cache/huggingface", TargetKind::cache, RiskLevel::safe, false},
    {".cache/huggingface/hub", ".cache/huggingface", TargetKind::cache, RiskLevel::safe, false},
    {".cache/lm-studio", ".cache/lm-studio", TargetKind::cache, RiskLevel::safe, false},
    {".cache/lm-studio/models", ".cache/lm-studio", TargetKind::cache, RiskLevel::safe, false},
    {".cache/magpie", ".cache/magpie", TargetKind::cache, RiskLevel::safe, false},
    {".cache/mimocode", ".cache/mimocode", TargetKind::cache, RiskLevel::safe, false},
    {".cache/minetest", ".cache/minetest", TargetKind::cache, RiskLevel::safe, false},
    {".cache/nix", ".cache/nix", TargetKind::cache, RiskLevel::safe, false},
    {".cache/nmem-rs", ".cache/nmem-rs", TargetKind::cache, RiskLevel::safe, false},
    {".cache/opencode", ".cache/opencode", TargetKind::cache, RiskLevel::safe, false},
    {".cache/pnpm", ".cache/pnpm", TargetKind::cache, RiskLevel::safe, false},
    {".cache/pypoetry/virtualenvs", ".cache/pypoetry", TargetKind::cache, RiskLevel::safe, false},
    {".cache/tensorflow", ".cache/tensorflow", TargetKind::cache, RiskLevel::safe, false},
    {".cache/torch", ".cache/torch", TargetKind::cache, RiskLevel::safe, false},
    {".cache/wandb", ".cache/wandb", TargetKind::cache, RiskLevel::safe, false},
    {".cache/whisper", ".cache/whisper", TargetKind::cache, RiskLevel::safe, false},
    {".cache/yarn", ".cache/yarn", TargetKind::cache, RiskLevel::safe, false},
    {".cargo/git", ".cargo/git", TargetKind::dot_config, RiskLevel::safe, false},
    {".cargo/registry", ".cargo/registry", TargetKind::dot_config, RiskLevel::safe, false},
    {".conda/pkgs", ".conda/pkgs", TargetKind::dot_config, RiskLevel::safe, false},
    {".gradle/caches", ".gradle/caches", TargetKind::dot_config, RiskLevel::safe, false},
    {".gradle/daemon", ".gradle/daemon", TargetKind::dot_config, RiskLevel::safe, false},
    {".gradle/notifications", ".gradle/notifications", TargetKind::dot_config, RiskLevel::safe, false},
    {".gradle/workers", ".gradle/workers", TargetKind::dot_config, RiskLevel::safe, false},
    {".lmstudio/models", ".lmstudio/models", TargetKind::dot_config, RiskLevel::safe, false},
    {".local/pipx/venvs/", ".local/pipx", TargetKind::dot_config, RiskLevel::safe, false},
    {".local/share/containers/podman-desktop", ".local/share", TargetKind::dot_config, RiskLevel::safe, false},
    {".local/share/containers/podman/machine", ".local/share", TargetKind::dot_config, RiskLevel::safe, false},
    {".local/share/pipx/venvs/", ".local/share", TargetKind::dot_config, RiskLevel::safe, false},
    {".local/share/uv/tools/", ".local/share", TargetKind::dot_config, RiskLevel::safe, false},
    {".m2/repository", ".m2/repository", TargetKind::dot_config, RiskLevel::safe, false},
    {".npm/_cacache", ".npm/_cacache", TargetKind::dot_config, RiskLevel::safe, false},
    {".npm/_npx", ".npm/_npx", TargetKind::dot_config, RiskLevel::safe, false},
    {".nuget/packages", ".nuget/packages", TargetKind::dot_config, RiskLevel::safe, false},
    {".nvm/versions/node", ".nvm/versions", TargetKind::dot_config, RiskLevel::safe, false},
    {".ollama/models", ".ollama/models", TargetKind::dot_config, RiskLevel::safe, false},
    {".volta/bH", ".volta/bH", TargetKind::dot_config, RiskLevel::safe, false},
    {".yarn/cache", ".yarn/cache", TargetKind::dot_config, RiskLevel::safe, false},
    {"Library/Application Support/Adobe", "Adobe", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/Adobe/ARMMigration", "Adobe", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/Adobe/AcroCef", "Adobe", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/Adobe/Acrobat", "Adobe", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/Adobe/Adobe Desktop Common", "Adobe", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/Adobe/Adobe OS Extension", "Adobe", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/Adobe/AdobeApplicationManager", "Adobe", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/Adobe/AdobeGCClient", "Adobe", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/Adobe/Creative Cloud Libraries", "Adobe", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/Adobe/Uninstall", "Adobe", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/Antigravity/Cache", "Antigravity", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/Antigravity/Code Cache", "Antigravity", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/Antigravity/DawnGraphiteCache", "Antigravity", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/Antigravity/DawnWebGPUCache", "Antigravity", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/Antigravity/GPUCache", "Antigravity", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/Apple/Automator", "Apple", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/Arc", "Arc", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/Arc/User Data", "Arc", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/Autodesk", "Autodesk", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/Battle.net/Cache", "Battle.net", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/BeeperTexts", "BeeperTexts", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/BraveSoftware", "BraveSoftware", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/BraveSoftware/Brave-Browser", "BraveSoftware", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/BraveSoftware/Brave-Browser/Default/Code Cache", "BraveSoftware", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/BraveSoftware/Brave-Browser/Default/GPUCache", "BraveSoftware", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/Caches/notion-updater", "Caches", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/Claude", "Claude", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/Claude/Cache", "Claude", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/Claude/Code Cache", "Claude", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/Claude/Crashpad/completed", "Claude", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/Claude/DawnGraphiteCache", "Claude", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/Claude/DawnWebGPUCache", "Claude", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/Claude/GPUCache", "Claude", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/Claude/Partitions", "Claude", TargetKind::app_support, RiskLevel::safe, true},
    {"Library/Application Support/Claude/Shared Dictionary/cache", "Claude", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/Code", "Code", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/Code/Cache", "Code", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/Code/CachedData", "Code", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/Code/Code Cache", "Code", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/Code/GPUCache", "Code", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/Codex", "Codex", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/Codex/Cache", "Codex", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/Codex/Code Cache", "Codex", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/Codex/DawnGraphiteCache", "Codex", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/Codex/DawnWebGPUCache", "Codex", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/Codex/Default", "Codex", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/Codex/GPUCache", "Codex", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/Codex/GPUPersistentCache", "Codex", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/Codex/GraphiteDawnCache", "Codex", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/Codex/Partitions", "Codex", TargetKind::app_support, RiskLevel::safe, true},
    {"Library/Application Support/Codex/Shared Dictionary/cache", "Codex", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/Codex/component_crx_cache", "Codex", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/Codex/extensions_crx_cache", "Codex", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/CrashReporter", "CrashReporter", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/Cursor", "Cursor", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/Cursor/Code Cache", "Cursor", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/Cursor/GPUCache", "Cursor", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/Dia", "Dia", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/Dia/User Data", "Dia", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/Dia/User Data/GPUPersistentCache", "Dia", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/Dia/User Data/GraphiteDawnCache", "Dia", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/Dia/User Data/component_crx_cache", "Dia", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/Dia/User Data/extensions_crx_cache", "Dia", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/Docker Desktop", "Docker Desktop", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/Dropbox", "Dropbox", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/Figma/Cache", "Figma", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/FileProvider", "FileProvider", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/Firefox", "Firefox", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/Foxit Software/Continuous/Addon/Foxit PDF Editor", "Foxit Software", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/Foxit Software/Continuous/Addon/Foxit PDF Reader", "Foxit Software", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/Foxit Software/Continuous/Foxit PDF Editor", "Foxit Software", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/Foxit Software/Continuous/Foxit PDF Reader", "Foxit Software", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/GarageBand", "GarageBand", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/Google/Chrome", "Google", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/Google/Chrome/Crashpad/completed", "Google", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/Google/Chrome/Default/Cache", "Google", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/Google/Chrome/Default/Code Cache", "Google", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/Google/Chrome/Default/DawnCache", "Google", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/Google/Chrome/Default/GPUCache", "Google", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/Google/Chrome/Default/GrShaderCache", "Google", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/Google/Chrome/ShaderCache", "Google", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/Google/Chrome/component_crx_cache", "Google", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/Google/ChromeDebug", "Google", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/Google/DriveFS", "Google", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/JetBrains", "JetBrains", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/LarkInternational", "LarkInternational", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/LarkShell", "LarkShell", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/LaserSoft Imaging", "LaserSoft Imaging", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/Logic", "Logic", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/Logseq/Cache", "Logseq", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/MiMo Automation/Browser Host/dispatch", "MiMo Automation", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/Microsoft Edge", "Microsoft Edge", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/Microsoft Edge/Default/Cache", "Microsoft Edge", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/Microsoft Edge/Default/Code Cache", "Microsoft Edge", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/Microsoft Edge/Default/GPUCache", "Microsoft Edge", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/Microsoft/EdgeUpdater/apps/msedge-stable", "Microsoft", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/MySQL/Workbench", "MySQL", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/Notion", "Notion", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/Notion/Cache", "Notion", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/Notion/Code Cache", "Notion", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/Notion/GPUCache", "Notion", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/OneDrive", "OneDrive", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/PBE", "PBE", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/Slack/Cache", "Slack", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/Slack/Code Cache", "Slack", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/Slack/GPUCache", "Slack", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/Spotify/PersistentCache", "Spotify", TargetKind::cache, RiskLevel::caution, true},
    {"Library/Application Support/Steam/appcache", "Steam", TargetKind::cache, RiskLevel::caution, true},
    {"Library/Application Support/Steam/depotcache", "Steam", TargetKind::cache, RiskLevel::caution, true},
    {"Library/Application Support/Steam/htmlcache", "Steam", TargetKind::cache, RiskLevel::caution, true},
    {"Library/Application Support/Steam/logs", "Steam", TargetKind::log, RiskLevel::caution, true},
    {"Library/Application Support/Steam/shadercache", "Steam", TargetKind::cache, RiskLevel::caution, true},
    {"Library/Application Support/TDAppDesktop", "TDAppDesktop", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/ToDesk", "ToDesk", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/Vivaldi", "Vivaldi", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/Zed", "Zed", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/Zed/node", "Zed", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/Zed/node/cache", "Zed", TargetKind::cache, RiskLevel::caution, true},
    {"Library/Application Support/bilibili", "bilibili", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/bugsnag-shared-", "bugsnag-shared-", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/com.openai.chat", "com.openai.chat", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/com.openai.chat/Cache", "com.openai.chat", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/com.openai.chat/Code Cache", "com.openai.chat", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/com.openai.chat/GPUCache", "com.openai.chat", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/com.operasoftware.Opera", "com.operasoftware.Opera", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/com.robotsandpencils.XcodesApp", "com.robotsandpencils.XcodesApp", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/com.samsung.magician", "com.samsung.magician", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/com.tencent.xinWeChat", "com.tencent.xinWeChat", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/company.thebrowser.Browser", "company.thebrowser.Browser", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/discord/Cache", "discord", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/discord/Code Cache", "discord", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/discord/GPUCache", "discord", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/iZotope", "iZotope", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/kimi-desktop", "kimi-desktop", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/mihomo-party", "mihomo-party", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/net.imput.helium", "net.imput.helium", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/obsidian/Cache", "obsidian", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/obsidian/Code Cache", "obsidian", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Application Support/pyinstaller", "pyinstaller", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/slobs-client", "slobs-client", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/spacedrive/thumbnails", "spacedrive", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/tutanota-desktop", "tutanota-desktop", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/ynote-desktop", "ynote-desktop", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/youku-app", "youku-app", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Application Support/zoom.us/AutoUpdater", "zoom.us", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Audio/Apple Loops", "Audio Plug-Ins", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Audio/Apple Loops/Apple/Final Cut Pro Sound Effects", "Audio Plug-Ins", TargetKind::app_support, RiskLevel::caution, true},
    {"Library/Audio/Plug-Ins/HAL/OrayVirtualAudioDevice.driver", "Audio Plug-Ins", TargetKind::plugin, RiskLevel::caution, true},
    {"Library/Audio/Plug-Ins/HAL/ToDeskOutputDriver.driver", "Audio Plug-Ins", TargetKind::plugin, RiskLevel::caution, true},
    {"Library/Audio/Plug-Ins/HAL/ZoomAudioDevice.driver", "Audio Plug-Ins", TargetKind::plugin, RiskLevel::caution, true},
    {"Library/Caches/Acrobat", "Acrobat", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/ChatGPTHelper", "ChatGPTHelper", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/CocoaPods", "CocoaPods", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/Codex", "Codex", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/Codex/Default", "Codex", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/Codex/Default/Partitions", "Codex", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/Codex/codex-browser-app", "Codex", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/Dia", "Dia", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/Dia/User Data", "Dia", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/Firefox", "Firefox", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/FreeCADStartThumbnails", "FreeCADStartThumbnails", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/Google/AndroidStudio", "Google", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/Google/Chrome", "Google", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/Homebrew/downloads", "Homebrew", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/JetBrains", "JetBrains", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/Prisma", "Prisma", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/Steam", "Steam", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/Yarn", "Yarn", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/Zed", "Zed", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/bugsnag-shared-", "bugsnag-shared-", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/bunkus.org/mkvtoolnix-gui", "bunkus.org", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/claude-cli-nodejs", "claude-cli-nodejs", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.adobe.Creative Cloud", "com.adobe.Creative Cloud", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.alibaba.DingTalkMac", "com.alibaba.DingTalkMac", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.alibaba.teambitiondisk", "com.alibaba.teambitiondisk", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.anthropic.claudefordesktop", "com.anthropic.claudefordesktop", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.apple.FinalCut", "com.apple.FinalCut", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.apple.bird", "com.apple.bird", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.apple.mail", "com.apple.mail", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.apple.podcasts", "com.apple.podcasts", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.baidu.netdisk", "com.baidu.netdisk", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.bilibili.bilibilimc", "com.bilibili.bilibilimc", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.bohemiancoding.sketch3", "com.bohemiancoding.sketch3", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.box.desktop", "com.box.desktop", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.brave.Browser", "com.brave.Browser", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.codebuddy.extension", "com.codebuddy.extension", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.codebuddy.extension.cn", "com.codebuddy.extension.cn", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.colliderli.iina", "com.colliderli.iina", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.cursor.Cursor", "com.cursor.Cursor", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.discord.discord.ShipIt", "com.discord.discord.ShipIt", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.docker.docker", "com.docker.docker", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.electron.lark", "com.electron.lark", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.evernote.Evernote", "com.evernote.Evernote", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.getdropbox.dropbox", "com.getdropbox.dropbox", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.google.Chrome", "com.google.Chrome", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.google.GoogleDrive", "com.google.GoogleDrive", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.heyanon.Bob", "com.heyanon.Bob", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.hnc.Discord", "com.hnc.Discord", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.iqiyi.player", "com.iqiyi.player", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.kagi.kagimacOS", "com.kagi.kagimacOS", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.kingsoft.wpsoffice.mac", "com.kingsoft.wpsoffice.mac", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.legcord.app", "com.legcord.app", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.lmstudio.lmstudio", "com.lmstudio.lmstudio", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.microsoft.Excel", "com.microsoft.Excel", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.microsoft.OneDrive", "com.microsoft.OneDrive", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.microsoft.Outlook", "com.microsoft.Outlook", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.microsoft.Powerpoint", "com.microsoft.Powerpoint", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.microsoft.Word", "com.microsoft.Word", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.microsoft.edgemac", "com.microsoft.edgemac", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.microsoft.teams2", "com.microsoft.teams2", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.mitchellh.ghostty", "com.mitchellh.ghostty", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.netease.163music", "com.netease.163music", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.openai.chat", "com.openai.chat", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.operasoftware.Opera", "com.operasoftware.Opera", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.parallels.desktop.console", "com.parallels.desktop.console", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.philandro.anydesk", "com.philandro.anydesk", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.raycast.macos", "com.raycast.macos", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.runningwithcrayons.Alfred", "com.runningwithcrayons.Alfred", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.skype.skype", "com.skype.skype", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.spotify.client", "com.spotify.client", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.teamviewer.TeamViewer", "com.teamviewer.TeamViewer", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.tencent.QQMusicMac", "com.tencent.QQMusicMac", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.tencent.WeWorkMac", "com.tencent.WeWorkMac", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.tencent.live", "com.tencent.live", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.tencent.meeting", "com.tencent.meeting", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.tencent.qq", "com.tencent.qq", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.tinyspeck.slackmacgap", "com.tinyspeck.slackmacgap", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.todesk.mac", "com.todesk.mac", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.utmapp.UTM", "com.utmapp.UTM", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.vivaldi.Vivaldi", "com.vivaldi.Vivaldi", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.xnip.xnip", "com.xnip.xnip", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.yandex.browser", "com.yandex.browser", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.yetone.magpie", "com.yetone.magpie", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.yinxiang.MacHelper", "com.yinxiang.MacHelper", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/com.youdao.YoudaoDict", "com.youdao.YoudaoDict", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/company.thebrowser.Browser", "company.thebrowser.Browser", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/company.thebrowser.dia", "company.thebrowser.dia", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/composer", "composer", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/cursor-compile-cache", "cursor-compile-cache", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/deno", "deno", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/dev.warp.Warp-Stable", "dev.warp.Warp-Stable", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/electron", "electron", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/io.orbstack", "io.orbstack", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/magpie", "magpie", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/net.imput.helium", "net.imput.helium", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/net.whatsapp.WhatsApp", "net.whatsapp.WhatsApp", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/org.mozilla.thunderbird", "org.mozilla.thunderbird", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/org.videolan.vlc", "org.videolan.vlc", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/pl.maketheweb.cleanshotx", "pl.maketheweb.cleanshotx", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/pnpm", "pnpm", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/pypoetry/artifacts", "pypoetry", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/pypoetry/cache", "pypoetry", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/ru.keepcoder.Telegram", "ru.keepcoder.Telegram", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/tdappdesktop-updater", "tdappdesktop-updater", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/us.zoom.xos", "us.zoom.xos", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Caches/zen", "zen", TargetKind::cache, RiskLevel::safe, true},
    {"Library/Containers/com.apple.geod/Data/tmp", "com.apple.geod", TargetKind::container, RiskLevel::safe, true},
    {"Library/Containers/com.microsoft.Excel/Data/Library/Caches", "com.microsoft.Excel", TargetKind::container, RiskLevel::safe, true},
    {"Library/Containers/com.microsoft.Excel/Data/Library/Logs", "com.microsoft.Excel", TargetKind::container, RiskLevel::caution, true},
    {"Library/Containers/com.microsoft.Excel/Data/tmp", "com.microsoft.Excel", TargetKind::container, RiskLevel::safe, true},
    {"Library/Containers/com.microsoft.Word/Data/Library/Caches", "com.microsoft.Word", TargetKind::container, RiskLevel::safe, true},
    {"Library/Containers/com.microsoft.Word/Data/Library/Logs", "com.microsoft.Word", TargetKind::container, RiskLevel::caution, true},
    {"Library/Containers/com.microsoft.Word/Data/tmp", "com.microsoft.Word", TargetKind::container, RiskLevel::safe, true},
    {"Library/Containers/com.tencent.xinWeChat/Data/Library/Caches", "com.tencent.xinWeChat", TargetKind::container, RiskLevel::safe, true},
    {"Library/Containers/com.utmapp.UTM/Data/Library/Caches", "com.utmapp.UTM", TargetKind::container, RiskLevel::safe, true},
    {"Library/Containers/com.utmapp.UTM/Data/tmp", "com.utmapp.UTM", TargetKind::container, RiskLevel::safe, true},
    {"Library/Containers/com.wuziqi.SenPlayer/Data/tmp/videoCache", "com.wuziqi.SenPlayer", TargetKind::container, RiskLevel::safe, true},
    {"Library/Containers/io.playcover.PlayCover", "io.playcover.PlayCover", TargetKind::container, RiskLevel::caution, true},
    {"Library/Containers/is.follow/Data/Library/Application Support/Folo/Cache/Cache_Data", "is.follow", TargetKind::container, RiskLevel::safe, true},
    {"Library/Developer/CoreSimulator/Caches", "Xcode", TargetKind::system_support, RiskLevel::safe, true},
    {"Library/Developer/Xcode/DerivedData", "Xcode", TargetKind::system_support, RiskLevel::safe, true},
    {"Library/Developer/Xcode/DeviceLogs", "Xcode", TargetKind::system_support, RiskLevel::safe, true},
    {"Library/Developer/Xcode/DocumentationCache", "Xcode", TargetKind::system_support, RiskLevel::safe, true},
    {"Library/Developer/Xcode/iOS Device Logs", "Xcode", TargetKind::system_support, RiskLevel::safe, true},
    {"Library/Developer/Xcode/iOS DeviceSupport", "Xcode", TargetKind::system_support, RiskLevel::safe, true},
    {"Library/Developer/Xcode/macOS DeviceSupport", "Xcode", TargetKind::system_support, RiskLevel::safe, true},
    {"Library/Group Containers/group.com.apple.iWork", "group.com.apple.iWork", TargetKind::group_container, RiskLevel::caution, true},
    {"Library/HTTPStorages/ChatGPTHelper", "ChatGPTHelper", TargetKind::http_storage, RiskLevel::safe, true},
    {"Library/HTTPStorages/ChatGPTHelper.binarycookies", "ChatGPTHelper", TargetKind::http_storage, RiskLevel::safe, true},
    {"Library/HTTPStorages/com.openai.chat", "com.openai.chat", TargetKind::http_storage, RiskLevel::safe, true},
    {"Library/HTTPStorages/tdappdesktop", "tdappdesktop", TargetKind::http_storage, RiskLevel::safe, true},
    {"Library/HTTPStorages/tdappdesktop.binarycookies", "tdappdesktop", TargetKind::http_storage, RiskLevel::safe, true},
    {"Library/LaunchAgents/com.adobe.AdobeCreativeCloud.plist", "LaunchAgents", TargetKind::launch_agent, RiskLevel::dangerous, true},
    {"Library/LaunchAgents/com.adobe.AdobeDesktopService.plist", "LaunchAgents", TargetKind::launch_agent, RiskLevel::dangerous, true},
    {"Library/LaunchAgents/com.adobe.GC.AGM.plist", "LaunchAgents", TargetKind::launch_agent, RiskLevel::dangerous, true},
    {"Library/LaunchAgents/com.adobe.GC.Invoker-1.0.plist", "LaunchAgents", TargetKind::launch_agent, RiskLevel::dangerous, true},
    {"Library/LaunchAgents/com.adobe.ccxprocess.plist", "LaunchAgents", TargetKind::launch_agent, RiskLevel::dangerous, true},
    {"Library/LaunchAgents/com.youqu.todesk.session.plist", "LaunchAgents", TargetKind::launch_agent, RiskLevel::dangerous, true},
    {"Library/LaunchAgents/com.youqu.todesk.startup.plist", "LaunchAgents", TargetKind::launch_agent, RiskLevel::dangerous, true},
    {"Library/LaunchDaemons/com.adobe.acc.installer.v2.plist", "LaunchDaemons", TargetKind::launch_daemon, RiskLevel::dangerous, true},
    {"Library/LaunchDaemons/com.adobe.agsservice.plist", "LaunchDaemons", TargetKind::launch_daemon, RiskLevel::dangerous, true},
    {"Library/LaunchDaemons/com.youqu.todesk.UninstallerHelper.plist", "LaunchDaemons", TargetKind::launch_daemon, RiskLevel::dangerous, true},
    {"Library/LaunchDaemons/com.youqu.todesk.UninstallerWatcher.plist", "LaunchDaemons", TargetKind::launch_daemon, RiskLevel::dangerous, true},
    {"Library/LaunchDaemons/com.youqu.todesk.service.plist", "LaunchDaemons", TargetKind::launch_daemon, RiskLevel::dangerous, true},
    {"Library/Logs/Adobe", "Adobe", TargetKind::log, RiskLevel::safe, true},
    {"Library/Logs/CreativeCloud", "CreativeCloud", TargetKind::log, RiskLevel::safe, true},
    {"Library/Logs/DiagnosticReports", "DiagnosticReports", TargetKind::log, RiskLevel::safe, true},
    {"Library/Logs/DiagnosticReports/ExcUserFault_", "DiagnosticReports", TargetKind::log, RiskLevel::safe, true},
    {"Library/Logs/EcammLive", "EcammLive", TargetKind::log, RiskLevel::safe, true},
    {"Library/Logs/SparkMacDesktop", "SparkMacDesktop", TargetKind::log, RiskLevel::safe, true},
    {"Library/Logs/Zed", "Zed", TargetKind::log, RiskLevel::safe, true},
    {"Library/Logs/ZoomPhone", "ZoomPhone", TargetKind::log, RiskLevel::safe, true},
    {"Library/Logs/bilibili", "bilibili", TargetKind::log, RiskLevel::safe, true},
    {"Library/Logs/kimi-desktop", "kimi-desktop", TargetKind::log, RiskLevel::safe, true},
    {"Library/Logs/ynote-desktop", "ynote-desktop", TargetKind::log, RiskLevel::safe, true},
    {"Library/Logs/youku-app", "youku-app", TargetKind::log, RiskLevel::safe, true},
    {"Library/Preferences/ChatGPTHelper.plist", "ChatGPTHelper", TargetKind::preference, RiskLevel::caution, true},
    {"Library/Preferences/Parallels/vmdirectorylist.desktop.xml", "Parallels", TargetKind::preference, RiskLevel::caution, true},
    {"Library/Preferences/ZoomChat.plist", "ZoomChat", TargetKind::preference, RiskLevel::caution, true},
    {"Library/Preferences/bunkus.org/mkvtoolnix-gui", "bunkus.org", TargetKind::preference, RiskLevel::caution, true},
    {"Library/Preferences/com.discord.discord.ShipIt.plist", "com.discord.discord.ShipIt", TargetKind::preference, RiskLevel::caution, true},
    {"Library/Preferences/com.freecad.FreeCAD.plist", "com.freecad.FreeCAD", TargetKind::preference, RiskLevel::caution, true},
    {"Library/Preferences/com.netease.music.crash.plist", "com.netease.music.crash", TargetKind::preference, RiskLevel::caution, true},
    {"Library/Preferences/com.openai.chat.plist", "com.openai.chat", TargetKind::preference, RiskLevel::caution, true},
    {"Library/Preferences/com.raspberrypi.Raspberry Pi Imager.plist", "com.raspberrypi.Raspberry Pi Imager", TargetKind::preference, RiskLevel::caution, true},
    {"Library/Preferences/com.sqlitebrowser.sqlitebrowser.plist", "com.sqlitebrowser.sqlitebrowser", TargetKind::preference, RiskLevel::caution, true},
    {"Library/Preferences/org.pdfsam.stage.plist", "org.pdfsam.stage", TargetKind::preference, RiskLevel::caution, true},
    {"Library/Preferences/org.pdfsam.tools.plist", "org.pdfsam.tools", TargetKind::preference, RiskLevel::caution, true},
    {"Library/Preferences/org.pdfsam.user.plist", "org.pdfsam.user", TargetKind::preference, RiskLevel::caution, true},
    {"Library/Preferences/ynote-desktop.plist", "ynote-desktop", TargetKind::preference, RiskLevel::caution, true},
    {"Library/PrivilegedHelperTools/com.adobe.acc.installer.v2", "PrivilegedHelperTools", TargetKind::launch_daemon, RiskLevel::dangerous, true},
    {"Library/PrivilegedHelperTools/com.youqu.todesk.UninstallerHelper", "PrivilegedHelperTools", TargetKind::launch_daemon, RiskLevel::dangerous, true},
    {"Library/QuickLook/SogouSkinFileQuickLook.qlgenerator", "QuickLook", TargetKind::plugin, RiskLevel::caution, true},
};

// Groups whose rows scan_targets() raises to at least caution even where the table calls them
// safe. The whole group string must match byte for byte, so letter case counts. The size in the
// type has to follow the number of names: too many names fail to compile, too few leave empty ones
// at the end.
constexpr std::array<std::string_view, 10> kMessagingGroups = {
    "QQ", "Lark", "Zoom", "Slack", "Teams", "WeChat", "Discord", "DingTalk", "Telegram", "WhatsApp",
};

}  // namespace

// ---- Paths -------------------------------------------------------------------

std::string join(std::string_view base, std::string_view rel) {
  // With no base, adding a slash would turn a relative path into an absolute one: join("",
  // ".cache") stays ".cache" and does not become "/.cache".
  if (base.empty()) return std::string(rel);
  // An absolute second part replaces the base, so the result is not confined to it. Code that
  // needs a path inside home has to check that itself, as scan_targets() does for home-scoped
  // rows.
  if (!rel.empty() && rel.front() == '/') return std::string(rel);
  std::string out(base);
  // Adds a slash just where the base lacks one: "/home/u" and "/home/u/" both give
  // "/home/u/.cache", and "/" gives "/.cache". An empty second part leaves the slash at the end.
  if (out.back() != '/') out.push_back('/');
  out.append(rel);
  return out;
}

// Symmetric overlap test: it does not matter which path holds the other. Both directions are
// needed because a stage must refuse a folder around a known item as well as one inside it. With
// Library/Caches/pypoetry/artifacts known, offering Library/Caches/pypoetry would count the same
// bytes again.
bool related(std::string_view a, std::string_view b) {
  return path_within(a, b) || path_within(b, a);
}

// Says whether an entry's name is a single step below its folder and can be shown on one line. It
// refuses the empty name, the two dot names that would stay or climb, a slash, and control
// characters in their one-byte and two-byte forms. Other bytes from 0x80 up pass, valid UTF-8 or
// not, so this is no encoding check.
bool is_one_component(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // Reading the bytes as unsigned matters: where char is signed, a byte such as 0xE5 would be
  // negative, fall below 0x20 and get names outside ASCII refused.
  for (unsigned char c : name) {
    if (c == '/' || c < 0x20 || c == 0x7f) return false;
  }
  // C1 controls (U+0080..U+009F) arrive as C2 80..C2 9F in UTF-8.
  for (size_t i = 0; i + 1 < name.size(); ++i) {
    // Both bytes decide: C2 85 is refused, while C2 A0 (a no-break space) and C3 85 (a letter)
    // pass, though each shares a byte with it.
    if (static_cast<unsigned char>(name[i]) == 0xC2 &&
        static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
      return false;
    }
  }
  return true;
}

// Lists a folder's own entries without descending. False means the folder could not be opened; out
// is then empty and errno is still the one opendir() left, which scan_chat_media() reads. The
// order is whatever the file system gives, and items found by listing follow it in the plan.
bool list_dir(const std::string& dir, std::vector<DirEntry>& out) {
  // Cleared before opening, so a failed call does not leave an earlier folder's entries in a
  // reused vector.
  out.clear();
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return false;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    // The name is copied because readdir() may reuse its buffer on the following call. The type is
    // a hint: some file systems report DT_UNKNOWN, so a caller that depends on it needs lstat() as
    // a fallback.
    out.push_back(DirEntry{std::string(name), e->d_type});
  }
  ::closedir(d);
  return true;
}

namespace {

// lstat of the location itself: a trailing "/" would make lstat follow a
// symbolic link at the end, so the status is read without it.
int lstat_entry(const std::string& path, struct stat& st) {
  // Some table rows end in a slash, such as .local/share/uv/tools/, and scan_targets() joins them
  // unchanged. The loop stops at one character, so "/" itself survives. Result and errno are those
  // of lstat().
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  return ::lstat(trimmed.c_str(), &st);
}

// Where an entry really lies: its parent folder resolved, joined with its
// name (the entry itself is not followed). Empty when that is the path as
// written, or when the parent cannot be resolved.
std::string resolved_place(const std::string& path) {
  // Worked case: with ~/Library/Caches linked to ~/.cache, the path ~/Library/Caches/foo/ loses
  // its slash, its parent resolves to ~/.cache, and the answer is ~/.cache/foo. If foo is itself a
  // link, the answer is where the link lies, not where it points.
  std::string_view p = path;
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  const size_t slash = p.rfind('/');
  // Without a slash there is no parent to resolve, and a slash still at the end after trimming
  // means the path is "/", which has no name to join. A NUL byte is refused because realpath()
  // would stop there and resolve a different, shorter path.
  if (slash == std::string_view::npos || slash + 1 == p.size() ||
      path.find('\0') != std::string::npos) {
    return {};
  }
  // For an entry directly below the root, such as /tmp, the slash is at 0 and the cut would give
  // an empty parent, on which realpath() fails; "/" is used instead.
  const std::string parent = slash == 0 ? std::string("/") : std::string(p.substr(0, slash));
  // With a null buffer realpath() allocates its result with malloc(), so it has to go to free()
  // and not to delete.
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(parent.c_str(), nullptr), &std::free);
  if (!real) return {};
  std::string out = join(real.get(), p.substr(slash + 1));
  // Two paths that each lie within the other are the same place. The answer is then empty, so
  // callers have one spelling fewer to compare.
  return path_within(out, path) && path_within(path, out) ? std::string() : out;
}

// A candidate is left out when it, or the place it really lies, is related
// to a known path: a folder reached through a linked folder (~/Library/Caches
// pointing at ~/.cache) must not be offered again under its other name.
bool is_related_to_any(const std::string& path, const std::vector<std::string>& known) {
  // known is walked from the start for each candidate, so the cost is candidates times known
  // paths. A list from known_paths() holds at most two entries per item.
  auto hit = [&](std::string_view p) {
    return std::any_of(known.begin(), known.end(),
                       [&](const std::string& k) { return related(p, k); });
  };
  // The spelling as given is tried first, since a hit there saves the realpath() call. To catch a
  // link on the other side as well, known has to carry resolved places, which known_paths() adds.
  if (hit(path)) return true;
  const std::string real = resolved_place(path);
  // An empty place means that it equals the given path or could not be resolved. In both cases the
  // first test has decided already and the candidate stays in.
  return !real.empty() && hit(real);
}

// The plan's paths, each followed by the place it really lies when that
// differs.
std::vector<std::string> known_paths(const Plan& plan) {
  // A snapshot: items added to the plan afterwards are not in it, so scan_clean() takes a fresh
  // one for the stages it hands a list to. An item reached through a link gives two entries, for
  // example ~/Library/Caches/foo and ~/.cache/foo, so a later candidate is caught under either
  // name.
  std::vector<std::string> out;
  out.reserve(plan.items.size());
  for (const ScanItem& item : plan.items) {
    out.push_back(item.path);
    if (std::string real = resolved_place(item.path); !real.empty()) out.push_back(std::move(real));
  }
  return out;
}

// The identities of the plan's items: the full scan's one set of files
// already offered, whatever path reached them.
IdentitySet identities_of(const Plan& plan) {
  IdentitySet out;
  for (const ScanItem& item : plan.items) {
    // An item without an identity adds nothing to the set. Later stages can then recognise it by
    // its path alone, through known_paths().
    if (item.identity) out.insert(*item.identity);
  }
  return out;
}

// Whether `id` was offered already; records it when not. Without a set
// (a stage run on its own) nothing is shared.
bool seen_before(IdentitySet* seen, const Identity& id) {
  // Asking also records: insert() tells whether the identity was new, and a new one is in the set
  // afterwards. Callers put this test after the ones that may refuse a candidate, so that a
  // refused one is not marked as offered.
  return seen != nullptr && !seen->insert(id).second;
}

// Moves the other plan's items and lines to the end of this one in their order and adds up the
// unreadable counts. The two must be different plans, since growing a vector while walking it
// would invalidate the loop. Overlaps are not looked for here; the stages avoid them beforehand
// and drop_nested() removes what is left.
void append(Plan& into, Plan&& from) {
  for (ScanItem& item : from.items) into.items.push_back(std::move(item));
  for (std::string& line : from.skipped) into.skipped.push_back(std::move(line));
  into.unreadable += from.unreadable;
}

// Compares path strings exactly, with no trimming or resolving, so the caller must build the path
// by the same join() steps as the stage that made the item. Items deeper inside the folder stay.
// The identity set still holds the folder, but its entries have identities of their own and can be
// offered.
void remove_items_at(Plan& plan, const std::string& path) {
  std::erase_if(plan.items, [&](const ScanItem& item) { return item.path == path; });
}

// An item inside another item of the same plan would be shown, totalled and
// removed twice (~/.cache/huggingface and ~/.cache/huggingface/hub): the
// outer one stands for both. Paths compare as raw bytes, component by
// component; a second item at the same place is dropped too.
void drop_nested(Plan& plan) {
  // The forms are gathered in full before anything is erased, because an outer folder may stand
  // after an inner one in the plan. Testing against just the items passed so far would miss it.
  std::unordered_set<std::string> forms;
  forms.reserve(plan.items.size());
  for (const ScanItem& item : plan.items) forms.insert(normal_path(item.path));
  // Holds the forms already let through, so a repeat of one is dropped. The predicate captures the
  // set by reference, so copies of the predicate share it.
  std::unordered_set<std::string> kept;
  std::erase_if(plan.items, [&](const ScanItem& item) {
    const std::string form = normal_path(item.path);
    // The loop below starts looking at position 1 and so does not try "/" as an outer folder; that
    // case needs its own test.
    if (form != "/" && forms.count("/") != 0) return true;
    // Tries the ancestors of the path: for /home/u/.cache/pip it looks up /home, /home/u and
    // /home/u/.cache. That costs one lookup per component instead of a comparison with the other
    // items. Cutting at slashes also means that /home/u/.cache2 is not taken to lie inside
    // /home/u/.cache.
    for (size_t slash = form.find('/', 1); slash != std::string::npos; slash = form.find('/', slash + 1)) {
      if (forms.count(form.substr(0, slash)) != 0) return true;
    }
    return !kept.insert(form).second;
  });
}

// A path as one line of text: control characters (a line feed in a name)
// written as escapes, bytes that are not UTF-8 as U+FFFD.
std::string shown_path(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Made valid first, so that the loop can rely on C2 being the first byte of a two-byte character
  // and not a stray byte.
  const std::string text = utf8::to_valid(path);
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) {
      // The byte becomes two hex digits, from its upper and lower four bits: a line feed, 0x0A,
      // gives 0 and 10 and is written as \x0A. A backslash in the name is not escaped, so the
      // result is for reading and cannot be turned back into the path with certainty.
      out.append("\\x").push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      const auto d = static_cast<unsigned char>(text[++i]);
      out.append("\\u00").push_back(kHex[d >> 4]);
      out.push_back(kHex[d & 15]);
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// ---- Sizing many candidates at once ----------------------------------------------
//
// A scan's time goes almost entirely into the size walks of its items, one
// after the other. The gate and the walks of different candidates do not
// depend on each other, so they run on a few threads; everything the caller
// can observe (item order, skipped lines, the progress calls and their
// order, the per-thread reported set) stays on the calling thread, in
// candidate order. The result equals make_item() on each candidate in turn.

struct Pending {
  // The path is taken by value and moved in, so a stage that passes std::move(path) hands the
  // string over without a copy. The new candidate counts as not done until prepare() has handled
  // it.
  Pending(std::string p, TargetKind k, Identity id) : path(std::move(p)), kind(k), identity(id) {}
  std::string path;
  TargetKind kind;
  Identity identity;
  // Written by a worker after prepared and read by the calling thread after the joins, so it does
  // not need to be atomic.
  bool done = false;   // gate asked (and walk made) before the budget ran out
  // Meaningful once done is set. finish() moves from it, so it serves for one call.
  PreparedItem prepared;
};

// Asks the gate and walks each candidate, taking them in order. With a
// budget, no candidate is started once more than `budget` has passed since
// `start`, so the finished ones are always a prefix of the list.
void prepare(std::vector<Pending>& pending, const ScanOptions& options,
             std::optional<std::pair<ScanClock::time_point, std::chrono::nanoseconds>> budget) {
  // Shared counter that hands out the candidates. fetch_add gives an index to one worker, so no
  // two threads write the same Pending and the elements need no lock. The vector must not grow or
  // shrink while the workers run.
  std::atomic<size_t> next{0};
  // Holds the exception of the worker that failed first. The atomic flag decides who may write it,
  // and the joins order that write before the read at the end.
  std::exception_ptr failure;
  std::atomic<bool> failed{false};
  // The body of the workers, the calling thread included. A worker ends when the list is used up,
  // the budget has run out or another worker has failed; a walk that has begun is not interrupted
  // by these tests.
  auto work = [&] {
    try {
      for (;;) {
        // Relaxed order is enough because the flag is a hint to stop early and no other data is
        // read on the strength of it. A worker that sees it late may prepare a further candidate.
        if (failed.load(std::memory_order_relaxed)) return;
        // The clock is read before an index is taken. A worker that took an index and then gave up
        // would leave a hole, and scan_targets(), which stops at the first candidate not done,
        // would lose finished ones behind it.
        if (budget && over_budget(budget->first, budget->second)) return;
        const size_t i = next.fetch_add(1);
        if (i >= pending.size()) return;
        Pending& p = pending[i];
        // Runs on a worker thread, so progress reports and changes to the plan do not belong here.
        // done is set after the call returns, so a candidate whose preparation threw stays not
        // done.
        p.prepared = prepare_item(p.path, options);
        p.done = true;
      }
    } catch (...) {
      // exchange returns the old value, so among several failing workers one finds false and
      // stores its exception, and the others drop theirs. The catch is needed because an exception
      // that leaves a thread's function ends the process.
      if (!failed.exchange(true)) failure = std::current_exception();
    }
  };
  // No more workers than candidates, than 8 or than processors. hardware_concurrency() may answer
  // 0 when it does not know, hence the floor of 1. On 16 processors, 3 candidates give 3 workers
  // and 40 give 8; an empty list gives 0.
  const size_t threads =
      std::min<size_t>({pending.size(), 8, std::max(1u, std::thread::hardware_concurrency())});
  // With one worker no thread is started. An empty list also comes this way, and work() then
  // returns at once.
  if (threads <= 1) {
    work();
  } else {
    // The calling thread is one of the workers, so 8 workers need 7 new threads. The threads get
    // copies of the lambda, but it captures by reference, so they share one counter, one flag and
    // one list. Those belong to this call, which the joins keep from returning too early.
    std::vector<std::thread> pool;
    pool.reserve(threads - 1);
    for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    // After the joins the calling thread can read what the workers wrote into prepared and done;
    // reading it earlier would be a data race.
    for (std::thread& t : pool) t.join();
  }
  // Raised again on the calling thread, as if the walk had run there. No scan function here
  // catches it, so the scan ends and results that other workers had finished are given up.
  if (failure) std::rethrow_exception(failure);
}

// What make_item() gives for a prepared candidate; reports its progress on
// the calling thread.
std::optional<ScanItem> finish(Pending& p, Root root, const ScanOptions& options) {
  // Moves the path and the prepared result out, so it may be called once per candidate, after
  // prepare() has marked it done. The stages call it in list order, which keeps items and progress
  // in candidate order. An empty result means there is nothing to offer, and callers pass over it.
  return finish_item(std::move(p.path), p.kind, root, p.identity, std::move(p.prepared), options);
}

// The length test comes first because the subtraction of unsigned sizes would wrap for a short s.
// A string equal to the suffix counts as ending with it.
bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

// ---- The table -----------------------------------------------------------------

std::span<const TargetRow> table() { return kRows; }

// An unknown home is held as an empty string and not as a missing value, so a caller that needs a
// real folder has to test for it.
TargetEnv TargetEnv::from_env() { return TargetEnv{home_folder().value_or(std::string())}; }

// The pointers lead into the static table and stay valid for the life of the program. The whole
// group must match byte for byte, and an unknown group gives an empty result. Matches keep table
// order and need not be neighbours, since one group may have rows under Caches and under Logs.
std::vector<const TargetRow*> rows_of_group(std::string_view group) {
  std::vector<const TargetRow*> out;
  for (const TargetRow& row : kRows) {
    if (group == row.group) out.push_back(&row);
  }
  return out;
}

// Picks by the table's risk, not by what an item ends up with: scan_targets() still raises some of
// these to caution. The result can hold a folder and its subfolder as separate rows; drop_nested()
// settles that after the scan.
std::vector<const TargetRow*> safe_rows() {
  std::vector<const TargetRow*> out;
  for (const TargetRow& row : kRows) {
    if (row.risk == RiskLevel::safe) out.push_back(&row);
  }
  return out;
}

std::vector<std::string> target_app_names() {
  std::vector<std::string> names;
  for (const TargetRow& row : kRows) names.emplace_back(row.group);
  // unique() removes just neighbouring repeats, and the table is sorted by path and not by group,
  // so one group can occur in distant places. Sorting brings its names together and puts upper
  // case before lower case.
  std::sort(names.begin(), names.end());  // std::string compares bytes as unsigned
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// ---- Targets scan ----------------------------------------------------------------

Plan scan_targets(std::span<const TargetRow* const> rows, const std::string& home,
                  const ScanOptions& options) {
  // Read before the cheap checks, so that the budget covers them as well as the size walks.
  const auto start = ScanClock::now();
  // Serves this stage alone. scan_clean() builds the set for the later stages from the finished
  // plan instead.
  IdentitySet seen;
  Plan plan;
  // First the cheap checks, row by row; then the gate and the walks of the
  // surviving rows together; then the plan in row order.
  struct Step {
    // A Step stands for a row that may leave a trace in the plan: either a link line or a
    // candidate. Keeping both kinds in one list lets the output follow row order although the
    // walks run in parallel.
    const TargetRow* row;
    std::string link_line;  // set for a row that is a symbolic link
    // An index and not a pointer, because pending still grows while steps are added and may move
    // its elements. SIZE_MAX marks a link row, which has nothing to walk.
    size_t pending = SIZE_MAX;
  };
  std::vector<Step> steps;
  std::vector<Pending> pending;
  for (const TargetRow* row : rows) {
    // Rows above safe are passed over without a line, even when the caller asked for them through
    // rows_of_group().
    if (row->risk != RiskLevel::safe) continue;
    std::string path = join(home, row->path);
    struct stat st;
    // A missing path is the normal case for a table this broad, so a failed lstat() leaves no
    // line.
    if (lstat_entry(path, st) != 0) continue;
    // A link is not followed, since its target may lie outside what the row covers. The line waits
    // in the Step instead of going to the plan at once, so that it comes out in row order.
    if (S_ISLNK(st.st_mode)) {
      steps.push_back(Step{row, path + "：目标是符号链接，已跳过"});
      continue;
    }
    Identity id = identity_of(st);
    // Two rows can lead to one inode, for example through a linked parent folder; the earlier row
    // wins. Nested rows have different inodes, so both pass here and are walked, and drop_nested()
    // removes the inner one at the end.
    if (!seen.insert(id).second) continue;
    // The table's paths are relative, but join() would let an absolute one through as it stands.
    // This test keeps a home-scoped row inside home unless system places were asked for.
    if (row->home_scoped && !options.include_system && !path_within(path, home)) continue;
    // pending.size() is read before the next line adds the candidate, so it is the index the
    // candidate will get. With the two lines swapped it would point one too far.
    steps.push_back(Step{row, {}, pending.size()});
    pending.push_back(Pending{std::move(path), row->kind, id});
  }
  // If the cheap checks alone used up the budget, no walk is started and the plan holds this line
  // and no items.
  if (over_budget(start, options.budget)) {
    plan.skipped.emplace_back("扫描预算耗尽，部分目标未检查");
    return plan;
  }
  // The same start is handed on, so the time spent on the checks above counts against the walks.
  prepare(pending, options, std::make_pair(start, options.budget));

  for (const Step& step : steps) {
    if (step.pending == SIZE_MAX) {
      plan.skipped.push_back(step.link_line);
      continue;
    }
    Pending& p = pending[step.pending];
    // Finished candidates are a prefix of pending, so the first one not done means that those
    // after it are not done either. One line stands for them all and the loop ends; items before
    // it stay in the plan.
    if (!p.done) {
      plan.skipped.emplace_back("扫描预算耗尽，部分目标未检查");
      break;
    }
    std::optional<ScanItem> item = finish(p, Root::user, options);
    if (!item) continue;
    const TargetRow* row = step.row;
    std::string_view group = row->group;
    bool messaging = std::find(kMessagingGroups.begin(), kMessagingGroups.end(), group) !=
                     kMessagingGroups.end();
    // Three sorts of rows are raised although the table lists them as safe: those of kind
    // dot_config, developer folders and messaging groups. So .npm/_cacache comes out as caution,
    // while .cache/go-build, of kind cache, keeps the risk it came with.
    if (row->kind == TargetKind::dot_config ||
        std::string_view(row->path).starts_with("Library/Developer/") || messaging) {
      // max() can raise the level but not lower it, so an item already rated higher stays there.
      // This relies on RiskLevel being declared from low to high.
      item->risk = std::max(item->risk, RiskLevel::caution);
    }
    // The right side is built from the old note before the assignment replaces it, so the item's
    // own text stays behind the group name.
    item->note = std::string(group) + " · " + item->note;
    plan.items.push_back(std::move(*item));
  }
  // Also reached after a budget stop. Nested rows were prepared as separate candidates, so this is
  // where the inner ones are taken out.
  drop_nested(plan);
  return plan;
}

// ---- Full clean scan ---------------------------------------------------------------

namespace {

// Log folders whose entries are one run's or one session's log each: an
// entry nothing has written to for kLogQuietDays belongs to no running
// program.
struct OldLogFolder {
  // Relative to home. Its entries are judged one by one and the folder itself is not offered, so a
  // program can go on writing there.
  const char* folder;
  const char* note;
};
constexpr OldLogFolder kOldLogFolders[] = {
    {".npm/_logs", "npm 旧日志"},
    {".config/Code/logs", "VS Code 旧会话日志"},
};
// Compared with the newest write below an entry, not just with the entry's own time: a session
// folder made long ago counts as in use while a file inside it is fresh.
constexpr uint32_t kLogQuietDays = 7;

// A media folder to look for below an account folder, and the line shown for it. sub may span
// several components.
struct ChatMediaRow {
  const char* sub;
  const char* note;
};
// The order here is the order of the items within an account. The scan builds its paths from this
// list and does not list the account folder, so other data of the account is not offered by it.
constexpr ChatMediaRow kChatMedia[] = {
    {"msg/video", "微信聊天视频缓存"},
    {"msg/attach", "微信聊天图片缓存"},
    {"temp/head_image", "微信头像缓存"},
};

// Looks below one fixed container folder: it lists the account folders, whose names are not known
// beforehand, and probes for the media folders in each. Items are made one at a time with
// make_item(), without the worker threads, and go straight into the plan it was given.
void scan_chat_media(const std::string& home, const ScanOptions& options, Plan& plan,
                     IdentitySet& seen) {
  const std::string root =
      join(home, "Library/Containers/com.tencent.xinWeChat/Data/Documents/xwechat_files");
  std::vector<DirEntry> entries;
  if (!list_dir(root, entries)) {
    // errno is read directly after list_dir(), before another call can overwrite it. Lack of
    // permission gets a line, because there may be data the scan could not see; a missing folder
    // just means there is nothing to offer.
    if (errno == EACCES || errno == EPERM) {
      plan.skipped.emplace_back("微信聊天缓存：无权读取");
    }
    return;
  }
  // Taken once, before the loops. Items added below are not in it, but they are separate
  // subfolders of separate accounts, and seen catches one that is reached twice.
  const std::vector<std::string> known = known_paths(plan);
  for (const DirEntry& entry : entries) {
    std::string account = join(root, entry.name);
    bool is_dir = entry.type == DT_DIR;
    // lstat() is asked just where the listing gave no type, which saves a call for the other
    // entries. A linked account folder counts as no folder on either route and is passed over.
    if (entry.type == DT_UNKNOWN) {
      struct stat st;
      is_dir = ::lstat(account.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (!is_dir) continue;
    for (const ChatMediaRow& row : kChatMedia) {
      std::string path = join(account, row.sub);
      struct stat st;
      if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
      Identity id = identity_of(st);
      if (is_related_to_any(path, known)) continue;
      if (seen_before(&seen, id)) continue;
      std::optional<ScanItem> item = make_item(path, TargetKind::container, Root::user, id, options);
      if (!item) continue;
      item->note = row.note;
      // Set outright and not through max(), so the level does not depend on what make_item() gave.
      // The note above is replaced in the same way.
      item->risk = RiskLevel::caution;
      plan.items.push_back(std::move(*item));
    }
  }
}

// Changes A to Z and leaves other bytes alone, so UTF-8 names stay intact and the result does not
// depend on the locale, as it would with tolower(). It works on its own copy of the string.
std::string ascii_lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// A folder that a table row already names, or that holds or lies inside an
// item found earlier, is not listed again: one folder must never appear twice
// in a plan (the user would be shown its bytes twice and the progress total
// would count them twice).
void scan_update_leftovers(const std::string& home, const ScanOptions& options, Plan& plan,
                           IdentitySet& seen) {
  const std::string caches = join(home, "Library/Caches");
  std::vector<DirEntry> entries;
  if (!list_dir(caches, entries)) return;
  const std::vector<std::string> known = known_paths(plan);
  for (const DirEntry& entry : entries) {
    // Matches without regard to ASCII case: Foo-Updater and foo-updater pass, foo-updater-2 does
    // not. The converted name serves this test alone. The path below is built from the raw name,
    // or it would miss the folder on disk when the name is not valid UTF-8.
    if (!ends_with(ascii_lower(utf8::to_valid(entry.name)), "-updater")) continue;
    std::string path = join(caches, entry.name);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    // An updater folder that the table has already offered is in known and drops out here, as does
    // one under a linked name. seen_before() stands second because it records what it is asked
    // about.
    if (is_related_to_any(path, known) || seen_before(&seen, identity_of(st))) continue;
    std::optional<ScanItem> item =
        make_item(path, TargetKind::cache, Root::user, identity_of(st), options);
    if (!item) continue;
    // Extends the note that make_item() wrote and leaves the risk alone, unlike the stages for
    // unlisted folders, which set both.
    item->note = "更新下载残留 · " + item->note;
    plan.items.push_back(std::move(*item));
  }
}

}  // namespace

// Offers the direct subfolders of the caches folder that do not overlap a path in known. With
// Library/Caches/pypoetry/artifacts known, pypoetry is left out as a whole, along with other
// things in it. A caches folder that cannot be opened gives an empty plan and no line. seen may be
// null when the stage runs on its own.
Plan scan_unlisted_cache_dirs(const std::string& home, const ScanOptions& options,
                              const std::vector<std::string>& known, IdentitySet* seen) {
  Plan plan;
  const std::string caches = join(home, "Library/Caches");
  std::vector<DirEntry> entries;
  if (!list_dir(caches, entries)) return plan;
  std::vector<Pending> pending;
  for (const DirEntry& entry : entries) {
    std::string path = join(caches, entry.name);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    // An identity recorded here stays in seen even if finish() later gives no item, so a later
    // stage that shares the set does not try the folder again.
    if (is_related_to_any(path, known) || seen_before(seen, identity_of(st))) continue;
    pending.push_back(Pending{std::move(path), TargetKind::cache, identity_of(st)});
  }
  // Without a budget the candidates are all prepared, or prepare() throws and does not return.
  // That is why the loop below calls finish() without testing done.
  prepare(pending, options, std::nullopt);
  for (Pending& p : pending) {
    std::optional<ScanItem> item = finish(p, Root::user, options);
    if (!item) continue;
    // Replaces the note and the risk instead of extending them: the table knows nothing about such
    // a folder, so the user has to decide.
    item->note = "未在已知清单中的缓存目录，需确认";
    item->risk = RiskLevel::caution;
    plan.items.push_back(std::move(*item));
  }
  return plan;
}

// The general form of the cache stage, with folder, kind and note chosen by the caller. Besides
// items it reports entries it had to pass over for an odd name or for lack of permission. Links,
// and loose files when include_files is off, are left out without a line.
Plan scan_unlisted_entries(const std::string& folder, TargetKind kind, const std::string& note,
                           const ScanOptions& options, const std::vector<std::string>& known,
                           bool include_files, IdentitySet* seen) {
  Plan plan;
  std::vector<DirEntry> entries;
  if (!list_dir(folder, entries)) return plan;
  std::vector<Pending> pending;
  for (const DirEntry& entry : entries) {
    std::string path = join(folder, entry.name);
    // Tested before lstat(), so that the raw name does not reach a line of the plan. shown_path()
    // writes a line feed in it as \x0A, which keeps the skipped list at one line per entry.
    if (!is_one_component(entry.name)) {
      // The gate refuses such a name; the person is told it was passed over.
      plan.skipped.push_back(shown_path(path) + "：名称含控制字符，已跳过");
      continue;
    }
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
      // Denied access is reported and counted, so the user can tell that the result is incomplete.
      // Other failures, such as ENOENT for an entry deleted since the listing, leave no trace.
      if (errno == EACCES || errno == EPERM) {
        plan.skipped.push_back("权限不足：" + path);
        ++plan.unreadable;
      }
      continue;
    }
    // Folders pass with either setting, links with neither. With files included, whatever is not a
    // link passes, so a pipe or a socket goes on to the gate as well.
    bool keep = S_ISDIR(st.st_mode) || (include_files && !S_ISLNK(st.st_mode));
    // Ordered by cost and effect: the flag first, then the path comparison with its realpath()
    // call, and last seen_before(), which records the candidate.
    if (!keep || is_related_to_any(path, known) || seen_before(seen, identity_of(st))) continue;
    pending.push_back(Pending{std::move(path), kind, identity_of(st)});
  }
  prepare(pending, options, std::nullopt);
  for (Pending& p : pending) {
    std::optional<ScanItem> item = finish(p, Root::user, options);
    if (!item) continue;
    // The caller's note replaces the one from finish(), and the next line sets caution on every
    // item, so nothing from this stage comes out as safe.
    item->note = note;
    item->risk = RiskLevel::caution;
    plan.items.push_back(std::move(*item));
  }
  return plan;
}

// Offers simulator data in two layers: the subfolders of the main folder, then the devices one by
// one in place of the Devices folder. Both calls get the same known list, so the Caches subfolder
// does not come back when the table has already offered it.
Plan scan_simulator_assets(const std::string& home, const ScanOptions& options,
                           const std::vector<std::string>& known, IdentitySet* seen) {
  const std::string folder = join(home, "Library/Developer/CoreSimulator");
  const std::string devices = join(folder, "Devices");
  Plan plan = scan_unlisted_entries(folder, TargetKind::system_support, "模拟器目录，需确认",
                                    options, known, false, seen);
  // If the whole Devices folder stayed next to its devices, drop_nested() would keep the outer
  // item and the user could not choose among devices. The path comes from the same join() steps as
  // the entry paths, so the exact comparison finds it.
  remove_items_at(plan, devices);
  // This call is not told about the first call's items. They are siblings of Devices and do not
  // lie inside it, and the shared seen covers a folder reached twice through a link.
  Plan inner = scan_unlisted_entries(devices, TargetKind::system_support, "模拟器设备，需确认",
                                     options, known, false, seen);
  append(plan, std::move(inner));
  return plan;
}

// Gathers candidates from a rotated session log, two fixed log folders and the per-program state
// folders, filters them by type, overlap and age, and then prepares them together. The risk stays
// as finish() gave it.
Plan scan_old_logs(const std::string& home, const ScanOptions& options,
                   const std::vector<std::string>& known, IdentitySet* seen) {
  Plan plan;
  // One reading for the whole stage, so that the logs are judged against the same moment even if
  // the looks below them take long.
  const clean_rules::WallTime now = clean_rules::wall_now();
  std::vector<Pending> pending;
  // Runs parallel to pending: notes[i] belongs to pending[i]. consider() adds to both at its end,
  // and a return between the two would shift the notes that follow.
  std::vector<const char*> notes;
  // `age`: nothing below the candidate written for that many days; none for
  // a log that its program has already rotated away.
  auto consider = [&](std::string path, std::optional<uint32_t> age, const char* note) {
    struct stat st;
    // Links are refused outright. The next test admits folders and regular files, because a log
    // may be a single file or a folder per session.
    if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return;
    if (is_related_to_any(path, known)) return;
    // newest_mtime() has to look below the candidate, so it comes after the cheaper tests. With 7
    // days, a folder whose newest file was written two days ago is not offered. Without an age the
    // test is skipped.
    if (age && !clean_rules::age_matches(age, clean_rules::newest_mtime(path), now)) return;
    // Comes last, so that a log still too fresh to offer is not recorded as offered.
    if (seen_before(seen, identity_of(st))) return;
    pending.push_back(Pending{std::move(path), TargetKind::log, identity_of(st)});
    notes.push_back(note);
  };
  // Lists one folder and hands the joined paths to fn. A folder that cannot be opened is passed
  // over, and so are names with control characters, here without the line that
  // scan_unlisted_entries() would write.
  auto each_entry = [&](const std::string& folder, auto&& fn) {
    std::vector<DirEntry> entries;
    if (!list_dir(folder, entries)) return;
    for (const DirEntry& entry : entries) {
      if (is_one_component(entry.name)) fn(join(folder, entry.name));
    }
  };
  // The X session log is rotated at each login: the ".old" one is the last
  // session's, the live one is never offered.
  consider(join(home, ".xsession-errors.old"), std::nullopt, "上一次会话的日志");
  for (const OldLogFolder& f : kOldLogFolders) {
    each_entry(join(home, f.folder), [&](std::string path) { consider(std::move(path), kLogQuietDays, f.note); });
  }
  // The entries here are state folders of programs, and just the log subfolder of each is
  // considered; the state beside it is not offered. Where there is none, lstat() in consider()
  // fails and the program is passed over.
  each_entry(join(home, ".local/state"), [&](const std::string& app) {
    consider(join(app, "log"), kLogQuietDays, "旧日志");
  });
  prepare(pending, options, std::nullopt);
  // Goes by index because notes has to be read at the same position. finish() moves out of
  // pending[i] but does not remove the element, so the positions hold.
  for (size_t i = 0; i < pending.size(); ++i) {
    std::optional<ScanItem> item = finish(pending[i], Root::user, options);
    if (!item) continue;
    item->note = notes[i];
    plan.items.push_back(std::move(*item));
  }
  return plan;
}

// The order of the stages matters: each sees what the earlier ones put in the plan, through known
// paths and identities, and leaves that alone. Moving a stage changes who claims a folder, and
// with it the note and the risk the user sees.
Plan scan_clean(const std::string& home, const ScanOptions& options) {
  // In a home that cannot be read the stages would find nothing, and the result would look like a
  // home with nothing to clean. The line tells the two apart.
  if (std::optional<std::string> line = unreadable_home_line(home)) {
    Plan plan;
    plan.skipped.push_back(std::move(*line));
    return plan;
  }
  std::vector<const TargetRow*> rows = safe_rows();
  // This plan comes back with nested items already removed, and the identity set below is built
  // from what stayed. A dropped inner row is missing from that set, but its path lies inside a
  // kept item, so the path test catches it.
  Plan plan = scan_targets(rows, home, options);
  // One set of (device, inode) for every stage: a folder reached under two
  // names (~/Library/Caches linked to ~/.cache) is offered once, and its
  // bytes are reported once.
  IdentitySet seen = identities_of(plan);
  scan_chat_media(home, options, plan, seen);
  // Has to come before the general cache stage, which would otherwise claim the updater folders
  // under its own note and with caution.
  scan_update_leftovers(home, options, plan, seen);
  // known_paths(plan) is evaluated anew in each of these calls, before append() changes the plan,
  // so it includes the items of the stages above. A list built once at the top would let later
  // stages offer them again.
  append(plan, scan_unlisted_cache_dirs(home, options, known_paths(plan), &seen));
  // The table's .cache rows that were found are known by now, so the subfolders without an item
  // are left. They get the kind dot_config, where the table's own .cache rows have cache.
  append(plan, scan_unlisted_entries(join(home, ".cache"), TargetKind::dot_config,
                                     "~/.cache 子目录，需确认", options, known_paths(plan), false,
                                     &seen));
  append(plan, scan_simulator_assets(home, options, known_paths(plan), &seen));

  // A folder to split up, relative to home. include_files says whether loose files in it become
  // items too, as it does for the last row below.
  struct Expansion {
    const char* folder;
    TargetKind kind;
    const char* note;
    bool include_files;
  };
  // Each replaces a whole-folder item by one item per entry, so a user can
  // keep the Node version or project they still use.
  constexpr Expansion kExpansions[] = {
      {".nvm/versions/node", TargetKind::dot_config, "Node 版本，需确认", false},
      {"Library/Developer/Xcode/DerivedData", TargetKind::system_support, "DerivedData 项目，需确认", false},
      {"Library/Caches/Homebrew", TargetKind::cache, "Homebrew 缓存", true},
  };
  for (const Expansion& e : kExpansions) {
    std::string folder = join(home, e.folder);
    // Removed before known_paths() is taken for the listing: while the whole folder is in the
    // plan, its entries would count as related and none would be listed.
    remove_items_at(plan, folder);
    // Items deeper inside the folder survive the exact removal. For Library/Caches/Homebrew a
    // downloads item from the table stays, is in known and so is not listed again, while the other
    // entries are added beside it. A folder with nothing to offer leaves the plan without a
    // replacement.
    append(plan, scan_unlisted_entries(folder, e.kind, e.note, options, known_paths(plan),
                                       e.include_files, &seen));
  }
  // Runs after the other stages, so a log inside a folder they have offered is not listed a second
  // time.
  append(plan, scan_old_logs(home, options, known_paths(plan), &seen));
  // A final pass over the stages together, which removes an item that lies inside one from another
  // stage even if the tests above let it through. It compares paths as written, so two names for
  // one place are left to the identity set.
  drop_nested(plan);
  return plan;
}

}  // namespace vesk::targets
