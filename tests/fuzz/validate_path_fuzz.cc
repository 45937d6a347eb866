// The path gate through the C interface, against arbitrary bytes: every
// reply is a Verdict in JSON, and nothing it calls deletable is relative,
// holds a ".." step or a control character, or names a root folder.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "json.h"
#include "vesk.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool has_dotdot(std::string_view p) {
  size_t i = 0;
  while (i <= p.size()) {
    const size_t j = std::min(p.find('/', i), p.size());
    if (p.substr(i, j - i) == "..") return true;
    i = j + 1;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A fixed home that need not exist: the gate only resolves what is there.
  setenv("HOME", "/tmp/vesk-fuzz-home", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The C interface takes a NUL-terminated text: cut at the first NUL.
  std::string path(reinterpret_cast<const char*>(data), size);
  path.resize(std::strlen(path.c_str()));

  char* reply = vesk_validate_path(path.c_str());
  check(reply != nullptr);
  const std::string text = reply;
  vesk_free_string(reply);

  vesk::json::Reader r(text);
  vesk::json::Object o(r, r.root());
  bool deletable = true;
  vesk::RiskLevel risk = vesk::RiskLevel::safe;
  std::string reason;
  o.required("deletable", deletable);
  o.required("risk", risk);
  o.required("reason", reason);
  check(r.ok());
  if (deletable) {
    check(risk != vesk::RiskLevel::dangerous);
    check(!path.empty() && path[0] == '/');
    check(!has_dotdot(path));
    for (const unsigned char c : path) check(c >= 0x20 && c != 0x7f);
    check(path.find_first_not_of('/') != std::string::npos);  // not "/" itself
  } else {
    check(risk == vesk::RiskLevel::dangerous);
  }
  return 0;
}
