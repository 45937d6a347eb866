#include <mutex>
#include <utility>

#include "platform/fs_events.h"

namespace vesk::platform {

struct FakeFsEventSource::Shared {
  mutable std::mutex mu;       // plans, current
  std::recursive_mutex call;   // held while a sink runs, so a stream ends cleanly
  std::vector<FsWatchPlan> plans;
  std::vector<std::string> more;
  FsEventSink sink;
  uint64_t current = 0;  // token of the running stream, 0: none
};

class FakeFsEventStream final : public FsEventStream {
 public:
  FakeFsEventStream(std::shared_ptr<FakeFsEventSource::Shared> s, uint64_t token)
      : s_(std::move(s)), token_(token) {}
  ~FakeFsEventStream() override {
    std::lock_guard<std::recursive_mutex> c(s_->call);
    std::lock_guard<std::mutex> g(s_->mu);
    if (s_->current == token_) {
      s_->current = 0;
      s_->sink = nullptr;
    }
  }
  void pause(bool) override {}
  void watch_more(std::vector<std::string> folders) override {
    std::lock_guard<std::mutex> g(s_->mu);
    s_->more.insert(s_->more.end(), folders.begin(), folders.end());
  }

 private:
  std::shared_ptr<FakeFsEventSource::Shared> s_;
  uint64_t token_;
};

FakeFsEventSource::FakeFsEventSource() : s_(std::make_shared<Shared>()) {}

std::unique_ptr<FsEventStream> FakeFsEventSource::start(const FsWatchPlan& plan, FsEventSink sink,
                                                        std::string*) {
  std::lock_guard<std::recursive_mutex> c(s_->call);
  std::lock_guard<std::mutex> g(s_->mu);
  s_->plans.push_back(plan);
  s_->sink = std::move(sink);
  s_->current = s_->plans.size();
  return std::make_unique<FakeFsEventStream>(s_, s_->current);
}

bool FakeFsEventSource::inject(std::vector<FsEvent> batch) {
  std::lock_guard<std::recursive_mutex> c(s_->call);
  FsEventSink sink;
  {
    std::lock_guard<std::mutex> g(s_->mu);
    if (!s_->current) return false;
    sink = s_->sink;
  }
  sink(std::move(batch));
  return true;
}

std::vector<FsWatchPlan> FakeFsEventSource::starts() const {
  std::lock_guard<std::mutex> g(s_->mu);
  return s_->plans;
}

std::vector<std::string> FakeFsEventSource::watched_more() const {
  std::lock_guard<std::mutex> g(s_->mu);
  return s_->more;
}

bool FakeFsEventSource::running() const {
  std::lock_guard<std::mutex> g(s_->mu);
  return s_->current != 0;
}

}  // namespace vesk::platform
