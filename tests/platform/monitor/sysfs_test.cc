#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/monitor/sysfs.h"

namespace vesk::platform::monitor {
namespace {

std::vector<std::string> keys(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line.substr(0, line.find_first_of(" :")));
  return out;
}

// The system files read every sample stay open between reads. Those listing
// one record per line (vmstat runs past a page) must still come whole, and
// every reread must start again from the top.
TEST(KeptSystemFiles, RereadWholeFromTheTop) {
  for (const char* path : {"/proc/vmstat", "/proc/stat", "/proc/meminfo", "/proc/diskstats", "/proc/net/dev"}) {
    std::ifstream file(path);
    if (!file) continue;
    std::stringstream fresh;
    fresh << file.rdbuf();
    for (int round = 0; round < 3; ++round) {
      const auto kept = readText(path);
      ASSERT_TRUE(kept) << path;
      EXPECT_EQ(keys(*kept), keys(fresh.str())) << path << ", read " << round + 1;
    }
  }
}

}  // namespace
}  // namespace vesk::platform::monitor
