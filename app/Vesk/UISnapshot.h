// UISnapshot: the headless renderer of mock scenes into PNG files
// ("--ui-snapshot <folder>"). Only the argument check is built so far.
#ifndef VESK_APP_UISNAPSHOT_H_
#define VESK_APP_UISNAPSHOT_H_

#include <string>
#include <vector>

class UISnapshot {
 public:
  UISnapshot() = delete;
  // The argument after the first "--ui-snapshot" is the output folder;
  // without one prints the usage line on standard error and gives 2.
  static int run(const std::vector<std::string>& args);
};

#endif  // VESK_APP_UISNAPSHOT_H_
