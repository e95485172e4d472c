#pragma once

#include "ui/asyncimageresponse.h"

// A contact's avatar from the contact service.
class ContactAsyncImageResponse : public AsyncImageResponse
{
    Q_OBJECT

public:
    ContactAsyncImageResponse(qint64 contactId, const QSize& requestedSize);

    void makeRequest() override;
};
