#pragma once

#include "core/api/messages/records/devicesbylogin.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QMetaType>

namespace CoreApi {
namespace ApiV2 {

// The cached key material of a chat for outgoing messages; the fields are
// the columns of the outgoing chat key cache.
struct CertificatesInfo
{
    // -1 when nothing is cached.
    qint64 chatId = -1;
    QByteArray key;
    QByteArray aad;
    qint64 timeStamp = 0;
    QByteArray encodedPublicHeader;
    QList<qint64> ownDeviceSerials;
    QList<qint64> receiverDeviceSerials;
    DevicesByLogin devicesByLogin;
    bool needsNewHeader = false;
    // Only the structure of the public header is checked.
    bool headerOnly = false;
    QByteArrayList knownCertificates;
    quint64 knownCertsHash = 0;

    bool isValid() const;
    // Forgets the key material and the certificates; the device lists and
    // headerOnly stay.
    void clear();
    // Stores the list and returns its hash, which is kept beside it.
    quint64 setCertificates(const QByteArrayList& certificates);
};

}  // namespace ApiV2
}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ApiV2::CertificatesInfo)
