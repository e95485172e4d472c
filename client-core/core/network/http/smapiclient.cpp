/*
 * Turns typed requests into HTTP calls and answer bodies back into records. Constructing a client
 * first builds the field tables that the records depend on. A request method then fills a record
 * or a path, pairs it with a response handler for its endpoint, and returns the id of the request.
 * On the answer side, readBody fetches the bytes, decodeBody runs a caller's reader over them, and
 * serializeError makes the error for a body that could not be read.
 */
#include "core/network/http/smapiclient.h"

#include "core/network/http/smapilog.h"
#include "messenger/datadeserializer.h"
#include "messenger/errors.h"
#include "messenger/getchatmessagesbyoffsetdata_v1.h"
#include "messenger/getencryptheaderdata_v1.h"
#include "messenger/postamplitudestatisticseventdata_v1.h"
#include "messenger/postchatmessagedata_v3.h"
#include "messenger/postchatservicemessagedata_v2.h"
#include "messenger/postencryptedchatmessagedata_v3.h"
#include "messenger/postpreparefileuploaddata_v1.h"

#include <QMutex>
#include <QMutexLocker>
#include <QNetworkReply>

namespace Messenger {
namespace smapi {
namespace client {

namespace {

// A function's static is created on the first call, even with several threads racing, so the mutex
// exists however early a client is constructed.
QMutex& recordTablesMutex()
{
    static QMutex mutex;
    return mutex;
}

// Builds every record's field table before the first request on any thread.
void completeRecordTables()
{
    // The records below are temporaries made only for what their constructors do; the lock makes
    // clients constructed on different threads take turns.
    QMutexLocker lock(&recordTablesMutex());
    PostChatMessageData_v3();
    PostChatMessageResponseData_v2();
    PostChatServiceMessageData_v2();
    PostChatServiceMessageResponseData_v1();
    PostEncryptedChatMessageData_v3();
    PostEncryptedChatMessageResponseData_v2();
    GetChatMessagesByOffsetData_v1();
    GetChatMessagesByOffsetResponseData_v1();
    GetChatServiceMessagesItemData_v1();
    GetChatServiceMessagesData_v1();
    GetChatServiceMessagesResponseData_v1();
    PostPrepareFileUploadData_v1();
    PostPrepareFileUploadResponseData_v1();
    PostAmplitudeStatisticsEventData_v1();
    PostAmplitudeStatisticsEventDataResponse_v1();
    GetEncryptHeaderData_v1();
    GetEncryptHeaderResponseData_v1();
}

}  // namespace

SMAPIClient::SMAPIClient(QNetworkAccessManager* manager, QObject* parent)
    : SMAPIClientBase(manager, parent)
{
    completeRecordTables();
}

RequestId SMAPIClient::postAmplitudeStatisticsEvent(const QByteArray& jsonString)
{
    PostAmplitudeStatisticsEventData_v1 record;
    record.jsonString = jsonString;
    return post("/amplitude_statistics_event", Post, dataType(), record,
                responseHandler("/amplitude_statistics_event", &SMAPIClient::postAmplitudeStatisticsEventResponse));
}

// Returns 0 without sending anything if the items cannot be serialized, so no response follows in
// that case. With a count of 25 the path is the prefix, the JSON list and then "/25".
RequestId SMAPIClient::getChatServiceMessages(const QList<GetChatServiceMessagesItemData_v1>& items, quint32 count)
{
    // The item list travels as JSON inside the path, whatever the body type.
    std::unique_ptr<DataSerializer> serializer = DataSerializer::create(DataSerializer::JsonStream);
    serializer->reset();
    if (!writeSerializedDataList(*serializer, nullptr, items) || serializer->status() != 0)
        return 0;
    const QByteArray path = "/chat_service_messages/" + serializer->toByteArray() + "/" + QByteArray::number(count);
    // The handler gets the fixed prefix, not the built path, so the endpoint name stays the same
    // whatever the items and count.
    return get(path, responseHandler("/chat_service_messages/", &SMAPIClient::getChatServiceMessagesResponse));
}

QByteArray SMAPIClient::readBody(QNetworkReply* reply)
{
    // Reading takes the bytes out of the reply, so a second call finds nothing more. A null reply
    // gives an empty body, which decodeBody refuses.
    return reply ? reply->readAll() : QByteArray();
}

bool SMAPIClient::decodeBody(int type, const QByteArray& body, const std::function<bool(DataDeserializer&)>& read)
{
    std::unique_ptr<DataDeserializer> deserializer = DataDeserializer::create(type);
    // An unsupported type and an empty body both end here as false, before the reader is called.
    if (!deserializer || body.isEmpty())
        return false;
    // The reader runs only if setData accepted the bytes. The deserializer gets a raw pointer into
    // the body, and as a local it is gone before the caller's body can be.
    return deserializer->setData(body.constData(), body.size()) && read(*deserializer);
}

Error SMAPIClient::serializeError(const QByteArray& endpoint, const QByteArray& body)
{
    // Works on a copy, so the details of this one failure do not stick to the shared constant.
    Error error = Errors::SerializeError;
    error.setDetails(body);
    qCDebug(lcSmapiNetwork).noquote() << QStringLiteral("smapiclientbase:182: Unable to deserialize data. Endpoint: \"")
                                             + QString::fromUtf8(endpoint) + QStringLiteral("\". Error:")
                                             + QString::fromUtf8(error.toString())
                                             + QStringLiteral(". Response size: ") + QString::number(body.size())
                                             + QStringLiteral(". ") + QString::fromUtf8(body);
    return error;
}

}  // namespace client
}  // namespace smapi
}  // namespace Messenger
