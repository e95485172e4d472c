/*
 * Checks the devices model in two parts. The first sends list, removal and rename requests over a
 * front connection and records what their callbacks get: a request goes out with an opaque number,
 * a scripted loopback peer echoes that number with a code, and the model turns the code into the
 * result of that kind of request. Tests without a server use a local connection that refuses
 * requests. The second part asks for the current device, whose id is a hash of a seed kept in the
 * local settings, and needs neither a connection nor an initialised model.
 */
#include "client-core/core/network/frontconnectionfixture.h"

#include "core/models/devicesmodel.h"
#include "core/storages/localsettingsstorage.h"
#include "core/utils/cityhash.h"
#include "peers/frontpeermessagebytes.h"
#include "support/failinglocalsettingsstorage.h"
#include "support/versionedtestdatabase.h"

#include <QCoreApplication>

#include <atomic>

using namespace CoreApi;

namespace {

constexpr quint64 kDevicesDropped = 0x4000001000000004ull;
constexpr quint64 kDevicesTimedOut = 0x4000001000000007ull;
constexpr quint64 kDevicesWrongState = 0x4000001000000011ull;
constexpr quint64 kDevicesInvalidDevice = 0x4000000200000027ull;
constexpr quint64 kDevicesOtherFailure = 0x4000000200000001ull;

// The answers one model request received, in order.
struct DevicesAnswers
{
    // Lists instead of single values, so that a callback run twice shows as a second entry;
    // lists[i] belongs to list[i].
    QList<int> list;
    QList<QList<DeviceInfo>> lists;
    QList<int> removed;
    QList<int> renamed;
};

// The model on the test's thread over a front connection: either the one on
// the server thread talking to the loopback peer, or one without socket on
// the test's thread.
class DevicesModelTest : public FrontConnectionFixture
{
protected:
    void TearDown() override
    {
        // The model goes before the connection it was given, and the base fixture goes last. A
        // pointer is null here if the test did not get to set it.
        if (model_)
            model_->deInitialize();
        model_.reset();
        if (localConnection_) {
            localConnection_->deInitialize();
            localConnection_.reset();
        }
        FrontConnectionFixture::TearDown();
    }

    // The peer answers every device request with the given code; a device
    // list carries devices_.
    void startAnsweringPeer()
    {
        // The script is set before the connection is made, so that the first request finds it, and
        // the model comes last, after the login.
        startServer();
        FrontServerPeer::Script script;
        script.onPacket = [this](FrontPeerSession* session, const FrontPeerPacket& packet) {
            // The first eight bytes of a request are its opaque number. Sent back unchanged at the
            // head of the answer, they let the model find the callback.
            const QByteArray opaque = packet.body.left(8);
            FrontPeerMessageBytes answer;
            answer.raw(opaque).i64(qint64(answerCode_.load()));
            // The answer's command is the request's with the top bit set: 0x0825 | 0x8000 is
            // 0x8825.
            switch (packet.command) {
            case 0x0825:
                // Two devices follow the code, whatever the code is: value, devHash, name,
                // registration time, ip and os in this order.
                answer.i32(2);
                answer.i64(1).i64(0x11).bytes("office pc").utcDateTime(2460000, 3600000).bytes("10.1.2.3").i8(1);
                answer.i64(2).i64(0x22).bytes("phone").utcDateTime(2460001, 0).bytes("10.1.2.4").i8(2);
                for (int i = 0; i < answerCopies_.load(); ++i)
                    session->send(0x8825, answer.data());
                break;
            case 0x0824:
                session->send(0x8824, answer.data());
                break;
            case 0x0826:
                session->send(0x8826, answer.data());
                break;
            default:
                break;
            }
        };
        server_->peer()->setScript(script);
        createConnection();
        connectAndWaitForTls();
        goLoggedIn();
        createModel(connection_);
    }

    void createModel(std::shared_ptr<FrontendConnectionInterface> connection,
                     std::shared_ptr<LocalSettingsStorage> storage = nullptr)
    {
        model_ = std::make_shared<DevicesModel>(nullptr, platform_ ? platform_ : std::make_shared<TestPlatform>(),
                                                std::move(connection), std::move(storage));
        model_->setObjectName(QStringLiteral("_devicesModel"));
        ASSERT_TRUE(model_->initialize());
    }

    // The callbacks keep a reference to answers, so it must live until they have run or the model
    // has dropped them. The peer ignores devHash, and 0x33 is the hash of neither listed device.
    void requestAll(DevicesAnswers& answers, qlonglong devHash = 0x33)
    {
        model_->requestDeviceList([&answers](DeviceListResult result, QList<DeviceInfo> devices) {
            answers.list << int(result);
            answers.lists << devices;
        });
        model_->removeDevice(devHash, [&answers](DeviceRemoveResult result) { answers.removed << int(result); });
        model_->updateCurrentDeviceName(QStringLiteral("desk"),
                                        [&answers](UpdateDeviceNameResult result) { answers.renamed << int(result); });
    }
    static bool allAnswered(const DevicesAnswers& answers)
    {
        return !answers.list.isEmpty() && !answers.removed.isEmpty() && !answers.renamed.isEmpty();
    }

    std::atomic<quint64> answerCode_{0};
    std::atomic<int> answerCopies_{1};
    std::shared_ptr<FrontTestableConnection> localConnection_;
    std::shared_ptr<DevicesModel> model_;
};

}  // namespace

TEST_F(DevicesModelTest, EachServerCodeMapsToTheResultOfItsRequestKind)
{
    startAnsweringPeer();
    // The columns after the code are the results for list, removal and rename. The dropped,
    // timed-out and wrong-state codes give 2, 3, 2, the same numbers as a request the connection
    // refuses. An invalid device and another failure both give 1 for list and rename; a removal
    // tells them apart as 1 and 2.
    const struct
    {
        quint64 code;
        int list;
        int removed;
        int renamed;
    } cases[] = {
        {0, 0, 0, 0},
        {kDevicesDropped, 2, 3, 2},
        {kDevicesTimedOut, 2, 3, 2},
        {kDevicesWrongState, 2, 3, 2},
        {kDevicesInvalidDevice, 1, 1, 1},
        {kDevicesOtherFailure, 1, 2, 1},
    };
    for (const auto& c : cases) {
        answerCode_.store(c.code);
        DevicesAnswers answers;
        requestAll(answers);
        // All three answers must be in before the next round changes answerCode_ and this round's
        // answers goes out of scope.
        ASSERT_TRUE(frontWaitUntil([&] { return allAnswered(answers); })) << std::hex << c.code;
        EXPECT_EQ(answers.list, QList<int>{c.list}) << std::hex << c.code;
        EXPECT_EQ(answers.removed, QList<int>{c.removed}) << std::hex << c.code;
        EXPECT_EQ(answers.renamed, QList<int>{c.renamed}) << std::hex << c.code;
    }
}

TEST_F(DevicesModelTest, TheListArrivesAsSentAndARepeatedAnswerIsIgnored)
{
    answerCopies_.store(2);
    startAnsweringPeer();
    DevicesAnswers answers;
    model_->requestDeviceList([&answers](DeviceListResult result, QList<DeviceInfo> devices) {
        answers.list << int(result);
        answers.lists << devices;
    });
    ASSERT_TRUE(frontWaitUntil([&] { return !answers.list.isEmpty(); }));
    // The second copy is read by the connection as well; give it the time.
    ASSERT_TRUE(frontWaitUntil([&] { return eventsStartingWith("devices:").size() >= 2; }))
        << eventNames().join(' ').toStdString();
    // Lets a second copy that was posted to the model arrive; without this the check for a single
    // result could pass too early.
    QCoreApplication::processEvents();
    ASSERT_EQ(answers.list, QList<int>{0});
    const QList<DeviceInfo> devices = answers.lists.first();
    ASSERT_EQ(devices.size(), 2);
    EXPECT_EQ(devices[0].value, 1);
    EXPECT_EQ(devices[0].devHash, 0x11);
    EXPECT_EQ(devices[0].name, QByteArray("office pc"));
    // The peer sent 3600000 ms after midnight, which is 01:00 UTC.
    EXPECT_EQ(devices[0].registered, QDateTime(QDate::fromJulianDay(2460000), QTime(1, 0), Qt::UTC));
    EXPECT_EQ(devices[0].ip, QByteArray("10.1.2.3"));
    EXPECT_EQ(devices[0].os, 1);
    EXPECT_EQ(devices[1].devHash, 0x22);
    EXPECT_EQ(devices[1].os, 2);
}

TEST_F(DevicesModelTest, TheRemovalPacketCarriesTheOpaqueFirstAndTheDeviceHashSecond)
{
    startAnsweringPeer();
    DevicesAnswers answers;
    // Eight different bytes make the byte order visible: the high byte 01 comes first in the
    // packet.
    model_->removeDevice(0x0102030405060708, [&answers](DeviceRemoveResult result) { answers.removed << int(result); });
    ASSERT_TRUE(frontWaitUntil([&] { return !answers.removed.isEmpty(); }));
    EXPECT_EQ(answers.removed, QList<int>{0});
    const QList<FrontPeerPacket> packets = frontRequestsReceived(server_->peer()->lastSession());
    ASSERT_FALSE(packets.isEmpty());
    const FrontPeerPacket& removal = packets.last();
    EXPECT_EQ(removal.command, 0x0826);
    // Eight bytes of opaque number and eight of hash. The last check fails if the hash stood in
    // the opaque number's place as well.
    ASSERT_EQ(removal.body.size(), 16);
    EXPECT_EQ(removal.body.mid(8).toHex(), QByteArray("0102030405060708"));
    EXPECT_NE(removal.body.left(8).toHex(), QByteArray("0102030405060708"));
}

// A connection without a session refuses every request with its own code.
TEST_F(DevicesModelTest, ARequestTheConnectionRefusesAnswersAsANetworkFailure)
{
    localConnection_ = std::make_shared<FrontTestableConnection>(nullptr, nullptr, nullptr);
    ASSERT_TRUE(localConnection_->initialize());
    createModel(localConnection_);
    DevicesAnswers answers;
    requestAll(answers);
    // The answers come through the event loop, not from inside the request calls, so all three
    // cannot be there before processEvents().
    EXPECT_FALSE(allAnswered(answers));
    QCoreApplication::processEvents();
    EXPECT_EQ(answers.list, QList<int>{2});
    EXPECT_EQ(answers.removed, QList<int>{3});
    EXPECT_EQ(answers.renamed, QList<int>{2});
}

TEST_F(DevicesModelTest, UnknownNumbersAndDeinitialisationCallNothing)
{
    localConnection_ = std::make_shared<FrontTestableConnection>(nullptr, nullptr, nullptr);
    ASSERT_TRUE(localConnection_->initialize());
    createModel(localConnection_);
    DevicesAnswers answers;
    // The model has sent no request yet, so 0x77 matches no callback of its own.
    emit localConnection_->callbackDeviceList(0x77, 0, {});
    emit localConnection_->callbackDeviceRemoved(0x77, 0, 1);
    emit localConnection_->callbackCurrentDeviceNameUpdatedWithResult(0x77, 0);

    // The requests are still posted when the model stops; started again, it
    // hears their refusals but no longer holds their callbacks.
    requestAll(answers);
    model_->deInitialize();
    ASSERT_TRUE(model_->initialize());
    QCoreApplication::processEvents();
    EXPECT_TRUE(answers.list.isEmpty());
    EXPECT_TRUE(answers.removed.isEmpty());
    EXPECT_TRUE(answers.renamed.isEmpty());
}

TEST_F(DevicesModelTest, WithoutAConnectionInitialisationFails)
{
    // Each case captures stderr anew, because the message tells the two failures apart: no
    // connection at all ends in "created", a connection that was not initialised in "initialized".
    testing::internal::CaptureStderr();
    DevicesModel model(nullptr, std::make_shared<TestPlatform>(), nullptr, nullptr);
    EXPECT_FALSE(model.initialize());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("]: an instance of a dependent core component has not been created"), std::string::npos) << err;

    testing::internal::CaptureStderr();
    auto stopped = std::make_shared<FrontTestableConnection>(nullptr, nullptr, nullptr);
    DevicesModel second(nullptr, std::make_shared<TestPlatform>(), stopped, nullptr);
    EXPECT_FALSE(second.initialize());
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("]: an instance of a dependent core component has not been initialized"), std::string::npos)
        << err;
}

namespace {

class DevicesModelCurrentDeviceTest : public ::testing::Test
{
protected:
    // EXPECT instead of ASSERT, as a constructor cannot hold an ASSERT. The database is opened
    // before the storage gets its handle.
    DevicesModelCurrentDeviceTest()
    {
        EXPECT_TRUE(database_.open().isOpen());
        storage_ = std::make_shared<FailingLocalSettingsStorage>(nullptr, database_.database());
        EXPECT_TRUE(storage_->initialize());
    }
    ~DevicesModelCurrentDeviceTest() override
    {
        storage_->deInitialize();
        storage_.reset();
    }

    static qint64 expectedId(const QByteArray& seed)
    {
        // Clearing the top bit keeps the id from being negative: a hash of 0x8000000000000001
        // becomes 1.
        return qint64(cityHash64(seed.constData(), size_t(seed.size())) & 0x7FFFFFFFFFFFFFFFull);
    }

    std::shared_ptr<TestPlatform> platform_ = std::make_shared<TestPlatform>();
    VersionedTestDatabase database_{QStringLiteral("devicesmodel_test")};
    std::shared_ptr<FailingLocalSettingsStorage> storage_;
};

}  // namespace

TEST_F(DevicesModelCurrentDeviceTest, TheSeedIsTheNameAndTheMillisecondsStoredOnce)
{
    DevicesModel model(nullptr, platform_, nullptr, storage_);
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const CurrentDeviceInfo first = model.currentDevice();
    const qint64 after = QDateTime::currentMSecsSinceEpoch();

    const QByteArray seed = storage_->getValue(QStringLiteral("DeviceModel"), QStringLiteral("DeviceId")).toByteArray();
    ASSERT_TRUE(seed.startsWith("Test device"));
    bool digits = false;
    // The name is 11 characters long; from "Test device1700000000000" this leaves 1700000000000,
    // the time the seed was made. A letter in the rest would make digits false.
    const qint64 millis = seed.mid(int(qstrlen("Test device"))).toLongLong(&digits);
    EXPECT_TRUE(digits);
    EXPECT_GE(millis, before);
    EXPECT_LE(millis, after);
    EXPECT_EQ(first.deviceId, expectedId(seed));
    EXPECT_GE(first.deviceId, 0);
    EXPECT_EQ(first.name, QStringLiteral("Test device"));
    EXPECT_EQ(first.profileId, platform_->profileId().toUtf8());

    // Counted after the seed was stored: neither a second call nor a second model over the same
    // storage may write again.
    const int writes = storage_->writes.load();
    EXPECT_EQ(model.currentDevice().deviceId, first.deviceId);
    DevicesModel later(nullptr, platform_, nullptr, storage_);
    EXPECT_EQ(later.currentDevice().deviceId, first.deviceId);
    EXPECT_EQ(storage_->writes.load(), writes);
}

// Built with a seed a version before stored, the id follows from it alone.
TEST_F(DevicesModelCurrentDeviceTest, AStoredSeedGivesItsHash)
{
    // The name in the seed differs from the platform's "Test device", so an id built from the
    // present name would not match.
    ASSERT_TRUE(storage_->setValue(QStringLiteral("DeviceModel"), QStringLiteral("DeviceId"),
                                   QByteArray("Old name1700000000000")));
    DevicesModel model(nullptr, platform_, nullptr, storage_);
    EXPECT_EQ(model.currentDevice().deviceId, expectedId("Old name1700000000000"));
}

TEST_F(DevicesModelCurrentDeviceTest, WithoutAStorageOrAWriteTheIdStaysTheSameForTheRun)
{
    // With no storage the model has to keep the id itself; a seed built anew at a later
    // millisecond would give another one.
    DevicesModel unstored(nullptr, platform_, nullptr, nullptr);
    const qint64 id = unstored.currentDevice().deviceId;
    EXPECT_GE(id, 0);
    EXPECT_EQ(unstored.currentDevice().deviceId, id);

    storage_->failWrites.store(true);
    DevicesModel failing(nullptr, platform_, nullptr, storage_);
    const qint64 failingId = failing.currentDevice().deviceId;
    EXPECT_EQ(failing.currentDevice().deviceId, failingId);
    // Nothing reached the storage, so the equal ids above come from the model and not from a
    // stored seed.
    EXPECT_TRUE(storage_->getValue(QStringLiteral("DeviceModel"), QStringLiteral("DeviceId")).isNull());
}
