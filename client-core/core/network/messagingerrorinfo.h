#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QDateTime>
#include <QDebug>
#include <QMetaType>
#include <QString>

// One report of a failure in the message path.
struct MessagingErrorInfo
{
    // The form the writer writes; the reader also takes 1.
    static constexpr int StreamVersion = 2;

    QByteArray senderHash;
    QByteArray recieverHash;
    QDateTime dateTime;
    qint64 gchatId = 0;
    qint64 fileId = 0;
    qint64 fname = 0;
    qint64 senderMessageId = 0;
    qint64 senderDevHash = 0;
    QString errorText;
    QString debugDataJson;
    int type = 0;
    int blockIndex = 0;
    QString login;
    qint64 devId = 0;
    QString devName;
    QString platform;
    QString architecture;

    bool operator==(const MessagingErrorInfo& other) const;
};

QDataStream& operator<<(QDataStream& stream, const MessagingErrorInfo& info);
// A form of an unknown version is logged and leaves the record as it was.
QDataStream& operator>>(QDataStream& stream, MessagingErrorInfo& info);
QDebug operator<<(QDebug debug, const MessagingErrorInfo& info);

Q_DECLARE_METATYPE(MessagingErrorInfo)
