#pragma once

#include "peers/frontserverpeer.h"
#include "peers/testcertificateauthority.h"

#include <QHash>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

class FrontLoginResponder;

// The front server's side of getting the account's certificates: takes the
// signing requests of 0x0820 (an EC P-256 login request and an RSA-2048
// encryption request, each checked), answers with a request id, and at 0x0821
// issues both certificates with the test CA (the given serial numbers, the
// requests' subjects with their serialNumber, the device hash) and makes the
// login certificate known to the login responder. Runs beside the peer's
// script that was set before it.
class FrontCertificateIssuer : public QObject
{
    Q_OBJECT

public:
    static constexpr quint64 Refused = 0x4000000500000030ull;

    struct Request
    {
        quint64 opaque = 0;
        QByteArray loginRequestPem;
        QByteArray encryptionRequestPem;
        // Empty when both requests are as the protocol asks.
        QStringList problems;
    };
    struct Issued
    {
        quint64 loginSerial = 0;
        quint64 encryptionSerial = 0;
        QByteArray loginCertificatePem;
        QByteArray encryptionCertificatePem;
    };

    FrontCertificateIssuer(FrontServerPeer* peer, const TestCertificateAuthority* ca, FrontLoginResponder* logins);

    // The serial numbers of the next certificates issued.
    void setNextSerials(quint64 login, quint64 encryption);
    // How long the certificates issued next are valid (one day unless set).
    void setValidDays(int days) { validDays_ = days; }
    // The next pair issued only is valid so long (negative: already expired);
    // those after it as set above. A renewal then gets a pair that lasts.
    void setValidDaysOfNext(int days, long extraSeconds = 0)
    {
        nextValidDays_ = days;
        nextExtraSeconds_ = extraSeconds;
    }
    void setFirstRequestId(quint64 reqId) { nextRequestId_ = reqId; }
    // When set: the account a session signed in for, as the certificates'
    // commonName; a session it names none for is refused both requests.
    void setAccountOf(const std::function<QString(FrontPeerSession*)>& accountOf) { accountOf_ = accountOf; }

    const QList<Request>& requests() const { return requests_; }
    const QList<Issued>& issued() const { return issued_; }

    static QByteArray certReqResultBody(quint64 opaque, quint64 result, quint64 reqId);
    static QByteArray certMakeResultBody(quint64 opaque, quint64 result, qint64 value,
                                         const QList<QByteArray>& encryptionCertificates,
                                         const QList<QByteArray>& loginCertificates);

private:
    // What a deployment keeps between runs is read and written there.
    friend class LoopbackDeploymentState;

    void onPacket(FrontPeerSession* session, const FrontPeerPacket& packet);
    void checkRequest(const QByteArray& pem, bool loginKey, QStringList* problems) const;

    const TestCertificateAuthority* ca_;
    FrontLoginResponder* logins_;
    quint64 nextRequestId_ = 0x5100;
    quint64 nextLoginSerial_ = 0x6100;
    int validDays_ = 1;
    std::optional<int> nextValidDays_;
    long nextExtraSeconds_ = 0;
    quint64 nextEncryptionSerial_ = 0x6200;
    QHash<quint64, int> requestsById_;
    QList<Request> requests_;
    QList<Issued> issued_;
    std::function<QString(FrontPeerSession*)> accountOf_;
};
