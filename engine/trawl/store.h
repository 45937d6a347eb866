// The index folder and the load-or-rebuild step around index.bin.
//
// Contract:
//  - The index folder is "$XDG_CACHE_HOME/ai.vesk.app/trawl" (the user's
//    Caches folder; "$HOME/.cache" when XDG_CACHE_HOME is unset or relative).
//    Folders made here are 0700; index.bin is written 0600 (Index::save).
//  - open_or_build never trusts a file it cannot verify: a missing, damaged
//    or truncated index.bin is replaced by a fresh build and saved.
#ifndef VESK_TRAWL_STORE_H_
#define VESK_TRAWL_STORE_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "index.h"

namespace trawl::store {

// The index folder, or nothing without a usable home or cache folder.
std::optional<std::string> index_folder();

// Creates `folder` and its missing parents with mode 0700 and makes the
// folder itself 0700. Refuses a folder that is a symbolic link.
std::error_code ensure_folder(const std::string& folder);

enum class Origin {
  loaded,   // index.bin was read and verified
  built,    // there was no index.bin: built and saved
  rebuilt,  // index.bin was damaged or unreadable: built again and saved
};

struct Opened {
  std::shared_ptr<const index::Index> index;
  Origin origin = Origin::built;
  std::error_code save_error;  // of the save after a build; the index is usable anyway
};

// Loads "<folder>/index.bin", or calls `build` and saves its result there.
Opened open_or_build(const std::string& folder,
                     const std::function<std::shared_ptr<const index::Index>()>& build);

}  // namespace trawl::store

#endif  // VESK_TRAWL_STORE_H_
