// The clean state's services over fakes, for tests that reach nothing of
// this machine: a home that does not exist, a process runner that runs
// nothing, no running applications, a workspace that records, and a clean
// run whose services are unset (a test that runs one hands its own in).
#ifndef VESK_TESTS_APP_CLEAN_FAKE_CLEAN_SERVICES_H_
#define VESK_TESTS_APP_CLEAN_FAKE_CLEAN_SERVICES_H_

#include <string>

#include "clean/CleanState.h"
#include "platform/places.h"
#include "platform/process_runner.h"
#include "platform/running_apps.h"
#include "platform/workspace.h"
#include "services/LifetimeCounters.h"
#include "services/Outcome.h"

struct FakeCleanServices {
  explicit FakeCleanServices(std::string home = "/nonexistent/home") : places(std::move(home)) {}
  vesk::platform::FakePlaces places;
  vesk::platform::FakeProcessRunner runner;
  vesk::platform::FakeRunningApps runningApps;
  vesk::platform::FakeWorkspace workspace;

  CleanState::Services services(LifetimeCounters& counters) {
    CleanState::Services s;
    s.lifetime = &counters;
    s.places = &places;
    s.runner = &runner;
    s.runningApps = &runningApps;
    s.workspace = &workspace;
    return s;
  }
};

// An outcome of `kind` for `bytes` at `path`.
inline Outcome outcomeOf(const char* path, quint64 bytes, OutcomeKind kind) {
  Outcome o;
  o.path = QString::fromUtf8(path);
  o.bytes = bytes;
  o.kind = kind;
  return o;
}

// One set of fakes for the whole program, for tests that only need a state.
inline CleanState::Services fakeCleanServices(LifetimeCounters& counters) {
  static FakeCleanServices fakes;
  return fakes.services(counters);
}

#endif  // VESK_TESTS_APP_CLEAN_FAKE_CLEAN_SERVICES_H_
