#pragma once

#include "core/datamodels/certificatestate.h"

#include <QByteArray>
#include <QMetaType>

// One pair of a stored key generation.
struct _KeyPair
{
    qint64 reqId = 0;
    CoreApi::CertificateState state = CoreApi::CertificateState::New;
    QByteArray privateKey;
    QByteArray certificate;  // PEM
    // Of the certificate; empty when there is none or it cannot be parsed.
    QByteArray subjectKeyId;
};

Q_DECLARE_METATYPE(_KeyPair)
