#pragma once

#include <QMetaType>

// Progress of a synchronisation of the contact list with the server's.
struct ContactRecoveryProgress
{
    enum State : int {
        NotStarted = 0,
        InProgress = 1,
        Finished = 2,
        ConnectingToServer = 3,
        UnknownError = 4,
    };

    int state = NotStarted;
    // Entries of the last server answer queued for fetching.
    qint64 contactsCount = 0;
    // Those handled so far.
    qint64 processedCount = 0;
};

Q_DECLARE_METATYPE(ContactRecoveryProgress)
