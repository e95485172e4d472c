#pragma once

#include <QMetaType>

namespace CoreApi {
namespace ApiV2 {

// Result codes of the message API (MessageSendReceiverApiInterface::Result is
// to be this type); the operations that produce them give the values. The
// crypto tasks report these three.
enum class MessageApiResult : int {
    Success = 0,
    PublicHeaderFailed = 3,
    EncryptionFailed = 5,
};

}  // namespace ApiV2
}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ApiV2::MessageApiResult)
