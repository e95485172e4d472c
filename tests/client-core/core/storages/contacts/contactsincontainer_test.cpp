/*
 * Checks that the settings and the contacts storage can live side by side in one container
 * database, each setting up its own tables in a new container and finding its rows again after the
 * container was closed and opened with the same secret.
 */
#include "client-core/core/cryptocontainer/container/containertestsupport.h"

#include "core/storages/localcontactsstorage.h"
#include "core/storages/localsettingsstorage.h"

namespace {

using ContactsInContainerTest = ContainerTest;

TEST_F(ContactsInContainerTest, StoragesStartInAFreshContainerAndKeepTheirRows)
{
    auto container = makeOpenContainer(QStringLiteral("secret"));
    {
        // The inner block destroys both storages before closeDB, so neither still uses the
        // database when it is closed.
        LocalSettingsStorage settings(nullptr, container->database());
        LocalContactsStorage contacts(nullptr, container->database());
        ASSERT_TRUE(settings.initialize());
        ASSERT_TRUE(contacts.initialize());
        // The storages share the versions table, each with a row under its own key, so their
        // numbers move independently.
        EXPECT_EQ(rows(container->database(),
                       QStringLiteral("SELECT key, value FROM storageMigrationVersionsTable WHERE key IN "
                                      "('LocalSettingsStorage', 'LocalContactsStorage') ORDER BY key")),
                  (QStringList{QStringLiteral("LocalContactsStorage|4"), QStringLiteral("LocalSettingsStorage|1")}));
        ASSERT_TRUE(settings.setValue(QStringLiteral("account"), QStringLiteral("state"), 2));
        qint64 id = 0;
        ASSERT_TRUE(contacts.addNewContact(CoreApi::Credential{2, QStringLiteral("Bob@X.org")}, QStringLiteral("Bob"),
                                           QString(), {}, id));
    }
    container->closeDB();
    ASSERT_EQ(open(*container, containerPath(), QStringLiteral("secret")), CoreApi::OpenContainerResult::Ok);
    // New storage objects on the database asked for again: what they return was read from the
    // reopened container, not remembered by the first pair.
    LocalSettingsStorage settings(nullptr, container->database());
    LocalContactsStorage contacts(nullptr, container->database());
    ASSERT_TRUE(settings.initialize());
    ASSERT_TRUE(contacts.initialize());
    EXPECT_EQ(settings.getValue(QStringLiteral("account"), QStringLiteral("state")).toInt(), 2);
    QList<_Contact> loaded;
    ASSERT_TRUE(contacts.loadAllContacts(loaded));
    // Exactly one contact shows that the second initialize neither dropped nor repeated rows.
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0].credentials.value(0).original, QStringLiteral("Bob@X.org"));
}

}  // namespace
