// The account-data import service over the fake core: its plain reads with
// and without a manager, the posted requests and the three relayed notices.

#include "services/importaccountdataservice.h"

#include "support/desktop/fakecore.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using CoreApi::ImportAccountDataState;

namespace {

// Runs the event loop while it polls, for at most 10 seconds, and returns whether the condition
// came true. Answers and notices from the core's thread reach the test thread through that loop,
// so a plain blocking wait would never see them.
bool importWait(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 10000); }

}  // namespace

TEST(ImportAccountDataServiceTest, WithoutAManagerTheStateIsFailedAndTheTotalsZero)
{
    ImportAccountDataService service(nullptr);
    EXPECT_EQ(service.objectName(), "ImportAccountDataService");
    EXPECT_EQ(int(service.state()), 4);
    EXPECT_EQ(service.totalContactsCount(), 0);
    EXPECT_EQ(service.totalMessagesCount(), 0);
    QObject receiver;
    bool answered = false;
    // False tells the caller that no answer will follow. The delegate must then stay uncalled,
    // which the flag checks at the end.
    EXPECT_FALSE(service.requestCurrentContactsCount(ImportCountDelegate(&receiver, [&](qint64) { answered = true; })));
    service.requestStart();
    // Lets a wrongly queued answer arrive before the flag is read; without this the check could
    // pass merely because no event had run yet.
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered);
}

TEST(ImportAccountDataServiceTest, ReadsAtOnceAndPostsTheRestToTheManagersThread)
{
    auto core = std::make_shared<FakeCore>();
    const auto manager = core->importAccountData();
    manager->onCurrentState = [] { return ImportAccountDataState::ReadyToImport; };
    manager->onTotalContactsCount = [] { return qint64(100); };
    manager->onTotalMessagesCount = [] { return qint64(100); };
    // The two current counts differ, 37 and 81, so a service that mixed up contacts and messages
    // would be caught by the checks further down.
    manager->onCurrentContactsCount = [] { return qint64(37); };
    manager->onCurrentMessagesCount = [] { return qint64(81); };
    ImportAccountDataService service(core);

    EXPECT_EQ(int(service.state()), 5);
    EXPECT_EQ(service.totalContactsCount(), 100);
    EXPECT_EQ(service.totalMessagesCount(), 100);
    for (const FakeCallLog::Call& call : manager->calls())
        EXPECT_EQ(call.thread, QThread::currentThread()) << "plain reads stay on the caller's thread";
    // Drops the plain reads from the log, so that the list of names compared at the end holds the
    // posted requests alone.
    manager->clearCalls();

    QObject receiver;
    // The fake answers neither count with -1, so -1 can stand for "not answered yet" in the wait.
    qint64 contacts = -1, messages = -1;
    QThread* answeredOn = nullptr;
    ASSERT_TRUE(service.requestCurrentContactsCount(ImportCountDelegate(&receiver, [&](qint64 value) {
        contacts = value;
        answeredOn = QThread::currentThread();
    })));
    ASSERT_TRUE(service.requestCurrentMessagesCount(ImportCountDelegate(&receiver, [&](qint64 value) { messages = value; })));
    service.requestStart();
    service.requestRetry();
    service.requestAbort();
    // Start, retry and abort have no answer to wait for. Abort is sent last, so its single call
    // marks the end of the posted sequence.
    ASSERT_TRUE(importWait([&] { return contacts != -1 && messages != -1 && manager->callCount("abort") == 1; }));
    EXPECT_EQ(contacts, 37);
    EXPECT_EQ(messages, 81);
    // The manager is called on the core's thread, yet the delegate runs back on the thread of its
    // receiver.
    EXPECT_EQ(answeredOn, QThread::currentThread());

    QStringList names;
    for (const FakeCallLog::Call& call : manager->calls()) {
        names << call.name;
        EXPECT_EQ(call.thread, core->coreThread()) << call.name.toStdString();
    }
    EXPECT_EQ(names, QStringList({"currentContactsCount", "currentMessagesCount", "start", "retry", "abort"}));
}

TEST(ImportAccountDataServiceTest, TheManagersThreeNoticesAreRelayedOneToOne)
{
    auto core = std::make_shared<FakeCore>();
    ImportAccountDataService service(core);
    // The spies have to exist before the manager emits, because a spy records only what comes
    // after its creation.
    QSignalSpy states(&service, &ImportAccountDataService::callbackStateChanged);
    QSignalSpy contacts(&service, &ImportAccountDataService::callbackCurrentContactsCountChanged);
    QSignalSpy messages(&service, &ImportAccountDataService::callbackCurrentMessagesCountChanged);
    QThread* relayedOn = nullptr;
    QObject::connect(&service, &ImportAccountDataService::callbackStateChanged, &service,
                     [&] { relayedOn = QThread::currentThread(); });

    const auto manager = core->importAccountData();
    core->onCoreThread([&] {
        emit manager->callbackStateChanged(ImportAccountDataState::ImportingContacts);
        emit manager->callbackCurrentContactsCountChanged(12);
        // The same count is sent twice on purpose: the relay must not filter out unchanged values,
        // so two contact notices are expected below.
        emit manager->callbackCurrentContactsCountChanged(12);
        emit manager->callbackCurrentMessagesCountChanged(99);
        emit manager->callbackStateChanged(ImportAccountDataState::ImportError);
    });
    // Contacts are left out of the wait, since both of their notices were emitted before the
    // messages one and the last state.
    ASSERT_TRUE(importWait([&] { return states.count() == 2 && messages.count() == 1; }));
    EXPECT_EQ(states.at(0).first().value<ImportAccountDataState>(), ImportAccountDataState::ImportingContacts);
    EXPECT_EQ(states.at(1).first().value<ImportAccountDataState>(), ImportAccountDataState::ImportError);
    ASSERT_EQ(contacts.count(), 2);
    EXPECT_EQ(contacts.at(1).first().toLongLong(), 12);
    EXPECT_EQ(messages.first().first().toLongLong(), 99);
    EXPECT_EQ(relayedOn, QThread::currentThread());
}
