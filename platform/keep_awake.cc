/*
 * Creates the process-wide Linux instance on the first call.
 */
#include "platform/keep_awake.h"

namespace vesk::platform {

KeepAwake& KeepAwake::system() {
  static const std::unique_ptr<KeepAwake> instance = makeLinuxKeepAwake();
  return *instance;
}

}  // namespace vesk::platform
