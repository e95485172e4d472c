/*
 * Helper routines behind the message records: they sort message type strings into file and
 * non-file ones, turn link previews and file lists into stream bytes or back, hash bytes and check
 * user-entered names and credentials. The functions share no state. Both stream readers decode
 * into temporaries first, so a record that fails halfway never reaches the caller half filled.
 */
#include "core/api/messages/records/messagerecordutils.h"

#include "core/api/messages/records/messagetypeidentifiers.h"
#include "core/api/messages/records/recordstreams.h"
#include "core/utils/cityhash.h"
#include "messenger/datadeserializer.h"
#include "messenger/recordserialization.h"
#include "messenger/text/inputvalidators.h"

namespace CoreApi {
namespace ApiV2 {

namespace {

constexpr int kMaxDisplayNameLength = 50;

bool isNamedNonFileType(const QByteArray& type)
{
    static const char* const named[] = {kTextMessageType,    kTextMessageWithPreviewType, kMiniBubbleMessageType,
                                        kStickerMessageType, kContactMessageType,         kRemovedMessageType};
    // The match is exact and case-sensitive. A new type that carries no file must be added to this
    // list or start with the service prefix, or isFileMessageType takes it for a file.
    for (const char* identifier : named) {
        if (type == identifier)
            return true;
    }
    return type.startsWith(kServiceMessageTypePrefix);
}

}  // namespace

bool isFileMessageType(const QByteArray& type)
{
    return !type.isEmpty() && !isNamedNonFileType(type);
}

bool isFileMessageType(const QString& type)
{
    return isFileMessageType(type.toUtf8());
}

void writePreviewData(QDataStream& s, const MessagePreviewInfo& p)
{
    s << p.url.toUtf8() << p.normalizedUrl.toUtf8() << p.title.toUtf8() << p.description.toUtf8()
      << p.imageUrl.toUtf8();
    s << p.imageWidth << p.imageHeight << p.extraValue;
    s << p.scaledImage << p.sign;
}

bool readPreviewData(QDataStream& s, MessagePreviewInfo& preview)
{
    QByteArray url, normalizedUrl, title, description, imageUrl;
    // Starting from a copy carries valid through, since it is not in the stream, and leaves the
    // caller's record untouched on failure.
    MessagePreviewInfo read = preview;
    s >> url >> normalizedUrl >> title >> description >> imageUrl;
    s >> read.imageWidth >> read.imageHeight >> read.extraValue;
    s >> read.scaledImage >> read.sign;
    if (s.status() != QDataStream::Ok)
        return false;
    read.url = QString::fromUtf8(url);
    read.normalizedUrl = QString::fromUtf8(normalizedUrl);
    read.title = QString::fromUtf8(title);
    read.description = QString::fromUtf8(description);
    read.imageUrl = QString::fromUtf8(imageUrl);
    preview = read;
    return true;
}

QList<Messenger::FileData_v1> readFileDataList(QDataStream& stream)
{
    QList<Messenger::FileData_v1> files;
    const std::unique_ptr<Messenger::DataDeserializer> reader =
        Messenger::DataDeserializer::create(Messenger::DataSerializer::BinaryStream);
    readListKeepingStatus(stream, [&] {
        return readCountedList(stream, files, [&](QDataStream& s, Messenger::FileData_v1& file) {
            QByteArray record;
            s >> record;
            // Returning here leaves the item a default file, so later files keep their positions
            // in the list.
            if (s.status() != QDataStream::Ok || record.isEmpty())
                return;
            Messenger::FileData_v1 decoded;
            if (reader->setData(record.constData(), record.size())
                && Messenger::readSerializedData(*reader, nullptr, decoded))
                file = decoded;
        });
    });
    return files;
}

qint64 positiveCityHash64(const QByteArray& bytes)
{
    // Clearing the top bit keeps the signed result from being negative: 0x8000000000000005 becomes
    // 5. Hashes that differ only in that bit give the same value.
    const quint64 hash = cityHash64(bytes.constData(), static_cast<size_t>(bytes.size()));
    return static_cast<qint64>(hash & 0x7FFFFFFFFFFFFFFFull);
}

bool isValidDisplayNameLength(const QString& name)
{
    // A character outside the basic plane takes two units, so 25 such emoji fit and 26 do not.
    return !name.isEmpty() && name.size() <= kMaxDisplayNameLength;
}

bool isEmailCredential(const QString& credential)
{
    return validateEmail(credential) == InputValidator::Ok;
}

bool isPhoneCredential(const QString& credential)
{
    return validatePhoneNumber(credential) == InputValidator::Ok;
}

bool isLoginCredential(const QString& credential)
{
    return !isEmailCredential(credential) && !isPhoneCredential(credential)
           && validateUsername(credential) == InputValidator::Ok;
}

}  // namespace ApiV2
}  // namespace CoreApi
