// safety: the one gate that decides whether a path may ever be deleted.
//
// Every path the engine reports as deletable, and every path it lets into an
// execution plan, has passed validate_with_home(). The gate only reads the
// file system to resolve symbolic links (the parent, the path, the home
// folder, and the personal-data locations, so that one reached through a
// link is known by its real place too); it never lists, measures or changes
// anything.
//
// Layers, in order: the form of the text, ".." steps, the resolved forms of
// path and home, root folders and the home folder itself, protected system
// locations, personal-data locations. The last layer never refuses: it only
// lowers a deletable path to caution.
//
// Fail closed on the home folder: an empty `home` means nobody could tell us
// where the user's files are, so every path is refused. Callers obtain the
// home from the environment or the password database first (env.h).
//
// Thread safety: every function may be called concurrently.
#ifndef VESK_CORE_SAFETY_H_
#define VESK_CORE_SAFETY_H_

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model.h"

namespace vesk::safety {

// {deletable true, safe, "ok"}: the verdict of a path no layer objects to.
Verdict allow();

// Judges `path` (raw bytes; invalid UTF-8 is judged on its decoded text with
// U+FFFD in place of the bad bytes) against the home folder `home`.
// Never fails: every outcome is a Verdict; refusals are {false, dangerous}.
Verdict validate_with_home(std::string_view path, std::string_view home);

// The home folders a request's paths are judged against: the process's own
// (HOME, then the password database; env.h) first, then the home the
// request names when it is another absolute one. A home named in a request
// can only add refusals and cautions, never lift one: a request claiming
// "/nonexistent" as its home must not make the real home folder deletable.
// Empty when the process has no usable home folder, which refuses everything.
std::vector<std::string> request_homes(const std::optional<std::string>& requested);

// validate_with_home() under each of `homes`: refused under any of them,
// the first such refusal; otherwise lowered under any, the first caution;
// otherwise allow(). No homes at all refuses every path.
Verdict validate_with_homes(std::string_view path, std::span<const std::string> homes);

// Reason given for every path when no home folder is known.
inline constexpr std::string_view kNoHomeReason = "无法确定用户主目录，拒绝删除";

}  // namespace vesk::safety

namespace vesk {
using safety::validate_with_home;
using safety::validate_with_homes;
}  // namespace vesk

#endif  // VESK_CORE_SAFETY_H_
