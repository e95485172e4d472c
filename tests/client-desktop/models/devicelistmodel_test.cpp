// The list of the account's other devices: fed by the device service's
// broadcasts, without this device, unchanged by an equal list.

#include "models/devicelistmodel.h"

#include "int64.h"
#include "serviceregistry.h"
#include "services/coreservice.h"
#include "services/deviceservice.h"
#include "support/desktop/fakecore.h"
#include "support/logcapture.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

Device listDevice(qint64 id, const QString& name = QString())
{
    return Device(id, QStringLiteral("198.51.100.%1").arg(id), Device::Windows,
                  name.isEmpty() ? QStringLiteral("device %1").arg(id) : name,
                  QDateTime::fromMSecsSinceEpoch(1500000000000 + id, Qt::UTC));
}

// Reads the ids through data() in row order, so a comparison checks the order as well as the
// content.
QList<qint64> rowIds(const DeviceListModel& model)
{
    QList<qint64> ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids << model.data(model.index(row), DeviceListModel::Id).value<Int64>();
    return ids;
}

// The members are built in the order they are declared, each from the one before, so that order
// must stay. The models are locals of the tests and are gone before the service they point to.
class DeviceListModelTest : public ::testing::Test
{
protected:
    std::shared_ptr<FakeCore> core_ = std::make_shared<FakeCore>();
    std::shared_ptr<CoreService> coreService_ = std::make_shared<CoreService>(core_);
    DeviceService service_{coreService_};
};

}  // namespace

TEST_F(DeviceListModelTest, AsksForTheCurrentIdThenTheList)
{
    QSignalSpy started(coreService_.get(), &CoreService::coreStarted);
    coreService_->start();
    // The start may be reported after start() returns, so the wait keeps the event loop running
    // for up to ten seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.count() == 1; }, 10000));

    DeviceListModel model(&service_, nullptr);
    ASSERT_TRUE(core_->devices()->waitForCalls("requestDeviceList"));
    QStringList names;
    for (const FakeCallLog::Call& call : core_->devices()->calls())
        names << call.name;
    // Comparing the whole list also proves that the model made no further call to the devices.
    EXPECT_EQ(names, QStringList({"currentDevice", "requestDeviceList"}));
}

TEST_F(DeviceListModelTest, TheCurrentDeviceNeverStaysARow)
{
    // Arriving after the list: its row goes.
    DeviceListModel later(&service_, nullptr);
    // The tester follows the model's signals and checks its consistency at each change. In this
    // mode a violation is logged as a warning and does not fail the test.
    QAbstractItemModelTester tester(&later, QAbstractItemModelTester::FailureReportingMode::Warning);
    QSignalSpy laterCount(&later, &DeviceListModel::countChanged);
    QSignalSpy inserted(&later, &QAbstractItemModel::rowsInserted);
    emit service_.deviceList({listDevice(1), listDevice(2), listDevice(3)});
    EXPECT_EQ(rowIds(later), QList<qint64>({1, 2, 3}));
    // The three rows come as one insertion, from row 0 to row 2.
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.first().at(1).toInt(), 0);
    EXPECT_EQ(inserted.first().at(2).toInt(), 2);
    QSignalSpy removed(&later, &QAbstractItemModel::rowsRemoved);
    // Id 2 stands at row 1, so the removal has to name row 1.
    emit service_.currentDeviceId(2);
    EXPECT_EQ(rowIds(later), QList<qint64>({1, 3}));
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.first().at(1).toInt(), 1);
    EXPECT_EQ(later.property("count").toInt(), 2);
    // One signal for the three rows inserted together and one for the row removed.
    EXPECT_EQ(laterCount.count(), 2);

    // Known before: it never enters, now or in the next list.
    DeviceListModel before(&service_, nullptr);
    // Both models listen to the same service, so the older one hears this and the next list too.
    emit service_.currentDeviceId(2);
    emit service_.deviceList({listDevice(2), listDevice(4)});
    EXPECT_EQ(rowIds(before), QList<qint64>({4}));
    EXPECT_EQ(rowIds(later), QList<qint64>({4}));
}

TEST_F(DeviceListModelTest, AnEqualListChangesNothingAndAnotherResetsTheRows)
{
    DeviceListModel model(&service_, nullptr);
    emit service_.deviceList({listDevice(1), listDevice(2)});
    // The spies start after the first list, so its signals are not counted.
    QSignalSpy count(&model, &DeviceListModel::countChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    emit service_.deviceList({listDevice(1), listDevice(2)});
    EXPECT_EQ(count.count(), 0);
    EXPECT_EQ(reset.count(), 0);

    // Only the name differs, so the comparison has to look beyond the ids. The count is announced
    // along with the reset although it stays at 2.
    emit service_.deviceList({listDevice(1), listDevice(2, "renamed")});
    EXPECT_EQ(count.count(), 1);
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(model.data(model.index(1), DeviceListModel::Name).toString(), "renamed");

    // An unknown removal changes nothing; a known one removes that row only.
    emit service_.deviceRemoved(9);
    EXPECT_EQ(count.count(), 1);
    emit service_.deviceRemoved(1);
    EXPECT_EQ(rowIds(model), QList<qint64>({2}));
    EXPECT_EQ(count.count(), 2);
}

TEST_F(DeviceListModelTest, RolesGiveTheFieldsAndARoleOutOfRangeWarns)
{
    DeviceListModel model(&service_, nullptr);
    const Device device = listDevice(5, "<i>phone</i>");
    emit service_.deviceList({device});
    const QModelIndex index = model.index(0);

    // The role numbers are written out, so a shift in the enum fails here. The first named role is
    // Qt::UserRole, which is 256, plus 2.
    EXPECT_EQ(model.roleNames(), (QHash<int, QByteArray>{
                                     {258, "id"}, {259, "ip"}, {260, "os"}, {261, "name"}, {262, "registered"}}));
    EXPECT_EQ(model.data(index, 258).value<Int64>().value, 5);
    EXPECT_EQ(model.data(index, 259).toString(), device.ip);
    EXPECT_EQ(model.data(index, 260).toInt(), 2);
    EXPECT_EQ(model.data(index, 261).toString(), "<i>phone</i>");
    EXPECT_EQ(model.data(index, 262).toDateTime(), device.registered);

    LogCapture warnings("app.deviceListModel", QtWarningMsg);
    // 263 comes right after the last named role, so it tests the upper edge of the range.
    EXPECT_FALSE(model.data(index, 300).isValid());
    EXPECT_FALSE(model.data(index, 263).isValid());
    EXPECT_EQ(warnings.lines(), QStringList({"intToRole Role not in range!", "intToRole Role not in range!"}));
    warnings.clear();
    // 257, just below the first named role, gives no value but does not warn. Neither does an
    // invalid index with a good role.
    EXPECT_FALSE(model.data(index, 257).isValid());
    EXPECT_FALSE(model.data(QModelIndex(), 258).isValid());
    EXPECT_TRUE(warnings.lines().isEmpty());
    EXPECT_EQ(model.rowCount(index), 0);
}

TEST_F(DeviceListModelTest, WithoutTheServiceItLogsAndStaysEmpty)
{
    LogCapture critical("app.deviceListModel", QtCriticalMsg);
    DeviceListModel model;
    EXPECT_EQ(model.rowCount(), 0);
    // Connecting and first loading each check for the service, so two lines are logged, in that
    // order.
    EXPECT_EQ(critical.lines(), QStringList({"makeConnections Device service isn't available",
                                             "initModel Device service isn't available"}));
}

TEST_F(DeviceListModelTest, TheDefaultFormFindsTheRegisteredService)
{
    auto* registered = new DeviceService(coreService_);
    ASSERT_TRUE(ServiceRegistry::instance().add<DeviceService>(registered));
    {
        // The inner block destroys the model before the service leaves the registry.
        DeviceListModel model;
        emit registered->deviceList({listDevice(1)});
        EXPECT_EQ(model.rowCount(), 1);
    }
    // The registry is shared by the whole process, so a service left in it would be found by later
    // tests that expect none.
    ServiceRegistry::instance().remove<DeviceService>();
}
