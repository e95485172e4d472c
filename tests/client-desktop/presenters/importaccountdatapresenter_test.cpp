// The import screen's presenter over the registered import service and the
// fake core: states and progress from the core's notices, one count request
// at a time, start and the end of the service with the presenter.

#include "presenters/importaccountdatapresenter.h"

#include "serviceregistry.h"
#include "services/importaccountdataservice.h"
#include "support/desktop/fakecore.h"
#include "support/logcapture.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using CoreApi::ImportAccountDataState;
using Presenter = ImportAccountDataPresenter;

namespace {

// Drives ImportAccountDataPresenter through a real ImportAccountDataService, which the presenter
// finds in the ServiceRegistry when it is constructed. Notices go from the fake manager through
// the service to the presenter, while count reads and the commands start, retry and abort go the
// other way. The service must therefore be registered before a presenter is built, and it leaves
// the registry again when the presenter is destroyed. Tests shape the core's answers through the
// manager's handlers and the shared coreState_.
class ImportAccountDataPresenterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The handler reads coreState_ at each call, so a test can change the core's answer
        // midway; the value is atomic because the call may come from another thread.
        manager_->onCurrentState = [this] { return ImportAccountDataState(coreState_.load()); };
        // With totals of 100 the progress equals the count: 37 contacts give a progress of 37.
        manager_->onTotalContactsCount = [] { return qint64(100); };
        manager_->onTotalMessagesCount = [] { return qint64(100); };
        service_ = new ImportAccountDataService(core_);
        ASSERT_TRUE(ServiceRegistry::instance().add<ImportAccountDataService>(service_));
    }
    // The presenters built by the tests have already taken the service out by now; this covers a
    // test that stops before it has one.
    void TearDown() override { ServiceRegistry::instance().remove<ImportAccountDataService>(); }

    // As the core sends them: from its thread, relayed by the service.
    void fromCore(const std::function<void(FakeImportAccountDataManager&)>& emitter)
    {
        // The emitter is captured by reference, which relies on onCoreThread() returning only
        // after the job has run.
        core_->onCoreThread([&] { emitter(*manager_); });
        // Signals from the core's thread arrive here as queued events; handling them now lets a
        // test check the presenter on its next line.
        QCoreApplication::processEvents();
    }
    void coreState(int state)
    {
        fromCore([state](FakeImportAccountDataManager& m) { emit m.callbackStateChanged(ImportAccountDataState(state)); });
    }
    void contacts(qlonglong count)
    {
        fromCore([count](FakeImportAccountDataManager& m) { emit m.callbackCurrentContactsCountChanged(count); });
    }

    std::shared_ptr<FakeCore> core_ = std::make_shared<FakeCore>();
    std::shared_ptr<FakeImportAccountDataManager> manager_ = core_->importAccountData();
    std::atomic<int> coreState_{5};
    ImportAccountDataService* service_ = nullptr;
};

}  // namespace

TEST_F(ImportAccountDataPresenterTest, CoreStatesMapToThePresentersAndResetTheProgressOfAPhase)
{
    Presenter presenter;
    QSignalSpy stateChanged(&presenter, &Presenter::stateChanged);
    QSignalSpy progress(&presenter, &Presenter::currentProgressChanged);

    // The two enums are numbered differently, so a plain cast would be wrong: importing messages
    // is 2 for the core and 3 for the presenter, as the last line of this test shows.
    const struct
    {
        int core;
        Presenter::ImportAccountDataPresenterState presenter;
    } cases[] = {
        {0, Presenter::ConnectingToServer}, {1, Presenter::ImportingContacts}, {2, Presenter::ImportingMessages},
        {3, Presenter::ImportFinished},     {4, Presenter::ErrorState},        {5, Presenter::Unknown},
        {9, Presenter::Unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.core);
        coreState(c.core);
        EXPECT_EQ(presenter.state(), c.presenter);
    }
    // States 0 to 4 give five changes and 5 the sixth, back to Unknown; 9 maps to Unknown as well,
    // so nothing changes any more.
    EXPECT_EQ(stateChanged.count(), 6) << "once per change, none for the unknown 9";

    coreState(0);
    // No state notice for the contacts phase is sent: the count alone moves the presenter on from
    // connecting.
    contacts(37);
    EXPECT_EQ(presenter.state(), Presenter::ImportingContacts);
    EXPECT_EQ(presenter.currentProgress(), 37);
    contacts(100);
    // Forgets the signals for 37 and 100, so that the single one left is the reset to 0 made by
    // the change of phase.
    progress.clear();
    coreState(2);
    EXPECT_EQ(presenter.state(), Presenter::ImportingMessages);
    EXPECT_EQ(presenter.currentProgress(), 0);
    ASSERT_EQ(progress.count(), 1);
    EXPECT_EQ(progress.first().first().toInt(), 0);
    EXPECT_EQ(presenter.property("state").toInt(), 3);
}

TEST_F(ImportAccountDataPresenterTest, AProgressValueMovesTheStateOnceAndTheSameValueAgainEmitsNothing)
{
    Presenter presenter;
    coreState(0);
    QSignalSpy stateChanged(&presenter, &Presenter::stateChanged);
    QSignalSpy progress(&presenter, &Presenter::currentProgressChanged);
    QSignalSpy counts(&presenter, &Presenter::currentContactsCountChanged);

    contacts(37);
    EXPECT_EQ(presenter.state(), Presenter::ImportingContacts);
    EXPECT_EQ(presenter.currentProgress(), 37);
    // One notice changes state, progress and count, and each of the three is signalled once.
    EXPECT_EQ(stateChanged.count(), 1);
    ASSERT_EQ(counts.count(), 1);
    EXPECT_EQ(counts.first().first().toLongLong(), 37);

    contacts(37);
    EXPECT_EQ(counts.count(), 1);
    EXPECT_EQ(progress.count(), 1);
    EXPECT_EQ(stateChanged.count(), 1);

    // A message count ends the contacts phase in the same way, and the progress is now that of the
    // messages: 5, not something on top of 37.
    fromCore([](FakeImportAccountDataManager& m) { emit m.callbackCurrentMessagesCountChanged(5); });
    EXPECT_EQ(presenter.state(), Presenter::ImportingMessages);
    EXPECT_EQ(presenter.currentProgress(), 5);
}

TEST_F(ImportAccountDataPresenterTest, CountReadsSendOneRequestAtATimeAndDeliverTheAnswer)
{
    std::atomic<bool> release{false};
    // Holds the core's answer back until the test lets it go, so the reads below happen while a
    // request is surely open.
    manager_->onCurrentContactsCount = [&] {
        while (!release.load())
            QThread::yieldCurrentThread();
        return qint64(64);
    };
    Presenter presenter;
    QSignalSpy counts(&presenter, &Presenter::currentContactsCountChanged);
    // The reads must not wait for the core: they return the value known so far, which is still 0.
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(presenter.currentContactsCount().value, 0);
    ASSERT_TRUE(manager_->waitForCalls("currentContactsCount"));
    release = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return counts.count() == 1; }, 10000));
    // Has to be checked before the next line, because that read sends a new request.
    EXPECT_EQ(manager_->callCount("currentContactsCount"), 1);
    // A read does two things: it returns the stored 64 and, with no request open any more, asks
    // the core for a fresh value.
    EXPECT_EQ(presenter.currentContactsCount().value, 64);
    EXPECT_EQ(presenter.currentProgress(), 64);
    EXPECT_EQ(presenter.state(), Presenter::ImportingContacts);
    ASSERT_TRUE(manager_->waitForCalls("currentContactsCount", 2)) << "answered: the next read asks again";
}

TEST_F(ImportAccountDataPresenterTest, StartImportsOnlyWhenReadyAndTheTotalsComeFromTheService)
{
    Presenter presenter;
    EXPECT_EQ(presenter.property("totalContactsCount").value<Int64>().value, 100);
    EXPECT_EQ(presenter.property("totalMessagesCount").value<Int64>().value, 100);

    // The core state is still the fixture's 5, which counts as ready for an import.
    EXPECT_TRUE(presenter.canImport());
    presenter.start();
    ASSERT_TRUE(manager_->waitForCalls("start"));
    // Starting does not touch the state; it changes only when the core reports something.
    EXPECT_EQ(presenter.state(), Presenter::Unknown);

    // For the core 3 means finished, so start() sends nothing and shows the finished state at
    // once.
    coreState_ = 3;
    EXPECT_FALSE(presenter.canImport());
    presenter.start();
    EXPECT_EQ(presenter.state(), Presenter::ImportFinished);
    presenter.retry();
    presenter.abort();
    // Abort was sent last, so once it is seen the calls sent before it can be counted, including a
    // wrong second start.
    ASSERT_TRUE(manager_->waitForCalls("abort"));
    EXPECT_EQ(manager_->callCount("start"), 1);
    EXPECT_EQ(manager_->callCount("retry"), 1);
}

TEST_F(ImportAccountDataPresenterTest, ThePresenterEndsItsServiceAndWithoutOneNothingIsSent)
{
    {
        // The block exists only to build a presenter and destroy it, which must remove the
        // service.
        Presenter presenter;
    }
    EXPECT_EQ(ServiceRegistry::instance().get<ImportAccountDataService>(), nullptr);

    LogCapture everything;
    Presenter presenter;
    EXPECT_FALSE(presenter.canImport());
    // Without a service there is nothing to wait for, so start() goes straight to the finished
    // state instead of hanging in Unknown.
    presenter.start();
    EXPECT_EQ(presenter.state(), Presenter::ImportFinished);
    presenter.retry();
    presenter.abort();
    EXPECT_EQ(presenter.currentContactsCount().value, 0);
    EXPECT_EQ(presenter.totalMessagesCount().value, 0);
    // The capture takes in everything, so the lines are narrowed to this category. Building the
    // presenter and trying to start are reported; retry, abort and the count reads stay silent.
    EXPECT_EQ(everything.lines().filter(QRegularExpression("^app\\.importAccountData: ")),
              QStringList({"app.importAccountData: ImportAccountDataPresenter cannot get ImportAccountDataService from "
                           "registry!",
                           "app.importAccountData: cannot import, no importService!"}));
    // Lets anything queued on the core thread run first, so the zeros below are not just early.
    core_->onCoreThread([] {});
    EXPECT_EQ(manager_->callCount("start"), 0);
    EXPECT_EQ(manager_->callCount("currentContactsCount"), 0);
}
