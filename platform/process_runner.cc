/*
 * Gives the program one shared runner, turns a result into a log phrase, and supplies a scripted
 * runner that records each request before its handler answers. One mutex guards both the handler
 * and the record.
 */
#include "platform/process_runner.h"

#include <cerrno>
#include <cstring>

namespace vesk::platform {

ProcessRunner& ProcessRunner::system() {
  static const std::unique_ptr<ProcessRunner> instance = makeLinuxProcessRunner();
  return *instance;
}

std::string ProcessResult::describe() const {
  switch (status) {
    case Status::exited: return "exit status " + std::to_string(exitCode);
    case Status::signalled: return "ended by signal " + std::to_string(termSignal);
    case Status::timedOut: return "timed out";
    case Status::cancelled: return "cancelled";
    case Status::failedToStart: return std::string("could not start: ") + std::strerror(startError);
  }
  return {};
}

FakeProcessRunner::FakeProcessRunner(Handler handler) : m_handler(std::move(handler)) {}

ProcessResult FakeProcessRunner::run(const ProcessRequest& request) {
  Handler handler;
  {
    std::lock_guard lock(m_mutex);
    m_requests.push_back(request);
    // The copy lets the handler run after the lock is released, so it may itself call requests()
    // or setHandler() without deadlocking.
    handler = m_handler;
  }
  return handler ? handler(request) : notFound();
}

void FakeProcessRunner::setHandler(Handler handler) {
  std::lock_guard lock(m_mutex);
  m_handler = std::move(handler);
}

std::vector<ProcessRequest> FakeProcessRunner::requests() const {
  std::lock_guard lock(m_mutex);
  return m_requests;
}

ProcessResult FakeProcessRunner::exited(int code, std::string out, std::string err) {
  ProcessResult r;
  r.status = ProcessResult::Status::exited;
  r.exitCode = code;
  r.out = std::move(out);
  r.err = std::move(err);
  return r;
}

ProcessResult FakeProcessRunner::notFound() {
  ProcessResult r;
  // The status stays at its default, failedToStart, so describe() reads startError and not
  // exitCode, which remains -1.
  r.startError = ENOENT;
  return r;
}

}  // namespace vesk::platform
