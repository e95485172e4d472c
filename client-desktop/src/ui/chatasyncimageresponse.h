#pragma once

#include "ui/asyncimageresponse.h"

// A chat's avatar from the chat service.
class ChatAsyncImageResponse : public AsyncImageResponse
{
    Q_OBJECT

public:
    ChatAsyncImageResponse(qint64 chatId, const QSize& requestedSize);

    void makeRequest() override;
};
