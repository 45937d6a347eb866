#include "UISnapshot.h"

#include <algorithm>
#include <cstdio>

int UISnapshot::run(const std::vector<std::string>& args) {
  auto it = std::find(args.begin(), args.end(), "--ui-snapshot");
  if (it == args.end() || std::next(it) == args.end()) {
    std::fputs("用法：Vesk --ui-snapshot <输出目录>\n", stderr);
    return 2;
  }
  std::fputs("Vesk: --ui-snapshot: this mode is not built yet\n", stderr);
  return 2;
}
