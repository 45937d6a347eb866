// Feeds arbitrary ignore files to the parser, the glob tokeniser and the
// compiled set, and asks the set about paths taken from the same input.
// Input: the ignore file's text, a zero byte, then paths one per line.
//
// Beyond "no crash": every expression the tokeniser renders is a valid
// expression (only its size may be refused), and the set's verdict always
// equals the verdict of the patterns asked one by one, the way the set is
// asked when it runs out of memory.
#include <re2/re2.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "content/ignore.h"

using trawl::content::Globs;
using trawl::content::Verdict;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const size_t cut = in.find('\0');
  const std::string_view text = in.substr(0, cut);
  const std::string_view paths = cut == std::string_view::npos ? std::string_view() : in.substr(cut + 1);

  for (const auto& p : trawl::content::parse_ignore(text)) {
    const auto tokens = trawl::content::glob_regex::tokenize(p.glob);
    if (!tokens) continue;
    RE2::Options o;
    o.set_encoding(RE2::Options::EncodingLatin1);
    o.set_dot_nl(true);
    o.set_log_errors(false);
    const std::string expr = trawl::content::glob_regex::expression(*tokens);
    RE2 re(expr, o);
    if (!re.ok() && re.error_code() != RE2::ErrorPatternTooLarge) abort();
  }

  const auto g = Globs::compile(text);
  if (!g) return 0;
  if (g->flags().size() != g->expressions().size()) abort();
  size_t pos = 0;
  for (int n = 0; n < 8 && pos <= paths.size(); ++n) {
    size_t nl = paths.find('\n', pos);
    if (nl == std::string_view::npos) nl = paths.size();
    const std::string_view path = paths.substr(pos, nl - pos);
    pos = nl + 1;
    for (bool is_dir : {false, true}) {
      const Verdict by_set = g->decide(path, is_dir);
      Globs::set_fails_for_tests(true);
      const Verdict one_by_one = g->decide(path, is_dir);
      Globs::set_fails_for_tests(false);
      if (by_set != one_by_one) abort();
    }
  }
  return 0;
}
