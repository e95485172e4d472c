#pragma once

// The people of the screen tests on a loopback deployment, and what their
// conversations show.
#include "shellclient.h"

#include "peers/frontpeercontactbytes.h"
#include "peers/loopbackdeployment.h"

#include <QList>
#include <QPair>
#include <QTest>

namespace shellpeople {

// Accounts by login with published cards: the names the others see.
inline void add(LoopbackDeployment& deployment, const QList<QPair<const char*, const char*>>& loginsAndNames,
                const char* password)
{
    for (const auto& person : loginsAndNames) {
        auto& account = deployment.addAccount(QLatin1String(person.first), QLatin1String(password));
        account.vCard = FrontPeerContactBytes::vCard(QLatin1String(person.second), QString(), QByteArray(),
                                                     {{1, QLatin1String(person.first)}});
    }
}

inline LoopbackAccountDirectory::Account& account(LoopbackDeployment& deployment, const char* login)
{
    return *deployment.accounts().find(LoopbackAccountDirectory::loginHashOf(QLatin1String(login)));
}

// What a conversation's text rows are named by: their texts.
inline bool showsText(ShellClient& client, const QString& text)
{
    const QString name = QStringLiteral("messageText:") + text;
    return QTest::qWaitFor(
        [&] { return client.items(QStringLiteral("messageText:")).mid(6).split(QLatin1Char(',')).contains(name); }, 30000);
}

}  // namespace shellpeople
