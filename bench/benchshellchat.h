#pragma once

// Alice's profile of the real client (its main with the test hook), made
// through the screens against the loopback deployment: Bob signed in once,
// and her chat with him holding one text she sent. The benchmarks of the
// running program fill her container from there, with the program stopped.
#include "client-desktop/conversation/conversationstorage.h"
#include "client-desktop/shell/shellclient.h"
#include "peers/frontpeercontactbytes.h"

#include <QTemporaryDir>

struct BenchShellChat
{
    static constexpr const char* kPassword = "secret";

    QTemporaryDir aliceHome;
    QTemporaryDir bobHome;
    LoopbackDeployment deployment;
    QString error;

    // Empty error when the profile is there.
    BenchShellChat()
    {
        for (const auto& person : QList<QPair<const char*, const char*>>{{"alice", "Alice"}, {"bob", "Bob"}}) {
            auto& account = deployment.addAccount(QLatin1String(person.first), QLatin1String(kPassword));
            account.vCard = FrontPeerContactBytes::vCard(QLatin1String(person.second), QString(), QByteArray(),
                                                         {{1, QLatin1String(person.first)}});
        }
        deployment.accounts()
            .find(LoopbackAccountDirectory::loginHashOf(QStringLiteral("alice")))
            ->contacts.append(LoopbackAccountDirectory::loginHashOf(QStringLiteral("bob")));
        if (!deployment.start()) {
            error = QStringLiteral("no deployment");
            return;
        }
        {
            ShellClient bob(deployment, bobHome.path());
            if (!bob.signIn(QStringLiteral("bob"))) {
                error = QStringLiteral("bob not signed in");
                return;
            }
        }
        ShellClient alice(deployment, aliceHome.path());
        if (!alice.signIn(QStringLiteral("alice")) || !alice.click(QStringLiteral("sideContacts"))
            || !alice.clickWhenVisible(QStringLiteral("contactRow:Bob"))
            || !alice.waitProp(QStringLiteral("contactDetailsDialog"), QStringLiteral("opened"), QStringLiteral("true"))
            || !alice.click(QStringLiteral("contactOpenChat"))
            || !alice.clickWhenVisible(QStringLiteral("messageEditor"), 30000)) {
            error = QStringLiteral("no chat");
            return;
        }
        alice.type(QStringLiteral("Hello"));
        alice.key(QStringLiteral("Return"));
        if (!alice.waitProp(QStringLiteral("messageHeader"), QStringLiteral("deliveryStatus"), QStringLiteral("1"), 30000))
            error = QStringLiteral("not sent");
    }
};

// Alice's container opened beside the stopped program, with what a fill
// needs: her sent text (its chat, her own contact) and Bob with the hash his
// messages are signed with.
struct BenchShellStorage
{
    ConversationStorage storage;
    ConversationStorage::Row sent;
    qint64 bob = 0;
    QByteArray bobHash;

    explicit BenchShellStorage(const BenchShellChat& profile)
        : storage(profile.aliceHome.path(), QStringLiteral(ZORVEK_DEFAULT_CONTAINER_PASSWORD))
    {
        if (!storage.isOpen())
            return;
        sent = storage.newest();
        bob = storage.otherMember(sent.chatId, sent.contactId);
        bobHash = storage.contactHash(bob);
        if (bobHash.isEmpty())
            bobHash = QByteArray(40, 'b');
    }
};
