// The request reader against arbitrary bytes: it must never crash, hang or
// read out of bounds; a fault must give a one-line "invalid request" reply
// that is itself readable JSON; a Plan it accepts must survive writing and
// reading back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json.h"
#include "model.h"

namespace {

using vesk::json::Object;
using vesk::json::Reader;

void check(bool ok) {
  if (!ok) std::abort();
}

bool same(const vesk::Plan& a, const vesk::Plan& b) {
  if (a.skipped != b.skipped || a.items.size() != b.items.size()) return false;
  for (size_t i = 0; i < a.items.size(); ++i) {
    const vesk::ScanItem& x = a.items[i];
    const vesk::ScanItem& y = b.items[i];
    if (x.path != y.path || x.bytes != y.bytes || x.kind != y.kind || x.root != y.root ||
        x.risk != y.risk || x.note != y.note || x.identity != y.identity) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // As a Plan (the one record read inside execution requests).
  {
    Reader r(text);
    vesk::Plan plan;
    if (read_value(r, r.root(), plan)) {
      check(r.ok());
      const std::string written = vesk::json::to_json(plan);
      if (written.rfind("{\"error\":", 0) != 0) {
        Reader again(written);
        vesk::Plan back;
        check(read_value(again, again.root(), back));
        check(same(plan, back));
        check(vesk::json::to_json(back) == written);
      }
    } else {
      check(!r.ok());
      const std::string reply = r.error_reply();
      check(reply.find('\n') == std::string::npos);
      Reader parsed(reply);
      std::string message;
      Object o(parsed, parsed.root());
      check(o.required("error", message));
      check(message.rfind("invalid request: ", 0) == 0);
    }
  }

  // As a request record with every kind of member.
  {
    Reader r(text);
    Object o(r, r.root());
    std::string root;
    std::optional<std::string> kind;
    bool flag = true;
    uint64_t budget = 30000;
    std::vector<std::string> paths;
    std::optional<vesk::Identity> identity;
    o.required("root", root);
    o.nullable("kind", kind);
    o.optional("computeSizes", flag);
    o.optional("budgetMs", budget);
    o.optional("paths", paths);
    o.nullable("identity", identity);
    if (!r.ok()) check(!r.error().empty());
  }

  // The reply hand-out never leaves a NUL inside.
  char* c = vesk::json::into_c(text);
  check(c != nullptr);
  check(std::string_view(c).find('\0') == std::string_view::npos);
  std::free(c);
  return 0;
}
