// File-system event records and the channel that carries them to the apply
// thread.
//
// Contract:
//  - An Event names a folder whose contents changed (or "/" for "lost track
//    of everything"), and the changed entry when the source knows it; its
//    flags use the bit values below.
//  - Channel<T> is an unbounded multi-producer, single-consumer queue.
//    Sending never blocks and fails only once the receiver is gone; the
//    receiver learns that every sender is gone (`closed`).
//  - Senders are values: copying one adds a sender, destroying the last
//    closes the channel.
#ifndef VESK_TRAWL_FSEVENTS_H_
#define VESK_TRAWL_FSEVENTS_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace trawl::fsevents {

// Event flags the apply loop tests.
constexpr uint32_t MUST_SCAN_SUBDIRS = 0x1;
constexpr uint32_t USER_DROPPED = 0x2;
constexpr uint32_t KERNEL_DROPPED = 0x4;
constexpr uint32_t HISTORY_DONE = 0x10;

struct Event {
  std::string path;  // raw bytes, as reported
  uint64_t id = 0;
  uint32_t flags = 0;
  uint32_t generation = 0;  // number of the stream that delivered it
  // The entry of `path` that changed, when the source knows it (one path
  // component); empty: anything in the folder may have changed.
  std::string name;
};
using Batch = std::vector<Event>;

template <typename T>
class Channel {
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<T> q;
    size_t senders = 0;
    bool receiver = true;
  };

 public:
  class Sender {
   public:
    Sender() = default;
    explicit Sender(std::shared_ptr<State> s) : s_(std::move(s)) { add(); }
    Sender(const Sender& o) : s_(o.s_) { add(); }
    Sender& operator=(const Sender& o) {
      if (this != &o) {
        drop();
        s_ = o.s_;
        add();
      }
      return *this;
    }
    Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
    Sender& operator=(Sender&& o) noexcept {
      if (this != &o) {
        drop();
        s_ = std::move(o.s_);
      }
      return *this;
    }
    ~Sender() { drop(); }

    // False when the receiver is gone (the value is dropped).
    bool send(T v) const {
      if (!s_) return false;
      {
        std::lock_guard<std::mutex> g(s_->mu);
        if (!s_->receiver) return false;
        s_->q.push_back(std::move(v));
      }
      s_->cv.notify_one();
      return true;
    }
    void reset() { drop(); }

   private:
    void add() {
      if (!s_) return;
      std::lock_guard<std::mutex> g(s_->mu);
      ++s_->senders;
    }
    void drop() {
      if (!s_) return;
      bool last;
      {
        std::lock_guard<std::mutex> g(s_->mu);
        last = --s_->senders == 0;
      }
      if (last) s_->cv.notify_all();
      s_.reset();
    }
    std::shared_ptr<State> s_;
  };

  class Receiver {
   public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<State> s) : s_(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& o) noexcept {
      close();
      s_ = std::move(o.s_);
      return *this;
    }
    ~Receiver() { close(); }

    enum class Got { value, timeout, closed };
    // Waits up to `wait` for one value.
    Got recv(std::chrono::steady_clock::duration wait, T& out) {
      std::unique_lock<std::mutex> g(s_->mu);
      const auto until = std::chrono::steady_clock::now() + wait;
      while (s_->q.empty()) {
        if (s_->senders == 0) return Got::closed;
        if (s_->cv.wait_until(g, until) == std::cv_status::timeout && s_->q.empty()) {
          return s_->senders == 0 ? Got::closed : Got::timeout;
        }
      }
      out = std::move(s_->q.front());
      s_->q.pop_front();
      return Got::value;
    }
    std::optional<T> try_recv() {
      std::lock_guard<std::mutex> g(s_->mu);
      if (s_->q.empty()) return std::nullopt;
      T v = std::move(s_->q.front());
      s_->q.pop_front();
      return v;
    }
    explicit operator bool() const { return static_cast<bool>(s_); }

   private:
    void close() {
      if (!s_) return;
      std::lock_guard<std::mutex> g(s_->mu);
      s_->receiver = false;
      s_->q.clear();
    }
    std::shared_ptr<State> s_;
  };

  static std::pair<Sender, Receiver> make() {
    auto s = std::make_shared<State>();
    return {Sender(s), Receiver(s)};
  }
};

using EventChannel = Channel<Batch>;

}  // namespace trawl::fsevents

#endif  // VESK_TRAWL_FSEVENTS_H_
