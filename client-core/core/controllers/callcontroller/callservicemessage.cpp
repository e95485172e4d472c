/*
 * Turns a call's id, date, duration and result into chat message text and back. Writing streams
 * the last three into a binary block, encodes it as Base64 and sets it beside the id in a JSON
 * object. Both readers share one bounded parse and one id check; the full read then undoes the
 * Base64 and the stream. The two directions must agree on field order, stream version and byte
 * order.
 */
#include "core/controllers/callcontroller/callservicemessage.h"

#include "messenger/jsonobjectreader.h"

#include <QByteArray>
#include <QDataStream>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace CoreApi {

namespace {

const QString kCallIdMember = QStringLiteral("id");
const QString kCallDataMember = QStringLiteral("data");

utility::optional<QJsonObject> callServiceObject(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    // Counted in UTF-8 bytes rather than QChars, and before any parsing: 2000 Cyrillic letters
    // make 4000 bytes and pass, 2100 make 4200 and are refused.
    if (bytes.size() > CallServiceMessage::kMaxTextBytes)
        return {};
    // Another user's text: Qt's own parser leaks on some repeated keys.
    std::optional<QJsonObject> object = Messenger::readJsonObject(bytes);
    if (!object)
        return {};
    return std::move(*object);
}

// Compares against ASCII ranges because QChar::isDigit() would also accept the digits of other
// scripts. Case is not normalised, so "ab" and "AB" both pass and stay different ids.
bool isCallIdText(const QString& id)
{
    if (id.isEmpty() || id.size() > CallServiceMessage::kMaxCallIdDigits)
        return false;
    for (const QChar c : id) {
        const bool hex = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
                         || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!hex)
            return false;
    }
    return true;
}

utility::optional<QString> callIdOf(const QJsonObject& object)
{
    // A missing key gives an undefined value, so an absent, null or numeric id fails the same
    // isString() test.
    const QJsonValue id = object.value(kCallIdMember);
    if (!id.isString() || !isCallIdText(id.toString()))
        return {};
    return id.toString();
}

}  // namespace

QString CallServiceMessage::toText() const
{
    QByteArray block;
    {
        QDataStream stream(&block, QIODevice::WriteOnly);
        // The stream form of a QDateTime depends on this version. Left to the default, the block
        // would change with the Qt release in use.
        stream.setVersion(kStreamVersion);
        stream.setByteOrder(QDataStream::BigEndian);
        // In UTC, so that a reader in another time zone reads the same moment.
        stream << dateTime.toUTC() << duration << callResult;
    }
    QJsonObject object;
    object.insert(kCallIdMember, callId);
    object.insert(kCallDataMember, QString::fromLatin1(block.toBase64()));
    // QJsonObject keeps its keys sorted, so "data" comes before "id" in the text whatever the
    // insertion order.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Does not look at "data", so it can still give an id for text that read() refuses.
utility::optional<QString> CallServiceMessage::readCallId(const QString& text)
{
    const utility::optional<QJsonObject> object = callServiceObject(text);
    if (!object)
        return {};
    return callIdOf(*object);
}

utility::optional<CallServiceMessage> CallServiceMessage::read(const QString& text)
{
    const utility::optional<QJsonObject> object = callServiceObject(text);
    if (!object)
        return {};
    const utility::optional<QString> id = callIdOf(*object);
    const QJsonValue data = object->value(kCallDataMember);
    if (!id || !data.isString())
        return {};
    // Without the abort option Qt skips illegal characters and decodes the rest.
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(data.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Latin-1 and UTF-8 bytes agree only for pure ASCII: "é" is one byte in the first and two in
    // the second, so such text is refused.
    if (!decoded || data.toString().toLatin1() != data.toString().toUtf8())
        return {};
    CallServiceMessage message;
    message.callId = *id;
    QDataStream stream(decoded.decoded);
    stream.setVersion(kStreamVersion);
    stream.setByteOrder(QDataStream::BigEndian);
    // Same order as in toText(). A block that is too short sets the stream's status, and atEnd()
    // below catches one with bytes left over.
    stream >> message.dateTime >> message.duration >> message.callResult;
    if (stream.status() != QDataStream::Ok || !stream.atEnd() || !message.dateTime.isValid())
        return {};
    return message;
}

}  // namespace CoreApi
