#pragma once

// The contacts model without a server: requests are counted and the test
// emits the progress itself. Header-only: only tests that link the models use it.

#include "core/models/contactsmodelinterface.h"

class FakeContactsModel : public ContactsModelInterface
{
public:
    FakeContactsModel()
        : ContactsModelInterface(true)
    {
    }

    void requestContactList() override { ++contactListRequests; }

    int contactListRequests = 0;
};
