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

  explicit FakeHelper(std::string path) : m_path(std::move(path)) {
    m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, m_path.c_str(), sizeof addr.sun_path - 1);
    ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(m_listen, 8);
    (void)!::pipe(m_stop);
    m_thread = std::thread([this] { serve(); });
  }
  ~FakeHelper() {
    (void)!::write(m_stop[1], "x", 1);
    m_thread.join();
    ::close(m_listen);
    ::close(m_stop[0]);
    ::close(m_stop[1]);
  }
  std::atomic<Mode> mode{Mode::answer};
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_lines;
  }

 private:
  void serve() {
    std::vector<int> held;
    while (true) {
      struct pollfd p[2] = {{m_listen, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
      if (::poll(p, 2, -1) <= 0 || (p[1].revents & POLLIN)) break;
      const int c = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string line;
      char ch;
      while (::read(c, &ch, 1) == 1 && ch != '\n') line += ch;
      {
        std::lock_guard<std::mutex> lock(m_mu);
        m_lines.push_back(line);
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

  std::string m_path;
  int m_listen = -1;
  int m_stop[2] = {-1, -1};
  std::thread m_thread;
  std::mutex m_mu;
  std::vector<std::string> m_lines;
};
