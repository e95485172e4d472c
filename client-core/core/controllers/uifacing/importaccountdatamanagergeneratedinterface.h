#pragma once

#include "core/components/corecomponent.h"
#include "core/controllers/uifacing/importaccountdatastate.h"

namespace CoreApi {

// The desktop's import screen: one state and two progress values in percent.
class ImportAccountDataManagerGeneratedInterface : public CoreComponent
{
    Q_OBJECT

public:
    using CoreComponent::CoreComponent;

    // Readable from any thread.
    virtual ImportAccountDataState currentState() = 0;
    virtual qint64 totalContactsCount() = 0;
    virtual qint64 totalMessagesCount() = 0;
    // These run on the controller's thread, whichever thread asks.
    virtual qint64 currentContactsCount() = 0;
    virtual qint64 currentMessagesCount() = 0;
    virtual void retry() = 0;
    virtual void abort() = 0;
    virtual void start() = 0;

signals:
    void callbackCurrentContactsCountChanged(qlonglong count);
    void callbackCurrentMessagesCountChanged(qlonglong count);
    void callbackStateChanged(::CoreApi::ImportAccountDataState currentState);
};

}  // namespace CoreApi
