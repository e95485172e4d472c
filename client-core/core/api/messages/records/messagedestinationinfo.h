#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QMetaType>

namespace CoreApi {
namespace ApiV2 {

// Who receives an outgoing message.
struct MessageDestinationInfo
{
    QByteArray senderHash;
    qint64 auxiliaryValue = 0;
    // Own certificates (PEM) the key material is also wrapped for; in memory only.
    QByteArrayList ownCertificates;
    QByteArrayList receivers;
    // SHA-256 of the public header, set once the message is split.
    QByteArray headerHash;
    qint64 ownCertificateNumber = 0;
    bool silent = false;
    QByteArrayList mentionList;
};

}  // namespace ApiV2
}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ApiV2::MessageDestinationInfo)
