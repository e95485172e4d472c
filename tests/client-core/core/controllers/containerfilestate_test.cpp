#include "core/controllers/state.h"
#include "core/controllers/statedispatcher.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/cryptocontainer/filegeneratedinterface.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace CoreApi;

TEST(ContainerFileStateTest, WritingAFileSetsTheStateBitAndAnyCloseClearsIt)
{
    QTemporaryDir dir;
    auto dispatcher = std::make_shared<StateDispatcher>(nullptr);
    const QString path = dir.path() + QStringLiteral("/container.bin");
    auto container = std::make_shared<CryptoContainer>(nullptr, dispatcher, path);
    QSignalSpy created(container.get(), &CryptoContainer::callbackCreateContainerResult);
    container->createContainer(path, QStringLiteral("secret"), 1048576);
    ASSERT_EQ(created.count(), 1);
    ASSERT_EQ(created.first().at(0).value<ContainerCreationResult>(), ContainerCreationResult::Ok);
    const auto writing = [&] { return dispatcher->currentState()->isWritingContainerFileState(); };

    auto done = container->openFile(QStringLiteral("/done"));
    ASSERT_EQ(done->open(FileOpenMode::Write), FileOpStatus::Ok);
    EXPECT_TRUE(writing());
    done->close();
    EXPECT_FALSE(writing());

    auto writer = container->openFile(QStringLiteral("/being-written"));
    ASSERT_EQ(writer->open(FileOpenMode::Write), FileOpStatus::Ok);
    EXPECT_TRUE(writing());
    auto reader = container->openFile(QStringLiteral("/done"));
    ASSERT_EQ(reader->open(FileOpenMode::Read), FileOpStatus::Ok);
    EXPECT_TRUE(writing());
    // The state is one flag: closing the reader clears it while the writer is still open.
    reader->close();
    EXPECT_FALSE(writing());
    EXPECT_EQ(std::static_pointer_cast<State>(dispatcher->currentState())->bits() & State::WritingContainerFile, 0u);
}
