// The folder-listing exports: one listing of the running file index, and
// the stop that the root view calls when the analyzer's tab is left.
#include <string>

#include "adapter.h"
#include "analyze.h"
#include "json.h"
#include "vesk.h"

namespace {

constexpr char kIndexingReply[] = "{\"indexing\":true,\"partial\":true,\"entries\":0,\"children\":[]}";

}  // namespace

extern "C" {

char* vesk_index_list_json(const char* dir) {
  return vesk::ffi::reply([&]() -> std::string {
    const std::string folder = vesk::ffi::arg_text(dir);
    if (folder.empty()) return vesk::json::error_reply("empty path");
    auto r = vesk_index::analyze::list_dir(folder);
    if (auto* l = std::get_if<vesk_index::analyze::DirListing>(&r)) return vesk_index::analyze::listing_json(*l);
    const std::string& text = std::get<std::string>(r);
    if (text.find("indexing") != std::string::npos) return kIndexingReply;
    return vesk::json::error_reply(text);
  });
}

void vesk_index_stop(void) {
  vesk::ffi::guarded(0, [] {
    vesk_index::analyze::stop();
    return 0;
  });
}

}  // extern "C"
