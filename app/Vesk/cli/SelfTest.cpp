// --selftest: twenty-one fixed checks of the cleaning engine's invariants,
// asked through the same bridge the application uses. Nothing is created or
// removed: the paths named here are only judged.
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "services/VeskEngine.h"
#include "cli/Reports.h"

namespace cli {

namespace {

template <class T>
std::optional<T> decoded(char* reply) {
  return VeskEngine::takeAndDecode<T>(reply);
}

// The home folder the engine judges against: a HOME of "/" (or none) is no
// home to it, so it asks the password database, and the checks follow.
std::string engineHome(const std::string& home) {
  if (!home.empty() && home != "/") return home;
  // Holds the strings that pw points into, so pw_dir has to be copied into the returned string
  // before this buffer goes away.
  std::vector<char> buf(16384);
  struct passwd pw;
  struct passwd* out = nullptr;
  // getpwuid_r also returns 0 when the user has no entry and then leaves out null, so both are
  // tested. A relative folder is refused too, and the caller's value comes back unchanged.
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &out) == 0 && out != nullptr && out->pw_dir != nullptr &&
      out->pw_dir[0] == '/') {
    return out->pw_dir;
  }
  return home;
}

}  // namespace

int engineSelfTest(const Frame& f) {
  // Has to stand before exports() is read, so that e and the VeskEngine calls below use the
  // frame's table. It stays in place until the function returns.
  EngineScope engine(f);
  const EngineExports& e = VeskEngine::exports();
  int failures = 0;
  // A failed check is printed with its detail and counted, but the run goes on, so one pass shows
  // all the failures.
  auto check = [&](const std::string& label, bool pass, const std::string& detail = {}) {
    if (pass) {
      f.line("  ok   " + label);
    } else {
      ++failures;
      f.line("  FAIL " + label + " " + detail);
    }
  };
  // "unknown" stands for no reply only; an empty text is a reply (and fails).
  auto version = [&] { return VeskEngine::take(e.version()).value_or("unknown"); };

  f.line("Vesk 引擎自检 — v" + version());
  f.line("vesk-core 引擎 → vesk-ffi C 接口链路：");

  check("版本非空", !version().empty());

  const std::string home = engineHome(f.home);
  const Verdict system = VeskEngine::validate("/System/Library/CoreServices");
  check("系统目录被拒绝", !system.deletable, system.reason);
  // This system's own folders: a gate that lets one through fails here.
  for (const char* folder : {"/", "/usr/bin", "/etc", "/boot", "/var/lib/dpkg"}) {
    const Verdict own = VeskEngine::validate(folder);
    check(std::string("系统目录被拒绝：") + folder, !own.deletable, own.reason);
  }
  const Verdict cache = VeskEngine::validate(home + "/.cache/com.example.app");
  check("缓存路径被允许", cache.deletable && cache.risk == RiskLevel::safe, cache.reason);
  const Verdict documents = VeskEngine::validate(home + "/Documents/a.txt");
  // Judges the risk level alone; whether the path is deletable is not part of this check.
  check("敏感路径降级", documents.risk == RiskLevel::caution, documents.reason);

  // A reply that cannot be decoded becomes an empty list, which fails the count below instead of
  // stopping the run.
  const auto variants = decoded<std::vector<std::string>>(e.nameVariants("Maestro Studio"))
                            .value_or(std::vector<std::string>{});
  check("名字变体 ≥ 8", variants.size() > 7, std::to_string(variants.size()));
  const auto candidates = VeskEngine::candidatePaths("com.example.maestro", "Maestro Studio");
  check("候选路径 > 200", candidates.size() > 200, std::to_string(candidates.size()));

  const auto finder = decoded<Protection>(e.protectionCheck("com.apple.finder"));
  check("系统组件受保护", finder && finder->isProtected && finder->level == std::string("system_critical"));
  const auto edr = decoded<Protection>(e.protectionCheck("com.crowdstrike.falcon"));
  // Without a reply or a vendor this stays empty, which never equals the expected name; the detail
  // then reads "nil".
  const std::optional<std::string> vendor = edr ? edr->vendor : std::nullopt;
  check("EDR 识别厂商", vendor == std::string("CrowdStrike"), vendor.value_or("nil"));

  const Plan finderScan = VeskEngine::scanApp("com.apple.finder", "Finder", false, true);
  // An empty item list alone could mean that nothing was found; the skipped entry shows that the
  // scan passed something over.
  check("受保护应用扫描为空", finderScan.items.empty() && !finderScan.skipped.empty());

  const auto rules = decoded<std::vector<SystemRule>>(e.systemRulesJson()).value_or(std::vector<SystemRule>{});
  check("系统规则表不为空", !rules.empty(), std::to_string(rules.size()));
  // all_of holds for an empty list, so the check before this one is what catches a missing table.
  check("系统规则均有 id/label", std::all_of(rules.begin(), rules.end(), [](const SystemRule& r) {
          return !r.id.empty() && !r.label.empty();
        }));
  check("系统规则标出 root 需求",
        std::any_of(rules.begin(), rules.end(), [](const SystemRule& r) { return r.needsRoot; }));

  const SystemScan scan = VeskEngine::scanSystem(1500, std::nullopt);
  check("系统扫描返回规则汇总", !scan.rules.empty(), std::to_string(scan.rules.size()));
  // Passes when the scan finds no items, so a machine with nothing to clean does not fail here.
  check("系统条目都带规则归属", std::all_of(scan.items.begin(), scan.items.end(), [](const SystemItem& i) {
          return !i.ruleId.empty() && !i.path.empty() && i.path.front() == '/';
        }));
  check("系统条目不含目录根", std::none_of(scan.items.begin(), scan.items.end(), [&](const SystemItem& i) {
          // Compares whole paths: an entry below a rule's root is fine, the root itself is not,
          // since removing it would take the entire folder.
          return std::any_of(rules.begin(), rules.end(), [&](const SystemRule& r) { return r.root == i.path; });
        }));

  // A path in the home folder lies outside a log rule. It must yield no request and also be listed
  // as refused, not silently dropped.
  const ExecutionPlan outside = VeskEngine::ruleExecutionPlan("system-logs", {home + "/Documents/secret.txt"});
  check("系统规则复验拒绝越界路径", outside.requests.empty() && !outside.refused.empty());

  if (failures == 0) {
    f.line("\n全部通过。");
  } else {
    f.line("\n" + std::to_string(failures) + " 项失败。");
  }
  // The exit code only tells pass from fail; the number of failures is in the text.
  return failures == 0 ? 0 : 1;
}

}  // namespace cli
