#pragma once

// The conversation model over a fake repository whose pages the test
// answers, with messages on three days.

#include "models/chatmessagemodel.h"
#include "serviceregistry.h"
#include "support/desktop/fakefetchmessagerepository.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>

#include <memory>

namespace chatmessagemodeltest {

inline const QDate kDay0(2026, 5, 1);
inline const QDate kDay1(2026, 5, 2);
inline const QDate kDay2(2026, 5, 3);

inline QDateTime timeOn(const QDate& day, int minute)
{
    return QDateTime(day, QTime(10, 0).addSecs(minute * 60), Qt::UTC);
}

// A row as the tests write it: "D" + day for a Date row, "U" for the unread
// sign, the id for a message.
inline QString rowText(const ChatEvent& event)
{
    if (event.type == MessageEntry::Date)
        return QStringLiteral("D") + QString::number(event.date.day());
    if (event.type == MessageEntry::UnreadSign)
        return QStringLiteral("U");
    return QString::number(event.messageId);
}

class ChatMessageModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        repository_ = new FakeFetchMessageRepository;
        ServiceRegistry::instance().add<IMessageRepository>(repository_);
        model_ = std::make_unique<ChatMessageModel>();
    }
    void TearDown() override
    {
        model_.reset();
        ServiceRegistry::instance().remove<IMessageRepository>();
    }

    static MessageEntry::GhostDataType textGhost(qint64 id, const QDateTime& time, qint64 replyTo = 0)
    {
        MessageEntry::GhostDataType ghost = MessageEntry::GhostDataType::absent(id);
        ghost.type = MessageEntry::Text;
        ghost.chatId = {CoreApi::APIResult::Ok, 42};
        ghost.dateTime = {CoreApi::APIResult::Ok, time};
        ghost.text = {CoreApi::APIResult::Ok, QStringLiteral("text %1").arg(id)};
        ghost.replyMessageId = {CoreApi::APIResult::Ok, replyTo};
        return ghost;
    }
    void addEntry(MessageEntry* entry) { repository_->cache.insert(entry->id(), QSharedPointer<MessageEntry>(entry)); }
    void addMessage(qint64 id, const QDateTime& time, qint64 replyTo = 0)
    {
        addEntry(MessageEntry::create(textGhost(id, time, replyTo)));
    }

    // A fresh model and repository, for one case of a table.
    void reset()
    {
        TearDown();
        SetUp();
    }
    static void settle()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    void answer(const QList<qint64>& ids, bool previous, bool next, qint64 reference = 0, bool fromCache = false)
    {
        repository_->answerLast(ids, previous, next, reference, fromCache);
        settle();
    }
    QStringList rows() const
    {
        QStringList list;
        for (const ChatEvent& event : model_->events())
            list << rowText(event);
        return list;
    }
    // A chat opened on a window whose continuation flags the test sets.
    void openWith(const QList<qint64>& ids, bool previous, bool next, qint64 reference = 0)
    {
        model_->setChatId(42);
        answer(ids, previous, next, reference);
    }

    FakeFetchMessageRepository* repository_ = nullptr;
    std::unique_ptr<ChatMessageModel> model_;
};

}  // namespace chatmessagemodeltest
