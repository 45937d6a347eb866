// One update check (request, feed read, version compared, result published
// on the main thread) against a feed served on 127.0.0.1, repeated, next to
// curl fetching the same feed in the same run. Prints both medians and
// their ratio; the goal is a median check no slower than curl's fetch.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/process_runner.h"
#include "settings/Updater.h"

namespace {

using Clock = std::chrono::steady_clock;

// Serves the same feed to every connection, on a thread of its own so that
// a blocking child (curl) can be answered too.
class Server {
 public:
  explicit Server(std::string body) : m_body(std::move(body)) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(m_fd, 64);
    socklen_t len = sizeof addr;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { serve(); });
  }
  ~Server() {
    m_stop = true;
    ::shutdown(m_fd, SHUT_RDWR);
    ::close(m_fd);
    m_thread.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/appcast.xml"; }

 private:
  void serve() {
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nContent-Length: " +
                              std::to_string(m_body.size()) + "\r\nConnection: close\r\n\r\n" + m_body;
    while (!m_stop) {
      const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string request;
      char buf[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, static_cast<size_t>(n));
      }
      (void)!::write(c, reply.data(), reply.size());
      ::close(c);
    }
  }

  std::string m_body;
  int m_fd = -1;
  uint16_t m_port = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  QTemporaryDir settingsDir;
  QSettings::setDefaultFormat(QSettings::IniFormat);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());

  std::string feed =
      "<?xml version=\"1.0\"?><rss xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>";
  // A feed with some history, as real ones have.
  for (int i = 40; i >= 1; --i) {
    const std::string v = "2." + std::to_string(i) + ".0";
    feed += "<item><title>Vesk " + v + "</title><link>https://vesk.example/releases/" + v +
            "</link><description>Fixes and improvements.</description><enclosure url=\"https://vesk.example/Vesk-" + v +
            ".tar.xz\" sparkle:shortVersionString=\"" + v + "\" length=\"12345678\"/></item>";
  }
  feed += "</channel></rss>";
  Server server(feed);

  Updater::Options o;
  o.feed = QUrl(QString::fromStdString(server.url()));
  o.currentVersion = QStringLiteral("1.0.0");
  o.firstCheckDelayMs = -1;
  Updater updater(o);

  std::vector<double> checks, curls;
  vesk::platform::ProcessRunner& runner = vesk::platform::ProcessRunner::system();
  // Alternate the two so load changes on the machine touch both alike.
  for (int i = 0; i < runs + 1; ++i) {
    QSignalSpy done(&updater, &Updater::checkFinished);
    const auto a = Clock::now();
    updater.checkForUpdates();
    if (!done.wait(10000) || updater.availableVersion() != QLatin1String("2.40.0")) {
      std::fprintf(stderr, "update check failed: %s\n", qPrintable(updater.resultDetail()));
      return 1;
    }
    const auto b = Clock::now();
    vesk::platform::ProcessRequest curl;
    curl.argv = {"curl", "-s", "-o", "/dev/null", "--fail", server.url() + "?lang=en"};
    curl.timeout = std::chrono::seconds(10);
    const vesk::platform::ProcessResult r = runner.run(curl);
    const auto c = Clock::now();
    if (!r.ok()) {
      std::fprintf(stderr, "curl: %s\n", r.describe().c_str());
      return 1;
    }
    if (i == 0) continue;  // the first of each warms caches and connections
    checks.push_back(std::chrono::duration<double, std::milli>(b - a).count());
    curls.push_back(std::chrono::duration<double, std::milli>(c - b).count());
  }
  const double mc = median(checks), mu = median(curls);
  std::printf("update check (request, read, compare, publish): median %.3f ms over %d runs\n", mc, runs);
  std::printf("curl -s -o /dev/null (same feed, same run):      median %.3f ms over %d runs\n", mu, runs);
  std::printf("ratio check / curl: %.2f (goal <= 1.00)\n", mu > 0 ? mc / mu : 0.0);
  return 0;
}
