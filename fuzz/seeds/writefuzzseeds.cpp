// Writes the starting corpus of every fuzz target with the project's own
// writers (and, for what the front server sends, with the loopback peer's),
// so no corpus is kept in the repository.
// Usage: zorvek_fuzz_seeds <directory>; one subdirectory per target.
#include "support/fakechatslocalstorage.h"
#include "support/fuzzcallaudiokey.h"
#include "support/fakelocalaccountstorage.h"
#include "support/fakelocalsettingsstorage.h"
#include "support/fuzzcontactsdatabase.h"
#include "support/fuzzpublicheaderkey.h"
#include "support/fuzzpushpayload.h"
#include "support/fuzzrecords.h"
#include "support/memoryfile.h"
#include "support/memorycontainerfile.h"

#include "app/instanceframe.h"

#include "core/api/messages/crypto/headerprocessor.h"
#include "core/api/messages/records/certificatesinfo.h"
#include "core/api/messages/records/messagepreviewinfo.h"
#include "core/api/messages/records/messagerecordutils.h"
#include "core/api/messages/records/messagesendreceiverstructsv2.h"
#include "core/api/messages/records/pendingupload.h"
#include "core/api/vcarddata.h"
#include "core/api/calls/groupcallkey.h"
#include "core/network/calls/callcontextcrypto.h"
#include "core/network/calls/callrecordwriter.h"
#include "core/rtaudio/oggopusfile.h"
#include "core/controllers/callcontroller/callservicemessage.h"
#include "core/controllers/uifacing/messagelink.h"
#include "core/models/accountkeysexport.h"
#include "core/models/accountsmodel.h"
#include "core/models/messagebody.h"
#include "core/models/usermessagesmodel.h"
#include "core/network/serverendpoint.h"
#include "core/storages/localcontactsstorage.h"
#include "core/storages/storagepacker.h"
#include "core/storages/settings.h"
#include "core/utils/certificateutils.h"
#include "messenger/dataserializer.h"
#include "messenger/text/textentity.h"
#include "peers/frontpeerpacket.h"
#include "peers/frontsamplebody.h"
#include "peers/testcertificateauthority.h"
#include "peers/loopbackupdateserver.h"

#include <QCoreApplication>
#include <QBuffer>
#include <QColor>
#include <QDataStream>
#include <QImage>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QtEndian>

#include <opus/opus.h>

#include <cmath>
#include <cstdio>

using CoreApi::TextEntity;
using namespace CoreApi::ApiV2;

namespace {

class SeedWriter
{
public:
    explicit SeedWriter(const QString& root)
        : root_(root)
    {
    }

    void add(const char* target, const QByteArray& bytes)
    {
        const QString directory = root_ + QLatin1Char('/') + QLatin1String(target);
        QDir().mkpath(directory);
        const int number = counts_[QLatin1String(target)]++;
        QFile file(directory + QStringLiteral("/seed-%1").arg(number, 3, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            failed_ = true;
    }
    void add(const char* target, quint8 selector, const QByteArray& bytes)
    {
        add(target, QByteArray(1, char(selector)) + bytes);
    }
    bool failed() const { return failed_; }

private:
    QString root_;
    QHash<QString, int> counts_;
    bool failed_ = false;
};

template <typename Write>
QByteArray streamed(Write write)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(kRecordStreamVersion);
    write(stream);
    return bytes;
}

void writeFrontSeeds(SeedWriter& seeds)
{
    QByteArray all;
    const QList<FrontSampleBody> samples = FrontSampleBody::everyCommand();
    for (const FrontSampleBody& sample : samples) {
        const QByteArray packet = FrontPeerPacket::frame(sample.command, sample.body);
        seeds.add("fuzz_front_stream", packet);
        all += packet;
        // The record readers start from the bodies that carry records.
        for (quint8 reader = 0; reader < 8; ++reader)
            seeds.add("fuzz_front_records", reader, sample.body);
    }
    seeds.add("fuzz_front_stream", all);

    // The joined answers in parts, in the order of the target's readers.
    const QList<FrontSampleBody> parted = FrontSampleBody::partedPayloads();
    for (int reader = 0; reader < parted.size(); ++reader)
        seeds.add("fuzz_front_parted_results", quint8(reader), parted.at(reader).body);
}

QList<QList<TextEntity>> sampleEntityLists()
{
    TextEntity highlight("Highlight", 3, 5, QJsonObject{{"x", 1}});
    return {
        {TextEntity(TextEntity::Bold, 0, 4), TextEntity(TextEntity::Italic, 5, 9)},
        {TextEntity::mention(0, 3, 5), TextEntity(TextEntity::Bold, 4, 7), TextEntity::mention(8, 12, 6),
         TextEntity::textUrl(13, 20, QStringLiteral("https://x.example/a"))},
        {TextEntity(TextEntity::InlineUrl, 32, 53), TextEntity(TextEntity::Email, 10, 20),
         TextEntity(TextEntity::PhoneNumber, 22, 30), TextEntity(TextEntity::Underline, 0, 64),
         TextEntity(TextEntity::Strike, 1, 2), highlight},
    };
}

void writeTextSeeds(SeedWriter& seeds)
{
    for (const QList<TextEntity>& list : sampleEntityLists()) {
        QByteArray document = TextEntity::listToJson(list, 1);
        seeds.add("fuzz_text_entities", QByteArray("\x00\x02\x00\x10", 4) + document);
        // Mentions in the form they travel in.
        TextEntity::prepareOutgoingMentions(document, [](qint64 id) { return QByteArray(int(id), char(id)); });
        seeds.add("fuzz_text_entities", QByteArray("\x00\x00\x00\x40", 4) + document);
    }
    const QByteArray texts[] = {
        "@al and @bob wrote to @carol",
        "mail someone@example.org or call +1 (555) 010-9999, see https://x.example/a?b=c#d or www.y.example",
        "**bold** ftp://f.example zorvek://chat/7 http://[::1]:80/ \xF0\x9F\x98\x80 \xD0\xB4\xD0\xB0",
        "line one\nline <two> & \"three\"",
    };
    for (const QByteArray& text : texts) {
        seeds.add("fuzz_rich_text", text);
        for (const QList<TextEntity>& list : sampleEntityLists()) {
            seeds.add("fuzz_rich_text", text + '\0' + TextEntity::listToJson(list, 1));
            // The editor: a message bubble (links enabled) and the composer.
            for (const quint8 flags : {quint8(0x21), quint8(0x10)})
                seeds.add("fuzz_desktop_editor_entities", flags, text + '\0' + TextEntity::listToJson(list, 1));
        }
    }
    // Reply markup, then a text and its entities; two length bytes each.
    const QByteArray markups[] = {
        "",
        R"({"flags":3})",
        R"({"flags":"2","placeholderText":"Code","inputMethodHints":8,"callbackData":"d",)"
        R"("buttons":[{"text":"Yes","callbackData":"y"},"x"]})",
    };
    const auto length = [](const QByteArray& bytes) {
        return QByteArray(1, char(bytes.size() >> 8)) + char(bytes.size() & 0xff);
    };
    for (const QByteArray& markup : markups) {
        for (const QByteArray& text : texts) {
            for (const QList<TextEntity>& list : sampleEntityLists())
                seeds.add("fuzz_message_markup", length(markup) + length(text) + markup + text
                                                     + TextEntity::listToJson(list, 1));
        }
    }
}

void writeSettingsSeeds(SeedWriter& seeds)
{
    // Earlier builds wrote the file with Qt's writer.
    const QJsonObject settings{{"timeout", 30},
                               {"name", "box"},
                               {"flag", true},
                               {"ratio", 0.25},
                               {"list", QJsonArray{1, "two", QJsonValue::Null}},
                               {"nested", QJsonObject{{"a", QJsonArray{QJsonObject{{"b", false}}}}}}};
    seeds.add("fuzz_settings_takeover", QJsonDocument(settings).toJson(QJsonDocument::Indented));
    seeds.add("fuzz_settings_takeover", QJsonDocument(settings).toJson(QJsonDocument::Compact));
    seeds.add("fuzz_settings_takeover", "{}");

    // The stored values, as the store writes them: what the takeover and
    // the store's callers put there.
    for (auto it = settings.constBegin(); it != settings.constEnd(); ++it)
        seeds.add("fuzz_settings_values", QByteArray::fromHex(zorvek::settings::Settings::encodeValue(it.value().toVariant())));
    for (const QVariant& value : {QVariant(true), QVariant(QStringLiteral("push-token")),
                                  QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b")}),
                                  QVariant(QDateTime::fromMSecsSinceEpoch(5, Qt::UTC)), QVariant(QByteArray("\x01\x02"))})
        seeds.add("fuzz_settings_values", QByteArray::fromHex(zorvek::settings::Settings::encodeValue(value)));
}

void writeContainerFileSeeds(SeedWriter& seeds)
{
    // Each region untouched, with one bit flipped in its middle, and cut.
    for (quint8 region = 0; region < 6; ++region) {
        seeds.add("fuzz_container_file", region, QByteArray("\x80\x00", 2));
        seeds.add("fuzz_container_file", region, QByteArray("\x80\x00\x01", 3));
        seeds.add("fuzz_container_file", region, QByteArray("\x00\x00\xff\xff\xff\xff\xff\xff\xff\xff", 10));
    }
}

void writeRecordSeeds(SeedWriter& seeds)
{
    const struct {
        const char* target;
        int type;
    } formats[] = {{"fuzz_records_binary", Messenger::DataSerializer::BinaryStream},
                   {"fuzz_records_jsonstream", Messenger::DataSerializer::JsonStream},
                   {"fuzz_records_json", Messenger::DataSerializer::JsonDocument}};
    for (const auto& format : formats) {
        for (const fuzzrecords::Sample& sample : fuzzrecords::messageRecordSamples(format.type))
            seeds.add(format.target, quint8(sample.reader), sample.bytes);
        for (const fuzzrecords::Sample& sample : fuzzrecords::serviceRecordSamples(format.type))
            seeds.add("fuzz_service_records", QByteArray(1, char(format.type)) + char(sample.reader) + sample.bytes);
    }
}

void writeMessageRecordSeeds(SeedWriter& seeds)
{
    PendingUpload upload;
    upload.fileSize = 4096;
    upload.blocksCount = 2;
    upload.sourcePath = QStringLiteral("/tmp/a.txt");
    upload.contentId = "content";
    upload.destination.senderHash = "sender";
    upload.destination.receivers = {"r1", "r2"};
    upload.destination.mentionList = {"m"};
    upload.certificatesInfo.chatId = 7;
    upload.certificatesInfo.devicesByLogin = {{"login", {1, 2}}};
    upload.uploadUrl = "https://up.example/1";
    upload.fileId = "file";
    writeServiceAttributes(upload);
    seeds.add("fuzz_message_records", 0, writePendingUpload(upload));
    seeds.add("fuzz_message_records", 5, upload.serviceAttributes);

    FileForDeviceExInternal2 download;
    download.directory = QStringLiteral("blocks");
    download.files = {{"https://f.example/1", 10}};
    download.workState1.insert(1, "state");
    const QByteArray entry = writeDownloadEntry(download);
    seeds.add("fuzz_message_records", 1, entry);
    seeds.add("fuzz_front_records", 8, entry);

    CoreApi::MessagePreviewInfo preview;
    preview.url = QStringLiteral("https://x.example/a");
    preview.title = QStringLiteral("Title");
    preview.imageUrl = QStringLiteral("https://x.example/a.png");
    preview.scaledImage = QByteArray(16, 'i');
    preview.valid = true;
    preview.sign = "sign";
    seeds.add("fuzz_message_records", 2, streamed([&](QDataStream& s) { writePreviewData(s, preview); }));
    // Signed previews as written before the signature, which the target
    // appends: the record without its sign field (the signature becomes it),
    // and the record with an empty one (the signature follows it), each with
    // the signature intact (0) and damaged (1); the scaled image a small PNG.
    CoreApi::MessagePreviewInfo unsignedPreview = preview;
    unsignedPreview.sign.clear();
    {
        QImage picture(8, 6, QImage::Format_ARGB32);
        picture.fill(QColor(200, 20, 30));
        QBuffer buffer(&unsignedPreview.scaledImage);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
    }
    const QByteArray record = streamed([&](QDataStream& s) { writePreviewData(s, unsignedPreview); });
    // The empty sign field is its 32-bit length alone.
    for (const QByteArray& signedPart : {record.left(record.size() - 4), record}) {
        seeds.add("fuzz_signed_preview", 0, signedPart);
        seeds.add("fuzz_signed_preview", 1, signedPart);
    }

    CertificatesInfo info;
    info.chatId = 3;
    info.key = QByteArray(32, 'k');
    info.aad = QByteArray(16, 'a');
    info.encodedPublicHeader = QByteArray("\x80\x03", 2) + QByteArray(20, 'h');
    info.ownDeviceSerials = {1};
    info.receiverDeviceSerials = {2, 3};
    info.devicesByLogin = {{"login", {2, 3}}};
    info.setCertificates({"cert-1", "cert-2"});
    const QByteArray devices = streamed([&](QDataStream& s) { writeDevicesInfo(s, info); });
    for (quint8 reader : {3, 4, 6, 7, 8})
        seeds.add("fuzz_message_records", reader, devices);
}

void writeVCardSeeds(SeedWriter& seeds)
{
    ContactsServerApiInterface::VCard card;
    card.name = QStringLiteral("Known Person");
    card.company = QStringLiteral("Company");
    card.photo = QByteArray(24, 'p');
    card.credentials = {{QStringLiteral("known@example.org"), QByteArray(), 2},
                        {QStringLiteral("+15550100"), QByteArray(), 1}};
    ContactsServerApiInterface::VCard bare;
    bare.name = QString::fromUtf8("\xC3\xA9");
    for (const ContactsServerApiInterface::VCard& each : {card, bare}) {
        for (quint8 reader = 0; reader < 3; ++reader)
            seeds.add("fuzz_vcard_data", reader, VCardData::make(each));
    }
}

// Plain record streams of the calls' connections, as their writer frames them.
void writeCallRecordSeeds(SeedWriter& seeds)
{
    using namespace CallRecordWriter;
    const QByteArray hosts = payload([](QDataStream& s) {
        s << QHostAddress(QStringLiteral("10.0.0.2")) << QHostAddress(QStringLiteral("2001:db8::1")) << quint16(4000);
    });
    const QByteArray server = plainRecord(CallRecordType::StopRinging, payload([](QDataStream& s) {
                                  s << quint64(7) << quint64(0x400000070000000Eull);
                              }))
                              + plainRecord(CallRecordType::ReadyForCall, payload([](QDataStream& s) {
                                  s << QByteArray("-----BEGIN CERTIFICATE-----");
                              }))
                              + plainRecord(CallRecordType::DirectCallHosts, hosts)
                              + plainRecord(CallRecordType::RelayLoginResult, payload([](QDataStream& s) {
                                  s << quint64(0) << quint16(5000) << quint64(1) << quint64(2);
                              }))
                              + plainRecord(CallRecordType::RelayForceTcpResult, payload([](QDataStream& s) {
                                  s << quint64(0) << quint16(6000) << quint64(3);
                              }))
                              + plainRecord(CallRecordType::PeerConnectionLost) + plainRecord(CallRecordType::CallRestored);
    const QByteArray relay = plainRecord(CallRecordType::RelayLoginResult, payload([](QDataStream& s) {
                                 s << quint64(0) << quint16(5000) << quint64(1);
                             }))
                             + plainRecord(CallRecordType::RelayUdpKeyReceived)
                             + plainRecord(CallRecordType::EncapsulatedData, QByteArray(40, 'd'));
    seeds.add("fuzz_call_records", QByteArray("\x00\x0F", 2) + server);
    seeds.add("fuzz_call_records", QByteArray("\x00\xFF", 2) + server);
    seeds.add("fuzz_call_records", QByteArray("\x01\x07", 2) + relay);
    seeds.add("fuzz_call_record_handlers", QByteArray("\x00\x0F", 2) + server);
    seeds.add("fuzz_call_record_handlers", QByteArray("\x00\xFF", 2) + server);
    seeds.add("fuzz_call_record_handlers", QByteArray("\x01\x07", 2) + relay);
}

// Signal transport datagrams: sequence, acknowledgement, payload, each after
// its length byte; a 0 byte lets time pass.
void writeSignalTransportSeeds(SeedWriter& seeds)
{
    const auto datagram = [](quint16 sequence, quint32 ack, const QByteArray& payload) {
        const QByteArray bytes = streamed([&](QDataStream& s) { s << sequence << ack; }) + payload;
        return QByteArray(1, char(bytes.size())) + bytes;
    };
    seeds.add("fuzz_signal_transport", datagram(1, 0, "one") + datagram(3, 2, "three") + datagram(2, 5, "two")
                                           + datagram(2, 64, "two") + datagram(9, 70, QByteArray()));
    seeds.add("fuzz_signal_transport", QByteArray(3, '\0') + datagram(0x7FFF, 1, "x") + datagram(66, 0, "far"));
}

// Group call input: relayed packets after their length bytes, a member's
// certificate, and group keys encrypted to a key that is not the target's.
void writeGroupCallSeeds(SeedWriter& seeds)
{
    const auto framed = [](const QByteArray& packet) { return QByteArray(1, char(packet.size())) + packet; };
    const QByteArray entry = QByteArray::fromHex("010c00000005") + QByteArray(8, 'o');
    seeds.add("fuzz_group_call", 0,
              framed(QByteArray::fromHex("0001") + entry) + framed(QByteArray::fromHex("ffff") + entry + entry)
                  + framed(QByteArray::fromHex("00")) + framed(QByteArray::fromHex("8000aa")));
    TestCertificateAuthority authority(QStringLiteral("Fuzz Group"));
    QByteArray key;
    QByteArray request;
    CertificateUtils::generateRsaCsr(11, QStringLiteral("member@example.org"), key, request);
    const QByteArray certificate = authority.issueFromRequest(request, 12, QStringLiteral("member@example.org"));
    seeds.add("fuzz_group_call", 1, certificate);
    seeds.add("fuzz_group_call", 1, certificate.left(certificate.size() / 2));
    if (const CertificateUtils::X509Ptr x509 = CertificateUtils::x509FromPem(certificate)) {
        QByteArray ciphertext;
        QString error;
        if (GroupCallKey::encryptFor(x509.get(), QByteArray(GroupCallKey::kKeySize, 'k'), ciphertext, error)
            == GroupCallKey::Outcome::Ok)
            seeds.add("fuzz_group_call", 2, ciphertext);
    }
    seeds.add("fuzz_group_call", 2, QByteArray(256, '\x5a'));
}

// Key agreement messages, each after its length byte; the first byte picks
// the side. The identifiers and keys are not the target's, so these take
// the refusing paths first.
void writeCallHandshakeSeeds(SeedWriter& seeds)
{
    const auto framed = [](const QByteArray& message) { return QByteArray(1, char(message.size())) + message; };
    const QByteArray hello = streamed([](QDataStream& s) {
        s << quint16(200) << quint8(1) << QByteArray(20, 'a') << QByteArray(20, 'b');
    });
    const QByteArray helloReply = streamed([](QDataStream& s) { s << quint16(201) << quint32(0); });
    const QByteArray keyOffer = streamed([](QDataStream& s) {
        s << quint16(208) << (QByteArray(1, '\x02') + QByteArray(32, 'x')) << QByteArray(70, 's');
    });
    seeds.add("fuzz_call_handshake", 0, framed(helloReply) + framed(keyOffer));
    seeds.add("fuzz_call_handshake", 1, framed(hello) + framed(keyOffer) + framed(QByteArray("\x01\x2c", 2)));
}

void writeModelPayloadSeeds(SeedWriter& seeds)
{
    // Selectors: the count of fields, then the reader of each.
    seeds.add("fuzz_service_message_payload", QByteArray("\x04\x00\x01\x02\x0B", 5) + streamed([](QDataStream& s) {
                  s << QByteArray("creator") << QStringLiteral("Group") << qint64(7) << quint32(2) << QByteArray("a")
                    << qint8(3) << QByteArray("one") << QByteArray("b") << qint8(0) << QByteArray();
              }));
    seeds.add("fuzz_service_message_payload", QByteArray("\x05\x07\x08\x09\x0A\x06", 6) + streamed([](QDataStream& s) {
                  s << quint32(2) << qint64(1) << qint64(2) << quint32(1) << QByteArray("x") << quint32(1)
                    << QByteArray("sender") << qint64(9) << quint32(1) << QByteArray("member") << quint8(1) << true;
              }));
    seeds.add("fuzz_service_message_payload", QByteArray("\x03\x03\x04\x05", 4) + streamed([](QDataStream& s) {
                  s << qint32(-1) << qint8(-2) << quint8(200);
              }));

    seeds.add("fuzz_message_new_device_info", streamed([](QDataStream& s) {
                  s << QByteArray("Laptop") << QByteArray("192.0.2.1") << QByteArray("\xD0\xB4") << qint64(42);
              }));

    for (const qint32 result : {1, 2, 3, 5}) {
        CoreApi::CallServiceMessage call;
        call.callId = QString::number(0x1a2b3c + result, 16);
        call.dateTime = QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58, 999), Qt::UTC);
        call.duration = result == 1 ? 61000 : 0;
        call.callResult = result;
        seeds.add("fuzz_call_service_message", call.toText().toUtf8());
    }

    // Export documents as the accounts model writes them (opened again with
    // the export's own key), the target's first byte before each: 1 stores
    // the pairs, 0 refuses them, 2 takes a whole blob.
    auto accounts = std::make_shared<FakeLocalAccountStorage>();
    auto chats = std::make_shared<FakeChatsLocalStorage>();
    chats->horizons = {{3, 4, QStringLiteral("s")}, {9, 0, QString()}};
    AccountsModel model(nullptr, nullptr, accounts, std::make_shared<FakeLocalSettingsStorage>(), nullptr, nullptr,
                        chats, nullptr, nullptr);
    _Account account;
    account.credential = QStringLiteral("known@example.org");
    for (int pairs = 1; pairs <= 2; ++pairs) {
        _KeyPair pair;
        pair.subjectKeyId = QByteArray(20, char(pairs));
        pair.privateKey = "-----BEGIN PRIVATE KEY-----\nk\n-----END PRIVATE KEY-----\n";
        pair.certificate = "-----BEGIN CERTIFICATE-----\nc\n-----END CERTIFICATE-----\n";
        account.loginKeyPairs.append(pair);
        model.setAccount(account);
        const QByteArray blob = model.exportKeyPairsAndChatsHorizons(QStringLiteral("fuzz password"));
        const QByteArray key = AccountKeysExport::deriveKey("fuzz password", blob.left(AccountKeysExport::kSaltSize));
        QByteArray document;
        if (AccountKeysExport::decrypt(key.mid(32), blob.mid(AccountKeysExport::kSaltSize, AccountKeysExport::kIvSize),
                                       blob.mid(AccountKeysExport::kHeaderSize), document)) {
            seeds.add("fuzz_account_keys_import", 1, document);
            seeds.add("fuzz_account_keys_import", 0, document);
        }
        seeds.add("fuzz_account_keys_import", 2, blob);
    }
    seeds.add("fuzz_account_keys_import", 1, "{}");
    seeds.add("fuzz_account_keys_import", 1, "[1,2]");
}

void writeMessageBodySeeds(SeedWriter& seeds)
{
    // Contact id n travels as a hash of n bytes; the target knows length 1 as
    // the own contact.
    const auto hashOf = [](qint64 id) { return QByteArray(int(id), char('a' + id)); };
    const QByteArray mentions = TextEntity::listToJson(
        {TextEntity::mention(0, 3, 1), TextEntity::mention(8, 11, 2), TextEntity(TextEntity::InlineUrl, 16, 39)}, 1);
    const QString text = QStringLiteral("@me and @al see https://x.example/a?b=c");

    MessageContentInfo image;
    image.originalFileName = QStringLiteral("holiday.jpg");
    for (int i = 0; i < 3; ++i) {
        MessageResizeInfo resize;
        resize.width = 100 << i;
        resize.height = 50 << i;
        resize.format = i % 2;
        resize.path = QStringLiteral("/container/chat/resize-%1.jpg").arg(i);
        image.resizes.append(resize);
    }
    const QByteArray descriptor = UserMessagesModel::buildFileDescriptor(image).descriptor;
    MessageContentInfo file;
    file.originalFileName = QString::fromUtf8("r\xC3\xA9sum\xC3\xA9.pdf");
    const QByteArray fileDescriptor = UserMessagesModel::buildFileDescriptor(file).descriptor;

    // Selector: bit 0 a text message, bits 1-3 the downloads, bit 4 gaps.
    seeds.add("fuzz_message_body", 0x01, CoreApi::writeMessageBody(QStringLiteral("hello"), {}, 0, {}, {}, hashOf, nullptr));
    seeds.add("fuzz_message_body", 0x01, CoreApi::writeMessageBody(text, "reply-hash", 4242, mentions, {}, hashOf, nullptr));
    seeds.add("fuzz_message_body", 0x06, CoreApi::writeMessageBody(QStringLiteral("look"), {}, 0, {}, descriptor, hashOf, nullptr));
    seeds.add("fuzz_message_body", 0x16,
              CoreApi::writeMessageBody(text, "reply-hash", 7, mentions, descriptor, hashOf, nullptr));
    seeds.add("fuzz_message_body", 0x02, CoreApi::writeMessageBody(QString(), {}, 0, {}, fileDescriptor, hashOf, nullptr));
    seeds.add("fuzz_message_body", 0x01, QByteArray("no terminator ab\xF0\x9F\x98"));
}

void writePushSeeds(SeedWriter& seeds)
{
    // The header the target's key cache knows, then what would follow it.
    const QByteArray known = fuzzPushCachedHeader().headerHash;
    const QByteArray bodies[] = {known, known + QByteArray(48, 'b'), QByteArray(40, 'u')};
    for (const QByteArray& data : bodies) {
        for (bool mayBeCut : {false, true}) {
            seeds.add("fuzz_push_payload", 0x00, streamed([&](QDataStream& s) {
                          s << qint8(6);
                          s.writeRawData("sender", 6);
                          s << qint64(5) << false << mayBeCut << qint16(data.size());
                          s.writeRawData(data.constData(), data.size());
                      }));
        }
    }
}

bool writeContactsSeedsTo(SeedWriter& seeds, const QSqlDatabase& database)
{
    LocalContactsStorage storage(nullptr, database);
    StoragePacker packer(nullptr, database);
    const auto pack = [&]() {
        MemoryFile file{QByteArray()};
        file.open(CoreApi::FileOpenMode::Write);
        const bool packed = packer.pack(file);
        file.close();
        seeds.add("fuzz_contacts_restore", file.content());
        return packed;
    };
    bool packed = pack();
    qint64 id = 0;
    packed = packed && storage.addNewContact(CoreApi::Credential{2, QStringLiteral("known@example.org")},
                                             QStringLiteral("Known"), QStringLiteral("Company"), {}, id);
    packed = packed && storage.setContactRegistered(id, true) && pack();
    packed = packed && storage.addNewContact({{1, QStringLiteral("+15550100")}, {2, QStringLiteral("x@y.example")}}, id);
    packed = packed && pack();
    // Shown in the pack, hidden in the target's tables: the restore unhides it.
    packed = packed && storage.addNewContact(CoreApi::Credential{2, QStringLiteral("hidden@example.org")},
                                             QStringLiteral("Shown again"), QString(), {}, id);
    return packed && storage.setContactRegistered(id, true) && pack();
}

// What a second instance sends: the activation, URLs, the largest message.
void writeInstanceFrameSeeds(SeedWriter& seeds)
{
    for (const QString& message : {QStringLiteral("request-activate"), QStringLiteral("request-open-url:"),
                                   QStringLiteral("request-open-url:zorvek://chat?id=1&x=a b:c"),
                                   QStringLiteral("request-open-url:https://example.org/\u00fc\u0447"),
                                   QString(8192, QLatin1Char('u'))})
        seeds.add("fuzz_instance_frame", InstanceFrame::encode(message));
}

void writeUpdateDocumentSeeds(SeedWriter& seeds)
{
    const QJsonObject newer{{"buildVersion", 40022}, {"versionString", "4.0.22"},
                            {"downloadUrl", "https://updates.zorvek.example/download"},
                            {"changelogUrl", "https://updates.zorvek.example/changelog.txt"},
                            {"hash", "9f86d081884c7d65"}, {"releaseDate", "2026-12-01T10:00:00Z"}, {"size", "123456"}};
    seeds.add("fuzz_update_document", LoopbackUpdateServer::versionDocument(newer));
    seeds.add("fuzz_update_document", LoopbackUpdateServer::versionDocument({{"buildVersion", 40021}}));
    seeds.add("fuzz_update_document", LoopbackUpdateServer::versionDocument({{"buildVersion", "40022"}, {"size", 1e19}}));
    seeds.add("fuzz_update_document", R"({"linux":{"buildVersion":50000}})");
    // The addresses a document names, on the target's update host and beside it.
    for (const char* url : {"https://updates.zorvek.example:8443/download", "https://UPDATES.zorvek.example:8443/a?b#c",
                            "https://updates.zorvek.example/changelog.txt", "http://updates.zorvek.example:8443/x",
                            "https://user@updates.zorvek.example:8443/x", "https://updates.zorvek.example.evil:8443/",
                            "https://evil.example\\@updates.zorvek.example:8443/", "https://xn--updates-zorvek.example:8443/"})
        seeds.add("fuzz_desktop_update_host", QByteArray(url));
}

bool writeContactsSeeds(SeedWriter& seeds)
{
    const QString connection = QStringLiteral("fuzz-seeds");
    bool written = false;
    {
        QSqlDatabase database = openFuzzContactsDatabase(connection);
        written = writeContactsSeedsTo(seeds, database);
        database.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return written;
}

// Small pictures in the formats the image responses meet, written by Qt.
void writeImageSeeds(SeedWriter& seeds)
{
    QImage picture(24, 16, QImage::Format_ARGB32);
    picture.fill(QColor(10, 200, 30, 128));
    for (const char* format : {"PNG", "JPG", "BMP"}) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, format);
        seeds.add("fuzz_image_decode", bytes);
        // Preview image bodies: status 200 in one piece and in three, with
        // the body's own declared length; timed out; a 404 with the body.
        seeds.add("fuzz_preview_image_body", QByteArray("\x00\x00\x00", 3) + bytes);
        seeds.add("fuzz_preview_image_body", QByteArray("\x01\x00\x02", 3) + bytes);
        seeds.add("fuzz_preview_image_body", QByteArray("\x04\x00\x01", 3) + bytes);
        seeds.add("fuzz_preview_image_body", QByteArray("\x09\x00\x00", 3) + bytes);
        // Dropped as bytes, and pasted as PNG, BMP and JPEG data.
        seeds.add("fuzz_desktop_share_input", 0, bytes);
        for (const quint8 format : {0, 1, 2})
            seeds.add("fuzz_desktop_share_input", quint8(3 | (format << 2)), bytes);
    }
    seeds.add("fuzz_desktop_share_input", 1, QByteArrayLiteral("file:///tmp/zorvek-fuzz-missing.png"));
    seeds.add("fuzz_desktop_share_input", 2, QByteArrayLiteral("file:///tmp/a.txt\nhttps://example.org/b.png\n/etc"));
    seeds.add("fuzz_desktop_share_input", 3 | (5 << 2), QByteArrayLiteral("file:///tmp/a.txt\r\nfile:///etc/passwd\r\n"));
    // The ids of the image providers' URLs, with a requested size of 64 x 48.
    for (const char* id : {"contact?id=5&width=40&radius=20", "chat?id=3", "chat?messageId=7&width=80&radius=8",
                           "imageMessage?messageId=5&chatId=2", "thumbnail?id=7", "file?id=9", "avatar?id=1"})
        seeds.add("fuzz_desktop_image_provider_ids", QByteArray("\x00\x40\x00\x30", 4) + QByteArray(id));
}

}  // namespace

// Certificates as the test authority issues them (the server's, a device's
// login certificate and one from the client's own signing request), in PEM and
// DER, and validity times of both forms.
void writeFileNameSeeds(SeedWriter& seeds)
{
    for (const char* name : {"holiday.jpg", "../../etc/passwd", "C:\\Users\\a\\report.pdf", "..",
                             "r\xC3\xA9sum\xC3\xA9.pdf", "a\xE2\x80\xAEgpj.exe", "stream:name"})
        for (const char* target : {"fuzz_file_names", "fuzz_desktop_shown_file_names"})
            seeds.add(target, 0, QByteArray(name));
    for (const char* name : {"evil\n.png", ".hidden", "con.txt", "a<b>|c?.txt", "%2e%2e"})
        seeds.add("fuzz_desktop_shown_file_names", 0, QByteArray(name));
    const QString wide = QStringLiteral("dir/\u202Efile.txt");
    for (const char* target : {"fuzz_file_names", "fuzz_desktop_shown_file_names"})
        seeds.add(target, 1, QByteArray(reinterpret_cast<const char*>(wide.utf16()), wide.size() * int(sizeof(ushort))));
}

// File contents (the target encrypts them as the splitter does) with each
// damage of the framing, and the empty file, whose block is a tag alone.
void writeFileBlockSeeds(SeedWriter& seeds)
{
    QByteArray content;
    for (int i = 0; i < 600; ++i)
        content += char(i * 7);
    for (quint8 damage = 0; damage < 6; ++damage)
        seeds.add("fuzz_file_blocks", damage, QByteArray(1, char(100)) + content);
    seeds.add("fuzz_file_blocks", 0, QByteArray(1, '\0'));
}

void writePublicHeaderSeeds(SeedWriter& seeds)
{
    // Headers addressed to the target's own key, first or after another
    // device's, and to the other device only.
    TestCertificateAuthority authority(QStringLiteral("Fuzz Authority"));
    QByteArray key;
    QByteArray request;
    CertificateUtils::generateEcCsr(11, QStringLiteral("other device"), key, request);
    const QByteArray other = authority.issueFromRequest(request, 12, QStringLiteral("other"));
    const QByteArray own = fuzzPublicHeaderCertificatePem();
    const QByteArray keyMaterial(48, 'm');
    const QList<QPair<QByteArrayList, QByteArrayList>> addressings{{{own}, {}}, {{other}, {own}}, {{own}, {other, other}},
                                                                   {{other}, {}}};
    for (const auto& addressing : addressings) {
        HeaderProcessor::PublicHeader header;
        if (HeaderProcessor::buildPublicHeader(keyMaterial, addressing.first, addressing.second, false, {}, header))
            seeds.add("fuzz_public_header", header.bytes);
    }
}

void writeEncryptedHeaderSeeds(SeedWriter& seeds)
{
    // Plain bodies as the sender writes them; the target encrypts them.
    PendingUpload text;
    text.meta.mimeType = "com.zorvek.textmessage";
    text.meta.senderDisplayName = "Alice";
    text.meta.text = "hello there";
    text.destination.receivers = {"bob-login-hash", "carol-login-hash"};
    PendingUpload image;
    image.meta.contentFileName = "holiday.jpg";
    image.meta.mimeType = "com.zorvek.imagemessage";
    image.meta.inlineData = QByteArray(300, 'i');
    image.meta.attributeFlags = 5;
    image.meta.previewId = "preview-id";
    image.meta.previewData = QByteArray(40, 'p');
    for (const PendingUpload* upload : {&text, &image}) {
        const QByteArray body = HeaderProcessor::encodeEncryptedHeaderBody(*upload);
        seeds.add("fuzz_encrypted_header", 0x00, body);
        seeds.add("fuzz_encrypted_header", 0x01, body);
        seeds.add("fuzz_encrypted_header", 0x03, body);
        seeds.add("fuzz_encrypted_header", 0x05, QByteArray(1, char(40)) + body);
        seeds.add("fuzz_push_payload", 0x01, body);
    }
}

void writeCertificateSeeds(SeedWriter& seeds)
{
    TestCertificateAuthority authority(QStringLiteral("Fuzz Authority"));
    QByteArray key;
    QByteArray request;
    CertificateUtils::generateEcCsr(7, QStringLiteral("fuzz device"), key, request);
    const QList<QByteArray> pems{
        authority.certificatePem(),
        authority.issueServerCertificate({QStringLiteral("front.example")}, {QStringLiteral("127.0.0.1")}).certificatePem,
        authority.issueLoginCertificate(0x1122334455667788ull, QStringLiteral("a1b2c3")).certificatePem,
        authority.issueFromRequest(request, 9, QStringLiteral("fuzz"))};
    for (const QByteArray& pem : pems) {
        seeds.add("fuzz_certificates", 2, pem);
        if (const CertificateUtils::X509Ptr certificate = CertificateUtils::x509FromPem(pem)) {
            unsigned char* der = nullptr;
            const int length = i2d_X509(certificate.get(), &der);
            if (length > 0)
                seeds.add("fuzz_certificates", 3, QByteArray(reinterpret_cast<const char*>(der), length));
            OPENSSL_free(der);
        }
    }
    for (const char* time : {"250101120000Z", "2501011200Z", "250101120000+0130", "250101120000.5-0800"})
        seeds.add("fuzz_certificates", 0, QByteArray(time));
    for (const char* time : {"20250101120000Z", "20491231235959Z", "20250101120000.123Z"})
        seeds.add("fuzz_certificates", 1, QByteArray(time));
}

// Message links as the client writes them, with and without the preview's
// page, and a chat link.
void writeLinkSeeds(SeedWriter& seeds)
{
    CoreApi::MessagePreviewInfo preview;
    preview.url = QStringLiteral("https://example.org/page?q=1");
    preview.normalizedUrl = QStringLiteral("https://example.org/page");
    preview.title = QStringLiteral("Päge title");
    seeds.add("fuzz_message_links", CoreApi::MessageLink::write(4611686018427387905, 123456789, &preview).toUtf8());
    seeds.add("fuzz_message_links", CoreApi::MessageLink::write(77, 1, nullptr).toUtf8());
    seeds.add("fuzz_message_links", (appUrlSchemePrefix() + QStringLiteral("//opench?chid=42&key=7")).toUtf8());

    // The link service: kind 0, 1 and the chat join (kind 2, sub-kind 1).
    seeds.add("fuzz_desktop_app_links", 0, QByteArrayLiteral("app://message/5/7"));
    seeds.add("fuzz_desktop_app_links", 0, QByteArrayLiteral("https://example.org/p?kvezd_msg_id=5"));
    seeds.add("fuzz_desktop_app_links", 1, QByteArrayLiteral("file:///tmp/a.txt"));
    seeds.add("fuzz_desktop_app_links", 2 | (1 << 2),
              (appUrlSchemePrefix() + QStringLiteral("//join/abc?kvezd_msg_id=40")).toUtf8());
}

// Voice messages as the recorder writes them: the headers rewritten with the
// final tags, 20 ms packets over several pages. Two bytes of seek target
// lead each seed.
void writeOggOpusSeeds(SeedWriter& seeds)
{
    for (const int frames : {0, 3, 50, 120}) {
        auto file = std::make_shared<MemoryContainerFile>();
        {
            OggOpusFile ogg(file);
            ogg.initOpusLogicalStream(16000, 1);
            ogg.setVendor("Zorvek");
            ogg.addComment("METER", QByteArray(60, '\0'));
            ogg.addComment("DURATION", "0000000000");
            if (ogg.open(OggOpusFile::WriteMode) != 0)
                continue;
            // A SILK wideband 20 ms frame header and a body of its own size.
            for (int i = 0; i < frames; ++i)
                ogg.writePacket(QByteArray(1, char(0x48)) + QByteArray(40 + i % 30, char(i)), 320);
            ogg.setOutputGain(qint16(-3072 + frames));
            ogg.replaceComment("METER", QByteArray(60, char(frames)));
            ogg.replaceComment("DURATION", QByteArray::number(ogg.durationMs()).rightJustified(10, '0'));
        }
        seeds.add("fuzz_ogg_opus_file", QByteArray("\x00\x32", 2) + file->content());
        seeds.add("fuzz_voice_playback", QByteArray("\x00\x32", 2) + file->content());
        // A waveform 240 x 28 pixels, as a message shows it.
        seeds.add("fuzz_desktop_voice_waveform", QByteArray("\x3c\x1c", 2) + file->content());
        // The same voice messages as media attachments.
        seeds.add("fuzz_desktop_media_decoder", QByteArray("\x00\x32", 2) + file->content());
    }
}

// PCM WAV files as a recorder writes them: the RIFF header, the format chunk
// and the samples. Two bytes of seek target lead each seed.
void writeWavSeeds(SeedWriter& seeds)
{
    struct Shape
    {
        quint16 channels;
        quint32 rate;
        quint16 bits;
        int frames;
    };
    for (const Shape& shape : {Shape{1, 44100, 16, 2000}, Shape{6, 48000, 16, 600}, Shape{2, 8000, 8, 300},
                               Shape{2, 22050, 32, 400}}) {
        const quint16 blockAlign = quint16(shape.channels * shape.bits / 8);
        QByteArray samples;
        for (int i = 0; i < shape.frames * blockAlign; ++i)
            samples.append(char((i * 37) & 0xff));
        QByteArray wav;
        QDataStream stream(&wav, QIODevice::WriteOnly);
        stream.setByteOrder(QDataStream::LittleEndian);
        stream.writeRawData("RIFF", 4);
        stream << quint32(36 + samples.size());
        stream.writeRawData("WAVEfmt ", 8);
        stream << quint32(16) << quint16(1) << shape.channels << shape.rate << quint32(shape.rate * blockAlign)
               << blockAlign << shape.bits;
        stream.writeRawData("data", 4);
        stream << quint32(samples.size());
        stream.writeRawData(samples.constData(), samples.size());
        seeds.add("fuzz_desktop_media_decoder", QByteArray("\x00\x64", 2) + wav);
    }
}

// Group call bundles as the server forwards them: member id, length, the
// member's big-endian packet number and its Opus packet, for one to sixteen
// members. A cipher selector and a wire number lead each seed.
void writeGroupBundleSeeds(SeedWriter& seeds)
{
    OpusEncoder* encoder = opus_encoder_create(16000, 1, OPUS_APPLICATION_VOIP, nullptr);
    if (!encoder)
        return;
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(20000));
    for (const int members : {1, 3, 16}) {
        QByteArray bundle;
        for (int m = 0; m < members; ++m) {
            opus_int16 pcm[320];
            for (int i = 0; i < 320; ++i)
                pcm[i] = opus_int16(8000 * std::sin(2 * M_PI * (300 + 100 * m) * i / 16000.0));
            unsigned char packet[256];
            const int bytes = opus_encode(encoder, pcm, 320, packet, 36);
            if (bytes <= 0 || bundle.size() + 6 + bytes > 640)
                break;
            const quint32 number = quint32(1000 * m + members);
            bundle.append(char(m - 8));
            bundle.append(char(4 + bytes));
            for (int shift = 24; shift >= 0; shift -= 8)
                bundle.append(char(quint8(number >> shift)));
            bundle.append(reinterpret_cast<const char*>(packet), bytes);
        }
        seeds.add("fuzz_group_call_bundle", QByteArray("\x00\x01\x00", 3) + bundle);
        seeds.add("fuzz_group_call_bundle", QByteArray("\x01\x7f\xf0", 3) + bundle);
    }
    opus_encoder_destroy(encoder);
}

// Certificates a call server may hand over as the peer's: the test
// authority's own and a device's, in PEM, and the PEM cut short.
void writeCallPeerCertificateSeeds(SeedWriter& seeds)
{
    TestCertificateAuthority authority(QStringLiteral("Fuzz Call Authority"));
    const QByteArray device = authority.issueLoginCertificate(0x0102030405060708ull, QStringLiteral("c0ffee")).certificatePem;
    for (const QByteArray& pem : {authority.certificatePem(), device, device.left(device.size() / 2)})
        seeds.add("fuzz_call_peer_certificate", pem);
}

// Service notices of the kinds that name contacts, titles and devices,
// with names and titles that hold markup.
void writeServiceNoticeSeeds(SeedWriter& seeds)
{
    const QByteArray name = "<b>Bob</b><img src=\"http://host/x\">";
    for (const int kind : {3, 4, 6, 7, 10, 14, 21, 22})
        for (const QByteArray& text : {QByteArray("Team <a href=\"https://x\">y</a>"), QByteArray("6"), QByteArray("3725")})
            seeds.add("fuzz_desktop_service_notices", quint8(kind), name + '\0' + text + '\0' + "Laptop &amp; <i>co</i>");
}

// The hole punching of a direct connection: the peer's public and local
// probes and answers, then call datagrams on the path they establish.
void writeDirectConnectionSeeds(SeedWriter& seeds)
{
    const auto datagram = [](const QByteArray& bytes) { return QByteArray(1, char(bytes.size())) + bytes; };
    const QByteArray publicPath = datagram(QByteArray("\x48\x03", 2)) + datagram(QByteArray("\x48\x04", 2));
    const QByteArray localPath = datagram(QByteArray("\x48\x01\x48\x02", 4));
    const QByteArray call = datagram(QByteArray("\x80\x01", 2) + QByteArray(40, '\x21')) + datagram("signal");
    seeds.add("fuzz_direct_connection_probes", publicPath + call);
    seeds.add("fuzz_direct_connection_probes", localPath + call);
    seeds.add("fuzz_direct_connection_probes", call + datagram(QByteArray("\x48\x03", 2)));
}

// One-to-one call audio: 20 ms Opus packets encrypted under the target's key
// with their sequence numbers, in order, reordered and lost, with frames
// pulled between them.
// Datagrams of an established call, each after its length byte: encrypted
// audio packets behind their numbers, and signal transport datagrams whose
// payload is a signal packet encrypted as the call encrypts it (under a key
// that is not the call's). The same signal packets, and plain ones for the
// caller to send, for the signal decryption.
void writeCallDatagramSeeds(SeedWriter& seeds, const QList<QByteArray>& audioPackets)
{
    const auto framed = [](const QByteArray& datagram) { return QByteArray(1, char(datagram.size())) + datagram; };
    const auto audio = [&audioPackets](int n) {
        QByteArray datagram(2, '\0');
        qToBigEndian<quint16>(quint16(0x8000 | n), datagram.data());
        return datagram + audioPackets[n];
    };
    QList<QByteArray> signalPackets;
    if (auto cipher = CallContextCrypto::newCrypto(QByteArray(32, 's'), QByteArray(16, 'v'), QByteArray(16, 'v'))) {
        for (const QByteArray& plain : {QByteArray(16, 'p'), QByteArray("hosts 10.0.0.2:4000").leftJustified(32, '\0')}) {
            QByteArray encrypted;
            if (cipher->encrypt(plain, encrypted))
                signalPackets << encrypted;
        }
    }
    const auto signal = [](quint16 sequence, quint32 ack, const QByteArray& payload) {
        return streamed([&](QDataStream& s) { s << sequence << ack; }) + payload;
    };
    QByteArray seed;
    for (int n = 0; n < 4 && n < audioPackets.size(); ++n)
        seed += framed(audio(n));
    quint16 sequence = 1;
    for (const QByteArray& packet : signalPackets)
        seed += framed(signal(sequence++, 0, packet));
    seed += framed(signal(sequence, 1, QByteArray())) + framed(QByteArray(1, '\x80'));
    seeds.add("fuzz_call_datagrams", seed);
    if (audioPackets.size() > 3)
        seeds.add("fuzz_call_datagrams", framed(audio(3)) + framed(audio(1)) + framed(audio(2)));
    for (const QByteArray& packet : signalPackets) {
        seeds.add("fuzz_call_signal_decryption", 0, packet);
        seeds.add("fuzz_call_signal_decryption", 0, packet.left(packet.size() - 1));
    }
    seeds.add("fuzz_call_signal_decryption", 1, QByteArray("hosts 10.0.0.2:4000"));
    seeds.add("fuzz_call_signal_decryption", 1, QByteArray(16, '\0'));
}

void writeCallAudioSeeds(SeedWriter& seeds)
{
    OpusEncoder* encoder = opus_encoder_create(16000, 1, OPUS_APPLICATION_VOIP, nullptr);
    if (!encoder)
        return;
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(20000));
    AudioPacketCrypto cipher;
    cipher.initEncrypt(fuzzCallAudioKey(), fuzzCallAudioIv());
    QList<QByteArray> packets;
    for (int n = 0; n < 30; ++n) {
        opus_int16 pcm[320];
        for (int i = 0; i < 320; ++i)
            pcm[i] = opus_int16(8000 * std::sin(2 * M_PI * 440 * (n * 320 + i) / 16000.0));
        unsigned char packet[127];
        const int bytes = opus_encode(encoder, pcm, 320, packet, int(sizeof(packet)));
        if (bytes <= 0)
            break;
        packets << cipher.encrypt(QByteArray(reinterpret_cast<const char*>(packet), bytes), quint32(n));
    }
    opus_encoder_destroy(encoder);
    const auto record = [&packets](int n) {
        QByteArray bytes;
        bytes.append(char(n >> 8));
        bytes.append(char(n));
        bytes.append(char(packets[n].size()));
        return bytes + packets[n];
    };
    const QByteArray pull("\x00\x00\x83", 3);
    for (const QList<int>& order : {QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, QList<int>{1, 0, 3, 2, 6, 5, 4, 9},
                                    QList<int>{0, 2, 4, 8, 16, 29}}) {
        QByteArray seed;
        for (const int n : order) {
            if (n < packets.size())
                seed += record(n) + pull;
        }
        seeds.add("fuzz_call_audio", seed);
    }
    writeCallDatagramSeeds(seeds, packets);
}

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
        return 2;
    }
    SeedWriter seeds(QString::fromLocal8Bit(argv[1]));
    writeFrontSeeds(seeds);
    writeTextSeeds(seeds);
    writeSettingsSeeds(seeds);
    writeContainerFileSeeds(seeds);
    writeRecordSeeds(seeds);
    writeMessageRecordSeeds(seeds);
    writeVCardSeeds(seeds);
    writeCallRecordSeeds(seeds);
    writeSignalTransportSeeds(seeds);
    writeCallHandshakeSeeds(seeds);
    writeGroupCallSeeds(seeds);
    writeModelPayloadSeeds(seeds);
    writeMessageBodySeeds(seeds);
    writePushSeeds(seeds);
    writeInstanceFrameSeeds(seeds);
    writeFileNameSeeds(seeds);
    writeFileBlockSeeds(seeds);
    writePublicHeaderSeeds(seeds);
    writeEncryptedHeaderSeeds(seeds);
    writeCertificateSeeds(seeds);
    writeLinkSeeds(seeds);
    writeImageSeeds(seeds);
    writeUpdateDocumentSeeds(seeds);
    writeOggOpusSeeds(seeds);
    writeWavSeeds(seeds);
    writeGroupBundleSeeds(seeds);
    writeCallAudioSeeds(seeds);
    writeDirectConnectionSeeds(seeds);
    writeServiceNoticeSeeds(seeds);
    writeCallPeerCertificateSeeds(seeds);
    const bool contacts = writeContactsSeeds(seeds);
    if (seeds.failed() || !contacts) {
        std::fprintf(stderr, "%s: writing the seeds failed\n", argv[0]);
        return 1;
    }
    return 0;
}
