#pragma once

// The real contact repository over a started fake core, registered for the
// contact models and presenters under test, and loaded contacts made by hand.

#include "repositories/contactrepository.h"
#include "serviceregistry.h"
#include "support/desktop/repositorytestcore.h"

#include <QList>
#include <QSharedPointer>
#include <QString>

class ContactModelTestBed
{
public:
    // False when the core did not start.
    bool setUp()
    {
        repository = new ContactRepository(test.service);
        if (!ServiceRegistry::instance().add<ContactRepository>(repository))
            return false;
        return test.start();
    }
    void tearDown()
    {
        held.clear();
        test.stop();
        ServiceRegistry::instance().remove<ContactRepository>();
        repository = nullptr;
    }

    // The repository's entity of the id, loaded with these data and kept.
    QSharedPointer<Contact> contact(qint64 id, const QString& name, bool inList = true)
    {
        QSharedPointer<Contact> entity = repository->getContactById(id);
        entity->setDisplayName(name);
        entity->setInContactList(inList);
        if (!entity->isLoaded())
            entity->setLoaded();
        held.append(entity);
        return entity;
    }

    // The signed-in user's contact id becomes known to the repository.
    bool knowSelf(qint64 id)
    {
        test.core->accounts()->onCurrentAccountState = [] { return CoreApi::AccountStateResult::Ready; };
        contacts().onGetMyContactId = [id] { return qlonglong(id); };
        return waitUntil([&] {
            test.drain();
            return repository->getMyContact()->id() == id;
        });
    }

    FakeContactsManager& contacts() { return *test.core->contacts(); }

    RepositoryTestCore test;
    ContactRepository* repository = nullptr;
    QList<QSharedPointer<Contact>> held;
};
