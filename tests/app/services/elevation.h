// Test runners for the administrator path: the same scripts the elevated
// shell would read, run by an unprivileged /bin/sh; and canned pkexec
// answers (a dismissed prompt, a refusal) without any shell.
#pragma once

#include <mutex>
#include <vector>

#include "platform/process_runner.h"

// Runs "pkexec /bin/sh -s" as plain "/bin/sh -s" through the real runner.
class UnprivilegedShell final : public vesk::platform::ProcessRunner {
 public:
  vesk::platform::ProcessResult run(const vesk::platform::ProcessRequest& request) override {
    {
      std::lock_guard lock(m_mutex);
      m_requests.push_back(request);
    }
    vesk::platform::ProcessRequest plain = request;
    if (!plain.argv.empty() && plain.argv.front() == "pkexec") plain.argv.erase(plain.argv.begin());
    return vesk::platform::ProcessRunner::system().run(plain);
  }
  std::vector<vesk::platform::ProcessRequest> requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<vesk::platform::ProcessRequest> m_requests;
};
