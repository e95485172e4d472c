// SQLite's own settings reach the library whichever comes first in the
// process: the encrypting layer's registration or a connection's open.
#include "containertestsupport.h"

#include "core/cryptocontainer/securefs/securefs.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

using namespace CoreApi;

namespace {

const char* const kLibraryChild = "CONTAINER_LIBRARY_CHILD";

}  // namespace

class ContainerLibraryChild : public ContainerTest
{
};

// Run by the test below in a process of its own, with a library nothing has
// started yet: the layer registered first, as the test programs do, then a
// container made, written and read through the driver. With the memory
// statistics off nothing is counted.
TEST_F(ContainerLibraryChild, RegistersFirstThenUsesAContainer)
{
    if (qEnvironmentVariableIsEmpty(kLibraryChild))
        GTEST_SKIP() << "only run as the child of TheMemoryStatisticsAreOffWhenTheLayerRegistersFirst";
    if (sfsRegister(nullptr) != SQLITE_OK)
        std::_Exit(3);
    auto container = makeOpenContainer();
    const QByteArray data = patternBytes(70000);
    if (!writeFile(*container, QStringLiteral("/notes.bin"), data) || readFile(*container, QStringLiteral("/notes.bin")) != data)
        std::_Exit(4);
    const sqlite3_int64 used = sqlite3_memory_used();
    std::fprintf(stderr, "memory used %lld\n", static_cast<long long>(used));
    std::_Exit(used == 0 ? 0 : 5);
}

TEST(ContainerLibraryTest, TheMemoryStatisticsAreOffWhenTheLayerRegistersFirst)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kLibraryChild), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=ContainerLibraryChild.RegistersFirstThenUsesAContainer")});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    // 3: the layer did not register; 4: the file did not come back; 5: the
    // statistics counted the library's memory.
    EXPECT_EQ(child.exitCode(), 0);
}
