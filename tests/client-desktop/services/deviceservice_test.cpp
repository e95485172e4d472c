// The device value and the device service over the fake core: the table of
// the core's system codes, equality, the answers as signals and texts, and
// the requests without a manager.

#include "services/coreservice.h"
#include "services/device.h"
#include "services/deviceservice.h"

#include "core/controllers/uifacing/deviceinfodata.h"
#include "support/desktop/fakecore.h"
#include "support/logcapture.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using CoreApi::DeviceInfoData;
using CoreApi::DeviceListResult;
using CoreApi::DeviceRemoveResult;

namespace {

// Polls with the event loop running, for 10000 ms at most, because the service's answers arrive as
// queued events.
bool deviceWait(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 10000); }

DeviceInfoData deviceRecord(qint64 id, int os)
{
    DeviceInfoData record;
    record.id = id;
    record.name = QStringLiteral("laptop <b>%1</b>").arg(id);
    // Fixed to UTC, so the expected times do not depend on the time zone of the machine.
    record.registered = QDateTime::fromMSecsSinceEpoch(1600000000000 + id, Qt::UTC);
    record.ip = QStringLiteral("192.0.2.%1").arg(id);
    record.os = os;
    return record;
}

class DeviceServiceTest : public ::testing::Test
{
protected:
    // Not part of SetUp(), because one test needs the service while the core has not been started.
    void startCore()
    {
        QSignalSpy started(coreService_.get(), &CoreService::coreStarted);
        coreService_->start();
        ASSERT_TRUE(deviceWait([&] { return started.count() == 1; }));
    }

    std::shared_ptr<FakeCore> core_ = std::make_shared<FakeCore>();
    std::shared_ptr<CoreService> coreService_ = std::make_shared<CoreService>(core_);
    DeviceService service_{coreService_};
};

}  // namespace

TEST(DeviceTest, CoreSystemCodesMapAsTabled)
{
    // The index is the core's code. Codes 4 and 5 both give Ios, 0 and 6 both give Linux, and 7 is
    // already outside the known ones.
    const Device::Os expected[] = {Device::Linux, Device::Windows, Device::Mac,   Device::Android,
                                   Device::Ios,   Device::Ios,     Device::Linux, Device::Unknown};
    for (int code = 0; code < 8; ++code) {
        SCOPED_TRACE(code);
        EXPECT_EQ(Device::osFromCoreCode(code), expected[code]);
    }
    EXPECT_EQ(Device::osFromCoreCode(-1), Device::Unknown);
    // Pins the numbers themselves: Unknown is 0, Ios is the last system at 5, and Count follows it
    // at 6.
    EXPECT_EQ(int(Device::Unknown), 0);
    EXPECT_EQ(int(Device::Ios), 5);
    EXPECT_EQ(int(Device::Count), 6);

    // Code 2 becomes Mac, and the other four fields are taken over as they are.
    const Device device = Device::fromCore(deviceRecord(3, 2));
    EXPECT_EQ(device, Device(3, "192.0.2.3", Device::Mac, "laptop <b>3</b>",
                             QDateTime::fromMSecsSinceEpoch(1600000000003, Qt::UTC)));
}

TEST(DeviceTest, EqualOnlyWhenAllFiveFieldsAre)
{
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1600000000000, Qt::UTC);
    const Device base(7, "192.0.2.7", Device::Linux, "desk", when);
    EXPECT_TRUE(base == Device(7, "192.0.2.7", Device::Linux, "desk", when));
    EXPECT_FALSE(base != Device(7, "192.0.2.7", Device::Linux, "desk", when));
    // Each entry differs from base in exactly one field, so a comparison that skipped a field
    // would fail on its entry. The name differs only in case and the time by a single millisecond.
    const Device others[] = {
        Device(8, "192.0.2.7", Device::Linux, "desk", when),
        Device(7, "192.0.2.8", Device::Linux, "desk", when),
        Device(7, "192.0.2.7", Device::Windows, "desk", when),
        Device(7, "192.0.2.7", Device::Linux, "Desk", when),
        Device(7, "192.0.2.7", Device::Linux, "desk", when.addMSecs(1)),
    };
    for (const Device& other : others) {
        EXPECT_FALSE(base == other) << other.id << other.ip.toStdString() << other.name.toStdString();
        EXPECT_TRUE(base != other);
    }
    // A default device has id 0, an unknown system and an invalid time.
    const Device none;
    EXPECT_EQ(none.id, 0);
    EXPECT_EQ(none.os, Device::Unknown);
    EXPECT_FALSE(none.registered.isValid());
}

TEST_F(DeviceServiceTest, AListIsConvertedOnTheGuiThreadAndFailuresBecomeTexts)
{
    startCore();
    // Written by the test and read by the handler on the core's thread, hence atomic. It starts at
    // 0, the successful result.
    std::atomic<int> result{0};
    core_->devices()->onRequestDeviceList = [&](DeviceListDelegate delegate) {
        // The same two records are sent with every result, failures included, so the test can also
        // see that a failed answer's list is not passed on.
        delegate(DeviceListResult(result.load()), {deviceRecord(1, 0), deviceRecord(2, 7)});
    };
    QSignalSpy lists(&service_, &DeviceService::deviceList);
    QSignalSpy errors(&service_, &DeviceService::deviceListError);

    ASSERT_TRUE(service_.requestDeviceList());
    ASSERT_TRUE(deviceWait([&] { return lists.count() == 1; }));
    // The signal's argument is stored as a QVariant, so the list is taken out again by its exact
    // type.
    const auto devices = lists.first().first().value<QList<Device>>();
    ASSERT_EQ(devices.size(), 2);
    EXPECT_EQ(devices.at(0), Device::fromCore(deviceRecord(1, 0)));
    EXPECT_EQ(devices.at(0).os, Device::Linux);
    EXPECT_EQ(devices.at(1).os, Device::Unknown);
    EXPECT_EQ(core_->devices()->calls("requestDeviceList").first().thread, core_->coreThread());

    // Result 2 has a text of its own; 1 and the out-of-table 9 both end at the general one.
    const struct
    {
        int result;
        const char* text;
    } failures[] = {{2, "Network error."}, {1, "Unknown error."}, {9, "Unknown error."}};
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.result);
        // Emptied each round, so that a count of 1 refers to this request.
        errors.clear();
        // Has to be set before the request is sent, since the handler reads it when the call
        // arrives.
        result = failure.result;
        ASSERT_TRUE(service_.requestDeviceList());
        ASSERT_TRUE(deviceWait([&] { return errors.count() == 1; }));
        EXPECT_EQ(errors.first().first().toString(), QString::fromLatin1(failure.text));
    }
    // Still the one list from the successful request: the failures produced texts only.
    EXPECT_EQ(lists.count(), 1);
}

TEST_F(DeviceServiceTest, RemovalAnswersCarryTheDeliveredIdOrTheTabledText)
{
    startCore();
    std::atomic<int> result{0};
    core_->devices()->onRequestRemoveDevice = [&](qlonglong id, DeviceRemovedDelegate delegate) {
        // Hands back the id it was given, which is the one the deviceRemoved signal must then
        // carry.
        delegate(DeviceRemoveResult(result.load()), id);
    };
    core_->devices()->onCurrentDevice = [](DeviceCurrentDelegate delegate) { delegate(4242); };
    QSignalSpy removed(&service_, &DeviceService::deviceRemoved);
    QSignalSpy errors(&service_, &DeviceService::deviceRemovedError);
    QSignalSpy current(&service_, &DeviceService::currentDeviceId);

    ASSERT_TRUE(service_.requestRemoveDevice(77));
    ASSERT_TRUE(deviceWait([&] { return removed.count() == 1; }));
    EXPECT_EQ(removed.first().first().toLongLong(), 77);
    EXPECT_EQ(core_->devices()->calls("requestRemoveDevice").first().arguments.first().toLongLong(), 77);

    // The numbers differ from those of the list request: here 3 is the network error and 2 the
    // general one, while there 2 was the network error.
    const struct
    {
        int result;
        const char* text;
    } failures[] = {{1, "Invalid ID."}, {3, "Network error."}, {2, "Unknown error."}};
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.result);
        errors.clear();
        result = failure.result;
        ASSERT_TRUE(service_.requestRemoveDevice(78));
        ASSERT_TRUE(deviceWait([&] { return errors.count() == 1; }));
        EXPECT_EQ(errors.first().first().toString(), QString::fromLatin1(failure.text));
    }
    // None of the failed attempts on 78 was reported as a removal.
    EXPECT_EQ(removed.count(), 1);

    ASSERT_TRUE(service_.requestCurrentDeviceId());
    ASSERT_TRUE(deviceWait([&] { return current.count() == 1; }));
    EXPECT_EQ(current.first().first().toLongLong(), 4242);
    // Goes through the whole log, so the thread is checked for the removals and for the current
    // device request alike.
    for (const FakeCallLog::Call& call : core_->devices()->calls())
        EXPECT_EQ(call.thread, core_->coreThread()) << call.name.toStdString();
}

// The core is not started here, so the core service hands out no device manager, and each request
// returns false.
TEST_F(DeviceServiceTest, WithoutTheManagerEachRequestLogsItsNameAndSendsNothing)
{
    LogCapture critical("app.deviceService", QtCriticalMsg);
    EXPECT_FALSE(service_.requestDeviceList());
    EXPECT_FALSE(service_.requestCurrentDeviceId());
    EXPECT_FALSE(service_.requestRemoveDevice(5));
    EXPECT_EQ(critical.lines(), QStringList({"DeviceService requestDeviceList Device manager not available",
                                             "DeviceService requestCurrentDeviceId Device manager not available",
                                             "DeviceService requestRemoveDevice Device manager not available"}));
    // The fake manager exists even though it is not handed out, so its empty log shows that no
    // request went around the check.
    EXPECT_TRUE(core_->devices()->calls().isEmpty());
}

TEST_F(DeviceServiceTest, AServiceGoneBeforeTheAnswerHearsNothing)
{
    startCore();
    // Takes a copy of the delegate out of the handler, so that the test can answer long after the
    // request.
    DeviceListDelegate held;
    std::mutex mutex;
    core_->devices()->onRequestDeviceList = [&](DeviceListDelegate delegate) {
        std::lock_guard<std::mutex> lock(mutex);
        held = delegate;
    };
    auto service = std::make_unique<DeviceService>(coreService_);
    ASSERT_TRUE(service->requestDeviceList());
    // The request must have reached the core before the service is destroyed, or there might be
    // nothing to answer.
    ASSERT_TRUE(core_->devices()->waitForCalls("requestDeviceList"));
    service.reset();
    // Queued behind the handler on the same thread, so held has been filled by the time it is
    // called.
    core_->onCoreThread([&] {
        std::lock_guard<std::mutex> lock(mutex);
        held(DeviceListResult::Success, {deviceRecord(1, 1)});
    });
    // Gives an answer that was still queued for the destroyed service its chance to be delivered;
    // the test passes if this turn goes by without incident.
    QCoreApplication::processEvents();
}
