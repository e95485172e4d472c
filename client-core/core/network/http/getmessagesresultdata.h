/*
 * Holds fetched messages as plain records. The list stores shared pointers, so copies of it share
 * their records and a change made through one shows in the others.
 */
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>

#include <memory>

namespace CoreApi {

// One message fetched from the message service.
struct GetMessagesResultData
{
    qint64 chatId = 0;
    qint64 messageId = 0;
    qint64 senderMessageId = 0;
    QByteArray senderId;
    QDateTime created;
    QByteArray message;
    QString serviceMessageId;
    QByteArray firstFileUrl;
    // A size above 2147483647 fits only the 64-bit sizes in files.
    int firstFileSize = 0;
    // Starts as true, so whoever fills in an unencrypted message must clear it.
    bool encrypted = true;
    QDateTime changed;
    QList<QPair<QByteArray, qint64>> files;
};

using GetMessagesResultList = QList<std::shared_ptr<GetMessagesResultData>>;

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::GetMessagesResultList)
