// A one-feed HTTP server on 127.0.0.1 for update checks: answers every
// request with the status and body it is given, and records each request
// line. Runs on the calling thread's event loop.
#pragma once

#include <QByteArray>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

class FeedServer : public QObject {
 public:
  FeedServer() {
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = m_server.nextPendingConnection()) {
        connect(s, &QTcpSocket::readyRead, s, [this, s] {
          m_buffer[s] += s->readAll();
          if (!m_buffer[s].contains("\r\n\r\n")) return;
          requests.append(m_buffer[s].left(m_buffer[s].indexOf("\r\n")));
          m_buffer.remove(s);
          QByteArray reply = "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/xml\r\n"
                             "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
          s->write(reply);
          s->disconnectFromHost();
        });
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      }
    });
  }
  QUrl url(const QString& path = QStringLiteral("/appcast.xml")) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
  }
  quint16 port() const { return m_server.serverPort(); }

  // A feed whose newest release is `version`, with a release page.
  static QByteArray feed(const QString& version) {
    return QStringLiteral(
               "<?xml version=\"1.0\"?><rss xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
               "<channel><item><title>Vesk %1</title><link>https://vesk.example/releases/%1</link>"
               "<enclosure url=\"https://vesk.example/Vesk-%1.tar.xz\" sparkle:shortVersionString=\"%1\"/>"
               "</item></channel></rss>")
        .arg(version)
        .toUtf8();
  }

  int status = 200;
  QByteArray body;
  QList<QByteArray> requests;

 private:
  QTcpServer m_server;
  QHash<QTcpSocket*, QByteArray> m_buffer;
};
