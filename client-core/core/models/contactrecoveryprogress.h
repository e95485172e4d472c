#pragma once

#include <QMetaType>

// Progress of a contact-list synchronisation with the server.
struct ContactRecoveryProgress
{
    // 0 not started, 1 in progress, 2 finished, 3 stopped by a network
    // error, 4 stopped by another error.
    qint32 state = 0;
    qint64 contactsCount = 0;
    qint64 processedCount = 0;
};

Q_DECLARE_METATYPE(ContactRecoveryProgress)
