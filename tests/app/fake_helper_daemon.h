// A stand-in for the privileged helper daemon on a socket in a temporary
// folder, for the tests of its client and of the settings sheet's helper
// card. Serves every connection on a thread of its own.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

// Serves every connection on its own: reads one line and answers per mode.
class FakeHelper {
 public:
  enum class Mode { answer, silent, hangUp, garbage };

  explicit FakeHelper(std::string path) : path_(std::move(path)) {
    listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listen_, 8);
    (void)!::pipe(stop_);
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeHelper() {
    (void)!::write(stop_[1], "x", 1);
    thread_.join();
    ::close(listen_);
    ::close(stop_[0]);
    ::close(stop_[1]);
  }
  std::atomic<Mode> mode{Mode::answer};
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }

 private:
  void serve() {
    std::vector<int> held;
    while (true) {
      struct pollfd p[2] = {{listen_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(p, 2, -1) <= 0 || (p[1].revents & POLLIN)) break;
      const int c = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string line;
      char ch;
      while (::read(c, &ch, 1) == 1 && ch != '\n') line += ch;
      {
        std::lock_guard<std::mutex> lock(mu_);
        lines_.push_back(line);
      }
      const auto request = nlohmann::json::parse(line, nullptr, false);
      std::string reply;
      switch (mode.load()) {
        case Mode::answer:
          // A client that hung up without a word left no object to read.
          reply = request.is_object() && request.value("action", "") == "version"
                      ? R"({"output":"vesk-helper 1.2.0","error":null})"
                      : R"({"output":null,"error":"unknown action"})";
          break;
        case Mode::garbage:
          reply = "not json";
          break;
        case Mode::silent:
          held.push_back(c);  // keeps the connection open, says nothing
          continue;
        case Mode::hangUp:
          break;
      }
      if (!reply.empty()) {
        reply += "\n";
        // A client that gave up already must not end the test with SIGPIPE.
        (void)!::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      }
      ::close(c);
    }
    for (int c : held) ::close(c);
  }

  std::string path_;
  int listen_ = -1;
  int stop_[2] = {-1, -1};
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::string> lines_;
};
