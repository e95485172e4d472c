/*
 * Drives the account import controller through its states, with fakes for contacts, chats and
 * messages and with a clock that the tests set. An import is forced to ReadyToImport and started;
 * from there the online flag, the contacts' progress reports and the results of the message API
 * move it on until it is finished. Finishing stores a mark in the settings and clears the
 * dispatcher's importing flag. Changes of the dispatcher's state need the event loop to run before
 * the controller sees them, while signals of the message API take effect within the emit.
 */
#include "core/controllers/statedispatcher.h"
#include "core/controllers/uifacing/importaccountdatacontroller.h"
#include "support/failinglocalsettingsstorage.h"
#include "support/fakechatsmodel.h"
#include "support/fakecontactsmodel.h"
#include "support/fakemessagesendreceiverapi.h"
#include "support/versionedtestdatabase.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace CoreApi;
using ImportState = ImportAccountDataState;
using MessageResult = ApiV2::MessageSendReceiverApiInterface::Result;
using MessageOperation = ApiV2::MessageSendReceiverApiInterface::OperationType;

namespace {

// Nothing in the client makes an import available yet: the tests do.
class TestableImportAccountDataController : public ImportAccountDataController
{
public:
    using ImportAccountDataController::ImportAccountDataController;
    using ImportAccountDataController::setState;
};

// The controller is built but not initialised here, so a test can watch the very first state
// change or set the online flag beforehand. The destructor stops it even if the test already has,
// so deInitialize must bear a second call.
class ImportAccountDataControllerTest : public ::testing::Test
{
protected:
    // The checks are EXPECT ones because the fatal ASSERT macros return from the function and
    // cannot be used in a constructor.
    ImportAccountDataControllerTest()
    {
        EXPECT_TRUE(database_.open().isOpen());
        storage_ = std::make_shared<FailingLocalSettingsStorage>(nullptr, database_.database());
        EXPECT_TRUE(storage_->initialize());
        EXPECT_TRUE(dispatcher_->initialize());
        // The clock lambda reads now_ at the moment of the call, so a test moves time by assigning
        // to it.
        controller_ = std::make_shared<TestableImportAccountDataController>(
            nullptr, dispatcher_, storage_, contacts_, messageApi_, chats_, [this] { return now_; });
        controller_->setObjectName(QStringLiteral("_importAccountDataController"));
        using Interface = ImportAccountDataManagerGeneratedInterface;
        // The spies are attached before initialize(), which is how the first test can see the
        // state that it announces.
        states_ = std::make_unique<QSignalSpy>(controller_.get(), &Interface::callbackStateChanged);
        contactPercents_ = std::make_unique<QSignalSpy>(controller_.get(), &Interface::callbackCurrentContactsCountChanged);
        messagePercents_ = std::make_unique<QSignalSpy>(controller_.get(), &Interface::callbackCurrentMessagesCountChanged);
    }
    ~ImportAccountDataControllerTest() override
    {
        // The controller stops while the storage still works, since finishing an import writes to
        // it.
        controller_->deInitialize();
        storage_->deInitialize();
    }

    // Started and offered an import; the spies record from then on.
    void startReady(bool online)
    {
        // The online flag is set before initialize() and start(), so it decides which state the
        // start leads to.
        dispatcher_->setOnlineState(online);
        ASSERT_TRUE(controller_->initialize());
        // After initialize() the state is ImportFinished, from which start() asks for nothing; the
        // import has to be made ready by force.
        controller_->setState(ImportState::ReadyToImport);
        controller_->start();
        deliver();
        // This drops the states passed through on the way here. The spy for the message percentage
        // is not cleared, so a later count of 0 covers the start as well.
        states_->clear();
        contactPercents_->clear();
    }
    static void deliver() { QCoreApplication::processEvents(); }
    // The state number goes through as it is. In these tests 1 reports contacts on their way, and
    // 2 with all of them processed leads on to the group chats.
    void progress(int state, qint64 total, qint64 processed)
    {
        emit contacts_->callbackContactsRecoveryProgressChanged(ContactRecoveryProgress{state, total, processed});
        deliver();
    }
    // The operation, the number and the bytes are the same for each call, so only the result code
    // makes a difference. The events are not processed: the new state can be read as soon as this
    // returns.
    void messageError(MessageResult result)
    {
        emit messageApi_->callbackErrorOccurred(MessageOperation::Download, 42, result, QByteArray::fromHex("ab"));
    }
    // The spy keeps each emission as a list of variants; the state is the first argument.
    QList<ImportState> stateSignals() const
    {
        QList<ImportState> list;
        for (const QList<QVariant>& arguments : *states_)
            list << arguments.at(0).value<ImportState>();
        return list;
    }
    QList<qlonglong> contactPercents() const
    {
        QList<qlonglong> list;
        for (const QList<QVariant>& arguments : *contactPercents_)
            list << arguments.at(0).toLongLong();
        return list;
    }
    // As long as no import was finished this reads false, which the tests check before they let
    // one finish.
    bool finishMarkStored()
    {
        return storage_->getValue(QStringLiteral("ImportAccountData"), QStringLiteral("ImportAccountDataFinished"))
            .toBool();
    }

    // The controller's time in milliseconds. It stands still unless a test moves it, so two
    // reports in a row can come at the same instant.
    qint64 now_ = 1000;
    // The database is declared before the storage that uses it and so outlives it.
    VersionedTestDatabase database_{QStringLiteral("importaccountdatacontroller_test")};
    std::shared_ptr<FailingLocalSettingsStorage> storage_;
    std::shared_ptr<StateDispatcher> dispatcher_ = std::make_shared<StateDispatcher>(nullptr);
    std::shared_ptr<FakeContactsModel> contacts_ = std::make_shared<FakeContactsModel>();
    std::shared_ptr<FakeChatsModel> chats_ = std::make_shared<FakeChatsModel>();
    std::shared_ptr<FakeMessageSendReceiverApi> messageApi_ = std::make_shared<FakeMessageSendReceiverApi>();
    std::shared_ptr<TestableImportAccountDataController> controller_;
    std::unique_ptr<QSignalSpy> states_;
    std::unique_ptr<QSignalSpy> contactPercents_;
    std::unique_ptr<QSignalSpy> messagePercents_;
};

}  // namespace

TEST_F(ImportAccountDataControllerTest, AfterInitialisationTheImportIsFinishedAndStartOnlyResets)
{
    dispatcher_->setOnlineState(true);
    ASSERT_TRUE(controller_->initialize());
    // The state is announced inside initialize(), with no events processed.
    EXPECT_EQ(stateSignals(), QList<ImportState>{ImportState::ImportFinished});
    EXPECT_EQ(controller_->currentState(), ImportState::ImportFinished);
    controller_->start();
    deliver();
    // The start adds no second signal, and no contacts are asked for.
    EXPECT_EQ(stateSignals(), QList<ImportState>{ImportState::ImportFinished});
    EXPECT_EQ(contacts_->contactListRequests, 0);
    // With nothing left to import, the current and the total counts read 100, a complete
    // percentage and not a number of items.
    EXPECT_EQ(controller_->currentContactsCount(), 100);
    EXPECT_EQ(controller_->currentMessagesCount(), 100);
    EXPECT_EQ(controller_->totalContactsCount(), 100);
    EXPECT_EQ(controller_->totalMessagesCount(), 100);

    // Stopped and started again, it is finished once more.
    controller_->setState(ImportState::ImportError);
    // The error state set just before must not survive the restart.
    controller_->deInitialize();
    ASSERT_TRUE(controller_->initialize());
    EXPECT_EQ(controller_->currentState(), ImportState::ImportFinished);
}

TEST_F(ImportAccountDataControllerTest, OfflineTheImportWaitsAndGoingOnlineAsksForTheContacts)
{
    startReady(false);
    EXPECT_EQ(controller_->currentState(), ImportState::ConnectingToServer);
    EXPECT_EQ(contacts_->contactListRequests, 0);

    dispatcher_->setOnlineState(true);
    deliver();
    // Going online sends the request, but the state waits for the first progress report. A start
    // while already online goes to ImportingContacts at once.
    EXPECT_EQ(contacts_->contactListRequests, 1);
    EXPECT_EQ(controller_->currentState(), ImportState::ConnectingToServer);
    // Another flag changes: still online, nothing more.
    dispatcher_->setSendingMessagesState(true);
    deliver();
    EXPECT_EQ(contacts_->contactListRequests, 1);

    // A report with nothing processed yet is enough to show that the contacts are coming.
    progress(1, 10, 0);
    EXPECT_EQ(controller_->currentState(), ImportState::ImportingContacts);
    dispatcher_->setOnlineState(false);
    deliver();
    EXPECT_EQ(controller_->currentState(), ImportState::ConnectingToServer);
    // The ConnectingToServer of the start itself was cleared in startReady, so the one listed here
    // comes from the lost connection.
    EXPECT_EQ(stateSignals(), QList<ImportState>({ImportState::ImportingContacts, ImportState::ConnectingToServer}));
}

TEST_F(ImportAccountDataControllerTest, OnlineTheContactsComeAtOnceAndThenTheGroupChats)
{
    startReady(true);
    EXPECT_EQ(controller_->currentState(), ImportState::ImportingContacts);
    EXPECT_EQ(contacts_->contactListRequests, 1);

    // The state change at 1000 opened an interval in which progress is held back; 500 ms later it
    // is over.
    now_ += 500;
    progress(1, 10, 4);
    progress(2, 10, 10);
    EXPECT_EQ(chats_->userGroupChatsRequests, 1);
    // 4 of 10 gives 40. The 100 follows at the same instant and is still reported, because it is
    // the full total.
    EXPECT_EQ(contactPercents(), QList<qlonglong>({40, 100}));
    // Done with the contacts, their reports no longer count.
    progress(4, 0, 0);
    EXPECT_EQ(controller_->currentState(), ImportState::ImportingContacts);
    EXPECT_EQ(chats_->userGroupChatsRequests, 1);
}

TEST_F(ImportAccountDataControllerTest, ContactsProgressIsReportedAtMostEvery100Ms)
{
    startReady(true);
    // The rows depend on their order, as the controller remembers when it last reported. The
    // interval counts from the last report sent, not from the last one received: 1202 comes 1 ms
    // after the dropped one at 1201 but 101 ms after the sent one at 1101, so 5 of 10 goes out as
    // 50.
    const struct
    {
        qint64 at;
        qint64 processed;
        QList<qlonglong> reported;
    } steps[] = {
        {1050, 1, {}},    // within the interval of the state change
        {1101, 2, {20}},
        {1150, 3, {}},
        {1201, 4, {}},    // exactly 100 ms later is still too soon
        {1202, 5, {50}},
        {1210, 10, {100}},  // the total is always reported
        {1500, 11, {}},     // above the total
    };
    for (const auto& step : steps) {
        now_ = step.at;
        // Cleared for each row, so that a row shows only its own report, or none.
        contactPercents_->clear();
        progress(1, 10, step.processed);
        EXPECT_EQ(contactPercents(), step.reported) << step.at;
    }
    EXPECT_EQ(controller_->currentState(), ImportState::ImportingContacts);

    // Without a total the count is complete.
    now_ = 1510;
    // A total of 0 cannot be divided by, so the percentage is taken as 100.
    contactPercents_->clear();
    progress(1, 0, 0);
    EXPECT_EQ(contactPercents(), QList<qlonglong>{100});
    EXPECT_EQ(controller_->currentContactsCount(), 100);
}

TEST_F(ImportAccountDataControllerTest, TheFourthMessageErrorFinishesTheImport)
{
    startReady(true);
    // The flag is set by hand so that its clearing at the end can be seen.
    dispatcher_->setImportingAccountDataState(true);
    // A network error is not one of the counted errors: it leads back to waiting for the server.
    messageError(MessageResult::NetworkError);
    EXPECT_EQ(controller_->currentState(), ImportState::ConnectingToServer);

    // The first of these sets ImportError; the next two leave it there, so the state is signalled
    // once for the three.
    for (MessageResult tolerated : {MessageResult::NotFound, MessageResult::EncryptionError, MessageResult::FileIoError}) {
        messageError(tolerated);
        EXPECT_EQ(controller_->currentState(), ImportState::ImportError) << int(tolerated);
        // These six codes change nothing and are not counted. If they were, the limit would be
        // passed in the first round.
        for (MessageResult ignored : {MessageResult::Success, MessageResult::NextBlock, MessageResult::Idle,
                                      MessageResult::Scheduled, MessageResult::UnencryptedHeaderNeedLoad,
                                      MessageResult::EmptyOwnCertificatesInPrivateChat})
            messageError(ignored);
        EXPECT_EQ(controller_->currentState(), ImportState::ImportError);
    }
    EXPECT_FALSE(finishMarkStored());
    // The network error in between does not reset the count: NotFound, EncryptionError and
    // FileIoError make three, and HashError is the fourth, which finishes the import.
    messageError(MessageResult::NetworkError);
    messageError(MessageResult::HashError);
    EXPECT_EQ(controller_->currentState(), ImportState::ImportFinished);
    EXPECT_EQ(controller_->currentMessagesCount(), 100);
    EXPECT_TRUE(finishMarkStored());
    EXPECT_FALSE(dispatcher_->currentState()->isImportingAccountDataState());
    EXPECT_EQ(stateSignals(), QList<ImportState>({ImportState::ConnectingToServer, ImportState::ImportError,
                                                  ImportState::ConnectingToServer, ImportState::ImportFinished}));
    // The count of messages jumps to 100 without a progress signal.
    EXPECT_EQ(messagePercents_->count(), 0);
}

TEST_F(ImportAccountDataControllerTest, EachOfTheRemainingCodesIsToleratedThreeTimes)
{
    for (MessageResult code : {MessageResult::LogicError, MessageResult::Stopped, MessageResult::ReceiverDeviceError}) {
        // Each code gets a new controller and thus a fresh count. The fixture's own controller is
        // not initialised in this test.
        TestableImportAccountDataController controller(nullptr, dispatcher_, storage_, contacts_, messageApi_, chats_,
                                                       [this] { return now_; });
        ASSERT_TRUE(controller.initialize());
        controller.setState(ImportState::ReadyToImport);
        controller.start();
        // Three errors of the same code keep the import in ImportError; the fourth, after the
        // loop, finishes it.
        for (int i = 0; i < 3; ++i) {
            messageError(code);
            EXPECT_EQ(controller.currentState(), ImportState::ImportError) << int(code) << " " << i;
        }
        messageError(code);
        EXPECT_EQ(controller.currentState(), ImportState::ImportFinished) << int(code);
        controller.deInitialize();
    }
}

TEST_F(ImportAccountDataControllerTest, RetriesKeepOneProgressConnectionThatEndsWithTheController)
{
    // Offline, the import stays in ConnectingToServer, so each retry repeats the same step and no
    // state change is signalled.
    startReady(false);
    for (int i = 0; i < 3; ++i)
        controller_->retry();
    deliver();
    EXPECT_TRUE(stateSignals().isEmpty());
    now_ += 500;
    // A report of the full total ignores the interval. Had each retry added a connection, 100
    // would therefore appear several times here and not once.
    progress(1, 10, 10);
    EXPECT_EQ(contactPercents(), QList<qlonglong>{100});
    EXPECT_EQ(stateSignals(), QList<ImportState>{ImportState::ImportingContacts});

    controller_->deInitialize();
    contactPercents_->clear();
    states_->clear();
    // Time moves on, so the silence that follows cannot come from the interval between reports.
    now_ += 500;
    progress(1, 10, 10);
    progress(4, 0, 0);
    messageError(MessageResult::NetworkError);
    // An empty list would finish the import if the stopped controller still listened.
    emit messageApi_->callbackIncomingMessagesListLoaded(0);
    EXPECT_TRUE(contactPercents().isEmpty());
    EXPECT_TRUE(stateSignals().isEmpty());
}

TEST_F(ImportAccountDataControllerTest, AnEmptyIncomingListOrAnAbortFinishesWithTheMark)
{
    startReady(true);
    dispatcher_->setImportingAccountDataState(true);
    // A list with 5 messages leaves the state alone; only an empty one means that nothing is left
    // to import.
    emit messageApi_->callbackIncomingMessagesListLoaded(5);
    EXPECT_EQ(controller_->currentState(), ImportState::ImportingContacts);
    EXPECT_FALSE(finishMarkStored());
    emit messageApi_->callbackIncomingMessagesListLoaded(0);
    EXPECT_EQ(controller_->currentState(), ImportState::ImportFinished);
    EXPECT_TRUE(finishMarkStored());
    EXPECT_FALSE(dispatcher_->currentState()->isImportingAccountDataState());
    EXPECT_EQ(messagePercents_->count(), 0);

    // The mark is taken back and the flag set again, so that what abort() does to them can be told
    // from the first finish.
    ASSERT_TRUE(storage_->setValue(QStringLiteral("ImportAccountData"), QStringLiteral("ImportAccountDataFinished"), false));
    controller_->setState(ImportState::ReadyToImport);
    dispatcher_->setImportingAccountDataState(true);
    controller_->abort();
    EXPECT_EQ(controller_->currentState(), ImportState::ImportFinished);
    EXPECT_TRUE(finishMarkStored());
    EXPECT_FALSE(dispatcher_->currentState()->isImportingAccountDataState());
}

// The desktop may ask from its own thread: the call is carried over.
TEST_F(ImportAccountDataControllerTest, GettersAndOperationsFromAnotherThreadRunOnTheControllers)
{
    startReady(true);
    now_ += 500;
    // 1 of 4 contacts, which is the 25 expected at the end.
    progress(1, 4, 1);
    // No percentage is negative, so -1 would show that the getter had not answered.
    std::atomic<qint64> percent{-1};
    std::atomic<bool> done{false};
    std::thread caller([&] {
        percent.store(controller_->currentContactsCount());
        controller_->abort();
        done.store(true);
    });
    // The other thread waits in its calls until this one handles them, so the events must be
    // processed here. Joining straight away would leave both threads waiting for each other.
    while (!done.load())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    caller.join();
    EXPECT_EQ(percent.load(), 25);
    EXPECT_EQ(controller_->currentState(), ImportState::ImportFinished);
}
