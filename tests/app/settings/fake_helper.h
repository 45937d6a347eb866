// A helper daemon stand-in on a socket in a temporary folder: answers the
// version request, or keeps silent, as told. Serves on a thread of its own.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// Accepts connections on a Unix socket, reads one request up to its newline, counts it and answers
// with a fixed version line, or holds the connection open without a reply while silent is set. The
// constructor opens the socket and starts the thread; the destructor wakes it through the stop
// pipe. The two atomics are shared with the test's thread.
class FakeHelperDaemon {
 public:
  explicit FakeHelperDaemon(const std::string& path) {
    listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listen_, 8);
    (void)!::pipe(stop_);
    // Started last, because serve polls both the socket and the pipe at once.
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeHelperDaemon() {
    (void)!::write(stop_[1], "x", 1);
    // Joined before the descriptors close, so the thread cannot poll a closed one.
    thread_.join();
    ::close(listen_);
    ::close(stop_[0]);
    ::close(stop_[1]);
  }
  std::atomic<bool> silent{false};
  std::atomic<int> requests{0};

 private:
  void serve() {
    std::vector<int> held;
    while (true) {
      struct pollfd p[2] = {{listen_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(p, 2, -1) <= 0 || (p[1].revents & POLLIN)) break;
      const int c = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      char ch;
      while (::read(c, &ch, 1) == 1 && ch != '\n') {
      }
      ++requests;
      if (silent) {
        held.push_back(c);
        continue;
      }
      const std::string reply = "{\"output\":\"vesk-helper 1.0\",\"error\":null}\n";
      (void)!::write(c, reply.data(), reply.size());
      ::close(c);
    }
    for (int c : held) ::close(c);
  }

  int listen_ = -1;
  int stop_[2] = {-1, -1};
  std::thread thread_;
};
