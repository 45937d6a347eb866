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
    {"废纸篓文件夹是符号链接，为安全起见不读取也不清空", "The Trash folder is a symbolic link: for safety it is neither read nor emptied"},
};

}  // namespace

std::span<const L10n::Entry> L10n::portEntries() { return kPortEntries; }
