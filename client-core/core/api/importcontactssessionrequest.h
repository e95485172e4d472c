#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>

// An address book handed over for import. The four lists are parallel:
// element k of each belongs to the same contact.
struct ImportContactsSessionRequest
{
    qint64 sessionId = 0;
    qint64 normalizedPhonesCount = 0;  // passed to the server unchanged
    qint64 contactsCount = 0;
    QList<QByteArray> hashList;
    QList<QByteArray> phoneList;
    QList<QByteArray> textList1;
    QList<QByteArray> textList2;
};

Q_DECLARE_METATYPE(ImportContactsSessionRequest)
