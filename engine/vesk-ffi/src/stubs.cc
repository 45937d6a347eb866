// Exports whose engine work is not built yet answer {"error":"internal"}.
// Each export leaves this file when its real adapter is written.
#include <cstdlib>
#include <cstring>

#include "vesk.h"

namespace {
char* internal_error() {
  static const char kText[] = "{\"error\":\"internal\"}";
  char* out = static_cast<char*>(std::malloc(sizeof kText));
  if (out != nullptr) std::memcpy(out, kText, sizeof kText);
  return out;
}
}  // namespace

extern "C" {

char* vesk_index_list_json(const char*) { return internal_error(); }
void vesk_index_stop(void) {}

}  // extern "C"
