#pragma once

#include "peers/testcertificateauthority.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QTcpServer>

class QTcpSocket;

// A web server for link-preview images on 127.0.0.1, over plain HTTP or over
// HTTPS with a certificate of its own authority. It speaks HTTP/1.1 by hand,
// one request per connection, and records each request. Paths:
//   /image.png      200 with a PNG image
//   /redirect.png   302 to /image.png
//   /missing.png    404
//   /page.png       200 labelled image/png, with an HTML body
//   /oversized.png  200 with a PNG signature and kOversizedBytes in all, no length given
//   /declared.png   200 whose Content-Length is kOversizedBytes, sent the same way
//   /stall.png      never answered
//   /close.png      the connection closed without an answer
// Any other path answers 404.
class LoopbackImageServer : public QTcpServer
{
    Q_OBJECT

public:
    enum class Transport { Http, Https };

    struct Request
    {
        QByteArray method;
        QByteArray path;
        QList<QPair<QByteArray, QByteArray>> headers;  // in the order received
    };

    static constexpr qint64 kOversizedBytes = 11 * 1024 * 1024;

    explicit LoopbackImageServer(Transport transport, QObject* parent = nullptr);
    ~LoopbackImageServer() override;

    // The authority whose certificate the HTTPS server shows.
    static TestCertificateAuthority& authority();
    // The 1x1 PNG that /image.png serves.
    static QByteArray pngImage();

    bool start();
    // The full address of a path on this server.
    QString url(const QByteArray& path) const;
    const QList<Request>& requests() const { return requests_; }
    // Connections of never-answered requests that the client has closed.
    int stalledConnectionsClosed() const { return stalledConnectionsClosed_; }

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    struct Connection
    {
        QByteArray buffer;
        bool answered = false;
        bool stalled = false;
        // Body bytes still to stream after the head.
        qint64 toStream = 0;
    };

    void onReadyRead(QTcpSocket* socket);
    void answer(QTcpSocket* socket, Connection& connection, const QByteArray& path);
    void streamMore(QTcpSocket* socket);
    static void writeAnswer(QTcpSocket* socket, int status, const QByteArray& reason, const QByteArray& contentType,
                            const QByteArray& body, const QByteArray& extraHeaders = QByteArray());

    Transport transport_;
    TestCertificateAuthority::Issued certificate_;
    QHash<QTcpSocket*, Connection> connections_;
    QList<Request> requests_;
    int stalledConnectionsClosed_ = 0;
};
