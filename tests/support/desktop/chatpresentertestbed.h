#pragma once

// The chat presenter's surroundings: the real chat and contact repositories
// over a started fake core, with the own contact known, a fake message
// repository, and recording chat and contact services behind the lookups.
// Chats and messages are made by hand; the presenter's signals are logged by
// name.

#include "presenters/chatpresenter.h"
#include "repositories/chatrepository.h"
#include "serviceregistry.h"
#include "services/servicelookup.h"
#include "support/desktop/contactmodeltestbed.h"
#include "support/desktop/fakemessagerepository.h"
#include "support/desktop/recordingchatservice.h"
#include "support/desktop/recordingcontactservice.h"
#include "support/logcapture.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QSet>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Every signal of an object, by name, in the order they came. Connected
// without a slot of its own, as QSignalSpy is.
class SignalLog : public QObject
{
public:
    explicit SignalLog(QObject& sender)
    {
        const QMetaObject* meta = sender.metaObject();
        for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() != QMetaMethod::Signal)
                continue;
            QMetaObject::connect(&sender, i, this, QObject::staticMetaObject.methodCount() + signalNames_.size(),
                                 Qt::DirectConnection, nullptr);
            signalNames_.append(QString::fromLatin1(method.name()));
        }
    }

    int qt_metacall(QMetaObject::Call call, int id, void** arguments) override
    {
        id = QObject::qt_metacall(call, id, arguments);
        if (id < 0 || call != QMetaObject::InvokeMetaMethod)
            return id;
        if (id < signalNames_.size())
            names_.append(signalNames_.at(id));
        return -1;
    }

    QStringList names() const { return names_; }
    QSet<QString> distinctNames() const { return QSet<QString>(names_.cbegin(), names_.cend()); }
    int count(const QString& name) const { return names_.count(name); }
    void clear() { names_.clear(); }

private:
    QStringList signalNames_;
    QStringList names_;
};

class ChatPresenterTestBed : public ::testing::Test
{
protected:
    static constexpr qint64 kSelf = 1;
    static constexpr qint64 kPeer = 2;

    void SetUp() override
    {
        ASSERT_TRUE(bed_.setUp());
        ASSERT_TRUE(bed_.knowSelf(kSelf));
        peer_ = bed_.contact(kPeer, QStringLiteral("Peer"));
        chats_ = new ChatRepository(bed_.test.service);
        ASSERT_TRUE(ServiceRegistry::instance().add<ChatRepository>(chats_));
        ContactServiceLookup::set([this] { return &contactService_; });
        ChatServiceLookup::set([this] { return &chatService_; });
        contactService_.self = kSelf;
    }
    void TearDown() override
    {
        Chat::deviceBotChatId.store(0);
        held_.clear();
        ContactServiceLookup::set({});
        ChatServiceLookup::set({});
        removeChatRepository();
        bed_.tearDown();
    }

    void removeChatRepository()
    {
        ServiceRegistry::instance().remove<ChatRepository>();
        chats_ = nullptr;
    }

    // The repository's chat of that id, loaded with these data and kept.
    QSharedPointer<Chat> chat(qint64 id, Chat::Type type, bool encrypted,
                              const QList<QPair<qint64, Chat::ContactRole>>& members,
                              const QString& name = QStringLiteral("Chat"))
    {
        QSharedPointer<Chat> entity = chats_->getChatById(id);
        entity->setType(type);
        entity->setEncrypted(encrypted);
        entity->setName(name);
        QList<ChatMember> list;
        for (const auto& member : members)
            list.append(ChatMember{member.first, member.second, QString()});
        entity->setMembers(list);
        if (!entity->isLoaded())
            entity->setLoaded();
        held_.append(entity);
        return entity;
    }

    // The core stored a draft of the chat and announced it.
    void coreStoresDraft(const QSharedPointer<Chat>& entity, const ChatDraft& draft)
    {
        entity->setDraft(draft);
        emit chats_->chatDraftChanged(entity->id());
    }

    // A loaded text message in the message repository's cache.
    QSharedPointer<MessageEntry> addTextMessage(qint64 id, const QString& text, qint64 senderId, bool outgoing = false,
                                                const QDateTime& time = QDateTime::fromSecsSinceEpoch(1700000000))
    {
        MessageEntry::GhostDataType ghost = MessageEntry::GhostDataType::absent(id);
        ghost.type = MessageEntry::Text;
        ghost.chatId = {CoreApi::APIResult::Ok, 0};
        ghost.senderId = {CoreApi::APIResult::Ok, senderId};
        ghost.direction = {CoreApi::APIResult::Ok, outgoing ? 1 : 0};
        ghost.dateTime = {CoreApi::APIResult::Ok, time};
        ghost.text = {CoreApi::APIResult::Ok, text};
        ghost.textEntities = {CoreApi::APIResult::Ok, QByteArray()};
        const QSharedPointer<MessageEntry> entry(MessageEntry::create(ghost));
        entry->setLoadState(ILoadable::Loaded);
        messages_->cache.insert(id, entry);
        return entry;
    }

    // Delegates post to the presenter's thread: let them run.
    static void settle() { QCoreApplication::sendPostedEvents(); }

    ContactModelTestBed bed_;
    ChatRepository* chats_ = nullptr;
    QSharedPointer<Contact> peer_;
    RecordingContactService contactService_;
    RecordingChatService chatService_;
    ScopedFakeMessageRepository messages_;
    QList<QSharedPointer<Chat>> held_;
};
