/*
 * Surrounds a real ChatsController with test models, a container in a temporary directory and a
 * real StateDispatcher. A test builds the controller over these shared objects, calls it or emits
 * a model signal, then reads back what the models recorded, what was logged or which interface
 * signals came out. The fixture initialises the collaborators itself, but a controller from
 * makeController() still needs its own initialize(), and the container file helpers need
 * createContainer() first.
 */
#pragma once

#include "chatscontrollertestmodels.h"

#include "core/controllers/statedispatcher.h"
#include "core/controllers/uifacing/chatscontroller.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/cryptocontainer/filegeneratedinterface.h"
#include "support/fakecallmodel.h"
#include "support/logcapture.h"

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
        // Reading the interface's own meta-object from methodOffset() on leaves out the signals
        // inherited from QObject and those a controller class adds itself.
        const QMetaObject& meta = CoreApi::ChatsGeneratedInterface::staticMetaObject;
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
            const QMetaMethod method = meta.method(i);
            if (method.methodType() != QMetaMethod::Signal)
                continue;
            // The leading "2" is the code that Qt's SIGNAL() macro puts before a signature;
            // QSignalSpy's string constructor expects it.
            spies_.emplace_back(new QSignalSpy(controller, QByteArray("2" + method.methodSignature()).constData()));
            names_ << QString::fromLatin1(method.name());
        }
    }

    int signalKinds() const { return int(spies_.size()); }
    // "name:count" of each signal emitted since the last call.
    QStringList takeEmitted()
    {
        // Entries follow the order of declaration in the interface, not of emission, and two
        // emissions of one signal give a single "name:2". Clearing the spies makes the next call
        // count from zero.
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
    // names_[i] belongs to spies_[i]; the constructor appends to both together.
    QStringList names_;
};

class ChatsControllerFixture : public ::testing::Test
{
protected:
    ChatsControllerFixture()
    {
        // The default member initialisers have run by now, so the eight pointers are set before
        // this loop uses them.
        for (CoreComponent* component :
             std::initializer_list<CoreComponent*>{contacts_.get(), chats_.get(), messages_.get(), container_.get(),
                                                   calls_.get(), packer_.get(), restorer_.get(), dispatcher_.get()})
            component->initialize();
    }

    std::shared_ptr<CoreApi::ChatsController> makeController(
        const std::shared_ptr<CoreApi::PlatformInterface>& platform = nullptr,
        const std::shared_ptr<CoreApi::AccountModelInternalInterface>& accountModel = nullptr)
    {
        // contacts_ fills two parameters, since the one test model serves both contact interfaces.
        return std::make_shared<CoreApi::ChatsController>(nullptr, platform, accountModel, contacts_, contacts_,
                                                          chats_, messages_, container_, calls_, packer_, restorer_,
                                                          dispatcher_);
    }

    // The controller's lines of every level from a capture of everything.
    static QStringList controllerLogLines(LogCapture& log)
    {
        const QString prefix = QStringLiteral("c.chats.cn: ");
        QStringList lines;
        for (const QString& line : log.lines()) {
            if (line.startsWith(prefix))
                lines << line.mid(prefix.size());
        }
        return lines;
    }

    // Creates the container, so that its files can be written and read.
    void createContainer()
    {
        // A failed ASSERT below leaves just this helper; the calling test runs on unless it checks
        // for the failure.
        container_->createContainer(dir_.filePath(QStringLiteral("c.db")), QStringLiteral("chats"), 1048576);
        ASSERT_TRUE(container_->isOpen());
    }
    bool writeContainerFile(const QString& path, const QByteArray& bytes, const QString& type = QString())
    {
        const std::unique_ptr<CoreApi::FileGeneratedInterface> file = container_->openFile(path);
        if (!file)
            return false;
        file->setFileType(type);
        // The && chain skips write() when open() fails. close() still runs, because it stands
        // first in the return expression, and its own failure also makes the result false.
        const bool written = file->open(CoreApi::FileOpenMode::Write) == CoreApi::FileOpStatus::Ok
                             && file->write(bytes) == CoreApi::FileOpStatus::Ok;
        return file->close() == CoreApi::FileOpStatus::Ok && written;
    }
    // The whole file; empty when it cannot be opened.
    QByteArray readContainerFile(const QString& path)
    {
        const std::unique_ptr<CoreApi::FileGeneratedInterface> file = container_->openFile(path);
        if (!file || file->open(CoreApi::FileOpenMode::Read) != CoreApi::FileOpStatus::Ok)
            return QByteArray();
        const CoreApi::FileByteArrayResult content = file->read(int(file->size().value));
        file->close();
        return content.value;
    }

    // dir_ has to stay above container_: members are built in order of declaration, and the
    // container's path is taken from dir_.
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
