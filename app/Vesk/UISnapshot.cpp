#include "UISnapshot.h"

#include <algorithm>
#include <cstdio>

#include "L10n.h"

int UISnapshot::run(const std::vector<std::string>& args) {
  auto it = std::find(args.begin(), args.end(), "--ui-snapshot");
  if (it == args.end() || std::next(it) == args.end()) {
    std::fputs((L10n::t(QStringLiteral("用法：Vesk --ui-snapshot <输出目录>")) + u'\n').toUtf8().constData(), stderr);
    return 2;
  }
  std::fputs("Vesk: --ui-snapshot: this mode is not built yet\n", stderr);
  return 2;
}
