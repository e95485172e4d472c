#pragma once

#include "core/network/frontbodyreader.h"

#include <QByteArray>
#include <QString>

// The login result 0x8801.
struct FrontLoginResult
{
    static constexpr quint64 BadPassword = 0x4000000500000020ull;
    static constexpr quint64 NoSuchUser = 0x400000050000001Bull;
    static constexpr quint64 CertificateNotFound = 0x4000000500000015ull;
    static constexpr quint64 ClientVersionNotSupported = 0x400000030000002Full;
    static constexpr quint64 DeviceDeleted = 0x4000000500000042ull;

    quint64 opaque = 0;
    quint64 result = 0;
    QByteArray smapiAccessToken;
    // The rest only when result is 0.
    bool hasOptionalLoginData = false;
    QByteArray optionalLoginData;
    quint8 deviceCount = 0;
    qint64 serverTimeMs = 0;
    QString textMark;

    // False when a field of the result's form is missing. Bytes after the
    // form are not read: later servers may add fields there.
    static bool read(FrontBodyReader& body, FrontLoginResult* result);
};
