/*
 * Creates the workspace on first use and returns the same one afterwards.
 */
#include "platform/workspace.h"

namespace vesk::platform {

Workspace& Workspace::system() {
  static const std::unique_ptr<Workspace> instance = makeLinuxWorkspace();
  return *instance;
}

}  // namespace vesk::platform
