#pragma once

#include "core/components/delegate.h"
#include "core/controllers/uifacing/importaccountdatastate.h"
#include "core/core/apigeneratedinterface.h"
#include "iclientservice.h"

#include <memory>

namespace CoreApi {
class ImportAccountDataManagerGeneratedInterface;
}

using ImportCountDelegate = Delegate<void(qint64)>;

// Relays the core's import of the account's data onto the GUI thread, for
// the import screen. Made for one import, with the core's import manager as
// it is then; the three notices are relayed one to one.
//
// The manager's progress reads and commands wait on its thread when called
// from another, so they are only ever posted there: nothing here blocks.
class ImportAccountDataService : public IClientService
{
    Q_OBJECT

public:
    explicit ImportAccountDataService(std::shared_ptr<CoreApi::ApiGeneratedInterface> core, QObject* parent = nullptr);
    ~ImportAccountDataService() override;

    // Read at once; ImportError (4) without a manager.
    CoreApi::ImportAccountDataState state() const;
    // The scale of the progress values (100); 0 without a manager.
    qint64 totalContactsCount() const;
    qint64 totalMessagesCount() const;

signals:
    void callbackCurrentContactsCountChanged(qlonglong count);
    void callbackCurrentMessagesCountChanged(qlonglong count);
    void callbackStateChanged(CoreApi::ImportAccountDataState currentState);

public slots:
    // The progress in percent, handed to the delegate; false (nothing sent)
    // without a manager.
    bool requestCurrentContactsCount(ImportCountDelegate delegate);
    bool requestCurrentMessagesCount(ImportCountDelegate delegate);
    void requestStart();
    void requestRetry();
    void requestAbort();

private:
    template <typename Fn>
    bool postToManager(Fn fn);

    const std::shared_ptr<CoreApi::ImportAccountDataManagerGeneratedInterface> manager_;
};
