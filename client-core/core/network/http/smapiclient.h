/*
 * Each finished request becomes a Qt signal that carries a typed record. A request is sent with a
 * callback from responseHandler; when the base class ends the request it runs that callback, which
 * reads the reply's body, decodes it into the endpoint's record and emits the endpoint's signal
 * with the request id. Transport failures, undecodable bodies and errors the server reports inside
 * the body thus reach listeners through the same Error parameter, and the id ties the signal to
 * the call that started it.
 */
#pragma once

#include "core/network/http/getchatservicemessagesdata_v1.h"
#include "core/network/http/getchatservicemessagesresponsedata_v1.h"
#include "core/network/http/smapiclientbase.h"
#include "messenger/getchatmessagesbyoffsetresponsedata_v1.h"
#include "messenger/getencryptheaderresponsedata_v1.h"
#include "messenger/postamplitudestatisticseventdataresponse_v1.h"
#include "messenger/postchatmessageresponsedata_v2.h"
#include "messenger/postchatservicemessageresponsedata_v1.h"
#include "messenger/postencryptedchatmessageresponsedata_v2.h"
#include "messenger/postpreparefileuploadresponsedata_v1.h"

namespace Messenger {

using PostChatMessageResponseData = PostChatMessageResponseData_v2;
using PostChatServiceMessageResponseData = PostChatServiceMessageResponseData_v1;
using PostEncryptedChatMessageResponseData = PostEncryptedChatMessageResponseData_v2;
using GetEncryptHeaderResponseData = GetEncryptHeaderResponseData_v1;
using GetChatMessagesByOffsetResponseData = GetChatMessagesByOffsetResponseData_v1;
using GetChatServiceMessagesResponseData = GetChatServiceMessagesResponseData_v1;
using PostPrepareFileUploadResponseData = PostPrepareFileUploadResponseData_v1;
using PostAmplitudeStatisticsEventDataResponse = PostAmplitudeStatisticsEventDataResponse_v1;

namespace smapi {
namespace client {

// The typed layer: one response record and one signal per endpoint.
class SMAPIClient : public SMAPIClientBase
{
    Q_OBJECT

public:
    explicit SMAPIClient(QNetworkAccessManager* manager = nullptr, QObject* parent = nullptr);

    RequestId postAmplitudeStatisticsEvent(const QByteArray& jsonString);
    RequestId getChatServiceMessages(const QList<GetChatServiceMessagesItemData_v1>& items, quint32 count);

    // The completion callback that decodes the endpoint's response and emits
    // its signal.
    template <typename Response>
    RequestCallback responseHandler(const QByteArray& endpoint,
                                    void (SMAPIClient::*signal)(RequestId, Error, Response))
    {
        // The closure outlives this call, so endpoint and signal are captured by value. The raw
        // this is valid whenever it runs: the base class destructor drops pending callbacks
        // instead of calling them.
        return [this, endpoint, signal](RequestId id, const Error& error, int type, QNetworkReply* reply) {
            Response response;
            Error result = error;
            // An error of 400 or above skips decoding, so the signal carries it unchanged beside a
            // default-constructed record. A 503 answer, for instance, arrives as the HTTP error
            // the base class built.
            if (error.code() < 400)
                result = decodeResponse(endpoint, type, reply, response);
            emit(this->*signal)(id, result, response);
        };
    }

signals:
    // Parameter types are spelled with their full namespaces because Qt matches queued and
    // string-based connections by type name; the base constructor registers RequestId under
    // exactly this spelling.
    void postChatMessageResponse(Messenger::smapi::client::RequestId requestId, Messenger::Error error,
                                 Messenger::PostChatMessageResponseData response);
    void postChatServiceMessageResponse(Messenger::smapi::client::RequestId requestId, Messenger::Error error,
                                        Messenger::PostChatServiceMessageResponseData response);
    void postEncryptedChatMessageResponse(Messenger::smapi::client::RequestId requestId, Messenger::Error error,
                                          Messenger::PostEncryptedChatMessageResponseData response);
    void getEncryptHeaderResponse(Messenger::smapi::client::RequestId requestId, Messenger::Error error,
                                  Messenger::GetEncryptHeaderResponseData response);
    void getChatMessagesByOffsetResponse(Messenger::smapi::client::RequestId requestId, Messenger::Error error,
                                         Messenger::GetChatMessagesByOffsetResponseData response);
    void getChatServiceMessagesResponse(Messenger::smapi::client::RequestId requestId, Messenger::Error error,
                                        Messenger::GetChatServiceMessagesResponseData response);
    void postPrepareFileUploadResponse(Messenger::smapi::client::RequestId requestId, Messenger::Error error,
                                       Messenger::PostPrepareFileUploadResponseData response);
    void postAmplitudeStatisticsEventResponse(Messenger::smapi::client::RequestId requestId, Messenger::Error error,
                                              Messenger::PostAmplitudeStatisticsEventDataResponse response);

private:
    // The response's own error when it decodes: a body whose "result" is not
    // the no-error value is a failure even under status 200. Serialize error,
    // with the raw body as details, when it does not decode.
    template <typename Response>
    Error decodeResponse(const QByteArray& endpoint, int type, QNetworkReply* reply, Response& response)
    {
        // A network reply is a sequential device whose bytes can be read only once. They are kept
        // here because the serialize error below needs the same body again.
        const QByteArray body = readBody(reply);
        // The lambda hides the record type, so decodeBody can be an ordinary function outside the
        // template and only this small part is instantiated per response.
        if (!decodeBody(type, body, [&response](DataDeserializer& d) {
                return readSerializedData(d, nullptr, response);
            })) {
            // A decode that fails midway may have filled some fields already; the reset keeps a
            // half-read record out of the signal.
            response = Response();
            return serializeError(endpoint, body);
        }
        // Both parts must be zero to count as success: category 0 with code 5 is returned as a
        // failure, and so is category 2 with code 0. Every Response type therefore needs a result
        // member that converts to Error.
        if (response.result.category() != 0 || response.result.code() != 0)
            return response.result;
        return Error();
    }

    static QByteArray readBody(QNetworkReply* reply);
    static bool decodeBody(int type, const QByteArray& body, const std::function<bool(DataDeserializer&)>& read);
    static Error serializeError(const QByteArray& endpoint, const QByteArray& body);
};

}  // namespace client
}  // namespace smapi
}  // namespace Messenger
