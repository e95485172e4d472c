// The container service and its presenters over the fake core: the state
// flags, the size, creation, opening, the key export and import, the password
// presenter's rules and the unlock texts.

#include "services/containerpresenter.h"
#include "services/containerservice.h"
#include "services/coreservice.h"
#include "services/opencontainermodel.h"

#include "support/crossthreadspy.h"
#include "support/desktop/fakecore.h"
#include "support/logcapture.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <mutex>

using CoreApi::ContainerCreationResult;
using CoreApi::KeysImportResult;
using CoreApi::OpenContainerResult;

namespace {

// Exercises ContainerService, ContainerPresenter and OpenContainerModel over a FakeCore whose
// managers answer through hooks set by each test and log the calls they get. Requests reach those
// hooks on the core's thread and results come back as delegates or signals, so tests wait with
// containerWait, which keeps the event loop running for up to ten seconds. Values shared with the
// hooks are therefore atomic or locked. Nothing reaches the managers until startCore has run.
// Checks that something did not happen first call drainCore, and often process pending events too,
// so that late work can show itself.
bool containerWait(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 10000); }

// The password the fake container opens with, changed as the manager would.
class FakeContainerPassword
{
public:
    explicit FakeContainerPassword(const QString& initial)
        : password_(initial)
    {
    }
    // The hooks keep a pointer to this object, so it has to be alive whenever the manager checks
    // or changes a password.
    void install(FakeContainerManager& manager)
    {
        manager.onIsContainerPasswordValid = [this](const QString& p) { return current() == p; };
        manager.onChangeContainerPassword = [this](const QString& oldPassword, const QString& newPassword) {
            // Comparing and replacing happen under one lock, so no other change can come between
            // them. A mismatch returns false and leaves the password as it was.
            std::lock_guard<std::mutex> lock(mutex_);
            if (oldPassword != password_)
                return false;
            password_ = newPassword;
            return true;
        };
    }
    // Returns a copy made under the lock, since a test may read it while the core's thread runs a
    // change.
    QString current() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return password_;
    }

private:
    // Mutable because the const reader has to lock it too.
    mutable std::mutex mutex_;
    QString password_;
};

class ContainerServiceTest : public ::testing::Test
{
protected:
    void startCore()
    {
        // The spy is attached before start(), so a signal sent during that call is counted as
        // well. A failed ASSERT here leaves only this helper; the test body carries on.
        QSignalSpy started(coreService_.get(), &CoreService::coreStarted);
        coreService_->start();
        ASSERT_TRUE(containerWait([&] { return started.count() == 1; }));
    }
    // Serves as a barrier: once the empty task has run, requests queued earlier on the core's
    // thread have run too, and call counts can be checked.
    void drainCore() { core_->onCoreThread([] {}); }

    // The order of these members matters: each initializer uses the member above it, and
    // destruction runs the other way, with the service going before the core service and the core.
    std::shared_ptr<FakeCore> core_ = std::make_shared<FakeCore>();
    std::shared_ptr<CoreService> coreService_ = std::make_shared<CoreService>(core_);
    ContainerService service_{coreService_};
    // The context object of the callers' delegates; it lives on the test's thread.
    QObject receiver_;
    QTemporaryDir dir_;
};

TEST_F(ContainerServiceTest, DefaultPasswordIsTheBuildSetting)
{
    EXPECT_EQ(ContainerService::defaultPassword(), QStringLiteral("qzxv"));
}

TEST_F(ContainerServiceTest, StateFlagsAndSizeFollowTheManager)
{
    // The states are written as numbers to pin the flag values. With the core not started, 4
    // stands alone.
    EXPECT_EQ(service_.containerState(), 4) << "no core";
    EXPECT_EQ(service_.containerSize(), -1) << "no core";
    // The empty log shows that the service gave both answers itself, without asking the manager.
    EXPECT_EQ(core_->container()->calls().size(), 0);

    startCore();
    struct Case
    {
        bool legacy, created, opened;
        int state;
    };
    // Created is 1 and opened adds 2, so both give 3. Opened without created counts for nothing
    // and gives 0. A legacy container hides the other two flags: all three true give 8, not 11.
    const Case cases[] = {
        {false, false, false, 0}, {false, true, false, 1}, {false, true, true, 3},
        {false, false, true, 0},  {true, true, true, 8},   {true, false, false, 8},
    };
    // Atomic because the test sets them on its own thread while the hooks read them on the core's.
    std::atomic<bool> legacy{false}, created{false}, opened{false};
    const auto container = core_->container();
    container->onHasLegacyContainer = [&] { return legacy.load(); };
    container->onIsContainerCreated = [&] { return created.load(); };
    container->onIsContainerOpened = [&] { return opened.load(); };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.legacy << c.created << c.opened);
        legacy = c.legacy;
        created = c.created;
        opened = c.opened;
        EXPECT_EQ(service_.containerState(), c.state);
    }
    // The getters were called from the test's thread and returned a value at once, yet each logged
    // call must have run on the core's thread.
    for (const FakeCallLog::Call& call : container->calls())
        EXPECT_EQ(call.thread, core_->coreThread()) << call.name.toStdString();

    container->onContainerFileSize = [] { return qint64(123456789); };
    EXPECT_EQ(service_.containerSize(), 123456789);
}

TEST_F(ContainerServiceTest, CreationAlwaysAsksForFiftyMebibytesAndAnswersTheCaller)
{
    startCore();
    // Progress is reported before the result, so a test that has seen the result can check the
    // progress without another wait. The result is a failure, to show that it is passed on as it
    // is.
    core_->container()->onCreateContainer = [](const QString&, qlonglong, ContainerCreationResultDelegate result,
                                               ContainerCreationProgressDelegate progress) {
        progress(50);
        result(ContainerCreationResult::NotEnoughtSpace);
    };
    int progress = -1;
    int result = -1;
    service_.createContainer("pw-create", CreationResultDelegate(&receiver_, [&](ContainerCreationResult r) {
                                 result = int(r);
                             }),
                             CreationProgressDelegate(&receiver_, [&](int p) { progress = p; }));
    ASSERT_TRUE(containerWait([&] { return result != -1; }));
    EXPECT_EQ(progress, 50);
    EXPECT_EQ(result, int(ContainerCreationResult::NotEnoughtSpace));
    const FakeCallLog::Call call = core_->container()->calls("createContainer").first();
    EXPECT_EQ(call.arguments.at(0).toString(), "pw-create");
    // The caller gives no size; the service adds it: 50 * 1024 * 1024 = 52428800.
    EXPECT_EQ(call.arguments.at(1).toLongLong(), 52428800);
    EXPECT_EQ(call.thread, core_->coreThread());
}

TEST_F(ContainerServiceTest, ContainerOpenedPrecedesTheCallersOkAndOnlyFollowsAPasswordOpening)
{
    startCore();
    // Starts as a wrong password and is switched to Ok later, so one hook serves both cases.
    std::atomic<int> answer{int(OpenContainerResult::WrongPass)};
    core_->container()->onOpenContainer = [&](const QString&, OpenContainerResultDelegate d) {
        d(OpenContainerResult(answer.load()));
    };
    core_->container()->onOpenContainerByPinCode = [](const QString&, OpenContainerResultDelegate d) {
        d(OpenContainerResult::Ok);
    };
    QStringList order;
    // Connected without a context object, so the lambda runs at the moment of emission and is
    // recorded ahead of an answer delivered afterwards.
    QObject::connect(&service_, &ContainerService::containerOpened, [&] { order << "containerOpened"; });
    // Both ways of opening use the same recording delegate, so the only difference in the list can
    // be the announcement.
    auto open = [&](bool byPin) {
        const OpenResultDelegate d(&receiver_, [&](OpenContainerResult r) { order << QString::number(int(r)); });
        if (byPin)
            service_.openContainerByPinCode("1234", d);
        else
            service_.openContainer("pw-open", d);
    };

    open(false);
    ASSERT_TRUE(containerWait([&] { return order.size() == 1; }));
    // WrongPass has the value 3, and no containerOpened stands beside it.
    EXPECT_EQ(order, QStringList{"3"}) << "a wrong password reaches only the caller";

    order.clear();
    answer = int(OpenContainerResult::Ok);
    open(false);
    ASSERT_TRUE(containerWait([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (QStringList{"containerOpened", "0"}));

    order.clear();
    open(true);
    ASSERT_TRUE(containerWait([&] { return order.size() == 1; }));
    // The wait above ends at the first entry, so an announcement that came later would be missed
    // without draining the core and processing events.
    drainCore();
    QCoreApplication::processEvents();
    EXPECT_EQ(order, QStringList{"0"}) << "a PIN opening never announces the container";
}

TEST_F(ContainerServiceTest, KeyExportWritesOnlyAnExportTheCoreMadeToALocalFile)
{
    startCore();
    const auto accounts = core_->accounts();
    std::atomic<bool> fail{false};
    // An empty array is how the core reports a failed export.
    accounts->onExportKeyPairsAndChatsHorizons = [&](QString) {
        return fail ? QByteArray() : QByteArray("encrypted keys");
    };
    CrossThreadSpy errors(&service_, &ContainerService::keysExportError);
    CrossThreadSpy successes(&service_, &ContainerService::keysExportSuccess);
    const QString path = dir_.filePath("keys.bin");

    // These three refusals are counted without waiting: the password and the target are checked
    // before anything is handed to the core.
    service_.exportKeys(QUrl::fromLocalFile(path), "");
    EXPECT_EQ(errors.count(), 1) << "an empty password, at once";
    service_.exportKeys(QUrl("https://example.test/keys.bin"), "pw-export");
    EXPECT_EQ(errors.count(), 2) << "not a local file";
    service_.exportKeys(QUrl(), "pw-export");
    EXPECT_EQ(errors.count(), 3) << "no path";
    drainCore();
    // Checked after the drain, so a request still queued could not slip past this count.
    EXPECT_EQ(accounts->callCount("exportKeyPairsAndChatsHorizons"), 0);

    service_.exportKeys(QUrl::fromLocalFile(path), "pw-export");
    ASSERT_TRUE(containerWait([&] { return successes.count() == 1; }));
    EXPECT_EQ(accounts->calls("exportKeyPairsAndChatsHorizons").first().arguments.at(0).toString(), "pw-export");
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("encrypted keys"));
    // Closed so that the same QFile can be opened again after the failed export.
    written.close();

    // Exports over the file just written. Opening the target before looking at the core's result
    // would truncate it, and the old content expected below would be lost.
    fail = true;
    service_.exportKeys(QUrl::fromLocalFile(path), "pw-export");
    // Three refusals plus this failure make 4.
    ASSERT_TRUE(containerWait([&] { return errors.count() == 4; }));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("encrypted keys")) << "a failed export leaves the file as it was";
    const QString fresh = dir_.filePath("fresh.bin");
    service_.exportKeys(QUrl::fromLocalFile(fresh), "pw-export");
    ASSERT_TRUE(containerWait([&] { return errors.count() == 5; }));
    EXPECT_FALSE(QFile::exists(fresh)) << "an empty export makes no file";

    // The core succeeds again here, so the error can only come from writing into a directory that
    // does not exist.
    fail = false;
    service_.exportKeys(QUrl::fromLocalFile(dir_.filePath("missing/dir/keys.bin")), "pw-export");
    ASSERT_TRUE(containerWait([&] { return errors.count() == 6; }));
    // Still the one good export; neither the failures of the core nor that of the file counted as
    // a success.
    EXPECT_EQ(successes.count(), 1);
}

// The export holds the account's private keys: under a password the user
// chose, so others on the machine could guess it offline. The file is the
// owner's alone, whether new or written over one others could read.
TEST_F(ContainerServiceTest, ExportedKeyFileIsReadableByItsOwnerOnly)
{
    startCore();
    core_->accounts()->onExportKeyPairsAndChatsHorizons = [](QString) { return QByteArray("encrypted keys"); };
    CrossThreadSpy successes(&service_, &ContainerService::keysExportSuccess);
    const QString fresh = dir_.filePath("fresh.backup");
    const QString readable = dir_.filePath("readable.backup");
    // An existing file that group and others may read: restricting only newly created files would
    // leave this one open to them.
    QFile old(readable);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.close();
    ASSERT_TRUE(QFile::setPermissions(readable, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                    | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    // A fixed mask makes the outcome independent of the environment. Under 022 a file created with
    // 0666 would become 0644, so the 0600 expected below has to come from the service.
    const mode_t previousMask = ::umask(022);
    service_.exportKeys(QUrl::fromLocalFile(fresh), "pw-export");
    service_.exportKeys(QUrl::fromLocalFile(readable), "pw-export");
    // The outcome is stored, not asserted, because a failing ASSERT would return before the old
    // mask is restored and leave 022 in force for later tests in the process.
    const bool exported = containerWait([&] { return successes.count() == 2; });
    ::umask(previousMask);
    ASSERT_TRUE(exported);
    for (const QString& path : {fresh, readable}) {
        struct stat status = {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0) << qPrintable(path);
        // st_mode also holds the file type; & 0777 keeps only the permission bits, and 0600 is
        // read and write for the owner alone.
        EXPECT_EQ(status.st_mode & 0777, 0600u) << qPrintable(path);
        QFile written(path);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), QByteArray("encrypted keys"));
    }
}

TEST_F(ContainerServiceTest, ImportResultsGiveTheTabledTexts)
{
    startCore();
    // Starts as 0, the success value, for the first import; the table then covers the other
    // results.
    std::atomic<int> result{0};
    core_->accounts()->onImportKeyPairsAndChatsHorizons = [&](QByteArray, QString) {
        return KeysImportResult(result.load());
    };
    CrossThreadSpy errors(&service_, &ContainerService::keysImportError);
    CrossThreadSpy successes(&service_, &ContainerService::keysImportSuccess);

    // Empty data and an empty password are each refused within the call, with the same general
    // text, and the drained core below shows no import call.
    service_.importKeys(QByteArray(), "pw-import");
    service_.importKeys("data", "");
    ASSERT_EQ(errors.count(), 2);
    EXPECT_EQ(errors.at(0).at(0).toString(), "Internal error.");
    EXPECT_EQ(errors.at(1).at(0).toString(), "Internal error.");
    drainCore();
    EXPECT_EQ(core_->accounts()->callCount("importKeyPairsAndChatsHorizons"), 0);
    // Drops the two refusals, so that later counts start from zero.
    errors.clear();

    service_.importKeys("data", "pw-import");
    ASSERT_TRUE(containerWait([&] { return successes.count() == 1; }));
    const FakeCallLog::Call call = core_->accounts()->calls("importKeyPairsAndChatsHorizons").first();
    EXPECT_EQ(call.arguments, (QVariantList{QByteArray("data"), QString("pw-import")}));
    EXPECT_EQ(call.thread, core_->coreThread());

    struct Case
    {
        int result;
        const char* text;
    };
    // The last row, 6, has no text of its own: it still has to arrive as an error, with an empty
    // message, and not as a success.
    const Case cases[] = {{1, "Password isn't match."}, {2, "Version isn't supported."}, {3, "Account isn't match."},
                          {4, "Data is corrupted."},    {5, "Internal error."},          {6, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        // Cleared in each round, so that a count of 1 and index 0 belong to this row's import.
        errors.clear();
        result = c.result;
        service_.importKeys("data", "pw-import");
        ASSERT_TRUE(containerWait([&] { return errors.count() == 1; }));
        EXPECT_EQ(errors.at(0).at(0).toString(), QString::fromLatin1(c.text));
    }
    // The one success is the import before the table; no row may add another.
    EXPECT_EQ(successes.count(), 1);
}

// The core's thread does the work; the outcome is announced on the service's
// own thread, where a service the GUI destroys meanwhile is never reached.
TEST_F(ContainerServiceTest, KeyExportAndImportOutcomesArriveOnTheServicesThread)
{
    startCore();
    std::atomic<bool> fail{false};
    core_->accounts()->onExportKeyPairsAndChatsHorizons = [&](QString) {
        return fail ? QByteArray() : QByteArray("encrypted keys");
    };
    core_->accounts()->onImportKeyPairsAndChatsHorizons = [&](QByteArray, QString) {
        return fail ? KeysImportResult::CannotDecrypt : KeysImportResult::Ok;
    };
    // Guards the list because an outcome announced on the wrong thread, the very thing tested for,
    // would append to it from there.
    std::mutex threadsMutex;
    QList<QThread*> threads;
    const auto record = [&] {
        const std::lock_guard<std::mutex> lock(threadsMutex);
        threads.append(QThread::currentThread());
    };
    // A direct connection runs record on the emitting thread. The automatic kind would queue a
    // signal from the core's thread over to receiver_'s thread and hide where it was emitted.
    const auto direct = Qt::DirectConnection;
    QObject::connect(&service_, &ContainerService::keysExportSuccess, &receiver_, record, direct);
    QObject::connect(&service_, &ContainerService::keysExportError, &receiver_, record, direct);
    QObject::connect(&service_, &ContainerService::keysImportSuccess, &receiver_, record, direct);
    QObject::connect(&service_, &ContainerService::keysImportError, &receiver_, record, direct);
    const auto recorded = [&] {
        const std::lock_guard<std::mutex> lock(threadsMutex);
        return threads;
    };

    // The rounds do not wait for each other, so a call of the first may run after fail has turned
    // true. The total holds all the same: two calls in each of two rounds, with one outcome
    // apiece, give 4, and nothing below depends on the mix.
    for (const bool failing : {false, true}) {
        fail = failing;
        service_.exportKeys(QUrl::fromLocalFile(dir_.filePath("keys.bin")), "pw-export");
        service_.importKeys("data", "pw-import");
    }
    ASSERT_TRUE(containerWait([&] { return recorded().size() == 4; }));
    // The other half of the rule: the export itself has to run on the core's thread.
    EXPECT_EQ(core_->accounts()->calls("exportKeyPairsAndChatsHorizons").first().thread, core_->coreThread());
    for (QThread* thread : recorded())
        EXPECT_EQ(thread, service_.thread());
}

TEST_F(ContainerServiceTest, WithoutACoreRequestsAreDroppedSilently)
{
    // startCore is not called in this test. The arguments are not empty and the target is a local
    // file, so a missing core is the only reason left for the requests to come to nothing.
    CrossThreadSpy exportErrors(&service_, &ContainerService::keysExportError);
    CrossThreadSpy importErrors(&service_, &ContainerService::keysImportError);
    int answers = 0;
    service_.createContainer("pw", CreationResultDelegate(&receiver_, [&](ContainerCreationResult) { ++answers; }),
                             {});
    service_.openContainer("pw", OpenResultDelegate(&receiver_, [&](OpenContainerResult) { ++answers; }));
    service_.checkPassword("pw", PasswordCheckDelegate(&receiver_, [&](QString, bool) { ++answers; }));
    service_.exportKeys(QUrl::fromLocalFile(dir_.filePath("k")), "pw");
    service_.importKeys("data", "pw");
    drainCore();
    QCoreApplication::processEvents();
    EXPECT_EQ(answers, 0);
    // Unlike bad arguments, a missing core does not lead to an error signal.
    EXPECT_EQ(exportErrors.count() + importErrors.count(), 0);
    EXPECT_TRUE(core_->container()->calls().isEmpty());
    EXPECT_TRUE(core_->accounts()->calls().isEmpty());
}

// Adds a container that really checks and changes its password, over a core already started,
// because a presenter becomes ready only after its first password check is answered.
class ContainerPresenterTest : public ContainerServiceTest
{
protected:
    void SetUp() override
    {
        startCore();
        // Has to come before a presenter is built, since that first check asks these hooks.
        password_.install(*core_->container());
    }
    // Returns a presenter that accepts requests at once. It uses EXPECT because ASSERT cannot be
    // used in a function that returns a value.
    std::unique_ptr<ContainerPresenter> readyPresenter()
    {
        auto presenter = std::make_unique<ContainerPresenter>(&service_, coreService_.get());
        EXPECT_TRUE(containerWait([&] { return presenter->ready(); }));
        return presenter;
    }

    // Starts with the default password, which the presenter treats as having no password.
    FakeContainerPassword password_{ContainerService::defaultPassword()};
};

TEST_F(ContainerPresenterTest, PasswordRulesOnAContainerWithTheDefaultPassword)
{
    LogCapture warnings("app.containerPresenter", QtWarningMsg);
    const auto presenter = readyPresenter();
    EXPECT_FALSE(presenter->hasPassword());
    QSignalSpy newInvalid(presenter.get(), &ContainerPresenter::newPasswordInvalid);
    QSignalSpy currentInvalid(presenter.get(), &ContainerPresenter::currentPasswordInvalid);
    QSignalSpy set(presenter.get(), &ContainerPresenter::passwordSet);
    QSignalSpy unset(presenter.get(), &ContainerPresenter::passwordUnset);
    QSignalSpy busy(presenter.get(), &ContainerPresenter::busyChanged);

    presenter->setPassword("");
    EXPECT_EQ(newInvalid.count(), 1);

    // One character is enough, as only an empty password is refused. Busy turns on within the call
    // and is off again once passwordSet was seen, which makes the two busyChanged signals counted
    // below.
    presenter->setPassword("x");
    EXPECT_TRUE(presenter->busy());
    ASSERT_TRUE(containerWait([&] { return set.count() == 1; }));
    EXPECT_TRUE(presenter->hasPassword());
    EXPECT_FALSE(presenter->busy());
    EXPECT_EQ(busy.count(), 2);
    EXPECT_EQ(password_.current(), "x");

    // Refused without asking the core, and reported as a wrong current password, not as an invalid
    // new one.
    presenter->setPassword("y");
    EXPECT_EQ(currentInvalid.count(), 1) << "a password exists: it must be changed";

    // This attempt does reach the core, where the hook compares "wrong" with "x" and returns
    // false; the count goes from 1 to 2.
    presenter->changePassword("wrong", "z");
    ASSERT_TRUE(containerWait([&] { return currentInvalid.count() == 2; }));
    EXPECT_TRUE(presenter->hasPassword());

    // The second change is refused while the first is under way.
    presenter->changePassword("x", ContainerService::defaultPassword());
    presenter->changePassword("x", "other");
    EXPECT_TRUE(warnings.lines().join('\n').contains("unable to operate: busy"));
    // Changing to the default password amounts to removing it, so it is announced as
    // passwordUnset.
    ASSERT_TRUE(containerWait([&] { return unset.count() == 1; }));
    drainCore();
    QCoreApplication::processEvents();
    EXPECT_FALSE(presenter->hasPassword());
    EXPECT_EQ(password_.current(), ContainerService::defaultPassword());
    // The three calls are setting "x", the attempt with "wrong" and the change back to the
    // default. The empty password, "y" and the change refused as busy never got this far.
    EXPECT_EQ(core_->container()->callCount("changeContainerPassword"), 3);

    // With no password set the argument is not checked, and the core is not asked: the call count
    // stays at 3.
    presenter->unsetPassword("anything");
    EXPECT_EQ(unset.count(), 2) << "no password: unset at once";
    EXPECT_EQ(core_->container()->callCount("changeContainerPassword"), 3);
}

TEST_F(ContainerPresenterTest, APresenterOnAContainerWithAPasswordKnowsIt)
{
    // Changes the password through the hook itself before the presenter exists, so the presenter
    // can learn of it only from its first check.
    ASSERT_TRUE(core_->container()->onChangeContainerPassword(ContainerService::defaultPassword(), "mine"));
    const auto presenter = readyPresenter();
    EXPECT_TRUE(presenter->hasPassword());
    QSignalSpy unset(presenter.get(), &ContainerPresenter::passwordUnset);
    presenter->unsetPassword("mine");
    ASSERT_TRUE(containerWait([&] { return unset.count() == 1; }));
    EXPECT_FALSE(presenter->hasPassword());
}

TEST_F(ContainerPresenterTest, BeforeTheFirstCheckAnsweredNothingIsDone)
{
    // Stops the core that SetUp started, so the presenter's first check gets no answer.
    coreService_->stop(CoreApi::OpResultDelegate());
    LogCapture warnings("app.containerPresenter", QtWarningMsg);
    ContainerPresenter presenter(&service_, coreService_.get());
    QSignalSpy unset(&presenter, &ContainerPresenter::passwordUnset);
    QSignalSpy invalid(&presenter, &ContainerPresenter::newPasswordInvalid);
    // On a ready presenter without a password, the first two calls would each signal at once. Here
    // readiness is tested first, so each of the three leaves just a warning.
    presenter.unsetPassword("x");
    presenter.setPassword("");
    presenter.changePassword("a", "b");
    QCoreApplication::processEvents();
    EXPECT_FALSE(presenter.ready());
    EXPECT_EQ(unset.count() + invalid.count(), 0);
    EXPECT_EQ(warnings.lines().filter("not ready!").size(), 3);
}

TEST_F(ContainerPresenterTest, EveryPresenterRelaysTheKeySignalsAndAnUnreadableFileIsAFileError)
{
    core_->accounts()->onExportKeyPairsAndChatsHorizons = [](QString) { return QByteArray("keys"); };
    core_->accounts()->onImportKeyPairsAndChatsHorizons = [](QByteArray, QString) { return KeysImportResult::Ok; };
    // Both presenters share one service, so an outcome asked for through one is seen by the other
    // as well.
    const auto first = readyPresenter();
    const auto second = readyPresenter();
    QSignalSpy firstExported(first.get(), &ContainerPresenter::keysExportSuccess);
    QSignalSpy secondExported(second.get(), &ContainerPresenter::keysExportSuccess);
    // Success is watched on the second presenter although the first does the import, which proves
    // the relay.
    QSignalSpy imported(second.get(), &ContainerPresenter::keysImportSuccess);
    QSignalSpy importErrors(first.get(), &ContainerPresenter::keysImportError);
    const QString path = dir_.filePath("keys.bin");

    first->exportKeys(QUrl::fromLocalFile(path), "pw-export");
    ASSERT_TRUE(containerWait([&] { return firstExported.count() == 1 && secondExported.count() == 1; }));

    first->importKeys(QUrl::fromLocalFile(path), "pw-export");
    ASSERT_TRUE(containerWait([&] { return imported.count() == 1; }));
    EXPECT_EQ(core_->accounts()->calls("importKeyPairsAndChatsHorizons").first().arguments.at(0).toByteArray(),
              QByteArray("keys"));

    first->importKeys(QUrl::fromLocalFile(dir_.filePath("absent.bin")), "pw-export");
    first->importKeys(QUrl("https://example.test/keys.bin"), "pw-export");
    QFile big(dir_.filePath("big.bin"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // One byte over the limit, the smallest size that has to be refused; resizing gives that
    // length without writing any content.
    ASSERT_TRUE(big.resize(ContainerPresenter::kMaxImportFileBytes + 1));
    big.close();
    first->importKeys(QUrl::fromLocalFile(big.fileName()), "pw-export");
    // Counted without waiting: an absent file, an address that is not local and an oversized file
    // are all refused before the core is involved.
    ASSERT_EQ(importErrors.count(), 3);
    for (const QList<QVariant>& error : importErrors)
        EXPECT_EQ(error.at(0).toString(), "File error.");
    drainCore();
    // The one call is the good import above.
    EXPECT_EQ(core_->accounts()->callCount("importKeyPairsAndChatsHorizons"), 1);
}

TEST_F(ContainerServiceTest, UnlockTextsAreClearedAtEachAttempt)
{
    startCore();
    std::atomic<int> answer{0};
    core_->container()->onOpenContainer = [&](const QString&, OpenContainerResultDelegate d) {
        d(OpenContainerResult(answer.load()));
    };
    OpenContainerModel model(&service_);
    QSignalSpy changed(&model, &OpenContainerModel::errorMessageChanged);
    struct Case
    {
        OpenContainerResult result;
        const char* text;
    };
    const Case cases[] = {
        {OpenContainerResult::OpeningInProgress, "Container opening is already in progress"},
        {OpenContainerResult::AlreadyOpened, "The container is already opened"},
        {OpenContainerResult::WrongPass, "Invalid container password"},
        {OpenContainerResult::UnknownError, "Unknown container error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        answer = int(c.result);
        model.openContainer("pw-unlock");
        // From the second round on, the previous text is still there before the attempt, so an
        // empty message proves the clearing. The new answer cannot have arrived yet, as it is
        // delivered only once the wait below runs the event loop.
        EXPECT_EQ(model.errorMessage(), "") << "cleared at the attempt";
        ASSERT_TRUE(containerWait([&] { return !model.errorMessage().isEmpty(); }));
        EXPECT_EQ(model.errorMessage(), QString::fromLatin1(c.text));
    }
    answer = int(OpenContainerResult::Ok);
    QSignalSpy opened(&service_, &ContainerService::containerOpened);
    model.openContainer("pw-unlock");
    // The last round left "Unknown container error", so this attempt too had something to clear.
    EXPECT_EQ(model.errorMessage(), "");
    ASSERT_TRUE(containerWait([&] { return opened.count() == 1; }));
    // containerOpened precedes the caller's answer, so the Ok may still be queued for the model;
    // it is delivered here before the last check.
    QCoreApplication::processEvents();
    EXPECT_EQ(model.errorMessage(), "") << "a successful retry leaves it empty";
}

TEST_F(ContainerPresenterTest, NoPasswordOrPinReachesTheLog)
{
    // Taken without the category and level that other tests pass, and before the first presenter,
    // so its first password check is covered as well.
    LogCapture log;
    // The hooks from here on make the PIN opening, the export and the import fail, so that
    // messages written on error paths are searched too.
    core_->container()->onOpenContainerByPinCode = [](const QString&, OpenContainerResultDelegate d) {
        d(OpenContainerResult::WrongPass);
    };
    core_->accounts()->onExportKeyPairsAndChatsHorizons = [](QString) { return QByteArray(); };
    core_->accounts()->onImportKeyPairsAndChatsHorizons = [](QByteArray, QString) {
        return KeysImportResult::CannotDecrypt;
    };
    const auto presenter = readyPresenter();
    QSignalSpy set(presenter.get(), &ContainerPresenter::passwordSet);
    QSignalSpy unset(presenter.get(), &ContainerPresenter::passwordUnset);
    QSignalSpy exportErrors(presenter.get(), &ContainerPresenter::keysExportError);
    QSignalSpy importErrors(presenter.get(), &ContainerPresenter::keysImportError);
    int pinAnswers = 0;

    presenter->setPassword("pw-secret-1");
    ASSERT_TRUE(containerWait([&] { return set.count() == 1; }));
    presenter->changePassword("pw-secret-1", "pw-secret-2");
    // Refused as busy, because the change before it is still under way. The password therefore
    // stays "pw-secret-2", which is what unsetPassword has to be given below.
    presenter->changePassword("pw-secret-2", "pw-secret-3");
    // Two signals: one for setPassword and one for the first change.
    ASSERT_TRUE(containerWait([&] { return set.count() == 2; }));
    presenter->unsetPassword("pw-secret-2");
    ASSERT_TRUE(containerWait([&] { return unset.count() == 1; }));
    service_.openContainerByPinCode("9876", OpenResultDelegate(&receiver_, [&](OpenContainerResult) { ++pinAnswers; }));
    // This call and the next pass empty delegates, so no answer can be waited for; the drain below
    // makes sure both have run before the log is read.
    service_.createContainer("pw-secret-4", {}, {});
    service_.openContainer("pw-secret-5", {});
    presenter->exportKeys(QUrl::fromLocalFile(dir_.filePath("k.bin")), "pw-secret-6");
    service_.importKeys("data", "pw-secret-7");
    ASSERT_TRUE(containerWait([&] { return pinAnswers == 1 && exportErrors.count() == 1 && importErrors.count() == 1; }));
    drainCore();

    const QString all = log.lines().join('\n');
    // The shared beginning "pw-secret" finds each of the seven numbered passwords with one search.
    for (const QString& secret : {ContainerService::defaultPassword(), QStringLiteral("pw-secret"),
                                  QStringLiteral("9876")})
        EXPECT_FALSE(all.contains(secret)) << secret.toStdString() << "\n" << all.toStdString();
}

}  // namespace
