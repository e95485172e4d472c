/*
 * Follows the WritingContainerFile bit while files in a real container are opened and closed. The
 * container and the test share one StateDispatcher: opening or closing a file goes through the
 * container, and the test reads the effect from the dispatcher's current state. The bit has to
 * stay set as long as at least one writer is open, whatever readers do.
 */
#include "core/controllers/state.h"
#include "core/controllers/statedispatcher.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/cryptocontainer/filegeneratedinterface.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace CoreApi;

TEST(ContainerFileStateTest, TheWritingBitFollowsTheFilesOpenForWriting)
{
    QTemporaryDir dir;
    auto dispatcher = std::make_shared<StateDispatcher>(nullptr);
    const QString path = dir.path() + QStringLiteral("/container.bin");
    auto container = std::make_shared<CryptoContainer>(nullptr, dispatcher, path);
    // The spy has to be connected before createContainer(), because the result is checked right
    // after the call without running an event loop.
    QSignalSpy created(container.get(), &CryptoContainer::callbackCreateContainerResult);
    container->createContainer(path, QStringLiteral("secret"), 1048576);
    ASSERT_EQ(created.count(), 1);
    ASSERT_EQ(created.first().at(0).value<ContainerCreationResult>(), ContainerCreationResult::Ok);
    const auto writing = [&] { return dispatcher->currentState()->isWritingContainerFileState(); };
    const auto bit = [&] {
        return std::static_pointer_cast<State>(dispatcher->currentState())->bits() & State::WritingContainerFile;
    };

    auto done = container->openFile(QStringLiteral("/done"));
    ASSERT_EQ(done->open(FileOpenMode::Write), FileOpStatus::Ok);
    EXPECT_TRUE(writing());
    ASSERT_EQ(done->close(), FileOpStatus::Ok);
    EXPECT_FALSE(writing());

    auto first = container->openFile(QStringLiteral("/first"));
    auto second = container->openFile(QStringLiteral("/second"));
    auto reader = container->openFile(QStringLiteral("/done"));
    ASSERT_EQ(first->open(FileOpenMode::Write), FileOpStatus::Ok);
    ASSERT_EQ(second->open(FileOpenMode::Write), FileOpStatus::Ok);
    ASSERT_EQ(reader->open(FileOpenMode::Read), FileOpStatus::Ok);
    EXPECT_TRUE(writing());
    // A reader going away says nothing about the writers.
    ASSERT_EQ(reader->close(), FileOpStatus::Ok);
    EXPECT_TRUE(writing());
    // One of two writers is gone. A plain on/off switch would clear the bit here, so the writers
    // have to be counted.
    ASSERT_EQ(first->close(), FileOpStatus::Ok);
    EXPECT_TRUE(writing());
    ASSERT_EQ(second->close(), FileOpStatus::Ok);
    EXPECT_FALSE(writing());
    // Looks at the raw word as well, not only through the getter.
    EXPECT_EQ(bit(), 0u);

    // A writer dropped without close counts as closed.
    auto dropped = container->openFile(QStringLiteral("/dropped"));
    ASSERT_EQ(dropped->open(FileOpenMode::Write), FileOpStatus::Ok);
    EXPECT_TRUE(writing());
    dropped.reset();
    EXPECT_FALSE(writing());
}
