#pragma once

#include "core/api/messages/records/apiendpoint.h"
#include "core/network/serverendpoint.h"
#include "peers/loopbackmessageservice.h"

#include <QSslCertificate>
#include <QSslConfiguration>

// Adds an authority to Qt's default TLS configuration, which the client uses
// for hosts outside the product's domains. Before any configuration is taken.
inline void trustInQtDefaults(const QByteArray& pem)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    QList<QSslCertificate> authorities = configuration.caCertificates();
    authorities += QSslCertificate::fromData(pem, QSsl::Pem);
    configuration.setCaCertificates(authorities);
    QSslConfiguration::setDefaultConfiguration(configuration);
}

// Makes the client trust the loopback message service's authority: pinned for
// the service, and in Qt's defaults for the block addresses it hands out.
// Runs once, before any configuration is taken.
inline void trustLoopbackMessageService()
{
    static const bool done = [] {
        const QByteArray pem = LoopbackMessageService::trustedAuthority().certificatePem();
        setPinnedCaCertificateForTesting(pem);
        trustInQtDefaults(pem);
        return true;
    }();
    (void)done;
}

// The HTTPS endpoint of a started loopback message service.
inline CoreApi::ApiV2::ApiEndpoint loopbackMessageServiceEndpoint(const LoopbackMessageService& service)
{
    CoreApi::ApiV2::ApiEndpoint endpoint;
    endpoint.url = QString::fromUtf8(service.baseUrl());
    endpoint.host = QStringLiteral("127.0.0.1");
    endpoint.port = service.port();
    endpoint.isHttps = true;
    return endpoint;
}
