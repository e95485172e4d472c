#pragma once

#include "core/network/frontcommandhandler.h"

// The answers to the certificate requests (signing request and issue, the
// content certificate, own and other users' encryption certificates), the
// message-service token and the two-factor requests.
class FrontCertificateResultsHandler : public FrontCommandHandler
{
public:
    static constexpr quint16 CertReqResult = 0x8820;
    static constexpr quint16 CertMakeResult = 0x8821;
    static constexpr quint16 SetTwoFAKeyResult = 0x8864;
    static constexpr quint16 IsTwoFAEnabledResult = 0x8866;
    static constexpr quint16 OwnEncryptionCertsV4Result = 0x8B4B;
    static constexpr quint16 EncryptionCertsV4Result = 0x8B50;
    static constexpr quint16 RenewTokenResult = 0x8B55;
    static constexpr quint16 ContentCertResult = 0x8B5A;

    QVector<quint16> commands() const override;
    bool handle(FrontendConnection& connection, quint16 command, FrontBodyReader& body) override;
};
