// process_runner: the one way Vesk starts a child program. Arguments travel
// as an argument vector (never a shell string), the child gets its own
// process group, and a time-out ends that whole group, so a tool that forks
// helpers cannot outlive its deadline.
//
// run() returns when the child has exited (or the group was killed). Output
// written by a daemon the child left behind, still holding the pipes, is not
// waited for: after the child's exit only what is already buffered is read.
// Thread safety: every implementation may be called from any thread; run()
// blocks the calling thread, so callers keep it off the GUI thread.
#ifndef VESK_PLATFORM_PROCESS_RUNNER_H_
#define VESK_PLATFORM_PROCESS_RUNNER_H_

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vesk::platform {

struct ProcessRequest {
  // argv[0] without a '/' is looked up on PATH (the child's PATH when the
  // request sets one, else this process's).
  std::vector<std::string> argv;
  // Written to the child's standard input, which is then closed. Empty: the
  // child reads end of file at once.
  std::string input;
  // Variables set (or replaced) in the child's environment, "NAME" → value.
  std::vector<std::pair<std::string, std::string>> env;
  // Variables removed from the child's environment.
  std::vector<std::string> unsetEnv;
  // Empty: this process's working folder.
  std::string workingDirectory;
  // Zero or negative: no time-out.
  std::chrono::milliseconds timeout{30000};
  // Optional: set to true from another thread to end the child's group
  // early; the result then reads `cancelled`.
  const std::atomic<bool>* cancel = nullptr;
  // Output beyond this many bytes per stream is read and dropped.
  std::size_t maxOutputBytes = 16u << 20;
  // The child's standard error goes into the same pipe as its standard
  // output (interleaved as written); the result's `err` stays empty.
  bool mergeErrorIntoOutput = false;
};

struct ProcessResult {
  enum class Status {
    exited,         // the child ran and exited; exitCode holds its status
    signalled,      // the child ended on a signal (termSignal)
    timedOut,       // the deadline passed; the group was killed
    cancelled,      // the cancel flag was raised; the group was killed
    failedToStart,  // nothing ran; startError holds errno (ENOENT: no such program)
  };
  Status status = Status::failedToStart;
  int exitCode = -1;
  int termSignal = 0;
  int startError = 0;
  std::string out;
  std::string err;

  // The one success: the child exited with status 0.
  bool ok() const { return status == Status::exited && exitCode == 0; }
  // Human-readable summary of a failure, for logs (never parsed).
  std::string describe() const;
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  virtual ProcessResult run(const ProcessRequest& request) = 0;

  // The process-wide Linux implementation.
  static ProcessRunner& system();
};

std::unique_ptr<ProcessRunner> makeLinuxProcessRunner();

// Looks a program name up on a PATH value; empty when nothing executable is
// found. A name holding '/' is returned as given when it is executable.
std::string findExecutable(const std::string& name, const std::string& pathValue);

// Answers from a handler; records every request. Without a handler every
// call fails to start with ENOENT.
class FakeProcessRunner final : public ProcessRunner {
 public:
  using Handler = std::function<ProcessResult(const ProcessRequest&)>;
  explicit FakeProcessRunner(Handler handler = {});
  ProcessResult run(const ProcessRequest& request) override;
  void setHandler(Handler handler);
  std::vector<ProcessRequest> requests() const;

  // Helpers for handlers.
  static ProcessResult exited(int code, std::string out = {}, std::string err = {});
  static ProcessResult notFound();

 private:
  mutable std::mutex m_mutex;
  Handler m_handler;
  std::vector<ProcessRequest> m_requests;
};

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_PROCESS_RUNNER_H_
