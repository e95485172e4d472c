/*
 * Checks the platform object against throwaway directories and a scripted network state, so the
 * machine running the tests does not decide the results. The fixture redirects the data location
 * and writes fake machine files before a test builds its platform through a helper. The path and
 * id tests then change the profile path, the device id or the machine file and read the results
 * back. The network tests flip a local flag that the monitor reads through a callback, and call
 * recheck() to make the monitor look again. The last test sends the same changes to a listener
 * living on another thread.
 */
#include "appinfo.h"
#include "core/components/networklistenerinterface.h"
#include "core/utils/blockingqueuedcall.h"
#include "platforminterfacewindows.h"

#include "testfiles.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {

// The first fixed hash in the profile id test depends on this value, so changing it means
// computing that hash again.
constexpr char kMachineId[] = "0123456789abcdef0123456789abcdef";

// Counts the two network calls and remembers which thread ran the last one; configuration changes
// are ignored.
class Listener : public QObject, public CoreApi::NetworkListenerInterface
{
    Q_OBJECT

public:
    // Atomic because the slots write these fields on the listener's thread while the test thread
    // polls them.
    std::atomic<int> offline{0};
    std::atomic<int> online{0};
    std::atomic<QThread*> calledOn{nullptr};

public slots:
    void networkOffline() override
    {
        // Stored before the counter goes up, so a test that has seen the new count also sees the
        // thread that made the call.
        calledOn = QThread::currentThread();
        ++offline;
    }
    void networkOnline() override
    {
        calledOn = QThread::currentThread();
        ++online;
    }
    void networkConfigChanged(QList<NetIfaceInfo>) override {}
};

// Every path of the platform lies in a temporary directory: the application
// data location through XDG_DATA_HOME, the machine's files under a fake root.
class PlatformInterfaceWindowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dataHome_.isValid() && root_.isValid());
        savedDataHome_ = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dataHome_.path().toUtf8());
        savedOrganization_ = QCoreApplication::organizationName();
        QCoreApplication::setOrganizationName(QStringLiteral("ZorvekTest"));
        writeRootFile("etc/machine-id", QByteArray(kMachineId) + "\n");
        // The two names differ on purpose in this check: the device description has to start with
        // PRETTY_NAME, which carries the release, and not with the shorter NAME.
        writeRootFile("etc/os-release", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    }

    void TearDown() override
    {
        QCoreApplication::setOrganizationName(savedOrganization_);
        // qgetenv gives a null array for an unset variable and a non-null empty one for a variable
        // set to nothing, so the two cases are restored differently.
        if (savedDataHome_.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", savedDataHome_);
    }

    // A failed assertion here leaves just this helper; the calling test is marked as failed but
    // goes on.
    void writeRootFile(const QString& relative, const QByteArray& content)
    {
        ASSERT_TRUE(writeTestFile(root_.path(), relative, content));
    }

    // Without a flag the platform receives a null monitor. With one, the monitor's callback reads
    // the flag through the pointer on each call, so the variable must outlive the platform: tests
    // declare it first.
    std::unique_ptr<PlatformInterfaceWindows> makePlatform(bool* online = nullptr)
    {
        std::unique_ptr<NetworkStateMonitor> monitor;
        if (online)
            monitor = std::make_unique<NetworkStateMonitor>([online] { return *online; }, 0);
        return std::make_unique<PlatformInterfaceWindows>(LinuxSystemInfo(root_.path()), std::move(monitor));
    }

    QTemporaryDir dataHome_;
    QTemporaryDir root_;
    QByteArray savedDataHome_;
    QString savedOrganization_;
};

}  // namespace

TEST_F(PlatformInterfaceWindowsTest, DataRootIsTheApplicationDataLocationAndExists)
{
    auto platform = makePlatform();
    // The layout is data home, organization, application. The organization comes from SetUp, while
    // the application name is whatever the test program already has.
    const QString expected = dataHome_.path() + QStringLiteral("/ZorvekTest/") + QCoreApplication::applicationName();
    EXPECT_EQ(platform->dataRoot(), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
    EXPECT_EQ(platform->canonicalDataRoot(), QFileInfo(expected).canonicalFilePath());
}

TEST_F(PlatformInterfaceWindowsTest, PathsUnderTheDataRoot)
{
    auto platform = makePlatform();
    const QString root = platform->dataRoot();
    EXPECT_EQ(platform->legacyContainerPath(), root + "/container");
    EXPECT_EQ(platform->settingsFilePath(), root + "/settings.json");
    EXPECT_EQ(platform->unencryptedDbPath(), root + "/unencrypted_db_file");
}

TEST_F(PlatformInterfaceWindowsTest, ProfileIdIsSha256OfDeviceIdAndDataRoot)
{
    // A fixed path is needed here, since the temporary directories get a new name on each run and
    // would change the hash.
    auto platform = makePlatform();
    // A directory that cannot be created still sets the data root and the id.
    platform->setProfilePath(QStringLiteral("/proc/zorvek/profile"));
    EXPECT_EQ(platform->dataRoot(), "/proc/zorvek/profile");
    EXPECT_EQ(platform->profileId(), "8130c5a1bee3ce5311900ba113b6ec7d44e6d397bc734197fd49bb140a5ae14c");
    // QFileInfo gives an empty canonical path for something that does not exist, and this
    // directory could not be made.
    EXPECT_TRUE(platform->canonicalDataRoot().isEmpty());
    // Without a device id the data root alone decides.
    platform->setDeviceId(QString());
    EXPECT_EQ(platform->profileId(), "e96b6ccbb019351aa0702207c7ed16435e51c1d4e50562cdb1f43c3af96ec999");
}

TEST_F(PlatformInterfaceWindowsTest, ProfilesAndMachinesGiveDifferentProfileIds)
{
    auto platform = makePlatform();
    const QString defaultId = platform->profileId();
    // SHA-256 has 32 bytes, written as two hex digits each.
    EXPECT_EQ(defaultId.size(), 64);
    const QString profile = dataHome_.path() + QStringLiteral("/other/profile");
    // Shows that the directory found below was made by setProfilePath(), including its missing
    // parent.
    ASSERT_FALSE(QFileInfo::exists(profile));
    platform->setProfilePath(profile);
    EXPECT_TRUE(QFileInfo(profile).isDir());
    EXPECT_EQ(platform->dataRoot(), profile);
    const QString otherProfileId = platform->profileId();
    EXPECT_NE(otherProfileId, defaultId);

    // The file is rewritten before the second platform is built, and both use the same profile
    // path, so the machine id is the one input that differs.
    writeRootFile("etc/machine-id", "fedcba9876543210fedcba9876543210\n");
    auto otherMachine = makePlatform();
    otherMachine->setProfilePath(profile);
    EXPECT_NE(otherMachine->profileId(), otherProfileId);
}

TEST_F(PlatformInterfaceWindowsTest, CanonicalDataRootResolvesLinks)
{
    auto platform = makePlatform();
    const QString real = dataHome_.path() + QStringLiteral("/real");
    QDir().mkpath(real);
    const QString link = dataHome_.path() + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(real, link));
    // The link and its target are siblings, so going up from the link leads to the same directory
    // whether or not the link is followed first. dataRoot() must keep the text as given, and the
    // canonical form must end at the target.
    platform->setProfilePath(link + QStringLiteral("/../link"));
    EXPECT_EQ(platform->dataRoot(), link + "/../link");
    EXPECT_EQ(platform->canonicalDataRoot(), QFileInfo(real).canonicalFilePath());
}

TEST_F(PlatformInterfaceWindowsTest, LogFilePathIsFixedByTheFirstCall)
{
    auto platform = makePlatform();
    const QString first = platform->logFilePath();
    EXPECT_TRUE(first.endsWith("/logs/debug.log"));
    EXPECT_TRUE(QFileInfo(QFileInfo(first).path()).isDir());
    // Moves the data root after the log path was handed out; the path must not follow, or one run
    // would have two log files.
    platform->setProfilePath(dataHome_.path() + QStringLiteral("/elsewhere"));
    EXPECT_EQ(platform->logFilePath(), first);
}

TEST_F(PlatformInterfaceWindowsTest, MachineDescriptionAndIdentity)
{
    auto platform = makePlatform();
    const QString description = platform->deviceDescription();
    EXPECT_TRUE(description.startsWith("Debian GNU/Linux 12 (bookworm) ")) << description.toStdString();
    EXPECT_TRUE(description.contains(QSysInfo::kernelVersion()));
    EXPECT_EQ(platform->deviceName(), description);
    EXPECT_EQ(platform->buildNumber(), 40021);
    EXPECT_EQ(platform->applicationVersion(), AppInfo::versionString());
    EXPECT_EQ(platform->platformName(), "Windows");
    // The hooks return nothing to compare, so these calls show just that they can be made.
    platform->platformHook();
    platform->platformHookWithValue(QVariant(1));
}

TEST_F(PlatformInterfaceWindowsTest, OnlineChangeEmitsExactlyOneSignal)
{
    bool online = false;
    auto platform = makePlatform(&online);
    EXPECT_FALSE(platform->isOnline());
    QSignalSpy onlineSpy(platform.get(), &PlatformInterfaceWindows::networkOnline);
    QSignalSpy offlineSpy(platform.get(), &PlatformInterfaceWindows::networkOffline);

    // The source still says offline, and a recheck that finds no change must stay silent.
    platform->networkStateMonitor().recheck();
    EXPECT_EQ(onlineSpy.count() + offlineSpy.count(), 0);

    online = true;
    platform->networkStateMonitor().recheck();
    // The second recheck sees the same online state again and must not repeat the signal.
    platform->networkStateMonitor().recheck();
    EXPECT_EQ(onlineSpy.count(), 1);
    EXPECT_EQ(offlineSpy.count(), 0);
    EXPECT_TRUE(platform->isOnline());

    online = false;
    platform->networkStateMonitor().recheck();
    EXPECT_EQ(onlineSpy.count(), 1);
    EXPECT_EQ(offlineSpy.count(), 1);
    EXPECT_FALSE(platform->isOnline());
}

TEST_F(PlatformInterfaceWindowsTest, ForcedStateHolds)
{
    bool online = false;  // a machine with only loopback
    auto platform = makePlatform(&online);
    QSignalSpy onlineSpy(platform.get(), &PlatformInterfaceWindows::networkOnline);
    platform->networkStateMonitor().setForcedState(true);
    // The source still reports offline here, so this recheck would undo the forced state if the
    // monitor let the source win.
    platform->networkStateMonitor().recheck();
    EXPECT_TRUE(platform->isOnline());
    EXPECT_EQ(onlineSpy.count(), 1);

    // Now the opposite way round: the source says online and the forced value says offline.
    online = true;
    platform->networkStateMonitor().setForcedState(false);
    platform->networkStateMonitor().recheck();
    EXPECT_FALSE(platform->isOnline());

    // Dropping the forced value brings back the source's answer without a recheck. The state has
    // gone offline, online, offline, online, which makes two online signals.
    platform->networkStateMonitor().setForcedState(std::nullopt);
    EXPECT_TRUE(platform->isOnline());
    EXPECT_EQ(onlineSpy.count(), 2);
}

TEST_F(PlatformInterfaceWindowsTest, NetworkConfigurationsIsOneRecord)
{
    bool online = true;
    auto platform = makePlatform(&online);
    NetIfaceInfo expected;
    expected.id = 1;
    expected.bearer = 2;
    expected.isDefault = true;
    EXPECT_EQ(platform->networkConfigurations(), QList<NetIfaceInfo>{expected});
    online = false;
    platform->networkStateMonitor().recheck();
    // Going offline changes the bearer from 2 to 0; the record itself stays, with the same id and
    // still marked as default.
    expected.bearer = 0;
    EXPECT_EQ(platform->networkConfigurations(), QList<NetIfaceInfo>{expected});
}

TEST_F(PlatformInterfaceWindowsTest, ListenerSlotsRunOnTheListenersThread)
{
    bool online = true;
    auto platform = makePlatform(&online);
    QThread thread;
    // The thread must be running before the blocking call below, which waits for the thread's
    // event loop to answer.
    thread.start();
    auto listener = std::make_shared<Listener>();
    listener->moveToThread(&thread);
    // The thread takes the listener made here through a hand-over the thread
    // checker sees; the platform's signals reach it through Qt's queue.
    ASSERT_TRUE(invokeBlockingQueued(listener.get(), [] {}));
    platform->connectNetworkListener(listener);

    online = false;
    platform->networkStateMonitor().recheck();
    // The slot runs later on the other thread, so the test waits up to five seconds for the count
    // instead of reading it at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return listener->offline.load() == 1; }, 5000));
    EXPECT_EQ(listener->calledOn.load(), &thread);
    online = true;
    platform->networkStateMonitor().recheck();
    EXPECT_TRUE(QTest::qWaitFor([&] { return listener->online.load() == 1; }, 5000));
    EXPECT_EQ(listener->offline.load(), 1);

    // Destroying a running QThread aborts the program, so its event loop is ended and the thread
    // joined before the locals go away.
    thread.quit();
    thread.wait();
}

#include "platforminterfacewindows_test.moc"
