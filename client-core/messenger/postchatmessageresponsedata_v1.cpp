/*
 * Binds the response's three fields to their members: the result, the sender's message id and the
 * optional messageId, which may be left unset.
 */
#include "messenger/postchatmessageresponsedata_v1.h"

namespace Messenger {

PostChatMessageResponseData_v1::PostChatMessageResponseData_v1()
{
    declareFields(this, [this] {
        return FieldList{
            field(this, "result", "Error", &PostChatMessageResponseData_v1::result),
            field(this, "senderMessageId", "MessageId", &PostChatMessageResponseData_v1::senderMessageId),
            field(this, "messageId", "MessageId", &PostChatMessageResponseData_v1::messageId),
        };
    });
}

}  // namespace Messenger
