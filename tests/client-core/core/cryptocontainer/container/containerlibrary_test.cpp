// SQLite's own settings reach the library whichever of the encrypting
// layer's registration and a connection's open comes first; refused because
// something else started it, they are reported.
#include "containertestsupport.h"

#include "core/cryptocontainer/securefs/securefs.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

using namespace CoreApi;

namespace {

// What the child does first: "layer" registers the encrypting layer, as the
// test programs do; "library" starts SQLite itself, as another library of
// the process could.
const char* const kLibraryChild = "CONTAINER_LIBRARY_CHILD";

QStringList g_libraryWarnings;

void keepLibraryWarning(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg && text.startsWith(QLatin1String("SQLite:")))
        g_libraryWarnings << text;
}

}  // namespace

class ContainerLibraryChild : public ContainerTest
{
};

// Run by the test below in a process of its own, with a library nothing has
// started yet; then a container made, written and read through the driver.
// With the memory statistics off nothing is counted; where the library was
// started first they stay on, and one warning says so.
TEST_F(ContainerLibraryChild, StartsThenUsesAContainer)
{
    const QByteArray first = qgetenv(kLibraryChild);
    if (first.isEmpty())
        GTEST_SKIP() << "only run as the child of TheMemoryStatisticsAreOffWhateverStartsTheLibrary";
    qInstallMessageHandler(keepLibraryWarning);
    if ((first == "layer" ? sfsRegister(nullptr) : sqlite3_initialize()) != SQLITE_OK)
        std::_Exit(3);
    auto container = makeOpenContainer();
    const QByteArray data = patternBytes(70000);
    if (!writeFile(*container, QStringLiteral("/notes.bin"), data) || readFile(*container, QStringLiteral("/notes.bin")) != data)
        std::_Exit(4);
    const sqlite3_int64 used = sqlite3_memory_used();
    std::fprintf(stderr, "memory used %lld, warnings: %s\n", static_cast<long long>(used),
                 qPrintable(g_libraryWarnings.join(QLatin1Char('|'))));
    const bool statisticsOff = first == "layer";
    const QStringList warnings = statisticsOff ? QStringList() : QStringList{QStringLiteral(
        "SQLite: its memory statistics stay on, the library refused the setting (21)")};
    if ((used == 0) != statisticsOff)
        std::_Exit(5);
    std::_Exit(g_libraryWarnings == warnings ? 0 : 6);
}

TEST(ContainerLibraryTest, TheMemoryStatisticsAreOffWhateverStartsTheLibrary)
{
    for (const char* first : {"layer", "library"}) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kLibraryChild), QString::fromLatin1(first));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=ContainerLibraryChild.StartsThenUsesAContainer")});
        ASSERT_TRUE(child.waitForFinished(60000)) << first;
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << first;
        // 3: not started; 4: the file did not come back; 5: the statistics
        // counted, or did not, against the case; 6: not the one warning.
        EXPECT_EQ(child.exitCode(), 0) << first;
    }
}
