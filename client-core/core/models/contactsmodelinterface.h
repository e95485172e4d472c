#pragma once

#include "core/components/corecomponent.h"
#include "core/models/contactrecoveryprogress.h"

// The contacts model as the account import sees it. Lives on the core
// execution thread and is called there directly.
class ContactsModelInterface : public CoreComponent
{
    Q_OBJECT

public:
    using CoreComponent::CoreComponent;

    // Asks the server for the contacts changed since the last synchronisation;
    // progress comes as callbackContactsRecoveryProgressChanged.
    virtual void requestContactList() = 0;

signals:
    void callbackContactsRecoveryProgressChanged(ContactRecoveryProgress progress);
};
