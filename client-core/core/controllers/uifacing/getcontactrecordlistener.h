#pragma once

#include "core/controllers/uifacing/contactrecorddata.h"
#include "core/datamodels/cancellationtoken.h"

#include <memory>

namespace CoreApi {

// Receives one contact's record data on the UI interchange thread.
class GetContactRecordListener
{
public:
    virtual ~GetContactRecordListener() = default;
    virtual void onContactRecordData(const ContactRecordData& record,
                                     const std::shared_ptr<CancellationToken>& token) = 0;
};

}  // namespace CoreApi
