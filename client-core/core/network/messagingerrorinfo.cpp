/*
 * Failure reports are compared, logged and moved through QDataStream in a versioned binary form.
 * The stream carries no field names, so writer and reader must agree on order and width; both
 * follow an order that differs from the declaration in the struct. Version 2 is version 1 with
 * five device fields appended, which lets one reader handle both.
 */
#include "core/network/messagingerrorinfo.h"

#include "core/network/frontrecordstream.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcMessagingErrorInfo, "c.front.nt")

bool MessagingErrorInfo::operator==(const MessagingErrorInfo& o) const
{
    return senderHash == o.senderHash && recieverHash == o.recieverHash && dateTime == o.dateTime
        && gchatId == o.gchatId && fileId == o.fileId && fname == o.fname && senderMessageId == o.senderMessageId
        && senderDevHash == o.senderDevHash && errorText == o.errorText && debugDataJson == o.debugDataJson
        && type == o.type && blockIndex == o.blockIndex && login == o.login && devId == o.devId
        && devName == o.devName && platform == o.platform && architecture == o.architecture;
}

QDataStream& operator<<(QDataStream& stream, const MessagingErrorInfo& info)
{
    // The version goes first because the reader decides by it. The casts fix the int members at 32
    // bits, matching readInt32 on the other side.
    stream << qint32(MessagingErrorInfo::StreamVersion) << qint32(info.type) << info.fname << qint32(info.blockIndex)
           << info.fileId << info.gchatId << info.dateTime << info.errorText << info.senderHash << info.recieverHash
           << info.debugDataJson << info.senderDevHash << info.senderMessageId;
    // The part added by version 2; it has to stay behind all version 1 fields.
    stream << info.devId << info.login << info.devName << info.platform << info.architecture;
    return stream;
}

QDataStream& operator>>(QDataStream& stream, MessagingErrorInfo& info)
{
    return readFrontRecord(stream, [&info](FrontBodyReader& body) {
        const qint32 version = body.readInt32();
        if (!body.ok())
            return;
        // Accepted versions are listed here separately from StreamVersion. Raising that constant
        // without extending this check would make the reader refuse what the writer produces.
        if (version != 1 && version != 2) {
            qCCritical(lcMessagingErrorInfo) << "operator >>" << "Error: unsupported version: " << version;
            return;
        }
        info.type = body.readInt32();
        info.fname = body.readInt64();
        info.blockIndex = body.readInt32();
        info.fileId = body.readInt64();
        info.gchatId = body.readInt64();
        info.dateTime = body.readDateTime();
        info.errorText = body.readString();
        info.senderHash = body.readByteArray();
        info.recieverHash = body.readByteArray();
        info.debugDataJson = body.readString();
        info.senderDevHash = body.readInt64();
        info.senderMessageId = body.readInt64();
        // A version 1 body ends here. The device fields are not assigned, so a reused record keeps
        // the values it had; start from a fresh one if that matters.
        if (version < 2)
            return;
        info.devId = body.readInt64();
        info.login = body.readString();
        info.devName = body.readString();
        info.platform = body.readString();
        info.architecture = body.readString();
    });
}

QDebug operator<<(QDebug debug, const MessagingErrorInfo& info)
{
    // Restores the caller's quoting and spacing settings on return, so the changes below do not
    // leak into the rest of the log line.
    const QDebugStateSaver saver(debug);
    // The form of arg() that fills all placeholders at once takes strings only, hence the
    // conversions; nine strings match %1 to %9. The binary sender hash is shown as hex to stay
    // printable.
    debug.noquote().nospace()
        << QStringLiteral("Message Error info, type: %1, fname: %2, fileId: %3, gchatId: %4, dateTime: %5, "
                          "errorText: %6, senderHash: %7,senderDevHash: %8, senderMessageId: %9")
               // One pass, so that a placeholder inside the error text stays as it is.
               .arg(QString::number(info.type), QString::number(info.fname), QString::number(info.fileId),
                    QString::number(info.gchatId), info.dateTime.toString(Qt::TextDate), info.errorText,
                    QString::fromLatin1(info.senderHash.toHex()), QString::number(info.senderDevHash),
                    QString::number(info.senderMessageId));
    return debug;
}
