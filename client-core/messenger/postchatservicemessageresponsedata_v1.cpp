/*
 * Binds the five fields of the service message response to their members, from the result to
 * haveMore.
 */
#include "messenger/postchatservicemessageresponsedata_v1.h"

namespace Messenger {

PostChatServiceMessageResponseData_v1::PostChatServiceMessageResponseData_v1()
{
    // The type name strings need not match the C++ spelling: haveMore is declared as uint32_t
    // while the member is a quint32.
    declareFields(this, [this] {
        return FieldList{
            field(this, "result", "Error", &PostChatServiceMessageResponseData_v1::result),
            field(this, "senderMessageId", "MessageId", &PostChatServiceMessageResponseData_v1::senderMessageId),
            field(this, "messageId", "MessageId", &PostChatServiceMessageResponseData_v1::messageId),
            field(this, "serviceMessageId", "ServiceMessageId", &PostChatServiceMessageResponseData_v1::serviceMessageId),
            field(this, "haveMore", "uint32_t", &PostChatServiceMessageResponseData_v1::haveMore),
        };
    });
}

}  // namespace Messenger
