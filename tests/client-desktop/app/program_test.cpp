/*
 * Starts the built program, follows its standard error, sends it signals and checks how it ends,
 * so start, hand-over between instances and shutdown are tested on real processes. ProgramRun owns
 * one such process; for a run with a display that process is the script, and signals go to the
 * program found among the script's children. Tests wait for the onboarding line before they act on
 * a primary, because it shows that the start has got that far. Runs in one test share a runtime
 * directory, and the profile path decides which of them belong together.
 */
#include <gmock/gmock.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>

// The program itself, started as a person starts it: the primary on a
// private X display (scripts/with-xvfb.sh), later ones beside it.
namespace {

// The limit holds for each wait separately, so a test with several waits may take a multiple of
// it.
constexpr int kProgramWaitMs = 60000;

QString programPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/zorvek");
}

QString xvfbScript()
{
    // The path is built from this source file's own location, three directories up to the root of
    // the tree, so the tests need the source tree at run time.
    return QFileInfo(QStringLiteral(__FILE__)).absoluteDir().absoluteFilePath(
        QStringLiteral("../../../scripts/with-xvfb.sh"));
}

class ProgramRun
{
public:
    // onDisplay: under the script, with an X display of its own; otherwise
    // on the offscreen platform (a second instance shows no window).
    ProgramRun(const QStringList& arguments, const QString& runtimeDir, bool onDisplay)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Data and configuration go below the test's directory as well, which keeps the runs away
        // from the files of the person running them.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
        env.insert(QStringLiteral("XDG_DATA_HOME"), runtimeDir + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), runtimeDir + QStringLiteral("/config"));
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process_.setProcessEnvironment(env);
        // bash receives the script, then the program's path, then the program's own arguments.
        if (onDisplay)
            process_.start(QStringLiteral("bash"), QStringList{xvfbScript(), programPath()} + arguments);
        else
            process_.start(programPath(), arguments);
        onDisplay_ = onDisplay;
    }

    ~ProgramRun()
    {
        if (process_.state() != QProcess::NotRunning) {
            // Killing the script alone could leave the program running. Its pid is looked up
            // first, while the script is still alive to list its children; SIGKILL also ends a
            // program that a test has stopped with SIGSTOP.
            if (const qint64 pid = programPid())
                ::kill(pid_t(pid), SIGKILL);
            process_.kill();
            process_.waitForFinished(kProgramWaitMs);
        }
    }

    bool waitForLog(const QString& text)
    {
        return QTest::qWaitFor(
            [&] {
                // The text is gathered over all calls, so a line that arrived during an earlier
                // wait is still found, as is one that came in two reads. An ended process stops
                // the wait early, and the last check then decides the result.
                errors_ += QString::fromUtf8(process_.readAllStandardError());
                return errors_.contains(text) || process_.state() == QProcess::NotRunning;
            },
            kProgramWaitMs)
               && errors_.contains(text);
    }

    QString log()
    {
        errors_ += QString::fromUtf8(process_.readAllStandardError());
        return errors_;
    }

    // The program's own process: under the script it is the script's child
    // that runs the program's file.
    qint64 programPid()
    {
        const qint64 top = process_.processId();
        if (!onDisplay_ || top == 0)
            return top;
        // Linux lists the child pids here separated by spaces: "101 102 " splits into "101", "102"
        // and an empty piece, which the check below skips.
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(top));
        if (!children.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray& child : children.readAll().split(' ')) {
            const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(QString::fromLatin1(child)));
            // The script may have other children, so the one whose executable is named zorvek is
            // taken. Until it runs, the result is 0.
            if (!child.trimmed().isEmpty() && QFileInfo(exe).fileName() == QLatin1String("zorvek"))
                return child.toLongLong();
        }
        return 0;
    }

    void signal(int number)
    {
        const qint64 pid = programPid();
        // kill() with pid 0 would signal the test's own process group. The assertion leaves only
        // this method; the calling test goes on.
        ASSERT_NE(pid, 0);
        ::kill(pid_t(pid), number);
    }

    // The exit code, or -1 when it crashed or hung.
    int finish()
    {
        // For a run with a display this is the script's end and exit code, not directly the
        // program's.
        if (!process_.waitForFinished(kProgramWaitMs))
            return -1;
        // Collects what was written up to the end, so that checks after finish() see the shutdown
        // lines.
        log();
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }

private:
    QProcess process_;
    QString errors_;
    bool onDisplay_ = false;
};

int occurrences(const QString& text, const QString& part)
{
    return text.count(part);
}

QStringList socketsBelow(const QString& directory)
{
    QStringList sockets;
    // Sockets are listed only with the System filter, and Hidden adds names that start with a dot.
    QDirIterator it(directory, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info = {};
        // lstat() looks at the entry itself, so a link to a socket is not counted, and an entry
        // that has vanished since it was listed is passed over.
        if (::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISSOCK(info.st_mode))
            sockets << path;
    }
    return sockets;
}

const QString kOnboarding = QStringLiteral("app.navigation setDestination Onboarding");
const QString kNoMainQml = QStringLiteral("qrc:/qml/application.qml: No such file or directory");

class ProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo::exists(programPath()));
        ASSERT_TRUE(QFileInfo::exists(xvfbScript()));
        // The XDG base directory specification asks for a runtime directory that only its owner
        // can access.
        QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Gives the path without making the directory, so the first start on a name meets a fresh
    // profile.
    QString profile(const QString& name) const { return profiles_.path() + QLatin1Char('/') + name; }

    QTemporaryDir runtime_;
    QTemporaryDir profiles_;
};

}  // namespace

TEST_F(ProgramTest, AFreshProfileStartsAtOnboardingAndEndsInOrderOnTermination)
{
    struct Case
    {
        const char* name;
        int signal;
    };
    // Each signal has a profile of its own, so the second run is a fresh start too.
    for (const Case c : {Case{"term", SIGTERM}, Case{"int", SIGINT}}) {
        SCOPED_TRACE(c.name);
        ProgramRun primary({QStringLiteral("--profile"), profile(QString::fromLatin1(c.name))}, runtime_.path(), true);
        ASSERT_TRUE(primary.waitForLog(kOnboarding)) << primary.log().toStdString();
        // There is no interface yet: its loading fails, the screen is chosen all the same.
        EXPECT_TRUE(primary.log().contains(kNoMainQml));
        EXPECT_FALSE(socketsBelow(runtime_.path()).isEmpty());

        primary.signal(c.signal);
        // An exit code of 0 needs the signal to be handled: its default action would end the
        // program without the shutdown lines checked next.
        EXPECT_EQ(primary.finish(), 0) << primary.log().toStdString();
        EXPECT_TRUE(primary.log().contains(QStringLiteral("Client::deinitialize")));
        EXPECT_TRUE(primary.log().contains(QStringLiteral("stop: the core is stopped")));
        EXPECT_THAT(socketsBelow(runtime_.path()), testing::IsEmpty());
    }
}

TEST_F(ProgramTest, ASecondStartOnTheProfileHandsItsLinksToTheFirstAndEnds)
{
    ProgramRun primary({QStringLiteral("--profile"), profile(QStringLiteral("shared"))}, runtime_.path(), true);
    ASSERT_TRUE(primary.waitForLog(kOnboarding)) << primary.log().toStdString();

    // The lengths are 12, 22 and 17 characters. They differ, so the log can show which link
    // arrived when without holding its text.
    const QStringList urls{QStringLiteral("app://chat/1"), QStringLiteral("https://example.org/22"),
                           QStringLiteral("/tmp/file-333.txt")};
    ProgramRun second(QStringList{QStringLiteral("--profile"), profile(QStringLiteral("shared"))} + urls,
                      runtime_.path(), false);
    EXPECT_EQ(second.finish(), 0) << second.log().toStdString();
    EXPECT_FALSE(second.log().contains(QStringLiteral("c.other.")));  // no core of its own

    // This line is expected after the links, so once it is there the link lines can be looked up
    // in the same log.
    ASSERT_TRUE(primary.waitForLog(QStringLiteral("activation request")));
    const QString log = primary.log();
    const int first = log.indexOf(QStringLiteral("open-URL request, URL length 12"));
    const int second22 = log.indexOf(QStringLiteral("open-URL request, URL length 22"));
    const int third = log.indexOf(QStringLiteral("open-URL request, URL length 17"));
    // indexOf() gives -1 for absent text; with the first position at least 0 and each one greater
    // than the last, all four lines must be present and in order.
    EXPECT_TRUE(first >= 0 && first < second22 && second22 < third && third < log.indexOf("activation request"))
        << log.toStdString();
    // The links themselves are never logged.
    EXPECT_FALSE(log.contains(QStringLiteral("example.org")));

    // A primary that does not answer holds a later start up by its time-outs only.
    primary.signal(SIGSTOP);
    ProgramRun stalled({QStringLiteral("--profile"), profile(QStringLiteral("shared")), QStringLiteral("app://chat/4")},
                       runtime_.path(), false);
    EXPECT_EQ(stalled.finish(), 0) << stalled.log().toStdString();
    // A stopped process cannot run its handler for SIGTERM, so it has to be continued before it is
    // asked to end.
    primary.signal(SIGCONT);

    primary.signal(SIGTERM);
    EXPECT_EQ(primary.finish(), 0) << primary.log().toStdString();
}

TEST_F(ProgramTest, ProfilesHaveAPrimaryEachAndAKilledPrimaryLeavesItsProfileFree)
{
    ProgramRun one({QStringLiteral("--profile"), profile(QStringLiteral("one"))}, runtime_.path(), true);
    ProgramRun two({QStringLiteral("--profile"), profile(QStringLiteral("two"))}, runtime_.path(), true);
    ASSERT_TRUE(one.waitForLog(kOnboarding)) << one.log().toStdString();
    ASSERT_TRUE(two.waitForLog(kOnboarding)) << two.log().toStdString();

    // SIGKILL cannot be handled, so the program gets no chance to clean up; the next start on this
    // profile must cope with whatever was left.
    one.signal(SIGKILL);
    EXPECT_NE(one.finish(), 0);
    ProgramRun again({QStringLiteral("--profile"), profile(QStringLiteral("one"))}, runtime_.path(), true);
    EXPECT_TRUE(again.waitForLog(kOnboarding)) << again.log().toStdString();

    for (ProgramRun* run : {&two, &again}) {
        run->signal(SIGTERM);
        EXPECT_EQ(run->finish(), 0) << run->log().toStdString();
    }
    // The neighbour's death and restart must not have made this primary choose its screen a second
    // time.
    EXPECT_EQ(occurrences(two.log(), kOnboarding), 1);
}
