#include <gmock/gmock.h>

#include "instanceprogram.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

namespace {

// The program run as two or more processes, as a person starts it twice.
class InstanceProcessesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home_.isValid());
        profile_ = home_.path() + "/profile";
        ASSERT_TRUE(QDir().mkpath(profile_));
    }

    QProcessEnvironment environment() const { return InstanceProgram::environment(home_.path()); }

    // The files in the profile's socket directory (the socket when listening).
    QStringList socketDirectoryEntries() const
    {
        return QDir(profile_ + "/instance").entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // The files whose creation lets a held program go on.
    struct Releases
    {
        QString end;      // a primary held in its end
        QString forward;  // a secondary held before it forwards
    };
    Releases releases(const QString& name) const
    {
        return {home_.path() + "/release-end-" + name, home_.path() + "/release-forward-" + name};
    }
    static bool release(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly);
    }
    // A start that took the primary's place: it holds its own links, and a
    // later start's link reaches it.
    void expectTookThePlaceWith(InstanceProgram& start, const QStringList& links) const
    {
        ASSERT_TRUE(start.waitForLine("primary")) << start.lines().join('\n').toStdString();
        EXPECT_EQ(start.linesStartingWith("pending "), links);
        InstanceProgram later({"-p", profile_, "after-takeover"}, environment());
        EXPECT_EQ(later.finish(), 0);
        EXPECT_TRUE(later.lines().contains("secondary"));
        EXPECT_TRUE(start.waitForLine("open after-takeover"));
        EXPECT_EQ(start.finish(), 0);
    }
    QProcessEnvironment holding(const char* variable, const QString& releasePath) const
    {
        QProcessEnvironment env = environment();
        env.insert(variable, releasePath);
        return env;
    }

    QTemporaryDir home_;
    QString profile_;
};

TEST_F(InstanceProcessesTest, SecondOnTheProfileForwardsItsUrlsInOrderThenActivationAndExitsZero)
{
    for (bool runtimeDir : {false, true}) {
        QTemporaryDir runtime;
        QProcessEnvironment env = environment();
        if (runtimeDir)
            env.insert("XDG_RUNTIME_DIR", runtime.path());
        const QStringList urls{"zorvek://chat?id=7", "a b:c", "request-activate"};

        InstanceProgram primary({"-p", profile_}, env);
        ASSERT_TRUE(primary.waitForLine("primary")) << primary.standardError().toStdString();
        const QStringList socketDir = runtimeDir ? QDir(runtime.path()).entryList(QDir::System) : socketDirectoryEntries();
        EXPECT_EQ(socketDir.size(), 1) << runtimeDir;

        InstanceProgram secondary(QStringList{"-p", profile_} + urls, env);
        EXPECT_EQ(secondary.finish(), 0) << runtimeDir;
        EXPECT_TRUE(secondary.lines().contains("secondary"));
        EXPECT_FALSE(secondary.lines().contains("primary"));

        ASSERT_TRUE(primary.waitForLine("activate")) << runtimeDir;
        QStringList expected;
        for (const QString& url : urls)
            expected << "open " + url;
        expected << "activate";
        const QStringList lines = primary.lines();
        EXPECT_EQ(lines.mid(lines.indexOf("primary") + 1), expected) << runtimeDir;

        // At an orderly end the socket and the lock are gone.
        EXPECT_EQ(primary.finish(), 0);
        EXPECT_TRUE(socketDirectoryEntries().isEmpty()) << socketDirectoryEntries().join(' ').toStdString();
        EXPECT_TRUE(QDir(runtime.path()).entryList(QDir::System).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(profile_ + "/instance.lock"));
    }
}

TEST_F(InstanceProcessesTest, AgainstAStoppedPrimaryEachSendGivesUpAfterItsTimeAndTheSecondaryStillExitsZero)
{
    InstanceProgram primary({"-p", profile_}, environment());
    ASSERT_TRUE(primary.waitForLine("primary"));
    ASSERT_EQ(::kill(pid_t(primary.pid()), SIGSTOP), 0);

    InstanceProgram secondary({"-p", profile_, "u1", "u2", "u3"}, environment());
    const int exitCode = secondary.finish();
    ::kill(pid_t(primary.pid()), SIGCONT);
    EXPECT_EQ(exitCode, 0);
    const QStringList forwarded = secondary.linesStartingWith("forwarded ");
    ASSERT_EQ(forwarded.size(), 1);
    // Three URLs and the activation, each waiting its 100 ms once.
    EXPECT_GE(forwarded.first().toInt(), 400);
    EXPECT_LT(forwarded.first().toInt(), 4000);
    // It says what was lost, without the links themselves.
    const QString errors = secondary.standardError();
    for (const char* line : {"The running instance did not take link 1 of 3: it is lost",
                             "The running instance did not take link 3 of 3: it is lost",
                             "The running instance did not take the activation request"})
        EXPECT_TRUE(errors.contains(QLatin1String(line))) << line << "\n" << errors.toStdString();
    EXPECT_FALSE(errors.contains("u1")) << errors.toStdString();
    EXPECT_EQ(primary.finish(), 0);
}

TEST_F(InstanceProcessesTest, DifferentProfilesBothRunAsPrimaries)
{
    const QString other = home_.path() + "/other";
    InstanceProgram first({"-p", profile_}, environment());
    InstanceProgram second({"-p", other}, environment());
    EXPECT_TRUE(first.waitForLine("primary"));
    EXPECT_TRUE(second.waitForLine("primary"));

    // Each receives only what is sent to its own profile.
    InstanceProgram toSecond({"-p", other, "for-other"}, environment());
    EXPECT_EQ(toSecond.finish(), 0);
    EXPECT_TRUE(second.waitForLine("open for-other"));
    EXPECT_EQ(first.finish(), 0);
    EXPECT_TRUE(first.linesStartingWith("open ").isEmpty());
    EXPECT_EQ(second.finish(), 0);
}

TEST_F(InstanceProcessesTest, AfterThePrimaryIsKilledTheNextStartBecomesPrimaryAndReceives)
{
    {
        InstanceProgram killed({"-p", profile_}, environment());
        ASSERT_TRUE(killed.waitForLine("primary"));
        ASSERT_EQ(::kill(pid_t(killed.pid()), SIGKILL), 0);
        EXPECT_EQ(killed.finish(), -1);
    }
    // What it left behind: the lock and the socket.
    EXPECT_TRUE(QFileInfo::exists(profile_ + "/instance.lock"));
    EXPECT_EQ(socketDirectoryEntries().size(), 1);

    InstanceProgram next({"-p", profile_}, environment());
    ASSERT_TRUE(next.waitForLine("primary")) << next.lines().join('\n').toStdString();
    InstanceProgram secondary({"-p", profile_, "after-crash"}, environment());
    EXPECT_EQ(secondary.finish(), 0);
    EXPECT_TRUE(secondary.lines().contains("secondary"));
    EXPECT_TRUE(next.waitForLine("open after-crash"));
    EXPECT_TRUE(next.waitForLine("activate"));
    EXPECT_EQ(next.finish(), 0);
}

// Processes started together on one profile, on a fresh one and on one whose
// primary was killed (its lock file and socket stay): exactly one is the
// primary, the others end as secondaries; at its end it leaves no lock, and
// the next start is the primary.
TEST_F(InstanceProcessesTest, StartsRacingOnOneProfileGiveExactlyOnePrimary)
{
    constexpr int kStarts = 4;
    constexpr int kRounds = 3;
    for (const bool afterCrash : {false, true}) {
        for (int round = 0; round < kRounds; ++round) {
            const std::string name = std::string(afterCrash ? "after a crash" : "fresh") + ", round " + std::to_string(round);
            if (afterCrash) {
                InstanceProgram killed({"-p", profile_}, environment());
                ASSERT_TRUE(killed.waitForLine("primary")) << name;
                ASSERT_EQ(::kill(pid_t(killed.pid()), SIGKILL), 0);
                EXPECT_EQ(killed.finish(), -1);
                ASSERT_TRUE(QFileInfo::exists(profile_ + "/instance.lock")) << name;
            }
            std::vector<std::unique_ptr<InstanceProgram>> starts;
            for (int i = 0; i < kStarts; ++i)
                starts.push_back(std::make_unique<InstanceProgram>(QStringList{"-p", profile_}, environment()));
            const auto decided = [](InstanceProgram& start) {
                const QStringList lines = start.lines();
                return lines.contains("primary") || lines.contains("secondary");
            };
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return std::all_of(starts.begin(), starts.end(), [&](const auto& s) { return decided(*s); }); },
                InstanceProgram::kWaitMs))
                << name;
            InstanceProgram* primary = nullptr;
            int primaries = 0;
            for (const auto& start : starts) {
                if (start->lines().contains("primary")) {
                    primary = start.get();
                    ++primaries;
                }
            }
            ASSERT_EQ(primaries, 1) << name;
            int secondaries = 0;
            for (const auto& start : starts) {
                if (start.get() == primary)
                    continue;
                EXPECT_EQ(start->finish(), 0) << name;
                EXPECT_TRUE(start->lines().contains("secondary")) << name;
                ++secondaries;
            }
            EXPECT_EQ(secondaries, kStarts - 1) << name;
            EXPECT_EQ(primary->finish(), 0) << name;
            EXPECT_FALSE(QFileInfo::exists(profile_ + "/instance.lock")) << name;

            InstanceProgram next({"-p", profile_}, environment());
            EXPECT_TRUE(next.waitForLine("primary")) << name;
            EXPECT_EQ(next.finish(), 0) << name;
        }
    }
}

// A person quits the client and starts it again at once: the starts land
// while the old primary is still ending (held there, as while its core
// stops). They wait for its end instead of forwarding to one that no longer
// takes messages; then exactly one takes its place and receives the other's
// URL and later starts, its socket untouched by the old one's end.
TEST_F(InstanceProcessesTest, StartsWhileThePrimaryIsEndingWaitThenOneTakesItsPlace)
{
    const QString release = home_.path() + "/release";
    QProcessEnvironment holding = environment();
    holding.insert("ZORVEK_PROGRAM_HOLD_END", release);
    InstanceProgram ending({"-p", profile_}, holding);
    ASSERT_TRUE(ending.waitForLine("primary"));
    ending.closeInput();
    ASSERT_TRUE(ending.waitForLine("ending"));
    // Nothing is acknowledged and then dropped by a client that is going.
    EXPECT_TRUE(socketDirectoryEntries().isEmpty()) << socketDirectoryEntries().join(' ').toStdString();

    QProcessEnvironment env = environment();
    env.insert("QT_LOGGING_RULES", "app.localPeer.info=true");
    const QStringList urls{"zorvek://chat?id=1", "zorvek://chat?id=2"};
    std::vector<std::unique_ptr<InstanceProgram>> starts;
    for (const QString& url : urls)
        starts.push_back(std::make_unique<InstanceProgram>(QStringList{"-p", profile_, url}, env));
    for (const auto& start : starts) {
        ASSERT_TRUE(start->waitForError("waiting until it ends"))
            << start->lines().join('\n').toStdString() << start->standardError().toStdString();
    }
    for (const auto& start : starts)
        EXPECT_FALSE(start->lines().contains("secondary"));

    QFile released(release);
    ASSERT_TRUE(released.open(QIODevice::WriteOnly));
    released.close();
    EXPECT_EQ(ending.finish(), 0);

    const auto decided = [](InstanceProgram& start) {
        return start.waitForLine("primary") || start.lines().contains("secondary");
    };
    InstanceProgram* primary = nullptr;
    int primaries = 0;
    for (const auto& start : starts) {
        ASSERT_TRUE(decided(*start)) << start->standardError().toStdString();
        if (start->lines().contains("primary")) {
            primary = start.get();
            ++primaries;
        }
    }
    ASSERT_EQ(primaries, 1);
    const int other = starts[0].get() == primary ? 1 : 0;
    EXPECT_EQ(starts[size_t(other)]->finish(), 0);
    EXPECT_TRUE(starts[size_t(other)]->lines().contains("secondary"));
    EXPECT_TRUE(primary->waitForLine("open " + urls[other]));

    // The old one has ended: a later start still reaches the new primary.
    InstanceProgram later({"-p", profile_, "after-restart"}, environment());
    EXPECT_EQ(later.finish(), 0);
    EXPECT_TRUE(later.lines().contains("secondary"));
    EXPECT_TRUE(primary->waitForLine("open after-restart"));
    EXPECT_EQ(primary->finish(), 0);
    EXPECT_FALSE(QFileInfo::exists(profile_ + "/instance.lock"));
}

// A start that found the primary listening, in the moment before that
// primary's event loop ends, or before it is killed: its sends then find
// nobody. It takes the old primary's place with its own links once that one
// has ended, instead of ending with them lost while no client runs; later
// starts reach it.
TEST_F(InstanceProcessesTest, AStartWhosePrimaryEndsBeforeItForwardsTakesItsPlaceWithItsLinks)
{
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "ending");
        const Releases held = releases(QString::number(killed));
        const QString& releaseEnd = held.end;
        const QString& releaseForward = held.forward;
        InstanceProgram old({"-p", profile_}, holding("ZORVEK_PROGRAM_HOLD_END", releaseEnd));
        ASSERT_TRUE(old.waitForLine("primary"));

        QProcessEnvironment env = holding("ZORVEK_PROGRAM_HOLD_FORWARD", releaseForward);
        env.insert("QT_LOGGING_RULES", "app.localPeer.info=true");
        const QStringList urls{"zorvek://chat?id=3", "zorvek://chat?id=4"};
        InstanceProgram start(QStringList{"-p", profile_} + urls, env);
        ASSERT_TRUE(start.waitForLine("secondary")) << start.standardError().toStdString();
        if (killed) {
            ASSERT_EQ(::kill(pid_t(old.pid()), SIGKILL), 0);
            EXPECT_EQ(old.finish(), -1);
            ASSERT_TRUE(release(releaseForward));
        } else {
            old.closeInput();
            ASSERT_TRUE(old.waitForLine("ending"));
            ASSERT_TRUE(release(releaseForward));
            ASSERT_TRUE(start.waitForError("waiting until it ends"))
                << start.lines().join('\n').toStdString() << start.standardError().toStdString();
            EXPECT_FALSE(start.lines().contains("primary"));
            ASSERT_TRUE(release(releaseEnd));
            EXPECT_EQ(old.finish(), 0);
            EXPECT_TRUE(old.linesStartingWith("open ").isEmpty());
        }
        ASSERT_NO_FATAL_FAILURE(expectTookThePlaceWith(start, urls));
    }
}

// A link that comes in while the primary has been told to quit but still
// handles the events of that last turn: nothing there would open it, so it is
// not taken, and its start takes the primary's place and opens it once.
TEST_F(InstanceProcessesTest, ALinkSentInThePrimarysLastTurnIsOpenedOnceByTheStartThatTakesItsPlace)
{
    for (const bool heldInItsEnd : {false, true}) {
        SCOPED_TRACE(heldInItsEnd ? "held in its end" : "ending at once");
        const Releases held = releases(QString::number(heldInItsEnd));
        const QString releaseQuit = home_.path() + "/release-quit-" + QString::number(heldInItsEnd);
        QProcessEnvironment oldEnv = holding("ZORVEK_PROGRAM_HOLD_QUIT", releaseQuit);
        if (heldInItsEnd)
            oldEnv.insert("ZORVEK_PROGRAM_HOLD_END", held.end);
        InstanceProgram old({"-p", profile_}, oldEnv);
        ASSERT_TRUE(old.waitForLine("primary"));
        old.closeInput();
        ASSERT_TRUE(old.waitForLine("quitting"));

        QProcessEnvironment env = environment();
        env.insert("QT_LOGGING_RULES", "app.localPeer.info=true");
        const QString url = "zorvek://chat?id=5";
        InstanceProgram start({"-p", profile_, url}, env);
        ASSERT_TRUE(start.waitForError("stopped listening before it took the message"))
            << "old: " << old.lines().join('\n').toStdString() << "\nstart: " << start.lines().join('\n').toStdString()
            << start.standardError().toStdString();
        ASSERT_TRUE(release(releaseQuit));
        if (heldInItsEnd) {
            ASSERT_TRUE(old.waitForLine("ending"));
            EXPECT_FALSE(start.lines().contains("primary"));
            ASSERT_TRUE(release(held.end));
        }
        EXPECT_EQ(old.finish(), 0);
        EXPECT_TRUE(old.linesStartingWith("open ").isEmpty());

        ASSERT_NO_FATAL_FAILURE(expectTookThePlaceWith(start, QStringList{url}));
        EXPECT_FALSE(start.lines().contains("open " + url));
    }
}

// Two starts that found the primary listening, which then ends or is killed
// before either forwards: one takes its place, the other hands it its link,
// and no link is lost.
TEST_F(InstanceProcessesTest, TwoStartsWhosePrimaryEndsBeforeTheyForwardGiveOnePrimaryWithBothLinks)
{
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "ending");
        const Releases held = releases(QString::number(killed));
        const QString& releaseEnd = held.end;
        const QString& releaseForward = held.forward;
        InstanceProgram old({"-p", profile_}, holding("ZORVEK_PROGRAM_HOLD_END", releaseEnd));
        ASSERT_TRUE(old.waitForLine("primary"));

        QProcessEnvironment env = holding("ZORVEK_PROGRAM_HOLD_FORWARD", releaseForward);
        std::vector<std::unique_ptr<InstanceProgram>> starts;
        for (const char* url : {"zorvek://chat?id=5", "zorvek://chat?id=6"}) {
            starts.push_back(std::make_unique<InstanceProgram>(QStringList{"-p", profile_, url}, env));
            ASSERT_TRUE(starts.back()->waitForLine("secondary")) << starts.back()->standardError().toStdString();
        }
        if (killed) {
            ASSERT_EQ(::kill(pid_t(old.pid()), SIGKILL), 0);
            EXPECT_EQ(old.finish(), -1);
            ASSERT_TRUE(release(releaseForward));
        } else {
            old.closeInput();
            ASSERT_TRUE(old.waitForLine("ending"));
            ASSERT_TRUE(release(releaseForward));
            ASSERT_TRUE(release(releaseEnd));
            EXPECT_EQ(old.finish(), 0);
        }
        for (const auto& start : starts) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !start->linesStartingWith("forwarded ").isEmpty(); }, 20000))
                << start->lines().join('\n').toStdString();
        }
        const auto isPrimary = [](const std::unique_ptr<InstanceProgram>& start) {
            return start->lines().contains("primary");
        };
        ASSERT_EQ(std::count_if(starts.begin(), starts.end(), isPrimary), 1)
            << starts[0]->lines().join('\n').toStdString() << "\n--\n" << starts[1]->lines().join('\n').toStdString();
        InstanceProgram& primary = isPrimary(starts[0]) ? *starts[0] : *starts[1];
        InstanceProgram& secondary = isPrimary(starts[0]) ? *starts[1] : *starts[0];
        EXPECT_EQ(secondary.finish(), 0);
        const QString ownUrl = primary.lines().filter("zorvek://").value(0).mid(QStringLiteral("pending ").size());
        const QString otherUrl = ownUrl.endsWith('5') ? "zorvek://chat?id=6" : "zorvek://chat?id=5";
        EXPECT_EQ(primary.linesStartingWith("pending ").size(), 1);
        EXPECT_TRUE(primary.waitForLine("open " + otherUrl))
            << primary.lines().join('\n').toStdString() << "\n--\n" << secondary.standardError().toStdString();
        primary.closeInput();
        EXPECT_EQ(primary.finish(), 0);
    }
}

// A profile whose socket path is longer than a local socket's address holds:
// its primary runs without listening. A second start does not wait for it as
// for one that is ending: it forwards at once and says its link is lost. A
// start while that primary is ending waits for its end and takes its place.
TEST_F(InstanceProcessesTest, APrimaryThatCannotListenHoldsNoStartBackAndIsFollowedAtItsEnd)
{
    const QString profile = home_.path() + QLatin1Char('/') + QString(100, QLatin1Char('p'));
    const QString release = home_.path() + "/release";
    QProcessEnvironment holding = environment();
    holding.insert("ZORVEK_PROGRAM_HOLD_END", release);
    InstanceProgram deaf({"-p", profile}, holding);
    ASSERT_TRUE(deaf.waitForLine("primary"));
    ASSERT_TRUE(deaf.waitForError("Cannot listen on the instance socket"));

    InstanceProgram second({"-p", profile, "lost-link"}, environment());
    EXPECT_EQ(second.finish(), 0);
    EXPECT_TRUE(second.lines().contains("secondary"));
    const QStringList forwarded = second.linesStartingWith("forwarded ");
    ASSERT_EQ(forwarded.size(), 1);
    // Far below the wait for an ending primary (30 s).
    EXPECT_LT(forwarded.first().toInt(), 10000);
    EXPECT_TRUE(second.standardError().contains("did not take link 1 of 1: it is lost"));

    deaf.closeInput();
    ASSERT_TRUE(deaf.waitForLine("ending"));
    QProcessEnvironment env = environment();
    env.insert("QT_LOGGING_RULES", "app.localPeer.info=true");
    InstanceProgram next({"-p", profile, "kept-link"}, env);
    ASSERT_TRUE(next.waitForError("waiting until it ends")) << next.lines().join('\n').toStdString();
    QFile released(release);
    ASSERT_TRUE(released.open(QIODevice::WriteOnly));
    released.close();
    EXPECT_EQ(deaf.finish(), 0);
    ASSERT_TRUE(next.waitForLine("primary")) << next.lines().join('\n').toStdString();
    EXPECT_EQ(next.linesStartingWith("pending "), QStringList{"kept-link"});
    EXPECT_EQ(next.finish(), 0);
}

TEST_F(InstanceProcessesTest, ALiveLockIsNotTakenEvenWhenOld)
{
    InstanceProgram primary({"-p", profile_}, environment());
    ASSERT_TRUE(primary.waitForLine("primary"));
    // Far older than any age after which a lock counts as stale.
    const QByteArray lock = QFile::encodeName(profile_ + "/instance.lock");
    struct timespec times[2] = {{0, 0}, {0, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, lock.constData(), times, 0), 0);

    InstanceProgram second({"-p", profile_}, environment());
    EXPECT_EQ(second.finish(), 0);
    EXPECT_TRUE(second.lines().contains("secondary"));
    EXPECT_TRUE(primary.waitForLine("activate"));
    EXPECT_EQ(primary.finish(), 0);
}

}  // namespace
