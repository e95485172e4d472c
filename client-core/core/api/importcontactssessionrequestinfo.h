#pragma once

#include <QtGlobal>

// The bookkeeping of one import session, shared by the entries of its parts.
struct ImportContactsSessionRequestInfo
{
    qint64 sessionId = 0;
    qint64 contactsCount = 0;
    qint8 partsCount = 0;
    qint8 receivedParts = 0;
    qint64 importedTotal = 0;
};
