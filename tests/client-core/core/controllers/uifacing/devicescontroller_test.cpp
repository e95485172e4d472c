/*
 * Checks how the devices controller turns the model's device records into the list for the user
 * interface and hands the model's results back to its callers. The fake model stores the callback
 * of each list, removal and rename request, so a test makes a request, fires the stored callback
 * with a result of its choice and then looks at what the delegate received. The fixture starts the
 * model before the controller, because the controller refuses to start without a running model, as
 * the last test shows.
 */
#include "core/controllers/uifacing/devicescontroller.h"
#include "support/fakedevicesmodel.h"

#include <gtest/gtest.h>

using namespace CoreApi;

namespace {

// Builds a record in which only hash, name and type vary; the fixed time and address are the ones
// the first test expects back.
DeviceInfo devicesControllerDevice(qint64 hash, const QByteArray& name, qint8 type)
{
    DeviceInfo device;
    device.value = 99;
    device.devHash = hash;
    device.name = name;
    device.registered = QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC);
    device.ip = "192.0.2.7";
    device.os = type;
    return device;
}

class DevicesControllerTest : public ::testing::Test
{
protected:
    DevicesControllerTest()
    {
        // This id decides which listed device counts as the current one: the first test gives its
        // third record the same hash.
        model_->current.deviceId = 0x5555;
        EXPECT_TRUE(model_->initialize());
        EXPECT_TRUE(controller_->initialize());
    }

    std::shared_ptr<FakeDevicesModel> model_ = std::make_shared<FakeDevicesModel>();
    std::shared_ptr<DevicesController> controller_ = std::make_shared<DevicesController>(nullptr, model_);
};

}  // namespace

TEST_F(DevicesControllerTest, ThisDeviceComesFirstAndTheOthersKeepTheServersOrder)
{
    QList<QPair<int, QList<DeviceInfoData>>> answers;
    controller_->requestDeviceList(DeviceListDelegate::direct([&](DeviceListResult result, QList<DeviceInfoData> list) {
        answers.append(qMakePair(int(result), list));
    }));
    // The callback is taken with first(), which needs a non-empty list, so a missing request has
    // to end the test here.
    ASSERT_EQ(model_->listCallbacks.size(), 1);
    // The record carries the name as UTF-8 bytes, where the umlaut takes two. Decoded as Latin-1
    // the name would have 12 characters instead of 11.
    const QByteArray umlaut = QString::fromUtf8("Bürorechner").toUtf8();
    model_->listCallbacks.first()(DeviceListResult::Success,
                                  {devicesControllerDevice(0x1111, "laptop", 1), devicesControllerDevice(0x2222, umlaut, 2),
                                   devicesControllerDevice(0x5555, "this pc", 3)});
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0].first, 0);
    const QList<DeviceInfoData> list = answers[0].second;
    ASSERT_EQ(list.size(), 3);
    // The model sent 0x1111, 0x2222, 0x5555; the current device moves to the front and the other
    // two keep their order.
    EXPECT_EQ(list[0].id, 0x5555);
    EXPECT_EQ(list[0].name, QStringLiteral("this pc"));
    EXPECT_EQ(list[1].id, 0x1111);
    EXPECT_EQ(list[2].id, 0x2222);
    EXPECT_EQ(list[2].name, QString::fromUtf8("Bürorechner"));
    EXPECT_EQ(list[2].ip, QStringLiteral("192.0.2.7"));
    EXPECT_EQ(list[2].registered, QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC));
    EXPECT_EQ(list[2].os, 1);
}

TEST_F(DevicesControllerTest, EveryDeviceTypeHasItsOperatingSystem)
{
    // Each pair is the model's type and the expected os. Types 1 to 3 map one lower and 5 to 8 two
    // lower, while 4 shares the fallback 7 with values outside the range, negative ones included.
    const QList<QPair<int, int>> table = {{1, 0}, {2, 1}, {3, 2}, {5, 3}, {6, 4}, {7, 5}, {8, 6},
                                          {0, 7}, {4, 7}, {9, 7}, {-1, 7}, {127, 7}};
    QList<DeviceInfo> devices;
    // The hashes run from 999 to 1127, clear of the current device's 0x5555 (21845). A match would
    // move that row to the front and break the comparison by index below.
    for (const auto& row : table)
        devices << devicesControllerDevice(row.first + 1000, "d", qint8(row.first));
    QList<DeviceInfoData> list;
    controller_->requestDeviceList(DeviceListDelegate::direct(
        [&](DeviceListResult, QList<DeviceInfoData> answered) { list = answered; }));
    // A failed request passes its result and whatever list came with it.
    model_->listCallbacks.first()(DeviceListResult::NetworkFailure, devices);
    ASSERT_EQ(list.size(), table.size());
    for (int i = 0; i < table.size(); ++i)
        EXPECT_EQ(list[i].os, table[i].second) << "type " << table[i].first;
}

TEST_F(DevicesControllerTest, RemovalAndRenameResultsArePassedThroughWithTheAskedHash)
{
    QList<QPair<int, qlonglong>> removed;
    for (qlonglong hash : {0x10, 0x20, 0x30})
        controller_->requestRemoveDevice(hash, DeviceRemovedDelegate::direct([&](DeviceRemoveResult result, qlonglong h) {
            removed.append(qMakePair(int(result), h));
        }));
    EXPECT_EQ(model_->removedHashes, QList<qlonglong>({0x10, 0x20, 0x30}));
    // The callbacks fire in the order third, first, second and carry only a result. The hash in
    // each answer must therefore come from the request it belongs to, not from the latest one.
    model_->removeCallbacks[2](DeviceRemoveResult::NetworkFailure);
    model_->removeCallbacks[0](DeviceRemoveResult::InvalidDeviceId);
    model_->removeCallbacks[1](DeviceRemoveResult::Success);
    EXPECT_EQ(removed, (QList<QPair<int, qlonglong>>{{3, 0x30}, {1, 0x10}, {0, 0x20}}));

    QList<int> renamed;
    controller_->updateDeviceName(QStringLiteral("desk"),
                                  DeviceNameDelegate::direct([&](UpdateDeviceNameResult r) { renamed << int(r); }));
    EXPECT_EQ(model_->names, QList<QString>{QStringLiteral("desk")});
    model_->renameCallbacks.first()(UpdateDeviceNameResult::Failure);
    EXPECT_EQ(renamed, QList<int>{1});
}

TEST_F(DevicesControllerTest, TheCurrentDeviceIsAnsweredWithoutARequest)
{
    QList<qint64> answers;
    controller_->currentDevice(DeviceCurrentDelegate::direct([&](qint64 id) { answers << id; }));
    EXPECT_EQ(answers, QList<qint64>{0x5555});
    // The delegate has its answer before currentDevice returns, and the model has counted no
    // request for it.
    EXPECT_EQ(model_->requestCount(), 0);
}

TEST_F(DevicesControllerTest, WithoutAStartedModelTheControllerDoesNotStart)
{
    testing::internal::CaptureStderr();
    DevicesController withoutModel(nullptr, nullptr);
    EXPECT_FALSE(withoutModel.initialize());
    std::string err = testing::internal::GetCapturedStderr();
    // The search text starts at the closing bracket, so whatever stands before it in the log line
    // does not matter.
    EXPECT_NE(err.find("]: an instance of a dependent core component has not been created"), std::string::npos) << err;

    // Reading the captured text ended the first capture, and gtest allows one stderr capture at a
    // time, so the second case opens its own.
    testing::internal::CaptureStderr();
    // Here the model exists but was not started, which must give the second message and not the
    // one for a null model.
    DevicesController withStoppedModel(nullptr, std::make_shared<FakeDevicesModel>());
    EXPECT_FALSE(withStoppedModel.initialize());
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("]: an instance of a dependent core component has not been initialized"), std::string::npos)
        << err;
}
