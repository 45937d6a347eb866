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
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        connect(s, &QTcpSocket::readyRead, s, [this, s] {
          buffer_[s] += s->readAll();
          if (!buffer_[s].contains("\r\n\r\n")) return;
          requests.append(buffer_[s].left(buffer_[s].indexOf("\r\n")));
          buffer_.remove(s);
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
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
  }
  quint16 port() const { return server_.serverPort(); }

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
  QTcpServer server_;
  QHash<QTcpSocket*, QByteArray> buffer_;
};
