#pragma once

#include "peers/testcertificateauthority.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QTcpServer>

class QTcpSocket;

// The update server on 127.0.0.1 over HTTPS, with a certificate of the given
// authority for 127.0.0.1 and localhost. HTTP/1.1 by hand, one request per
// connection; every request is recorded. Paths answer as set with route();
// any other path answers 404.
class LoopbackUpdateServer : public QTcpServer
{
    Q_OBJECT

public:
    struct Answer
    {
        int status = 200;
        QByteArray reason = "OK";
        QByteArray contentType = "application/json";
        QByteArray body;
        QByteArray extraHeaders;
        // Zero bytes streamed after the body, without a length given.
        qint64 streamedBytes = 0;
    };

    // The authority whose certificate the server shows: made once per process.
    static TestCertificateAuthority& authority();
    // Another authority, which the client does not trust.
    static TestCertificateAuthority& untrustedAuthority();

    explicit LoopbackUpdateServer(TestCertificateAuthority& authority = LoopbackUpdateServer::authority(),
                                  QObject* parent = nullptr);
    ~LoopbackUpdateServer() override;

    bool start();
    // "https://127.0.0.1:<port><path>".
    QString url(const QByteArray& path) const;
    void route(const QByteArray& path, const Answer& answer) { routes_.insert(path, answer); }
    void routeJson(const QByteArray& path, const QByteArray& body);
    // A redirect to the given address.
    void routeRedirect(const QByteArray& path, const QString& location);
    const QList<QByteArray>& requestedPaths() const { return requestedPaths_; }

    // The update document: an object with one member per operating system,
    // here "win32" with the given members of the build it offers.
    static QByteArray versionDocument(const QJsonObject& win32);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    void onReadyRead(QTcpSocket* socket);
    void streamMore(QTcpSocket* socket);

    TestCertificateAuthority::Issued certificate_;
    QHash<QByteArray, Answer> routes_;
    QHash<QTcpSocket*, QByteArray> buffers_;
    QHash<QTcpSocket*, qint64> toStream_;
    QList<QByteArray> requestedPaths_;
};
