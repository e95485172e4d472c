#pragma once

// Alice's profile of the real client (BenchShellChat: her chat with Bob made
// through the screens) filled, with the program stopped, with many chats,
// contacts and messages through the storages' own writers, for the
// benchmarks that start the real client on a large profile.
//
// Contacts 1..contacts are named "<first> <n>" (anna, Boris, clara, ... by
// turns); the odd chats are one-to-one chats with contacts 1, 2, ... (shown
// under the contact's name) while contacts last, the others groups named
// "<first> group <n>" of Alice and two contacts. Message k (0-based) goes to
// chat k % chats + 1 and reads "Message <k>", dated a minute after message
// k - 1, all before Alice's text to Bob; a third are Alice's own, the rest
// her peers'. The groups are the deployment's too, with the same members
// (a contact's login is its credential). Every chat is read up to its newest message. A chat's server
// numbers follow each other, as in a history received whole: its pages are
// answered from the storage, without asking the service for gaps.
//
// Sizes from the environment: BENCH_CHATS (10,000), BENCH_CONTACTS (10,000),
// BENCH_MESSAGES (1,000,000).
#include "benchenvironment.h"
#include "benchshellchat.h"

#include "core/storages/chatslocalstorage.h"
#include "core/storages/localcontactsstorage.h"
#include "core/storages/localmessagesstorage.h"

#include <QElapsedTimer>
#include <QVector>

#include <algorithm>
#include <memory>

struct BenchManyChatsSizes
{
    int chats = 10000;
    int contacts = 10000;
    int messages = 1000000;

    static BenchManyChatsSizes fromEnvironment()
    {
        BenchManyChatsSizes sizes;
        sizes.chats = benchSizeFromEnvironment("BENCH_CHATS", sizes.chats);
        sizes.contacts = benchSizeFromEnvironment("BENCH_CONTACTS", sizes.contacts);
        sizes.messages = benchSizeFromEnvironment("BENCH_MESSAGES", sizes.messages);
        return sizes;
    }
};

class BenchManyChats : public BenchShellChat
{
public:
    // Empty error (BenchShellChat::error) when the profile is filled.
    explicit BenchManyChats(const BenchManyChatsSizes& sizes = BenchManyChatsSizes::fromEnvironment())
        : sizes_(sizes)
    {
        if (error.isEmpty() && !fill())
            error = error.isEmpty() ? QStringLiteral("profile not filled") : error;
    }

    const BenchManyChatsSizes& sizes() const { return sizes_; }
    double fillSeconds() const { return fillSeconds_; }

    QString contactName(int contact) const
    {
        return QStringLiteral("%1 %2").arg(QLatin1String(firstName(contact))).arg(contact);
    }
    bool isOneToOne(int chat) const { return chat % 2 == 1 && peerOf(chat) <= sizes_.contacts; }
    // A one-to-one chat's contact.
    int peerOf(int chat) const { return (chat + 1) / 2; }
    // The name its row in the chat list shows.
    QString chatName(int chat) const
    {
        return isOneToOne(chat) ? contactName(peerOf(chat))
                                : QStringLiteral("%1 group %2").arg(QLatin1String(firstName(chat))).arg(chat);
    }
    // The chat's r-th most recent by its last message (0: the most recent of
    // the filled chats); 0 when r is beyond the chats that hold messages.
    int recentChat(int r) const
    {
        const int holding = std::min(sizes_.chats, sizes_.messages);
        if (r < 0 || r >= holding)
            return 0;
        return (sizes_.messages - 1 - r) % sizes_.chats + 1;
    }
    // The text of the chat's newest message; empty for a chat without any.
    QString newestText(int chat) const
    {
        if (chat < 1 || chat > sizes_.chats || chat > sizes_.messages)
            return QString();
        const int last = sizes_.messages - 1 - ((sizes_.messages - chat) % sizes_.chats);
        return QStringLiteral("Message %1").arg(last);
    }

private:
    static const char* firstName(int n)
    {
        static const char* const names[] = {"anna", "Boris", "clara", "Dmitri", "elena", "Farid", "gwen", "Hugo"};
        return names[n % 8];
    }

    static constexpr qint64 kFirstSenderMessageId = 1000000000;
    static constexpr qint64 kFirstServerMessageId = 1000000000;
    static constexpr qint64 kFirstGroupIdOnServer = 700000000;
    static constexpr int kCommitEvery = 20000;

    bool fill()
    {
        QElapsedTimer timer;
        timer.start();
        BenchShellStorage alice(*this);
        if (!alice.storage.isOpen()) {
            error = QStringLiteral("container not open");
            return false;
        }
        QSqlDatabase db = alice.storage.database();
        LocalContactsStorage contacts(nullptr, db);
        ChatsLocalStorage chats(nullptr, db);
        LocalMessagesStorage messages(nullptr, db, alice.storage.container(), nullptr);
        if (!contacts.initialize() || !chats.initialize() || !messages.initialize()) {
            error = QStringLiteral("storages not initialized");
            return false;
        }
        const qint64 self = alice.sent.contactId;
        const QByteArray selfHash = alice.sent.senderHash;
        const QByteArray selfLogin = LoopbackAccountDirectory::loginHashOf(QStringLiteral("alice"));

        // The batch holds every storage's writes on the connection.
        messages.beginBatchTransaction();
        QVector<qint64> contactIds(sizes_.contacts + 1);
        QVector<QByteArray> contactHashes(sizes_.contacts + 1);
        for (int c = 1; c <= sizes_.contacts; ++c) {
            CoreApi::Credential credential;
            credential.type = 0;
            credential.original = QStringLiteral("bench.contact.%1").arg(c);
            if (!contacts.addNewContact(credential, contactName(c), QString(), {}, contactIds[c]))
                return failed("contact not added");
            contactHashes[c] = LocalContactsStorage::credentialHash(credential.original);
        }
        QVector<qint64> chatIds(sizes_.chats + 1);
        // Each chat's two peers (the same one twice in a one-to-one chat).
        QVector<QPair<int, int>> peers(sizes_.chats + 1);
        for (int chat = 1; chat <= sizes_.chats; ++chat) {
            if (isOneToOne(chat)) {
                peers[chat] = {peerOf(chat), peerOf(chat)};
                if (!chats.addNewSingleChat(contactIds[peerOf(chat)], chatIds[chat]))
                    return failed("one-to-one chat not added");
                continue;
            }
            peers[chat] = {chat % sizes_.contacts + 1, (chat + 1) % sizes_.contacts + 1};
            NewChatInfo info;
            info.type = 1;
            info.idOnServer = kFirstGroupIdOnServer + chat;
            info.chatName = chatName(chat);
            if (!chats.addNewChat(info, &chatIds[chat])
                || !chats.addChatUsers(chatIds[chat], {ChatUserEntry{self, 2, QString()},
                                                       ChatUserEntry{contactIds[peers[chat].first], 0, QString()},
                                                       ChatUserEntry{contactIds[peers[chat].second], 0, QString()}}))
                return failed("group not added");
            // The service serves a group's history to its members only.
            LoopbackDeployment::Chat group;
            group.id = info.idOnServer;
            group.group = true;
            group.name = info.chatName.toUtf8();
            group.members = {LoopbackDeployment::Member{selfLogin, true, {}},
                             LoopbackDeployment::Member{contactHashes[peers[chat].first], false, {}},
                             LoopbackDeployment::Member{contactHashes[peers[chat].second], false, {}}};
            if (!deployment.addGroup(group))
                return failed("group not known to the deployment");
        }
        messages.endBatchTransaction();

        // Older than the text to Bob, so that his chat stays on top.
        const QDateTime start = QDateTime::currentDateTime().addSecs(-qint64(sizes_.messages + 60) * 60);
        messages.beginBatchTransaction();
        for (int k = 0; k < sizes_.messages; ++k) {
            const int chat = k % sizes_.chats + 1;
            const bool own = k % 3 == 0;
            const int peer = (k / sizes_.chats) % 2 == 0 ? peers[chat].first : peers[chat].second;
            NewMessageInfo m;
            m.chatId = chatIds[chat];
            m.contactId = own ? self : contactIds[peer];
            m.senderHash = own ? selfHash : contactHashes[peer];
            m.type = own ? 1 : 0;
            m.text = QStringLiteral("Message %1").arg(k);
            m.dateTime = start.addSecs(qint64(k) * 60);
            m.senderMessageId = kFirstSenderMessageId + k;
            m.serverMessageId = kFirstServerMessageId + k / sizes_.chats;
            qint64 id = 0;
            if (!messages.addNewMessage(m, id, false)
                || !messages.setMessageStatus(m.senderMessageId, m.senderHash, m.dateTime, 2))
                return failed("message not added");
            if ((k + 1) % kCommitEvery == 0) {
                messages.endBatchTransaction();
                messages.beginBatchTransaction();
            }
        }
        for (int chat = 1; chat <= std::min(sizes_.chats, sizes_.messages); ++chat) {
            const qint64 newest = kFirstServerMessageId + newestText(chat).midRef(8).toLongLong() / sizes_.chats;
            if (!chats.setChatLastReadServerMessageId(chatIds[chat], newest))
                return failed("read pointer not set");
        }
        messages.endBatchTransaction();
        fillSeconds_ = timer.nsecsElapsed() / 1e9;
        return true;
    }

    bool failed(const char* what)
    {
        error = QLatin1String(what);
        return false;
    }

    BenchManyChatsSizes sizes_;
    double fillSeconds_ = 0;
};
