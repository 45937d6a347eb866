/*
 * Holds the process-wide root pointer, null until set, without owning it.
 */
#include "services/AppRoot.h"

namespace {
AppRoot* g_root = nullptr;
}  // namespace

AppRoot* AppRoot::shared() { return g_root; }

void AppRoot::setShared(AppRoot* root) { g_root = root; }
