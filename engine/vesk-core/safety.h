// safety: the one gate that decides whether a path may ever be deleted.
//
// Every path the engine reports as deletable, and every path it lets into an
// execution plan, has passed validate_with_home(). The gate only reads the
// file system to resolve symbolic links (the parent, the path, the home
// folder); it never lists, measures or changes anything.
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
#include <string>
#include <string_view>

#include "model.h"

namespace vesk::safety {

// {deletable true, safe, "ok"}: the verdict of a path no layer objects to.
Verdict allow();

// Judges `path` (raw bytes; invalid UTF-8 is judged on its decoded text with
// U+FFFD in place of the bad bytes) against the home folder `home`.
// Never fails: every outcome is a Verdict; refusals are {false, dangerous}.
Verdict validate_with_home(std::string_view path, std::string_view home);

// The home folder a request's verdicts use: the request's own when it names
// an absolute one, otherwise the process's (HOME, then the password
// database; env.h). A relative home could never match a path, so taking it
// would silently skip every home check. The empty text when no home is
// known, which makes the gate refuse everything.
std::string request_home(const std::optional<std::string>& requested);

// Reason given for every path when no home folder is known.
inline constexpr std::string_view kNoHomeReason = "无法确定用户主目录，拒绝删除";

}  // namespace vesk::safety

namespace vesk {
using safety::validate_with_home;
}  // namespace vesk

#endif  // VESK_CORE_SAFETY_H_
