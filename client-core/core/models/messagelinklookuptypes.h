#pragma once

#include "core/components/delegate.h"

#include <QByteArray>
#include <QString>

// Answers of the messages model's link look-ups.
namespace CoreApi {

enum IVForMessageResult : int {
    IVForMessageOk = 0,
    IVForMessageNoPreview = 1,
    IVForMessageFailed = 2,
};

enum MessageMiniBubbleInfoResult : int {
    MessageMiniBubbleInfoOk = 0,
    // No message, or one without text to look up.
    MessageMiniBubbleInfoNoLink = 1,
    // The server could not answer the look-up.
    MessageMiniBubbleInfoFailed = 2,
};

}  // namespace CoreApi

using MessageMiniBubbleInfoResultDelegate = Delegate<void(CoreApi::MessageMiniBubbleInfoResult, const QString& joinUrl,
                                                          const QString& title, const QByteArray& avatar)>;
