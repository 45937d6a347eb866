// smcprobe: prints one line of JSON with the number of fans and the fastest
// fan's speed, and exits 0; or an error reply and exit status 1. Arguments
// are ignored.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "probe.h"

int main() {
  std::string root = "/";
#ifdef VESK_TEST_REROOT
  // Test builds only: the tests point the tool at a fixture sensor tree.
  if (const char* fixture = std::getenv("VESK_TEST_SMCPROBE_ROOT"); fixture != nullptr && *fixture != '\0') {
    root = fixture;
  }
#endif
  const auto reply = vesk::smcprobe::probe(root);
  if (!reply.line.empty()) {
    std::fwrite(reply.line.data(), 1, reply.line.size(), stdout);
    std::fputc('\n', stdout);
  }
  std::fflush(stdout);
  return reply.exitStatus;
}
