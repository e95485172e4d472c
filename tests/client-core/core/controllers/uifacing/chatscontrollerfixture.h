#pragma once

#include "chatscontrollertestmodels.h"

#include "core/controllers/statedispatcher.h"
#include "core/controllers/uifacing/chatscontroller.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "support/fakecallmodel.h"

#include <QMetaMethod>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using ChatsControllerTestCallModel = FakeCallModel;

// Counts every signal of the chats interface that a controller emits.
class ChatsControllerSignalCounter
{
public:
    explicit ChatsControllerSignalCounter(QObject* controller)
    {
        const QMetaObject& meta = CoreApi::ChatsGeneratedInterface::staticMetaObject;
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
            const QMetaMethod method = meta.method(i);
            if (method.methodType() != QMetaMethod::Signal)
                continue;
            spies_.emplace_back(new QSignalSpy(controller, QByteArray("2" + method.methodSignature()).constData()));
            names_ << QString::fromLatin1(method.name());
        }
    }

    int signalKinds() const { return int(spies_.size()); }
    // "name:count" of each signal emitted since the last call.
    QStringList takeEmitted()
    {
        QStringList emitted;
        for (size_t i = 0; i < spies_.size(); ++i) {
            if (!spies_[i]->isEmpty())
                emitted << QStringLiteral("%1:%2").arg(names_.at(int(i))).arg(spies_[i]->count());
            spies_[i]->clear();
        }
        return emitted;
    }

private:
    std::vector<std::unique_ptr<QSignalSpy>> spies_;
    QStringList names_;
};

class ChatsControllerFixture : public ::testing::Test
{
protected:
    ChatsControllerFixture()
    {
        for (CoreComponent* component :
             std::initializer_list<CoreComponent*>{contacts_.get(), chats_.get(), messages_.get(), container_.get(),
                                                   calls_.get(), packer_.get(), restorer_.get(), dispatcher_.get()})
            component->initialize();
    }

    std::shared_ptr<CoreApi::ChatsController> makeController()
    {
        return std::make_shared<CoreApi::ChatsController>(nullptr, nullptr, nullptr, contacts_, contacts_, chats_,
                                                          messages_, container_, calls_, packer_, restorer_,
                                                          dispatcher_);
    }

    QTemporaryDir dir_;
    std::shared_ptr<ChatsControllerTestContactsModel> contacts_ = std::make_shared<ChatsControllerTestContactsModel>();
    std::shared_ptr<ChatsControllerTestChatsModel> chats_ = std::make_shared<ChatsControllerTestChatsModel>();
    std::shared_ptr<ChatsControllerTestMessagesModel> messages_ = std::make_shared<ChatsControllerTestMessagesModel>();
    std::shared_ptr<CoreApi::CryptoContainer> container_ =
        std::make_shared<CoreApi::CryptoContainer>(nullptr, nullptr, dir_.filePath(QStringLiteral("c.db")));
    std::shared_ptr<ChatsControllerTestCallModel> calls_ = std::make_shared<ChatsControllerTestCallModel>();
    std::shared_ptr<ChatsControllerTestPacker> packer_ = std::make_shared<ChatsControllerTestPacker>();
    std::shared_ptr<ChatsControllerTestRestorer> restorer_ = std::make_shared<ChatsControllerTestRestorer>();
    std::shared_ptr<CoreApi::StateDispatcher> dispatcher_ = std::make_shared<CoreApi::StateDispatcher>(nullptr);
};
