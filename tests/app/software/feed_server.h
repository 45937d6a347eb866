// A loopback update-feed server for the software tests: "/<version>"
// answers a feed offering that version, "/<version>/page" adds a release
// page, "/broken" answers something that is no feed.
#pragma once

#include <QTcpServer>
#include <QTcpSocket>

class FeedServer {
 public:
  FeedServer() {
    m_server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
      QTcpSocket* sock = m_server.nextPendingConnection();
      QObject::connect(sock, &QTcpSocket::readyRead, [sock] {
        const QList<QByteArray> parts = sock->readAll().split(' ').value(1).mid(1).split('/');
        QByteArray body = "garbage";
        if (parts[0] != "broken") {
          const QByteArray link = parts.value(1) == "page" ? "<link>https://example.org/release</link>" : "";
          body = "<rss><channel><item>" + link + "<enclosure sparkle:shortVersionString=\"" + parts[0] +
                 "\"/></item></channel></rss>";
        }
        sock->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                    "\r\nConnection: close\r\n\r\n" + body);
        sock->disconnectFromHost();
      });
    });
  }
  quint16 port() const { return m_server.serverPort(); }
  QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1/").arg(port()) + path; }

 private:
  QTcpServer m_server;
};
