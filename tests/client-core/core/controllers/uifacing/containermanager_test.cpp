/*
 * Drives the container manager together with a container, the model that holds the PIN and
 * biometric key, and the state dispatcher, and checks opening, locking, password changes and
 * creation. Most tests create a closed container, set a PIN or key before or after opening it,
 * then lock, restart and see which secret still opens it. What links these steps is the password:
 * the manager keeps it plain while there is no PIN, and otherwise as copies sealed under the PIN
 * and the key. Answers come through direct delegates within the call, and signal spies show
 * whether the container was asked at all.
 */
#include "containermanagerfixture.h"

#include "support/logcapture.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSignalSpy>

using namespace CoreApi;

namespace {

constexpr quint32 kContainerOpenBit = State::ContainerOpen;
constexpr quint32 kLockedByPinBit = State::ContainerLockedByPin;

// Logging filter rules hold for the whole process, so the destructor has to put them back;
// otherwise debug output would stay enabled for the tests that run afterwards.
class ContainerManagerLogTest : public ContainerManagerTest
{
protected:
    ContainerManagerLogTest() { QLoggingCategory::setFilterRules(QStringLiteral("c.files.  .debug=true")); }
    ~ContainerManagerLogTest() override { QLoggingCategory::setFilterRules(QString()); }
};

}  // namespace

TEST_F(ContainerManagerTest, OpenWithAnEmptyPasswordIsWrongPassWithoutAskingTheContainer)
{
    createClosed(QStringLiteral("secret"));
    // The container reports each attempt through this signal, so a count of zero means the manager
    // refused on its own.
    QSignalSpy asked(container_.get(), &CryptoContainer::callbackOpenContainerResult);

    EXPECT_EQ(open(QString()), OpenContainerResult::WrongPass);
    EXPECT_EQ(asked.count(), 0);
    EXPECT_FALSE(manager_->isContainerOpened());
    EXPECT_FALSE(container_->isOpen());
    // The refusal must leave the manager ready: had it stayed in its opening phase, this call
    // would answer OpeningInProgress.
    EXPECT_EQ(open(QStringLiteral("secret")), OpenContainerResult::Ok);
}

TEST_F(ContainerManagerLogTest, OpensAfterTheSecondPhaseAndRefusesOpensWhileBusyOrOpen)
{
    createClosed(QStringLiteral("secret"));
    // As a locked client left it: the open must clear the lock in the same step.
    dispatcher_->setContainerLockedByPinState();
    // Empties the snapshots collected so far, so that the lock set above is not counted among the
    // changes of the open.
    snapshots_.take();
    LogCapture log("c.files.  ", QtDebugMsg);

    QStringList events;
    QList<OpenContainerResult> nested;
    // Context object for the connections below. It is declared after the lists the lambdas write
    // to, so it is destroyed before them and the connections end while the lists still exist.
    QObject scope;
    // The core's second phase hears the result first.
    const auto secondPhase = [&](OpenContainerResult result) {
        events << QStringLiteral("second phase %1").arg(static_cast<int>(result));
        // The container has already succeeded, but the open state is published after this phase;
        // code running here must not rely on it yet.
        EXPECT_FALSE(dispatcher_->currentState()->isContainerOpenState());
        // A nested open from inside the result signal finds the manager still busy. It is refused
        // at once, even with the right password, and does not disturb the outer open.
        manager_->openContainer(QStringLiteral("secret"), OpenContainerResultDelegate::direct(
                                                              [&](OpenContainerResult r) { nested.append(r); }));
    };
    QObject::connect(container_.get(), &CryptoContainer::callbackOpenContainerResult, &scope, secondPhase);
    QObject::connect(dispatcher_.get(), &StateDispatcher::callbackStateChanged, &scope,
                     [&](std::shared_ptr<CoreStateGeneratedInterface>) { events << QStringLiteral("state"); });

    QList<OpenContainerResult> results;
    manager_->openContainer(QStringLiteral("secret"), OpenContainerResultDelegate::direct([&](OpenContainerResult r) {
                                events << QStringLiteral("delegate");
                                results.append(r);
                            }));

    EXPECT_EQ(results, QList<OpenContainerResult>{OpenContainerResult::Ok});
    EXPECT_EQ(nested, QList<OpenContainerResult>{OpenContainerResult::OpeningInProgress});
    EXPECT_EQ(events,
              (QStringList{QStringLiteral("second phase 0"), QStringLiteral("state"), QStringLiteral("delegate")}));
    const auto changes = snapshots_.take();
    // One change rather than two: an observer does not get to see a container that is both open
    // and locked, or one that is neither, between the steps.
    ASSERT_EQ(changes.size(), 1u);
    // The mask leaves just the two bits of interest. After the change the open bit alone is set,
    // before it the lock bit alone.
    EXPECT_EQ(changes[0]->bits() & (kContainerOpenBit | kLockedByPinBit), kContainerOpenBit);
    EXPECT_EQ(changes[0]->previousBits() & (kContainerOpenBit | kLockedByPinBit), kLockedByPinBit);
    EXPECT_TRUE(manager_->isContainerOpened());
    // The single line comes from the nested open: 1 is logged while opening, and 2 further down
    // once the container is open.
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("_containerManager ----------- Can't open: 1")});

    log.clear();
    EXPECT_EQ(open(QStringLiteral("secret")), OpenContainerResult::AlreadyOpened);
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("_containerManager ----------- Can't open: 2")});
}

TEST_F(ContainerManagerTest, AFailedOpenReturnsToClosedAndPassesTheContainersAnswerOn)
{
    createClosed(QStringLiteral("secret"));
    EXPECT_EQ(open(QStringLiteral("wrong")), OpenContainerResult::WrongPass);
    EXPECT_FALSE(manager_->isContainerOpened());
    // The manager's answer and the published state are checked separately, because a failed open
    // must leave both closed.
    EXPECT_FALSE(dispatcher_->currentState()->isContainerOpenState());

    // With the file gone even the right password fails. The container's UnknownError reaches the
    // caller unchanged instead of being turned into WrongPass.
    QFile::remove(containerPath());
    EXPECT_EQ(open(QStringLiteral("secret")), OpenContainerResult::UnknownError);
    EXPECT_FALSE(manager_->isContainerOpened());
}

TEST_F(ContainerManagerTest, WithPinAndKeyTheClientLocksAndReopensByEither)
{
    createClosed(QStringLiteral("secret"));
    ASSERT_TRUE(model_->setShortPin(QStringLiteral("1234")));
    ASSERT_TRUE(model_->setBiometricKey(QStringLiteral("fingerprint")));
    // PIN and key are set but the container is closed, so the manager has no password it could
    // seal under them. The open by password below creates both copies.
    EXPECT_FALSE(manager_->canOpenByPinCode());

    ASSERT_EQ(open(QStringLiteral("secret")), OpenContainerResult::Ok);
    EXPECT_TRUE(manager_->canOpenByPinCode());
    EXPECT_TRUE(manager_->canOpenByBiometricKey());
    snapshots_.take();

    // Shutting down with a PIN copy in place locks the client: the open bit goes and the lock bit
    // comes in one change.
    manager_->deInitialize();
    const auto changes = snapshots_.take();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0]->bits() & (kContainerOpenBit | kLockedByPinBit), kLockedByPinBit);
    EXPECT_FALSE(manager_->isContainerOpened());
    // The container restarts before the manager, whose initialize needs its neighbours to be
    // running. The sealed copies survive this restart.
    container_->deInitialize();
    ASSERT_TRUE(container_->initialize());
    ASSERT_TRUE(manager_->initialize());

    EXPECT_EQ(openByPin(QStringLiteral("1234")), OpenContainerResult::Ok);
    EXPECT_TRUE(container_->isOpen());
    EXPECT_TRUE(dispatcher_->currentState()->isContainerOpenState());
    EXPECT_FALSE(dispatcher_->currentState()->isContainerLockedByPinState());

    lockAndRestart();
    EXPECT_EQ(openByKey(QStringLiteral("fingerprint")), OpenContainerResult::Ok);
    EXPECT_TRUE(container_->isOpen());

    // A wrong PIN is a failed open: the PIN copy goes, the key's stays.
    lockAndRestart();
    EXPECT_EQ(openByPin(QStringLiteral("0000")), OpenContainerResult::WrongPass);
    EXPECT_FALSE(manager_->canOpenByPinCode());
    // Even the right PIN fails now, because the wrong one cost the copy it would have unsealed.
    // The key's copy is separate and still opens the container.
    EXPECT_EQ(openByPin(QStringLiteral("1234")), OpenContainerResult::WrongPass);
    EXPECT_FALSE(container_->isOpen());
    EXPECT_TRUE(manager_->canOpenByBiometricKey());
    EXPECT_EQ(openByKey(QStringLiteral("fingerprint")), OpenContainerResult::Ok);
}

TEST_F(ContainerManagerTest, AnOpenByPasswordWithAPinKeepsNoPlainPassword)
{
    // Without a PIN the password stays for a PIN set later.
    createClosed(QStringLiteral("secret"));
    ASSERT_EQ(open(QStringLiteral("secret")), OpenContainerResult::Ok);
    EXPECT_FALSE(manager_->canOpenByPinCode());
    EXPECT_FALSE(manager_->canOpenByBiometricKey());
    // The container is open and its password was kept, so setting the PIN seals it at once, with
    // no further open.
    ASSERT_TRUE(model_->setShortPin(QStringLiteral("1234")));
    EXPECT_TRUE(manager_->canOpenByPinCode());

    // With a PIN it is gone: dropping the PIN and setting another finds no
    // password to seal.
    lockAndRestart();
    // The PIN from above is still in the model, so this open seals the password under it and keeps
    // no plain one.
    ASSERT_EQ(open(QStringLiteral("secret")), OpenContainerResult::Ok);
    ASSERT_TRUE(model_->setShortPin(QString()));
    EXPECT_FALSE(manager_->canOpenByPinCode());
    ASSERT_TRUE(model_->setShortPin(QStringLiteral("5678")));
    EXPECT_FALSE(manager_->canOpenByPinCode());
}

TEST_F(ContainerManagerTest, PinWithoutAWrappedCopyAnswersWrongPassOnce)
{
    createClosed(QStringLiteral("secret"));
    QSignalSpy asked(container_.get(), &CryptoContainer::callbackOpenContainerResult);
    EXPECT_EQ(openByPin(QStringLiteral("1234")), OpenContainerResult::WrongPass);
    EXPECT_EQ(openByKey(QStringLiteral("key")), OpenContainerResult::WrongPass);
    // Without a sealed copy there is no password to try, so both attempts end in the manager and
    // the container is not asked.
    EXPECT_EQ(asked.count(), 0);
}

TEST_F(ContainerManagerTest, PinChangesRewrapTheCopyOrDropIt)
{
    struct Row
    {
        const char* name;
        bool pinAtOpen;        // "1111" set before the open by password
        const char* newPin;    // set after the open
        bool canOpenByPin;
        const char* opensWith;  // after locking; null when no PIN opens
    };
    // In the second row, for instance, the open seals the password under 1111, the change to 2222
    // seals it anew, and after locking 2222 opens the container.
    const Row rows[] = {
        {"first PIN seals the kept password", false, "2222", true, "2222"},
        {"new PIN re-seals the copy", true, "2222", true, "2222"},
        {"PIN removed", true, "", false, nullptr},
        {"no PIN stays none", false, "", false, nullptr},
    };
    createClosed(QStringLiteral("secret"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The row before may have left the container open, and an open would then answer
        // AlreadyOpened.
        lockAndRestart();
        // Set in both cases, so that a PIN left by the row before does not reach a row that has to
        // start without one.
        model_->presetPin(row.pinAtOpen ? QStringLiteral("1111") : QString());
        ASSERT_EQ(open(QStringLiteral("secret")), OpenContainerResult::Ok);
        ASSERT_TRUE(model_->setShortPin(QString::fromUtf8(row.newPin)));
        EXPECT_EQ(manager_->canOpenByPinCode(), row.canOpenByPin);
        lockAndRestart();
        // Where no PIN may open, 1111 is tried because it is the one the removed copy was sealed
        // under.
        if (row.opensWith)
            EXPECT_EQ(openByPin(QString::fromUtf8(row.opensWith)), OpenContainerResult::Ok);
        else
            EXPECT_EQ(openByPin(QStringLiteral("1111")), OpenContainerResult::WrongPass);
    }
}

TEST_F(ContainerManagerTest, BiometricKeyChangesFollowThePinCopy)
{
    createClosed(QStringLiteral("secret"));
    LogCapture warnings("c.files.  ", QtWarningMsg);

    // No PIN: only the warning.
    ASSERT_EQ(open(QStringLiteral("secret")), OpenContainerResult::Ok);
    // The model accepts the key, but with no PIN copy the manager seals nothing under it.
    ASSERT_TRUE(model_->setBiometricKey(QStringLiteral("k1")));
    EXPECT_FALSE(manager_->canOpenByBiometricKey());
    EXPECT_EQ(warnings.lines(), QStringList{QStringLiteral("_containerManager BiometricKey set without pin!")});

    // With a PIN copy the key seals the same password.
    warnings.clear();
    ASSERT_TRUE(model_->setShortPin(QStringLiteral("1111")));
    ASSERT_TRUE(model_->setBiometricKey(QStringLiteral("k2")));
    EXPECT_TRUE(manager_->canOpenByBiometricKey());
    EXPECT_TRUE(warnings.lines().isEmpty());
    lockAndRestart();
    EXPECT_EQ(openByKey(QStringLiteral("k1")), OpenContainerResult::WrongPass);
    // A wrong key is a failed open and costs the PIN copy, while the key's own copy stays, so k2
    // still opens below.
    EXPECT_FALSE(manager_->canOpenByPinCode());
    EXPECT_EQ(openByKey(QStringLiteral("k2")), OpenContainerResult::Ok);

    // An empty key drops the copy.
    ASSERT_TRUE(model_->setBiometricKey(QString()));
    EXPECT_FALSE(manager_->canOpenByBiometricKey());
    // The PIN copy lost to the wrong key is back although no PIN was set since: the open by k2
    // recovered the password and sealed it again under the PIN still in the model.
    EXPECT_TRUE(manager_->canOpenByPinCode());
}

TEST_F(ContainerManagerTest, APasswordChangeReachesThePinAndKeyCopies)
{
    createClosed(QStringLiteral("old secret"));
    // PIN and key are in place before the open, so that one open makes both copies.
    model_->presetPin(QStringLiteral("1111"));
    model_->presetBiometricKey(QStringLiteral("k1"));
    ASSERT_EQ(open(QStringLiteral("old secret")), OpenContainerResult::Ok);

    // A refused change touches nothing.
    EXPECT_FALSE(manager_->changeContainerPassword(QStringLiteral("wrong"), QStringLiteral("new secret")));
    // A restart precedes each attempt because a container that is already open would refuse it.
    // That both open shows the copies still hold the old password.
    lockAndRestart();
    EXPECT_EQ(openByPin(QStringLiteral("1111")), OpenContainerResult::Ok);
    lockAndRestart();
    EXPECT_EQ(openByKey(QStringLiteral("k1")), OpenContainerResult::Ok);

    EXPECT_TRUE(manager_->changeContainerPassword(QStringLiteral("old secret"), QStringLiteral("new secret")));
    EXPECT_TRUE(manager_->isContainerPasswordValid(QStringLiteral("new secret")));
    lockAndRestart();
    // The copies must have been sealed again with the new password; a copy with the old one would
    // unseal but be refused by the container.
    EXPECT_EQ(openByPin(QStringLiteral("1111")), OpenContainerResult::Ok);
    lockAndRestart();
    EXPECT_EQ(openByKey(QStringLiteral("k1")), OpenContainerResult::Ok);
    lockAndRestart();
    EXPECT_EQ(open(QStringLiteral("old secret")), OpenContainerResult::WrongPass);
    // No restart is needed here, since the failed open before it returned the manager to closed.
    EXPECT_EQ(open(QStringLiteral("new secret")), OpenContainerResult::Ok);
}

TEST_F(ContainerManagerTest, APasswordChangeWithoutPinReplacesTheKeptPassword)
{
    createClosed(QStringLiteral("old secret"));
    ASSERT_EQ(open(QStringLiteral("old secret")), OpenContainerResult::Ok);
    ASSERT_TRUE(manager_->changeContainerPassword(QStringLiteral("old secret"), QStringLiteral("new secret")));
    // The PIN seals whatever password the manager kept. If that were still the old one, the open
    // by PIN below would fail.
    ASSERT_TRUE(model_->setShortPin(QStringLiteral("1111")));
    lockAndRestart();
    EXPECT_EQ(openByPin(QStringLiteral("1111")), OpenContainerResult::Ok);
}

TEST_F(ContainerManagerTest, CreateKeepsAnUnmarkedFileAtThePathBesideTheNewContainer)
{
    QByteArray stray(70000, Qt::Uninitialized);
    // The low byte of i * 131 repeats after 256 bytes, and i >> 7 shifts each stretch of 128 so
    // that neighbouring blocks differ: byte 0 is 0 while byte 256 is 2. Lost or swapped blocks
    // would show in the comparison.
    for (int i = 0; i < stray.size(); ++i)
        stray[i] = static_cast<char>((i * 131) ^ (i >> 7));
    {
        // The inner scope closes the file, so its bytes are on disk before the manager looks at
        // the path.
        QFile file(containerPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(stray), stray.size());
    }
    // A file at the path is not enough to count as a container; the created mark in the settings
    // is missing.
    EXPECT_FALSE(manager_->isContainerCreated());

    ASSERT_EQ(create(QStringLiteral("secret")), ContainerCreationResult::Ok);
    const QStringList kept = QDir(platform_->dataRoot())
                                 .entryList({QStringLiteral("container.bin.*.bak")}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    QFile file(platform_->dataRoot() + QLatin1Char('/') + kept.first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), stray);
    EXPECT_TRUE(manager_->isContainerCreated());
    container_->closeDB();
    EXPECT_EQ(open(QStringLiteral("secret")), OpenContainerResult::Ok);
}

TEST_F(ContainerManagerTest, CreateRefusesAnEmptyPasswordAndAnExistingOrOpenContainer)
{
    QSignalSpy asked(container_.get(), &CryptoContainer::callbackCreateContainerResult);
    EXPECT_EQ(create(QString()), ContainerCreationResult::IncorrectPassword);
    EXPECT_EQ(asked.count(), 0);

    QList<int> progress;
    QList<ContainerCreationResult> results;
    manager_->createContainer(
        QStringLiteral("secret"), kInitialSize,
        ContainerCreationResultDelegate::direct([&](ContainerCreationResult result) { results.append(result); }),
        ContainerCreationProgressDelegate::direct([&](int percent) { progress.append(percent); }));
    EXPECT_EQ(results, QList<ContainerCreationResult>{ContainerCreationResult::Ok});
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last(), 100);
    EXPECT_TRUE(manager_->isContainerCreated());
    EXPECT_GT(manager_->containerFileSize(), 0);
    // A created container is still closed for the manager.
    EXPECT_FALSE(manager_->isContainerOpened());

    const qint64 size = QFileInfo(containerPath()).size();
    // Refused because of the created mark, before the container is asked.
    EXPECT_EQ(create(QStringLiteral("other")), ContainerCreationResult::AlreadyExist);
    container_->closeDB();
    ASSERT_EQ(open(QStringLiteral("secret")), OpenContainerResult::Ok);
    // The mark gone, an open container is still not created over.
    ASSERT_TRUE(settings_->setVariant(QStringLiteral("container_created"), false));
    EXPECT_EQ(create(QStringLiteral("other")), ContainerCreationResult::AlreadyExist);
    // Neither refusal touched the file, and the single signal below belongs to the one creation
    // that succeeded.
    EXPECT_EQ(QFileInfo(containerPath()).size(), size);
    EXPECT_EQ(asked.count(), 1);
}

TEST_F(ContainerManagerTest, AnswersAboutPathsAndTheLegacyContainer)
{
    EXPECT_EQ(manager_->containerPath(), containerPath());
    EXPECT_EQ(manager_->containerFileSize(), 0);
    EXPECT_FALSE(manager_->hasLegacyContainer());
    // Opening a file for writing does not create its directory, so the directory must exist first.
    QDir().mkpath(platform_->dataRoot() + QStringLiteral("/legacy"));
    QFile legacy(platform_->legacyContainerPath());
    ASSERT_TRUE(legacy.open(QIODevice::WriteOnly));
    legacy.write("old");
    legacy.close();
    EXPECT_TRUE(manager_->hasLegacyContainer());
    // Once the manager's own path is the old location, the file there is its current container and
    // no longer a legacy one. The size follows the path as well: the three bytes of "old".
    manager_->setContainerPath(platform_->legacyContainerPath());
    EXPECT_FALSE(manager_->hasLegacyContainer());
    EXPECT_EQ(manager_->containerFileSize(), 3);
}

TEST_F(ContainerManagerTest, InitialisationNeedsContainerModelAndSettingsStarted)
{
    // The manager stops before the model it uses, and it refuses to start until the model runs
    // again.
    manager_->deInitialize();
    model_->deInitialize();
    EXPECT_FALSE(manager_->initialize());
    ASSERT_TRUE(model_->initialize());
    EXPECT_TRUE(manager_->initialize());

    // All neighbours but the settings are running, so the refusal can be put down to the missing
    // settings.
    ContainerManager withoutSettings(nullptr, container_, model_, platform_, nullptr, dispatcher_, containerPath());
    EXPECT_FALSE(withoutSettings.initialize());
}
