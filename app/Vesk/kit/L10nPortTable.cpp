// Texts that only this platform needs (what a Linux desktop lacks or a build
// leaves out), kept apart from the built-in table so that table stays as it
// was written. Same form: Chinese key, English text.
#include "L10n.h"

namespace {

constexpr L10n::Entry kPortEntries[] = {
    {"此桌面不支持全局快捷键", "This desktop has no global shortcuts"},
    {"此版本不提供应用内更新", "In-app updates are not available in this build"},
    {"检查更新失败", "Update check failed"},
    {"更新源里没有可读的版本", "The update feed names no version"},
    {"更新源地址不安全（只接受 https）", "The update feed address is not secure (https only)"},

    // Readings a Linux machine may not have
    {"无电池", "No battery"},
    {"无风扇传感器", "No fan sensors"},
    {"笔记本电脑", "Laptop"},
    {"台式电脑", "Desktop"},
    {"这台电脑", "This computer"},
    {"设置失败：", "Could not change it: "},
    // States that say what is under way
    {"%d 项需授权 · 不可恢复", "%d need administrator rights · cannot be undone"},
    {"%d 项永久删除 · 不可恢复", "%d deleted for good · cannot be undone"},
    {"%d 项需授权 · %d 项永久删除 · 不可恢复", "%d need administrator rights · %d deleted for good · cannot be undone"},
    {"正在永久删除", "Deleting for good"},
    {"正在移入废纸篓 · %d 项永久删除", "Moving to Trash · %d deleted for good"},
    {"已扫描 %d 个工具", "Scanned %d tools"},
    // A Trash that is not what it seems
    {"废纸篓文件夹是符号链接，为安全起见不读取也不清空", "The Trash folder is a symbolic link: for safety it is neither read nor emptied"},
};

// Linux forms of macOS-only words: the design's text, the text this
// platform shows in its place (Chinese, then English). An empty form leaves
// a sentence out where it has nothing true to say here.
constexpr L10n::Form kLinuxForms[] = {
    // Finder / 访达 -> the file manager
    {"「%@」将被移入废纸篓，可在 Finder 中放回原处。", "「%@」将被移入废纸篓，可在文件管理器中放回原处。",
     "%@ will be moved to the Trash; you can restore it from the file manager."},
    {"在 Finder 中查看废纸篓", "在文件管理器中查看废纸篓", "Show Trash in the file manager"},
    {"执行时先经 Vesk 保护名单与复验；本体与残留均移入废纸篓，可在 Finder 放回",
     "执行时先经 Vesk 保护名单与复验；本体与残留均移入废纸篓，可在文件管理器中放回",
     "Checked against the Vesk protection list and re-validated; app and leftovers go to Trash and can be restored "
     "from the file manager."},
    {"清理后可在 Finder 的废纸篓「放回原处」，全程可撤销", "清理后可在文件管理器的废纸篓「放回原处」，全程可撤销",
     "Everything goes to the Trash and can be put back"},
    {"用 Finder 查看", "用文件管理器查看", "Show in file manager"},
    {"在访达中显示", "在文件管理器中显示", "Show in file manager"},
    {"在访达中打开", "在文件管理器中打开", "Open in file manager"},
    {"访达、微信、邮件 等 10 个占用缓存", "文件管理器、微信、邮件 等 10 个占用缓存",
     "10 apps hold caches (file manager, WeChat, Mail…)"},
    {"无法安全确认归属或内容，已保留，可在访达中查看。", "无法安全确认归属或内容，已保留，可在文件管理器中查看。",
     "Its owner or contents could not be confirmed safely, so it was kept; you can look at it in the file manager."},
    // Mac -> this computer
    {"扫描 Mac", "扫描这台电脑", "Scan this computer"},
    {"台机器", "台电脑", "computers"},
    {"索引加速扫描；所有处理都在本机完成，不上传文件。", "索引加速扫描；所有处理都在这台电脑上完成，不上传文件。",
     "Indexed scanning stays fast, and everything runs on this computer — no files are uploaded."},
    {"这台 Mac 上找不到 Homebrew", "这台电脑上找不到 Homebrew", "Homebrew is not installed on this computer"},
    {"位于系统卷，macOS 不允许卸载", "属于系统目录，不能卸载", "It belongs to a system folder and cannot be uninstalled"},
    // ⌘ -> Ctrl
    {"设置（⌘,）", "设置（Ctrl+,）", "Settings (Ctrl+,)"},
    // menu bar -> the tray
    {"登录后在菜单栏常驻，方便随手清理", "登录后在系统托盘常驻，方便随手清理", "Keep it in the tray for quick access"},
    {"菜单栏图标", "托盘图标", "Tray icon"},
    {"菜单栏面板", "托盘面板", "Tray panel"},
    {"关闭后只保留窗口，不再显示健康分", "关闭后只保留窗口，托盘不再显示健康分", "Hide from the tray; window only"},
    // login items / launchctl -> autostart, systemd
    {"可选。只在需要风扇转速等必须常驻 root 的功能时安装，平时不装，也不会出现在登录项里。",
     "可选。只在需要常驻 root 的功能时安装，平时不装，也不会出现在自启动项里。",
     "Optional. Install only for features that need a persistent root process; it stays out of autostart otherwise."},
    {"用户级可直接启停（launchctl 持久化覆盖）；系统级需管理员权限",
     "用户级可直接启停（写入自启动项与 systemd 用户单元）；系统级需管理员权限",
     "User-level items can be toggled directly (autostart entries and systemd user units); system-level items "
     "need admin rights."},
    {"系统级启动项需要管理员权限，请到「系统设置 → 通用 → 登录项」处理", "系统级启动项需要管理员权限",
     "System-level startup items need administrator rights"},
    // TCC, signing: nothing of the kind here
    {"这是 macOS 的 TCC 限制，root 也绕不过。", "", ""},
    {"（需签名后的 App 才能登记）", "", ""},
    // Optimize rows: what their Linux form does
    {"periodic daily weekly monthly，清理系统维护脚本的积压任务", "run-parts 运行 /etc/cron.daily、weekly、monthly 里积压的维护脚本",
     "Runs the scripts in /etc/cron.daily, weekly and monthly with run-parts."},
    {"purge 回收文件缓存；只影响可回收内存，不会动在用数据", "写入 drop_caches 回收页缓存；只影响可回收内存，不会动在用数据",
     "Writes drop_caches to reclaim the page cache; only reclaimable memory is touched."},
    {"qlmanage -r cache，缩略图错乱或过期时使用", "清空 ~/.cache/thumbnails 里的缩略图，缩略图错乱或过期时使用",
     "Clears ~/.cache/thumbnails — use it when thumbnails are stale or scrambled."},
    {"重启输入法菜单进程，切换卡住时使用", "重启 IBus 或 Fcitx 输入法，切换卡住时使用",
     "Restarts IBus or Fcitx; use it when switching input methods hangs."},
    {"聚焦搜索", "桌面搜索", "Desktop search"},
    {"重启聚焦索引代理，搜索无结果时使用", "重启 Tracker 文件索引服务，搜索无结果时使用",
     "Restarts the Tracker file indexer; use it when search returns nothing."},
};

}  // namespace

std::span<const L10n::Entry> L10n::portEntries() { return kPortEntries; }
std::span<const L10n::Form> L10n::platformForms() { return kLinuxForms; }
