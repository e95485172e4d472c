#include "fuzzrecords.h"

#include "core/network/http/getchatservicemessagesresponsedata_v1.h"
#include "core/network/http/serializedchatservicemessagedata_v1.h"
#include "core/network/http/serializedchatservicemessagesbychatdata_v1.h"
#include "messenger/chatuserinfodata_v2.h"
#include "messenger/datadeserializer.h"
#include "messenger/dataserializer.h"
#include "messenger/encryptheaderdata_v1.h"
#include "messenger/filedata_v1.h"
#include "messenger/getchatmessagesbyoffsetresponsedata_v1.h"
#include "messenger/getencryptheaderresponsedata_v1.h"
#include "messenger/postamplitudestatisticseventdataresponse_v1.h"
#include "messenger/postchatmessageresponsedata_v2.h"
#include "messenger/postchatservicemessageresponsedata_v1.h"
#include "messenger/postencryptedchatmessageresponsedata_v2.h"
#include "messenger/postpreparefileuploadresponsedata_v1.h"
#include "messenger/recordserialization.h"
#include "messenger/valueserialization.h"

#include <functional>
#include <memory>
#include <vector>

using namespace Messenger;

namespace fuzzrecords {

namespace {

using Reader = std::function<bool(DataDeserializer&)>;
using Writer = std::function<bool(DataSerializer&)>;

template <typename Record>
Reader recordReader()
{
    return [](DataDeserializer& d) {
        Record record;
        return readSerializedData(d, nullptr, record);
    };
}

template <typename Record>
Writer recordWriter(const Record& record)
{
    return [record](DataSerializer& s) { return writeSerializedData(s, nullptr, record); };
}

FileList sampleFiles()
{
    FileData file;
    file.fileId = "file-1";
    file.url = "https://files.example/1";
    file.size = 4096;
    file.metaData = {{"name", "text/plain", "a.txt"}, {"w", "", "640"}};
    return {file, FileData()};
}

SerializedChatMessageData sampleMessage()
{
    SerializedChatMessageData message;
    message.messageId = 12;
    message.senderMessageId = 11;
    message.senderId = "sender";
    message.created = 1700000000000;
    message.message = "hello";
    message.encrypted = true;
    message.fileList = sampleFiles();
    message.changed = 1700000000500;
    return message;
}

SerializedChatServiceMessageData sampleServiceMessage()
{
    SerializedChatServiceMessageData message;
    message.messageId = ServiceMessageId(3, 4);
    message.textMessageId = 5;
    message.senderId = "sender";
    message.senderMessageId = 6;
    message.created = 1700000000000;
    message.message = "service";
    message.fileList = sampleFiles();
    return message;
}

QByteArray written(int type, const Writer& write)
{
    std::unique_ptr<DataSerializer> serializer = DataSerializer::create(type);
    serializer->reset();
    if (!write(*serializer))
        return QByteArray();
    return serializer->toByteArray();
}

void readWith(const Reader& read, int type, const QByteArray& bytes)
{
    std::unique_ptr<DataDeserializer> deserializer = DataDeserializer::create(type);
    if (deserializer && deserializer->setData(bytes.constData(), bytes.size()))
        read(*deserializer);
}

const std::vector<Reader>& messageReaders()
{
    static const std::vector<Reader> readers = {
        recordReader<GetChatMessagesByOffsetResponseData_v1>(),
        recordReader<GetEncryptHeaderResponseData_v1>(),
        recordReader<PostChatMessageResponseData_v2>(),
        recordReader<PostChatServiceMessageResponseData_v1>(),
        recordReader<PostEncryptedChatMessageResponseData_v2>(),
        recordReader<PostPrepareFileUploadResponseData_v1>(),
        recordReader<PostAmplitudeStatisticsEventDataResponse_v1>(),
        recordReader<ChatUserInfoData_v2>(),
        recordReader<EncryptHeaderData_v1>(),
        [](DataDeserializer& d) {
            FileList files;
            return readSerializedDataList(d, nullptr, files);
        },
        [](DataDeserializer& d) {
            Error error;
            return readErrorValue(d, nullptr, error);
        },
    };
    return readers;
}

std::vector<std::pair<int, Writer>> messageWriters()
{
    GetChatMessagesByOffsetResponseData_v1 messages;
    messages.serializedMessages = SerializedChatMessageList{sampleMessage(), SerializedChatMessageData()};
    messages.haveMore = 1;
    GetEncryptHeaderResponseData_v1 header;
    header.encryptHeader = QByteArray("\x80\x03header", 8);
    PostChatMessageResponseData_v2 posted;
    posted.result = Error(6, 404, "Not found");
    PostPrepareFileUploadResponseData_v1 upload;
    upload.fileId = QByteArray("file");
    upload.uploadUrl = QByteArray("https://up.example/1");
    upload.httpHeaders = QList<HttpHeader>{{"a", "b"}};
    upload.startFrom = 0;
    upload.chunkSize = 65536;
    ChatUserInfoData_v2 chat;
    chat.chatId = 7;
    chat.lastMessages = SerializedChatMessageList{sampleMessage()};
    chat.firstServiceMessageId = ServiceMessageId(1, 2);
    chat.muted = true;
    EncryptHeaderData_v1 encryptHeader;
    encryptHeader.hash = "ab";
    encryptHeader.data = QByteArray("x");
    return {
        {0, recordWriter(messages)},
        {1, recordWriter(header)},
        {2, recordWriter(posted)},
        {3, recordWriter(PostChatServiceMessageResponseData_v1())},
        {4, recordWriter(PostEncryptedChatMessageResponseData_v2())},
        {5, recordWriter(upload)},
        {6, recordWriter(PostAmplitudeStatisticsEventDataResponse_v1())},
        {7, recordWriter(chat)},
        {8, recordWriter(encryptHeader)},
        {9, [](DataSerializer& s) { return writeSerializedDataList(s, nullptr, sampleFiles()); }},
        {10, [](DataSerializer& s) { return writeErrorValue(s, nullptr, Error(5, 401, "Request timeout")); }},
    };
}

const std::vector<Reader>& serviceReaders()
{
    static const std::vector<Reader> readers = {
        recordReader<GetChatServiceMessagesResponseData_v1>(),
        recordReader<SerializedChatServiceMessagesByChatData_v1>(),
        recordReader<SerializedChatServiceMessageData_v1>(),
    };
    return readers;
}

std::vector<std::pair<int, Writer>> serviceWriters()
{
    SerializedChatServiceMessagesByChatData_v1 byChat;
    byChat.chatId = 9;
    byChat.messages = {sampleServiceMessage(), SerializedChatServiceMessageData()};
    GetChatServiceMessagesResponseData_v1 response;
    response.messagesByChat = SerializedChatServiceMessagesByChatList{byChat};
    return {{0, recordWriter(response)}, {1, recordWriter(byChat)}, {2, recordWriter(sampleServiceMessage())}};
}

QList<Sample> samples(int type, const std::vector<std::pair<int, Writer>>& writers)
{
    QList<Sample> list;
    for (const auto& writer : writers)
        list.append({writer.first, written(type, writer.second)});
    return list;
}

}  // namespace

int messageRecordCount() { return int(messageReaders().size()); }

void readMessageRecord(int reader, int type, const QByteArray& bytes)
{
    readWith(messageReaders().at(size_t(reader % messageRecordCount())), type, bytes);
}

QList<Sample> messageRecordSamples(int type) { return samples(type, messageWriters()); }

int serviceRecordCount() { return int(serviceReaders().size()); }

void readServiceRecord(int reader, int type, const QByteArray& bytes)
{
    readWith(serviceReaders().at(size_t(reader % serviceRecordCount())), type, bytes);
}

QList<Sample> serviceRecordSamples(int type) { return samples(type, serviceWriters()); }

}  // namespace fuzzrecords
