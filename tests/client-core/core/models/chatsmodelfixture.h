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

#include <initializer_list>
#include <memory>
#include <utility>

// The chats model over fakes of every component it is built with, all of
// them initialised; the account is contact 1.
class ChatsModelFixture : public ::testing::Test
{
protected:
    static constexpr qint64 kMyId = 1;

    static QByteArray hashOf(qint64 contactId) { return "hash-" + QByteArray::number(contactId); }

    void SetUp() override
    {
        contacts_ = std::make_shared<FakeContactIdHashConverter>(kMyId, hashOf(kMyId));
        for (qint64 id : {5, 6, 7, 8})
            contacts_->addContact(id, hashOf(id));
        for (CoreComponent* component : std::initializer_list<CoreComponent*>{
                 dispatcher_.get(), api_.get(), service_.get(), storage_.get(), contacts_.get()})
            ASSERT_TRUE(component->initialize());
    }

    void TearDown() override
    {
        if (model_ && model_->isInitialized())
            model_->deInitialize();
        model_.reset();
    }

    std::shared_ptr<ChatsModel> makeModel()
    {
        return std::make_shared<ChatsModel>(nullptr, dispatcher_, api_, service_, storage_, contacts_, settings_,
                                            serviceInfo_);
    }

    ChatsModel& start()
    {
        model_ = makeModel();
        EXPECT_TRUE(model_->initialize());
        return *model_;
    }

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
        return storage_->rows[id];
    }

    bool busy() const { return dispatcher_->currentState()->isFetchingGroupsDataState(); }

    std::shared_ptr<CoreApi::StateDispatcher> dispatcher_ = std::make_shared<CoreApi::StateDispatcher>(nullptr);
    std::shared_ptr<RecordingGroupChatServerApi> api_ = std::make_shared<RecordingGroupChatServerApi>();
    std::shared_ptr<FakeChatsServiceMessages> service_ = std::make_shared<FakeChatsServiceMessages>();
    std::shared_ptr<FakeChatsLocalStorage> storage_ = std::make_shared<FakeChatsLocalStorage>();
    std::shared_ptr<FakeContactIdHashConverter> contacts_;
    std::shared_ptr<FakeLocalSettingsStorage> settings_ = std::make_shared<FakeLocalSettingsStorage>();
    std::shared_ptr<FakeServiceInfoApi> serviceInfo_ = std::make_shared<FakeServiceInfoApi>();
    std::shared_ptr<ChatsModel> model_;
};
