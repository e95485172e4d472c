#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>

// One part of an address-book import as it goes to the front server: at most
// a hundred contacts, the four lists parallel.
struct ImportContactsSessionRequestNetworkData
{
    quint64 opaque = 0;
    qint64 sessionId = 0;
    qint64 normalizedPhonesCount = 0;
    qint64 contactsCount = 0;  // of this part
    qint8 partsCount = 0;
    qint8 partNumber = 0;
    QList<QByteArray> hashList;
    QList<QByteArray> phoneList;
    QList<QByteArray> textList1;
    QList<QByteArray> textList2;
};

Q_DECLARE_METATYPE(ImportContactsSessionRequestNetworkData)
