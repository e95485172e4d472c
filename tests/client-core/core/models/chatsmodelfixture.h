/*
 * Builds a ChatsModel over fakes and gives tests the means to seed it, drive it and watch it. Rows
 * go into the storage fake through putChat before start, which constructs the model and
 * initializes it. From then on a test calls the model, reads what was sent from the api fake's
 * recorded calls, and emits that fake's callback signals as the server's answers. The fixture
 * keeps its own pointers to the fakes it hands to the model, so a test can inspect them or make
 * them fail while the model runs.
 */
#pragma once

#include "core/controllers/statedispatcher.h"
#include "core/models/chatsmodel.h"
#include "support/fakechatslocalstorage.h"
#include "support/fakechatsservicemessages.h"
#include "support/fakecontactidhashconverter.h"
#include "support/fakelocalsettingsstorage.h"
#include "support/fakeserviceinfoapi.h"
#include "support/recordinggroupchatserverapi.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <initializer_list>
#include <memory>
#include <utility>

// The chats model over fakes of every component it is built with, all of
// them initialised; the account is contact 1.
class ChatsModelFixture : public ::testing::Test
{
protected:
    static constexpr qint64 kMyId = 1;

    // Depends on the contact id alone, so contact 5 is "hash-5" throughout and a test can write
    // the hash it expects in a request without a lookup.
    static QByteArray hashOf(qint64 contactId) { return "hash-" + QByteArray::number(contactId); }

    void SetUp() override
    {
        // Must come before the component loop, which takes contacts_.get(); the pointer is null
        // until this line.
        contacts_ = std::make_shared<FakeContactIdHashConverter>(kMyId, hashOf(kMyId));
        for (qint64 id : {5, 6, 7, 8})
            contacts_->addContact(id, hashOf(id));
        // The list type is spelled out because the pointers have different classes, and a bare
        // braced list could not be deduced to one type. A failed assertion here is fatal, so the
        // test body does not run.
        for (CoreComponent* component : std::initializer_list<CoreComponent*>{
                 dispatcher_.get(), api_.get(), service_.get(), storage_.get(), contacts_.get()})
            ASSERT_TRUE(component->initialize());
    }

    void TearDown() override
    {
        // A test may not have called start, or may have shut the model down itself, so both are
        // checked first.
        if (model_ && model_->isInitialized())
            model_->deInitialize();
        // Slots from recordChatSignals write to chatSignals_, which is declared after model_ and
        // so would be destroyed before it. Dropping the model here keeps a late signal from
        // reaching a dead list.
        model_.reset();
    }

    // Only constructs: the result is neither initialized nor kept in model_, so TearDown does not
    // shut it down.
    std::shared_ptr<ChatsModel> makeModel()
    {
        return std::make_shared<ChatsModel>(nullptr, dispatcher_, api_, service_, storage_, contacts_, settings_,
                                            serviceInfo_);
    }

    // The reference is to the object in model_; a second call replaces that object, so do not go
    // on using the earlier reference.
    ChatsModel& start()
    {
        model_ = makeModel();
        EXPECT_TRUE(model_->initialize());
        return *model_;
    }

    // Needs an earlier start, since model_ is used unchecked. The object and its fakes stay the
    // same, so the rows in storage_ are there for the second initialize.
    void restart()
    {
        model_->deInitialize();
        EXPECT_TRUE(model_->initialize());
    }

    // A stored chat row with its members as (contact id, role).
    _Chat& putChat(qint64 id, int type, std::initializer_list<std::pair<qint64, int>> members,
                   qint64 idOnServer = 0)
    {
        _Chat chat;
        chat.id = id;
        chat.type = type;
        chat.idOnServer = idOnServer;
        chat.chatName = QStringLiteral("chat %1").arg(id);
        for (const auto& member : members)
            chat.members.insert(member.first, ChatMemberInfo{member.second, QString()});
        storage_->putChat(chat);
        // Looked up after the insertion so that the caller gets the stored row and not the local
        // copy. A test can then set fields that have no parameter here, such as properties.flags,
        // before start.
        return storage_->rows[id];
    }

    bool busy() const { return dispatcher_->currentState()->isFetchingGroupsDataState(); }

    // The request id of the last request of that name the model sent.
    qint64 lastAskedOpaque(const char* request) const
    {
        // Reads the first argument, so it suits only requests that record their id first;
        // requestUpdateChatName records the server id first and the request id second. At least
        // one such call must exist, as last() needs a non-empty list.
        return api_->calls.named(QLatin1String(request)).last().first().toLongLong();
    }

    static GroupChatMemberInfo serverMember(const QByteArray& hash, int role = 1, const QByteArray& description = {},
                                            bool accepted = true, bool muted = false)
    {
        GroupChatMemberInfo member;
        member.loginHash = hash;
        member.role = role;
        member.accepted = accepted;
        member.muted = muted;
        member.description = description;
        return member;
    }

    // The profile request in flight, answered with the contact it loads (or none).
    void answerProfile(int index, utility::optional<qint64> contactId)
    {
        ASSERT_LT(index, contacts_->profileRequests.size());
        // Copied, not referenced, because the callback may lead to another profile request and so
        // change the list.
        const auto request = contacts_->profileRequests.at(index);
        // Registered before the callback runs, so code reached from it can already resolve the new
        // contact. Without an id nothing is registered and the empty value is passed on.
        if (contactId)
            contacts_->addContact(*contactId, request.first);
        request.second(contactId);
    }

    // The chat signals of the model, in order, into chatSignals_.
    void recordChatSignals(ChatsModel& model)
    {
        using M = ChatsModel;
        // Lambdas that capture this reference by reference bind to the member itself, so they stay
        // valid after the function returns.
        QStringList& out = chatSignals_;
        auto on = [&model](auto signal, auto slot) { QObject::connect(&model, signal, &model, slot); };
        // Times are left out of the text so that expected lines do not depend on the clock. Chat
        // 20, member 8, added by 1 with a true flag reads "added 20 8 by 1 1".
        on(&M::callbackMemberToChatAdded, [&out](qlonglong chat, qlonglong id, qlonglong by, QDateTime, bool flag) {
            out << QStringLiteral("added %1 %2 by %3 %4").arg(chat).arg(id).arg(by).arg(int(flag));
        });
        on(&M::callbackMemberFromChatRemoved, [&out](qlonglong chat, qlonglong id, qlonglong by, QDateTime, bool flag) {
            out << QStringLiteral("removed %1 %2 by %3 %4").arg(chat).arg(id).arg(by).arg(int(flag));
        });
        on(&M::callbackMyChatRoleChanged, [&out](qlonglong chat, CoreApi::ChatMemberRole role) {
            out << QStringLiteral("my role %1 %2").arg(chat).arg(int(role));
        });
        on(&M::callbackChatClosed, [&out](qlonglong chat, qlonglong by, QDateTime) {
            out << QStringLiteral("closed %1 by %2").arg(chat).arg(by);
        });
        on(&M::callbackChatNameUpdated, [&out](qlonglong chat, qlonglong by, QDateTime) {
            out << QStringLiteral("name %1 by %2").arg(chat).arg(by);
        });
        on(&M::callbackChatAvatarUpdated, [&out](qlonglong chat, qlonglong by, QDateTime) {
            out << QStringLiteral("avatar %1 by %2").arg(chat).arg(by);
        });
        on(&M::callbackGroupChatAdded, [&out](qlonglong chat) { out << QStringLiteral("group added %1").arg(chat); });
        on(&M::callbackGroupChatCreated, [&out](qlonglong chat, qlonglong by, QDateTime) {
            out << QStringLiteral("group created %1 by %2").arg(chat).arg(by);
        });
        on(&M::callbackChatCreated, [&out](qlonglong chat, QDateTime) { out << QStringLiteral("chat created %1").arg(chat); });
        on(&M::callbackChatMuteChanged, [&out](qlonglong chat) { out << QStringLiteral("mute %1").arg(chat); });
        on(&M::callbackChatClosedAndDeleted,
           [&out](qlonglong chat) { out << QStringLiteral("closed and deleted %1").arg(chat); });
        on(&M::callbackChatDeletedOnOtherDevice,
           [&out](qlonglong chat) { out << QStringLiteral("deleted elsewhere %1").arg(chat); });
        on(&M::callbackSetChatAdmin,
           [&out](qlonglong chat, qlonglong id, qlonglong by, CoreApi::ChatMemberRole role, QDateTime) {
               out << QStringLiteral("set admin %1 %2 by %3 role %4").arg(chat).arg(id).arg(by).arg(int(role));
           });
        on(&M::callbackChatMembersUpdated,
           [&out](qlonglong chat) { out << QStringLiteral("members updated %1").arg(chat); });
        on(&M::callbackMemberFromChatLeaved, [&out](qlonglong chat, qlonglong id, QDateTime) {
            out << QStringLiteral("left %1 %2").arg(chat).arg(id);
        });
        on(&M::callbackKickedFromChat, [&out](qlonglong chat, qlonglong by, QDateTime) {
            out << QStringLiteral("kicked %1 by %2").arg(chat).arg(by);
        });
        on(&M::callbackMemberJoined, [&out](qlonglong chat, qlonglong id, QDateTime) {
            out << QStringLiteral("joined %1 %2").arg(chat).arg(id);
        });
        on(&M::callbackUserJoinedMessengerServiceMessageRecieved,
           [&out](qlonglong chat) { out << QStringLiteral("user joined messenger %1").arg(chat); });
    }
    // An onSuccess that leaves its mark among the signals.
    std::function<void()> success(const QString& name = QStringLiteral("onSuccess"))
    {
        // Shares the list with the signals, so a test can check whether the callback ran before or
        // after a given signal.
        return [this, name] { chatSignals_ << name; };
    }

    std::shared_ptr<CoreApi::StateDispatcher> dispatcher_ = std::make_shared<CoreApi::StateDispatcher>(nullptr);
    std::shared_ptr<RecordingGroupChatServerApi> api_ = std::make_shared<RecordingGroupChatServerApi>();
    std::shared_ptr<FakeChatsServiceMessages> service_ = std::make_shared<FakeChatsServiceMessages>();
    std::shared_ptr<FakeChatsLocalStorage> storage_ = std::make_shared<FakeChatsLocalStorage>();
    std::shared_ptr<FakeContactIdHashConverter> contacts_;
    std::shared_ptr<FakeLocalSettingsStorage> settings_ = std::make_shared<FakeLocalSettingsStorage>();
    std::shared_ptr<FakeServiceInfoApi> serviceInfo_ = std::make_shared<FakeServiceInfoApi>();
    std::shared_ptr<ChatsModel> model_;
    QStringList chatSignals_;
};
