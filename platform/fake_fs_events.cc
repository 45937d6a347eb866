/*
 * Stands in for a file-system event source by passing injected batches straight to the latest
 * stream's sink. Source and streams share one state through a shared_ptr, so a stream may outlive
 * its source. Where both locks are needed, `call` is taken before `mu`; keep that order, or two
 * threads can deadlock.
 */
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
      : m_s(std::move(s)), m_token(token) {}
  ~FakeFsEventStream() override {
    std::lock_guard<std::recursive_mutex> c(m_s->call);
    std::lock_guard<std::mutex> g(m_s->mu);
    // A stream that a later start has replaced no longer matches the token, so destroying it
    // leaves the newer stream's sink in place.
    if (m_s->current == m_token) {
      m_s->current = 0;
      m_s->sink = nullptr;
    }
  }
  void pause(bool) override {}
  void watch_more(std::vector<std::string> folders) override {
    std::lock_guard<std::mutex> g(m_s->mu);
    m_s->more.insert(m_s->more.end(), folders.begin(), folders.end());
  }

 private:
  std::shared_ptr<FakeFsEventSource::Shared> m_s;
  uint64_t m_token;
};

FakeFsEventSource::FakeFsEventSource() : m_s(std::make_shared<Shared>()) {}

std::unique_ptr<FsEventStream> FakeFsEventSource::start(const FsWatchPlan& plan, FsEventSink sink,
                                                        std::string*) {
  std::lock_guard<std::recursive_mutex> c(m_s->call);
  std::lock_guard<std::mutex> g(m_s->mu);
  m_s->plans.push_back(plan);
  m_s->sink = std::move(sink);
  // The plan was just appended, so the first stream gets token 1, the second 2, and 0 stays free
  // to mean none.
  m_s->current = m_s->plans.size();
  return std::make_unique<FakeFsEventStream>(m_s, m_s->current);
}

bool FakeFsEventSource::inject(std::vector<FsEvent> batch) {
  std::lock_guard<std::recursive_mutex> c(m_s->call);
  FsEventSink sink;
  {
    std::lock_guard<std::mutex> g(m_s->mu);
    if (!m_s->current) return false;
    sink = m_s->sink;
  }
  // Runs on a copy of the sink with `mu` released, so the sink may call starts() or running().
  // `call` stays held, so another thread destroying the stream waits for the sink to return; being
  // recursive, it also lets the sink destroy the stream itself.
  sink(std::move(batch));
  return true;
}

std::vector<FsWatchPlan> FakeFsEventSource::starts() const {
  std::lock_guard<std::mutex> g(m_s->mu);
  return m_s->plans;
}

std::vector<std::string> FakeFsEventSource::watched_more() const {
  std::lock_guard<std::mutex> g(m_s->mu);
  return m_s->more;
}

bool FakeFsEventSource::running() const {
  std::lock_guard<std::mutex> g(m_s->mu);
  return m_s->current != 0;
}

}  // namespace vesk::platform
