/*
 * Stands in for the contact and chat services by storing each request it overrides instead of
 * carrying it out. Delegates are moved into the entries and are not called here, so a test decides
 * when, in what order and with what result a request is answered. The two classes share no state.
 */
#pragma once

// A contact service that keeps each request with its delegate, for the test
// to answer, and a chat service that keeps the chats opened and the contacts
// shared and the group chats and channels created. Both over the image-source fakes, whose other operations do nothing.

#include "support/desktop/fakeimagesources.h"

#include <QList>
#include <QPair>
#include <QSize>
#include <vector>

class RecordingContactService : public FakeContactService
{
public:
    // Shared by adding, removing and blocking. The flag carries a value just for blocking, true to
    // block and false to unblock; the other two store false.
    struct ContactRequest
    {
        qint64 contactId = 0;
        bool flag = false;
        ContactResultDelegate delegate;
    };
    struct AvatarRequest
    {
        qint64 contactId = 0;
        QByteArray big;
        QByteArray small;
        UpdateAvatarDelegate delegate;
    };
    struct NameRequest
    {
        qint64 contactId = 0;
        QString displayName;
        QString companyName;
        ContactBoolDelegate delegate;
    };

    void requestAddFoundContact(qint64 contactId, ContactResultDelegate delegate) override
    {
        adds.push_back({contactId, false, std::move(delegate)});
    }
    void requestRemoveContact(qint64 contactId, ContactResultDelegate delegate) override
    {
        removes.push_back({contactId, false, std::move(delegate)});
    }
    void requestUpdateContactBlocked(qint64 contactId, bool blocked, ContactResultDelegate delegate) override
    {
        blocks.push_back({contactId, blocked, std::move(delegate)});
    }
    // The request has no arguments, so the delegate alone is the entry and the vector's size is
    // the number of requests.
    void requestBlockedContactList(BlockedContactsListDelegate delegate) override
    {
        blockedLists.push_back(std::move(delegate));
    }
    void updateContactNameStrings(qint64 contactId, QString displayName, QString companyName,
                                  ContactBoolDelegate delegate) override
    {
        names.push_back({contactId, displayName, companyName, std::move(delegate)});
    }
    void updateContactAvatar(qint64 contactId, QByteArray big, QByteArray small, UpdateAvatarDelegate delegate) override
    {
        avatars.push_back({contactId, big, small, std::move(delegate)});
    }
    // Nothing to answer here, so a count is enough.
    void requestPublishMyContact() override { ++publishes; }
    qint64 selfContactId() const override { return self; }

    // Returned by selfContactId(); a test sets it before the code that asks for it runs, otherwise
    // the answer is 0.
    qint64 self = 0;
    int publishes = 0;
    std::vector<ContactRequest> adds;
    std::vector<ContactRequest> removes;
    std::vector<ContactRequest> blocks;
    std::vector<BlockedContactsListDelegate> blockedLists;
    std::vector<NameRequest> names;
    std::vector<AvatarRequest> avatars;
};

// Usable by itself and as the base of a fuller recorder, which inherits these lists along with the
// overrides that fill them.
class SharingChatService : public FakeChatService
{
public:
    void requestOpenSingleChat(qint64 contactId, OpenChatResultDelegate result) override
    {
        opened.push_back({contactId, std::move(result)});
    }
    void requestShareContact(qint64 chatId, qint64 contactId) override { shared.append({chatId, contactId}); }
    // Groups and channels arrive with the same parameter type, so the list an entry lands in is
    // what tells which call was made.
    void requestCreateGroupChat(const NewChatParameters& request, ChatIdDelegate delegate) override
    {
        groups.push_back({request, std::move(delegate)});
    }
    void requestCreateChannel(const NewChatParameters& request, ChatIdDelegate delegate) override
    {
        channels.push_back({request, std::move(delegate)});
    }

    // The contact id asked for, with the delegate that awaits the chat.
    std::vector<std::pair<qint64, OpenChatResultDelegate>> opened;
    // (chat id, contact id)
    QList<QPair<qint64, qint64>> shared;
    std::vector<std::pair<NewChatParameters, ChatIdDelegate>> groups;
    std::vector<std::pair<NewChatParameters, ChatIdDelegate>> channels;
};
