#include "safety.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "fixture.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

struct Case {
  const char* path;
  bool deletable;
  RiskLevel risk;
  std::string reason;
};

std::string caution_reason(const std::string& label) {
  return "可能包含个人数据（" + label + "），请确认后再删除";
}

constexpr auto kSafe = RiskLevel::safe;
constexpr auto kCaution = RiskLevel::caution;
constexpr auto kDanger = RiskLevel::dangerous;

void expect_cases(const std::vector<Case>& cases, std::string_view home) {
  for (const Case& c : cases) {
    const Verdict v = validate_with_home(c.path, home);
    EXPECT_EQ(v.deletable, c.deletable) << c.path;
    EXPECT_EQ(v.risk, c.risk) << c.path;
    EXPECT_EQ(v.reason, c.reason) << c.path;
  }
}

// Paths below /Users do not exist on this machine, so these are judged on
// their text alone, exactly as a macOS tree would be before resolution.
TEST(SafetyGate, TextAndTraversal) {
  expect_cases(
      {
          {"", false, kDanger, "路径为空"},
          {"relative/x", false, kDanger, "路径必须是绝对路径"},
          {"~/x", false, kDanger, "路径必须是绝对路径"},
          {"/Users/a/Caches/\tx", false, kDanger, "路径包含控制字符"},
          {"/Users/a/Caches/\xc2\x85x", false, kDanger, "路径包含控制字符"},
          {"/Users/a/Caches/\x7fx", false, kDanger, "路径包含控制字符"},
          {"/Users/a/Caches/\x1bx", false, kDanger, "路径包含控制字符"},
          {"/Users/a/../b", false, kDanger, "路径包含 .. 遍历"},
          {"/Users/a/Library/..", false, kDanger, "路径包含 .. 遍历"},
          {"/Users/a/..b", true, kSafe, "ok"},
          {"/Users/a/x..", true, kSafe, "ok"},
      },
      "/Users/a");
  // The embedded NUL counts as a control character, never as an end of text.
  EXPECT_EQ(validate_with_home(std::string_view("/Users/a/x\0/../..", 17), "/Users/a").reason,
            "路径包含控制字符");
}

TEST(SafetyGate, RootFoldersAndHome) {
  const char* roots[] = {
      "/", "/opt", "/var", "/tmp", "/etc", "/usr", "/bin", "/sbin", "/Users",
      "/System", "/Library", "/Volumes", "/private", "/var/root", "/usr/local",
      "/private/var", "/private/tmp", "/private/etc", "/Applications",
      "/Library/Extensions", "/Library/Application Support",
      "/home", "/root", "/boot", "/dev", "/proc", "/sys", "/run", "/mnt",
      "/media", "/srv", "/snap", "/lib", "/lib32", "/lib64", "/libx32",
      // Removing any of these wrecks a Linux system even when nothing below
      // them is protected.
      "/var/tmp", "/var/log", "/var/cache", "/var/mail", "/lost+found", "/swapfile",
  };
  for (const char* r : roots) {
    const Verdict v = validate_with_home(r, "/Users/a");
    EXPECT_FALSE(v.deletable) << r;
    EXPECT_EQ(v.risk, kDanger) << r;
    EXPECT_EQ(v.reason, std::string("禁止删除根目录本身：") + r) << r;
  }
  expect_cases(
      {
          // Trailing slashes, doubled slashes and "." do not hide a root.
          {"/Applications/", false, kDanger, "禁止删除根目录本身：/Applications"},
          {"//Applications", false, kDanger, "禁止删除根目录本身：/Applications"},
          {"/Applications/.", false, kDanger, "禁止删除根目录本身：/Applications"},
          {"/./System/Library", false, kDanger, "受保护的系统路径：/System/Library"},
          {"/Applications/Foo.app", true, kSafe, "ok"},
          {"/tmp/x", true, kSafe, "ok"},
          {"/Users/a", false, kDanger, "禁止删除用户主目录本身"},
          {"/Users/a/", false, kDanger, "禁止删除用户主目录本身"},
          {"/Users/a/Library", false, kDanger, "禁止删除 ~/Library 本身"},
          {"/Users/a/Library/Application Support", false, kDanger,
           "禁止删除 ~/Library/Application Support 本身"},
          {"/Users/a/Library/Caches", true, kSafe, "ok"},
          {"/Users/a/Library/Caches/x", true, kSafe, "ok"},
          {"/Users/ab", true, kSafe, "ok"},
          // Below the Linux root folders things are judged as usual.
          {"/var/log/syslog.1", true, kSafe, "ok"},
          {"/var/cache/apt/archives", true, kSafe, "ok"},
          {"/opt/app/cache", true, kSafe, "ok"},
          {"/var/logs", true, kSafe, "ok"},
      },
      "/Users/a");
}

// The XDG folders of a home are refused themselves, like ~/Library; what lies
// inside them is judged like anything else.
TEST(SafetyGate, XdgHomeFoldersThemselves) {
  expect_cases(
      {
          {"/Users/a/.config", false, kDanger, "禁止删除 ~/.config 本身"},
          {"/Users/a/.config/", false, kDanger, "禁止删除 ~/.config 本身"},
          {"/Users/a/.local", false, kDanger, "禁止删除 ~/.local 本身"},
          {"/Users/a/.local/share", false, kDanger, "禁止删除 ~/.local/share 本身"},
          {"/Users/a//.local/./share", false, kDanger, "禁止删除 ~/.local/share 本身"},
          {"/Users/a/.local/state", false, kDanger, "禁止删除 ~/.local/state 本身"},
          {"/Users/a/.cache", false, kDanger, "禁止删除 ~/.cache 本身"},
          {"/Users/a/.cache/pip", true, kSafe, "ok"},
          {"/Users/a/.config/app/cache", true, kSafe, "ok"},
          {"/Users/a/.local/share/Trash", true, kSafe, "ok"},
          {"/Users/a/.local/state/app", true, kSafe, "ok"},
          {"/Users/a/.local/share/keyrings", true, kCaution, caution_reason("密钥环")},
          {"/Users/a/.cachex", true, kSafe, "ok"},
          {"/Users/b/.cache", true, kSafe, "ok"},
      },
      "/Users/a");
}

TEST(SafetyGate, ProtectedLocations) {
  expect_cases(
      {
          {"/System/Library/Caches", false, kDanger, "受保护的系统路径：/System/Library/Caches"},
          {"/usr/bin/x", false, kDanger, "受保护的系统路径：/usr/bin/x"},
          {"/etc/hosts", false, kDanger, "受保护的系统路径：/etc/hosts"},
          {"/private/etc/hosts", false, kDanger, "受保护的系统路径：/private/etc/hosts"},
          {"/var/db/x", false, kDanger, "受保护的系统路径：/var/db/x"},
          {"/private/var/db/x", false, kDanger, "受保护的系统路径：/private/var/db/x"},
          {"/Library/Extensions/x.kext", false, kDanger,
           "受保护的系统路径：/Library/Extensions/x.kext"},
          {"/bin/sh", false, kDanger, "受保护的系统路径：/bin/sh"},
          {"/sbin/x", false, kDanger, "受保护的系统路径：/sbin/x"},
          {"/usr/localx/y", false, kDanger, "受保护的系统路径：/usr/localx/y"},
          {"/usr/local/lib/x", true, kSafe, "ok"},
          {"/var/db/diagnostics/x", true, kSafe, "ok"},
          {"/private/var/db/diagnostics/x", true, kSafe, "ok"},
          {"/var/dbx", true, kSafe, "ok"},
          {"/Systemx/y", true, kSafe, "ok"},
          // Linux system folders.
          {"/boot/vmlinuz", false, kDanger, "受保护的系统路径：/boot/vmlinuz"},
          {"/dev/sda", false, kDanger, "受保护的系统路径：/dev/sda"},
          {"/proc/1/mem", false, kDanger, "受保护的系统路径：/proc/1/mem"},
          {"/sys/kernel/x", false, kDanger, "受保护的系统路径：/sys/kernel/x"},
          {"/run/user/1000/x", false, kDanger, "受保护的系统路径：/run/user/1000/x"},
          {"/lib/x", false, kDanger, "受保护的系统路径：/lib/x"},
          {"/lib32/x", false, kDanger, "受保护的系统路径：/lib32/x"},
          {"/lib64/x", false, kDanger, "受保护的系统路径：/lib64/x"},
          {"/libx32/x", false, kDanger, "受保护的系统路径：/libx32/x"},
          {"/var/lib", false, kDanger, "受保护的系统路径：/var/lib"},
          {"/var/lib/dpkg/status", false, kDanger, "受保护的系统路径：/var/lib/dpkg/status"},
          {"/var/spool/cron/x", false, kDanger, "受保护的系统路径：/var/spool/cron/x"},
          {"/var/cache/apt/x", true, kSafe, "ok"},
          {"/home/b/.cache/x", true, kSafe, "ok"},
      },
      "/Users/a");
}

TEST(SafetyGate, PersonalDataRows) {
  const std::pair<const char*, const char*> rows[] = {
      {"Documents", "文稿"},
      {"Desktop", "桌面"},
      {"Downloads", "下载"},
      {"Movies", "影片"},
      {"Music", "音乐"},
      {"Pictures", "图片"},
      {"Library/Keychains", "钥匙串"},
      {"Library/Mail", "邮件数据"},
      {"Library/Messages", "信息数据"},
      {"Library/Safari", "Safari 数据"},
      {"Library/Application Support/AddressBook", "通讯录"},
      {"Library/Accounts", "账户数据"},
      {".ssh", "SSH 私钥"},
      {".gnupg", "GPG 密钥"},
      {".aws", "AWS 凭据"},
      {".kube", "Kubernetes 配置"},
      {".docker/config.json", "Docker 凭据"},
      {".local/share/keyrings", "密钥环"},
      {".password-store", "密码库"},
      {".mozilla", "Firefox 数据"},
      {".thunderbird", "Thunderbird 邮件数据"},
      {".config/google-chrome", "Chrome 数据"},
      {".pki", "证书数据库"},
  };
  for (const auto& [loc, label] : rows) {
    for (const std::string& p : {std::string("/Users/a/") + loc, std::string("/Users/a/") + loc + "/x"}) {
      const Verdict v = validate_with_home(p, "/Users/a");
      EXPECT_TRUE(v.deletable) << p;
      EXPECT_EQ(v.risk, kCaution) << p;
      EXPECT_EQ(v.reason, caution_reason(label)) << p;
    }
  }
  expect_cases(
      {
          {"/Users/a/.docker/other", true, kSafe, "ok"},
          {"/Users/a/Documents2/x", true, kSafe, "ok"},
          {"/Users/a/documents/x", true, kSafe, "ok"},
          {"/Users/a/.sshx", true, kSafe, "ok"},
          // Invalid UTF-8 is judged on its repaired text, not refused for it.
          {"/Users/a/Library/Caches/\xff\xfe", true, kSafe, "ok"},
          {"/Users/a/Documents/\xff", true, kCaution, caution_reason("文稿")},
          {"/System\xff/x", true, kSafe, "ok"},
      },
      "/Users/a");
}

// Fail closed: without a home folder nothing can be told apart from the
// user's own files, so nothing is deletable.
TEST(SafetyGate, EmptyHomeRefusesEverything) {
  for (const char* p : {"/Users/a/Documents/x", "/Users/a", "/Users/a/Library/Caches/x", "/tmp/x"}) {
    const Verdict v = validate_with_home(p, "");
    EXPECT_FALSE(v.deletable) << p;
    EXPECT_EQ(v.risk, kDanger) << p;
    EXPECT_EQ(v.reason, safety::kNoHomeReason) << p;
  }
  // The text layers still answer first.
  EXPECT_EQ(validate_with_home("", "").reason, "路径为空");
  EXPECT_EQ(validate_with_home("/a/../b", "").reason, "路径包含 .. 遍历");
}

// A home of "/" still finds the personal data below it: locations are joined
// by components, so "/" and ".ssh" give "/.ssh".
TEST(SafetyGate, HomeAtTheTopOfTheFileSystem) {
  for (const char* home : {"/", "//", "/."}) {
    expect_cases(
        {
            {"/.ssh/id_rsa", true, kCaution, caution_reason("SSH 私钥")},
            {"/Documents/x", true, kCaution, caution_reason("文稿")},
            {"/.docker/config.json", true, kCaution, caution_reason("Docker 凭据")},
            {"/.config", false, kDanger, "禁止删除 ~/.config 本身"},
            {"/Library", false, kDanger, "禁止删除根目录本身：/Library"},
            {"/", false, kDanger, "禁止删除根目录本身：/"},
            {"/.sshx", true, kSafe, "ok"},
        },
        home);
  }
}

TEST(SafetyGate, AllowIsSafeOk) {
  const Verdict v = safety::allow();
  EXPECT_TRUE(v.deletable);
  EXPECT_EQ(v.risk, kSafe);
  EXPECT_EQ(v.reason, "ok");
}

// A real macOS-like home under a temporary folder, for the forms that come
// from resolving symbolic links.
class SafetyGateOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vesk-safety-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    // The temporary folder itself may sit behind a link; work in its real form.
    base_ = fs::canonical(tmpl);
    home_ = base_ / "Users" / "a";
    for (const char* d : {"Documents", "Desktop", "Library/Caches", "Library/Application Support"}) {
      fs::create_directories(home_ / d);
    }
    std::ofstream(home_ / "Desktop" / "note.txt") << "x";
    std::ofstream(home_ / "Library" / "Caches" / "blob") << "x";
  }
  void TearDown() override { fs::remove_all(base_); }

  std::string h() const { return home_.string(); }

  fs::path base_;
  fs::path home_;
};

TEST_F(SafetyGateOnDisk, LinkToSystemFolderIsRefusedThroughItsTarget) {
  fs::create_symlink("/usr/bin", home_ / "Library" / "Caches" / "bin-link");
  const Verdict v = validate_with_home(h() + "/Library/Caches/bin-link", h());
  EXPECT_FALSE(v.deletable);
  EXPECT_EQ(v.reason, "受保护的系统路径：/usr/bin");

  // A folder on the way that is a link: the entry's own place counts.
  fs::create_symlink("/etc", home_ / "Library" / "Caches" / "etc-dir");
  const Verdict w = validate_with_home(h() + "/Library/Caches/etc-dir/hostname", h());
  EXPECT_FALSE(w.deletable);
  EXPECT_EQ(w.reason, "受保护的系统路径：/etc/hostname");
}

TEST_F(SafetyGateOnDisk, LinkToRootAndHomeAreRefused) {
  fs::create_symlink("/", home_ / "Library" / "Caches" / "root-link");
  EXPECT_EQ(validate_with_home(h() + "/Library/Caches/root-link", h()).reason,
            "禁止删除根目录本身：/");
  fs::create_symlink(home_, home_ / "Library" / "Caches" / "home-link");
  EXPECT_EQ(validate_with_home(h() + "/Library/Caches/home-link", h()).reason,
            "禁止删除用户主目录本身");
  fs::create_symlink(home_ / "Library", home_ / "Library" / "Caches" / "lib-link");
  EXPECT_EQ(validate_with_home(h() + "/Library/Caches/lib-link", h()).reason,
            "禁止删除 ~/Library 本身");
  fs::create_directories(home_ / ".config");
  fs::create_symlink(home_ / ".config", home_ / "Library" / "Caches" / "config-link");
  EXPECT_EQ(validate_with_home(h() + "/Library/Caches/config-link", h()).reason,
            "禁止删除 ~/.config 本身");
  fs::create_symlink("/var/log", home_ / "Library" / "Caches" / "log-link");
  EXPECT_EQ(validate_with_home(h() + "/Library/Caches/log-link", h()).reason,
            "禁止删除根目录本身：/var/log");
}

TEST_F(SafetyGateOnDisk, HomeWithTrailingSlashStillGuardsLibrary) {
  const std::string slashed = h() + "/";
  EXPECT_EQ(validate_with_home(h() + "/Library", slashed).reason, "禁止删除 ~/Library 本身");
  EXPECT_EQ(validate_with_home(h(), slashed).reason, "禁止删除用户主目录本身");
}

TEST_F(SafetyGateOnDisk, HomeBehindALinkIsRecognised) {
  fs::create_symlink(home_, base_ / "home-alias");
  const std::string alias = (base_ / "home-alias").string();
  // The caller knows the home by its alias; the real folder is still home.
  EXPECT_EQ(validate_with_home(h() + "/Library", alias).reason, "禁止删除 ~/Library 本身");
  EXPECT_EQ(validate_with_home(h() + "/Documents/x", alias).risk, kCaution);
}

TEST_F(SafetyGateOnDisk, ResolvedFormGivesTheLastLabel) {
  // A document that is really a link to something on the desktop.
  fs::create_symlink(home_ / "Desktop" / "note.txt", home_ / "Documents" / "note-link");
  const Verdict v = validate_with_home(h() + "/Documents/note-link", h());
  EXPECT_TRUE(v.deletable);
  EXPECT_EQ(v.risk, kCaution);
  EXPECT_EQ(v.reason, caution_reason("桌面"));

  // A cache entry that is a link into personal data is lowered to caution.
  fs::create_symlink(home_ / "Documents", home_ / "Library" / "Caches" / "docs");
  EXPECT_EQ(validate_with_home(h() + "/Library/Caches/docs", h()).reason, caution_reason("文稿"));
}

// A personal-data folder that is a link, or that lies behind one, guards the
// place it leads to as well: its target must not pass as a plain cache.
TEST_F(SafetyGateOnDisk, PersonalDataReachedThroughALinkIsKnownByItsRealPlace) {
  fs::create_directories(home_ / ".cache" / "keys");
  std::ofstream(home_ / ".cache" / "keys" / "id_ed25519") << "k";
  fs::create_symlink(home_ / ".cache" / "keys", home_ / ".ssh");
  fs::create_directories(base_ / "elsewhere" / "share" / "keyrings");
  fs::create_symlink(base_ / "elsewhere", home_ / ".local");
  const std::string other = (base_ / "elsewhere").string();
  expect_cases(
      {
          {(h() + "/.cache/keys").c_str(), true, kCaution, caution_reason("SSH 私钥")},
          {(h() + "/.cache/keys/id_ed25519").c_str(), true, kCaution, caution_reason("SSH 私钥")},
          {(h() + "/.cache//keys/").c_str(), true, kCaution, caution_reason("SSH 私钥")},
          {(other + "/share/keyrings").c_str(), true, kCaution, caution_reason("密钥环")},
          {(other + "/share/keyrings/login.keyring").c_str(), true, kCaution, caution_reason("密钥环")},
          {(h() + "/.cache/keysx").c_str(), true, kSafe, "ok"},
          {(other + "/share/applications").c_str(), true, kSafe, "ok"},
      },
      h());
  // Also when the home is known by an alias.
  fs::create_symlink(home_, base_ / "home-alias");
  EXPECT_EQ(validate_with_home(h() + "/.cache/keys/id_ed25519", (base_ / "home-alias").string()).reason,
            caution_reason("SSH 私钥"));
}

// A request's paths are judged against the process's home and the home the
// request names: the request can add refusals and cautions, never lift one.
TEST_F(SafetyGateOnDisk, RequestHomeNeverLiftsTheProcessHome) {
  testing::ScopedEnv env("HOME", h());
  const std::string other = (base_ / "Users" / "b").string();
  fs::create_directories(other + "/Library");
  const std::string ssh = caution_reason("SSH 私钥");
  struct RequestCase {
    std::optional<std::string> requested;
    std::string path;
    bool deletable;
    RiskLevel risk;
    std::string reason;
  };
  const RequestCase cases[] = {
      {"/nonexistent", h(), false, kDanger, "禁止删除用户主目录本身"},
      {"/nonexistent", h() + "/Library", false, kDanger, "禁止删除 ~/Library 本身"},
      {"/nonexistent", h() + "/.cache", false, kDanger, "禁止删除 ~/.cache 本身"},
      {"/nonexistent", h() + "/.ssh/id_rsa", true, kCaution, ssh},
      {"/", h() + "/.ssh/id_rsa", true, kCaution, ssh},
      {"", h(), false, kDanger, "禁止删除用户主目录本身"},
      {"relative/home", h() + "/Documents/x", true, kCaution, caution_reason("文稿")},
      {std::nullopt, h() + "/Library", false, kDanger, "禁止删除 ~/Library 本身"},
      {h() + "/", h() + "/Library/Caches/blob", true, kSafe, "ok"},
      // The request's own home adds its own refusals and cautions.
      {other, other, false, kDanger, "禁止删除用户主目录本身"},
      {other, other + "/Library", false, kDanger, "禁止删除 ~/Library 本身"},
      {other, other + "/Documents/x", true, kCaution, caution_reason("文稿")},
      {other, h() + "/Library/Caches/blob", true, kSafe, "ok"},
  };
  for (const RequestCase& c : cases) {
    const Verdict v = validate_with_homes(c.path, safety::request_homes(c.requested));
    EXPECT_EQ(v.deletable, c.deletable) << c.path << " home " << c.requested.value_or("(none)");
    EXPECT_EQ(v.risk, c.risk) << c.path << " home " << c.requested.value_or("(none)");
    EXPECT_EQ(v.reason, c.reason) << c.path << " home " << c.requested.value_or("(none)");
  }
}

TEST_F(SafetyGateOnDisk, PlainCacheFileIsSafe) {
  const Verdict v = validate_with_home(h() + "/Library/Caches/blob", h());
  EXPECT_TRUE(v.deletable);
  EXPECT_EQ(v.risk, kSafe);
  EXPECT_EQ(v.reason, "ok");
  // Missing paths are judged on their text.
  EXPECT_EQ(validate_with_home(h() + "/Library/Caches/missing/deeper", h()).reason, "ok");
}

}  // namespace
}  // namespace vesk
