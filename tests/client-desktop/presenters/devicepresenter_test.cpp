// This device's presenter: one id request at a time, one list request for
// the rest, the change signals in order, the relayed removal answers and the
// texts without a service.

#include "presenters/devicepresenter.h"

#include "services/coreservice.h"
#include "services/deviceservice.h"
#include "support/desktop/fakecore.h"
#include "support/logcapture.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Runs DevicePresenter against a DeviceService that sits on a CoreService over a FakeCore.
// Requests travel from the presenter through the service to the fake, where handlers set by a test
// decide when and what to answer; other tests skip that path and emit the service's signals by
// hand. Because answers come back through the event loop, the tests wait with qWaitFor before they
// look at the results. The core service has to be running before a presenter is used, and the
// fixture sees to that.
class DevicePresenterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The spy is connected before start() so that the signal cannot be missed; qWaitFor runs
        // the event loop for up to ten seconds until it arrives.
        QSignalSpy started(coreService_.get(), &CoreService::coreStarted);
        coreService_->start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return started.count() == 1; }, 10000));
    }

    // The order of these members matters: each is built from the one above it and is destroyed
    // before it.
    std::shared_ptr<FakeCore> core_ = std::make_shared<FakeCore>();
    std::shared_ptr<CoreService> coreService_ = std::make_shared<CoreService>(core_);
    DeviceService service_{coreService_};
};

}  // namespace

TEST_F(DevicePresenterTest, ManyReadsOfAnUnknownIdSendOneRequestUntilItsAnswer)
{
    std::mutex mutex;
    QList<DeviceCurrentDelegate> pending;
    // Keeping the delegate instead of calling it leaves the request open, so the hundred reads
    // below all fall within one unanswered request.
    core_->devices()->onCurrentDevice = [&](DeviceCurrentDelegate delegate) {
        std::lock_guard<std::mutex> lock(mutex);
        pending << delegate;
    };
    DevicePresenter presenter(&service_, nullptr);
    QSignalSpy idChanged(&presenter, &DevicePresenter::idChanged);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(presenter.id().value, 0);
    ASSERT_TRUE(core_->devices()->waitForCalls("currentDevice"));
    // The empty job is for ordering: the count is read after work queued earlier on the core
    // thread, so a surplus request would show.
    core_->onCoreThread([] {});
    EXPECT_EQ(core_->devices()->callCount("currentDevice"), 1);

    // An answer of 0 leaves the id unknown; the next read may ask again.
    core_->onCoreThread([&] { pending.takeFirst()(0); });
    // The read is part of the condition because the presenter asks again only on a read made after
    // the 0 has reached it, and that moment is not known here.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        presenter.id();
        return core_->devices()->callCount("currentDevice") == 2;
    }, 10000));
    // The id was 0 before the answer and is 0 after it, so nothing changed and nothing is
    // signalled.
    EXPECT_EQ(idChanged.count(), 0);

    // A real id ends the asking: the count stays at 2 although the id is read again below.
    core_->onCoreThread([&] { pending.takeFirst()(31); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return idChanged.count() == 1; }, 10000));
    EXPECT_EQ(presenter.property("id").value<Int64>().value, 31);
    EXPECT_EQ(core_->devices()->callCount("currentDevice"), 2);
}

TEST_F(DevicePresenterTest, AListWithAChangedCurrentDeviceEmitsTheFourChangesInOrder)
{
    DevicePresenter presenter(&service_, nullptr);
    // The id must be known before the list comes, since it is what picks this device's entry out
    // of the list.
    emit service_.currentDeviceId(7);
    QStringList order;
    // A lambda connected without a context object runs directly inside the emission, so the four
    // slots write down the exact order of the signals.
    QObject::connect(&presenter, &DevicePresenter::ipChanged, [&] { order << "ip"; });
    QObject::connect(&presenter, &DevicePresenter::osChanged, [&] { order << "os"; });
    QObject::connect(&presenter, &DevicePresenter::nameChanged, [&] { order << "name"; });
    QObject::connect(&presenter, &DevicePresenter::registeredChanged, [&] { order << "registered"; });

    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
    const Device mine(7, "203.0.113.7", Device::Linux, "this one", when);
    // The other device comes first on purpose: a presenter that took the first entry would show
    // "other" and 203.0.113.6.
    emit service_.deviceList({Device(6, "203.0.113.6", Device::Ios, "other", when), mine});
    EXPECT_EQ(order, QStringList({"ip", "os", "name", "registered"}));
    EXPECT_EQ(presenter.ip(), "203.0.113.7");
    EXPECT_EQ(presenter.os(), int(Device::Linux));
    EXPECT_EQ(presenter.name(), "this one");
    EXPECT_EQ(presenter.registered(), when);

    order.clear();
    // Signals follow a change of value, not the arrival of a list, so equal values stay silent.
    emit service_.deviceList({mine});
    EXPECT_TRUE(order.isEmpty()) << "the same device again";
    emit service_.deviceList({Device(6, "203.0.113.6", Device::Ios, "other", when)});
    EXPECT_TRUE(order.isEmpty()) << "a list without this device";
}

TEST_F(DevicePresenterTest, EmptyFieldsAskForTheListOnceAndRemovalsAreRelayed)
{
    DevicePresenter presenter(&service_, nullptr);
    // Four getters find their fields empty, yet one list brings all the fields, so the count below
    // must be 1 and not 4.
    presenter.ip();
    presenter.name();
    presenter.os();
    presenter.registered();
    ASSERT_TRUE(core_->devices()->waitForCalls("requestDeviceList"));
    core_->onCoreThread([] {});
    EXPECT_EQ(core_->devices()->callCount("requestDeviceList"), 1);

    // The answer depends on the id, 12 succeeding and others failing, so one handler serves both
    // outcomes.
    core_->devices()->onRequestRemoveDevice = [](qlonglong id, DeviceRemovedDelegate delegate) {
        delegate(id == 12 ? CoreApi::DeviceRemoveResult::Success : CoreApi::DeviceRemoveResult::InvalidDeviceId, id);
    };
    QSignalSpy removed(&presenter, &DevicePresenter::deviceRemoved);
    QSignalSpy failed(&presenter, &DevicePresenter::deviceRemovedError);
    presenter.removeDevice(Int64(12));
    presenter.removeDevice(Int64(13));
    ASSERT_TRUE(QTest::qWaitFor([&] { return removed.count() == 1 && failed.count() == 1; }, 10000));
    EXPECT_EQ(removed.first().first().value<Int64>().value, 12);
    // The error signal carries a text for the user in place of the result code.
    EXPECT_EQ(failed.first().first().toString(), "Invalid ID.");
}

TEST_F(DevicePresenterTest, WithoutTheServiceEachUseLogsItsCriticalText)
{
    LogCapture critical("app.devicePresenter", QtCriticalMsg);
    DevicePresenter presenter;
    EXPECT_EQ(presenter.id().value, 0);
    EXPECT_TRUE(presenter.name().isEmpty());
    EXPECT_TRUE(presenter.ip().isEmpty());
    presenter.removeDevice(Int64(3));
    // In order, these come from the constructor, id(), name(), ip() and removeDevice(). The list
    // line appears twice because without a service no request is ever open that could hold back
    // the second one.
    EXPECT_EQ(critical.lines(), QStringList({"makeConnection Device service isn't available",
                                             "id Device service isn't available",
                                             "requestDeviceList Device service isn't available",
                                             "requestDeviceList Device service isn't available",
                                             "removeDevice Device service isn't available"}));
    EXPECT_TRUE(core_->devices()->calls().isEmpty());
}
