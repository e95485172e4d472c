/*
 * Checks how a ServiceInfoModel turns app state, push tokens, the PIN and the biometric key into
 * API calls, stored values and signals. The fixture builds the stores and the dispatcher but no
 * model, so a test can seed values before start() creates and initializes one. A test then calls
 * the model, changes the dispatcher's online state or emits the API's callbacks, and reads the
 * recorded calls, the settings table and the container storage. A restart of the model keeps the
 * stores and the dispatcher, so only what the model itself held is lost.
 */
#include "core/controllers/statedispatcher.h"
#include "core/models/serviceinfomodel.h"
#include "core/storages/settings.h"
#include "support/failinglocalsettingsstorage.h"
#include "support/fakenetworkmanager.h"
#include "support/recordingserviceinfoapi.h"
#include "support/versionedtestdatabase.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace CoreApi;

namespace {

// The model on the test's thread over a recording API, a real container
// settings storage and a real unencrypted settings table, each on a
// database of its own.
class ServiceInfoModelTest : public ::testing::Test
{
protected:
    // Each database is opened before the store on it is created. The checks are EXPECT because a
    // fatal assertion returns from its function, which GoogleTest does not allow in a constructor.
    ServiceInfoModelTest()
    {
        EXPECT_TRUE(containerDb_.open().isOpen());
        EXPECT_TRUE(unencryptedDb_.open().isOpen());
        storage_ = std::make_shared<FailingLocalSettingsStorage>(nullptr, containerDb_.database());
        EXPECT_TRUE(storage_->initialize());
        settings_ = std::make_shared<zorvek::settings::Settings>(
            nullptr, unencryptedDb_.filePath(QStringLiteral("settings.json")), unencryptedDb_.database());
        EXPECT_TRUE(settings_->initialize());
        EXPECT_TRUE(dispatcher_->initialize());
    }
    // The model goes first, since it shares the stores closed after it. model_ is null in a test
    // that never called start(), hence the check.
    ~ServiceInfoModelTest() override
    {
        if (model_)
            model_->deInitialize();
        model_.reset();
        storage_->deInitialize();
        settings_->deInitialize();
    }

    // On failure ASSERT_TRUE leaves only this helper: the test is marked failed, but its body goes
    // on with a model that did not initialize.
    void start()
    {
        model_ = std::make_shared<ServiceInfoModel>(nullptr, api_, storage_, network_, dispatcher_, settings_);
        model_->setObjectName(QStringLiteral("_serviceInfoModel"));
        ASSERT_TRUE(model_->initialize());
    }
    QString setting(const QString& key)
    {
        QVariant value;
        settings_->getVariant(key, value);
        return value.isValid() ? value.toString() : QStringLiteral("<none>");
    }
    void setSetting(const QString& key, const QString& value) { ASSERT_TRUE(settings_->setVariant(key, value)); }
    bool inBackground() { return dispatcher_->currentState()->isApplicationInBackgroundState(); }
    QList<PushTokenType> uploadTypes()
    {
        QList<PushTokenType> types;
        for (const auto& upload : api_->uploads)
            types << upload.type;
        return types;
    }

    VersionedTestDatabase containerDb_{QStringLiteral("serviceinfomodel_test-container")};
    VersionedTestDatabase unencryptedDb_{QStringLiteral("serviceinfomodel_test-unencrypted")};
    std::shared_ptr<FailingLocalSettingsStorage> storage_;
    std::shared_ptr<zorvek::settings::Settings> settings_;
    std::shared_ptr<StateDispatcher> dispatcher_ = std::make_shared<StateDispatcher>(nullptr);
    std::shared_ptr<RecordingServiceInfoApi> api_ = std::make_shared<RecordingServiceInfoApi>();
    std::shared_ptr<FakeNetworkManager> network_ = std::make_shared<FakeNetworkManager>();
    std::shared_ptr<ServiceInfoModel> model_;
};

}  // namespace

TEST_F(ServiceInfoModelTest, TheServerHearsOfTheBackgroundOnlyOnceTheNetworkIsFree)
{
    start();
    // The start is a foreground entry without a background period.
    EXPECT_TRUE(api_->calls.isEmpty());
    model_->didEnterForeground();
    EXPECT_TRUE(api_->calls.isEmpty());

    // Even with a free network the first entry only changes the dispatcher's state. A repeated
    // entry while already in the background is what reaches the API, and only when canSwitch is
    // true.
    network_->canSwitch.store(true);
    model_->didEnterBackground();
    EXPECT_TRUE(inBackground());
    EXPECT_TRUE(api_->calls.isEmpty());

    network_->canSwitch.store(false);
    model_->didEnterBackground();
    EXPECT_TRUE(api_->calls.isEmpty());
    network_->canSwitch.store(true);
    model_->didEnterBackground();
    EXPECT_EQ(api_->calls, QStringList{"background"});

    emit network_->callbackNetworkFree();
    EXPECT_EQ(api_->calls, QStringList({"background", "background"}));

    model_->didEnterForeground();
    EXPECT_FALSE(inBackground());
    EXPECT_EQ(api_->calls.last(), QStringLiteral("foreground"));
    api_->calls.clear();
    emit network_->callbackNetworkFree();
    model_->didEnterForeground();
    EXPECT_TRUE(api_->calls.isEmpty());
}

TEST_F(ServiceInfoModelTest, TheApisNoticesArePassedOnWithTheReasonMapped)
{
    start();
    QSignalSpy reauthorize(model_.get(), &ServiceInfoModelInterface::callbackNeedRepeatAuthorization);
    QSignalSpy firewall(model_.get(), &ServiceInfoModelInterface::callbackFirewallWarning);
    QSignalSpy version(model_.get(), &ServiceInfoModelInterface::callbackClientVersionNotSupported);
    QSignalSpy deleted(model_.get(), &ServiceInfoModelInterface::callbackDeviceDeletedByUser);
    QSignalSpy preempted(model_.get(), &ServiceInfoModelInterface::callbackConnectionPreempted);
    QSignalSpy voip(model_.get(), &ServiceInfoModelInterface::callbackSaveAppleVoipTokenResult);

    // 21 is the one reason here with a meaning of its own; its neighbour 20 and 0 both fall back
    // to UnknownError.
    for (int reason : {21, 20, 0})
        emit api_->callbackNeedRepeatAuthorization(reason);
    ASSERT_EQ(reauthorize.count(), 3);
    EXPECT_EQ(reauthorize[0][0].value<ReauthorizeReason>(), ReauthorizeReason::CertificatesExpired);
    EXPECT_EQ(reauthorize[1][0].value<ReauthorizeReason>(), ReauthorizeReason::UnknownError);
    EXPECT_EQ(reauthorize[2][0].value<ReauthorizeReason>(), ReauthorizeReason::UnknownError);

    emit api_->callbackFirewallWarning();
    emit api_->callbackClientVersionNotSupported();
    emit api_->callbackDeviceDeletedByUser();
    emit api_->callbackConnectionPreempted("other pc");
    emit api_->callbackSaveAppleVoipTokenResult(7, 0x40000002);
    EXPECT_EQ(firewall.count(), 1);
    EXPECT_EQ(version.count(), 1);
    EXPECT_EQ(deleted.count(), 1);
    ASSERT_EQ(preempted.count(), 1);
    EXPECT_EQ(preempted[0][0].toByteArray(), QByteArray("other pc"));
    ASSERT_EQ(voip.count(), 1);
    EXPECT_EQ(voip[0][0].toULongLong(), 7u);
    EXPECT_EQ(voip[0][1].toULongLong(), 0x40000002u);

    // From here on the calls go from the model to the API. The event type is recorded as 14 and
    // the empty last argument as nothing after the final colon; reading the tester flag and the
    // text mark leaves no record.
    model_->requestSaveAppleVoipToken("voip-token", 9);
    api_->tester = true;
    api_->mark = QStringLiteral("beta");
    EXPECT_TRUE(model_->checkFrontendMode());
    EXPECT_EQ(model_->getServerTextMark(), QStringLiteral("beta"));
    model_->addAnalyticsEvent(AnalyticsEventType::InfoBubbleClicked, QStringLiteral("{}"), QString());
    EXPECT_EQ(api_->calls, QStringList({"voip:voip-token:9", "analytics:14:{}:"}));

    // The spy still watches a living model, so the unchanged count shows that de-initializing cut
    // the connection to the API.
    model_->deInitialize();
    emit api_->callbackFirewallWarning();
    EXPECT_EQ(firewall.count(), 1);
}

TEST_F(ServiceInfoModelTest, AChangedTokenWaitsForOnlineAndIsMarkedUploadedOnSuccess)
{
    // The number ending a key is the token type: 0 Default, 1 Voip, 2 Huawei. With "old" recorded
    // as uploaded, "new" counts as changed and becomes pending.
    setSetting(QStringLiteral("AlreadyUploadedToken0"), QStringLiteral("old"));
    start();
    model_->requestSaveTokenV2("new", PushTokenType::Default);
    model_->requestSaveTokenV2("voip", PushTokenType::Voip);
    EXPECT_EQ(setting(QStringLiteral("TokenToUpload0")), QStringLiteral("new"));
    EXPECT_EQ(setting(QStringLiteral("TokenToUpload1")), QStringLiteral("voip"));
    EXPECT_TRUE(api_->uploads.isEmpty());

    // At online only the default and Huawei tokens go out again.
    dispatcher_->setOnlineState(true);
    ASSERT_EQ(uploadTypes(), QList<PushTokenType>{PushTokenType::Default});
    const RecordingServiceInfoApi::TokenUpload upload = api_->uploads.first();
    EXPECT_EQ(upload.token, QByteArray("new"));
    EXPECT_EQ(upload.salt, 0);

    // An answer whose opaque matches no upload in flight changes nothing.
    emit api_->callbackSaveTokenV2Result(upload.opaque + 100, 0);
    EXPECT_EQ(setting(QStringLiteral("TokenToUpload0")), QStringLiteral("new"));
    // The matching answer with result 0 moves the token: it is written under the uploaded key, and
    // the pending key is set to an empty string. The Voip token was not part of this upload and
    // stays pending.
    emit api_->callbackSaveTokenV2Result(upload.opaque, 0);
    EXPECT_EQ(setting(QStringLiteral("AlreadyUploadedToken0")), QStringLiteral("new"));
    EXPECT_EQ(setting(QStringLiteral("TokenToUpload0")), QString());
    EXPECT_EQ(setting(QStringLiteral("TokenToUpload1")), QStringLiteral("voip"));
}

TEST_F(ServiceInfoModelTest, AnUploadedTokenIsNotPendingButStillSentWhileOnline)
{
    setSetting(QStringLiteral("AlreadyUploadedToken0"), QStringLiteral("same"));
    start();
    // The token equals the uploaded one, so no pending key is written and going online finds
    // nothing to send.
    model_->requestSaveTokenV2("same", PushTokenType::Default);
    EXPECT_EQ(setting(QStringLiteral("TokenToUpload0")), QStringLiteral("<none>"));
    dispatcher_->setOnlineState(true);
    EXPECT_TRUE(api_->uploads.isEmpty());

    // While online each of these requests is sent at once, even for a token recorded as uploaded.
    // Only "hw", which has no uploaded record, is also stored as pending.
    model_->requestSaveTokenV2("same", PushTokenType::Default);
    model_->requestSaveTokenV2("hw", PushTokenType::Huawei);
    ASSERT_EQ(uploadTypes(), QList<PushTokenType>({PushTokenType::Default, PushTokenType::Huawei}));
    EXPECT_EQ(api_->uploads[0].token, QByteArray("same"));
    EXPECT_EQ(setting(QStringLiteral("TokenToUpload0")), QStringLiteral("<none>"));
    EXPECT_EQ(setting(QStringLiteral("TokenToUpload2")), QStringLiteral("hw"));
}

TEST_F(ServiceInfoModelTest, TheLastFailedUploadEndsTheRetriesUntilTheNextStart)
{
    setSetting(QStringLiteral("TokenToUpload0"), QStringLiteral("t0"));
    setSetting(QStringLiteral("TokenToUpload2"), QStringLiteral("t2"));
    start();
    dispatcher_->setOnlineState(true);
    ASSERT_EQ(uploadTypes(), QList<PushTokenType>({PushTokenType::Default, PushTokenType::Huawei}));
    emit api_->callbackSaveTokenV2Result(api_->uploads[0].opaque, 0x4000000200000001ull);
    // One still in flight: a return online sends the failed one again.
    dispatcher_->setOnlineState(false);
    dispatcher_->setOnlineState(true);
    EXPECT_EQ(api_->uploads.size(), 4);
    // mid(1) skips the upload already answered. After these three failures nothing is in flight,
    // which ends the retries: both tokens stay pending, yet the next return online adds nothing to
    // the 4 uploads. The restart further down lifts that stop, and one more upload per token makes
    // 6.
    for (const auto& upload : api_->uploads.mid(1))
        emit api_->callbackSaveTokenV2Result(upload.opaque, 0x4000000200000001ull);
    EXPECT_EQ(setting(QStringLiteral("TokenToUpload0")), QStringLiteral("t0"));
    EXPECT_EQ(setting(QStringLiteral("TokenToUpload2")), QStringLiteral("t2"));

    dispatcher_->setOnlineState(false);
    dispatcher_->setOnlineState(true);
    EXPECT_EQ(api_->uploads.size(), 4);

    // Started again, the stored tokens wait for the next return online.
    model_->deInitialize();
    ASSERT_TRUE(model_->initialize());
    dispatcher_->setOnlineState(false);
    dispatcher_->setOnlineState(true);
    EXPECT_EQ(api_->uploads.size(), 6);
}

TEST_F(ServiceInfoModelTest, ThePinAndTheKeyAreStoredCachedAndNeverLogged)
{
    // Capturing starts before the model does, so that lines written at initialization are searched
    // as well.
    testing::internal::CaptureStderr();
    start();
    QSignalSpy pinChanged(model_.get(), &ServiceInfoModelInterface::callbackPincodeChanged);
    QSignalSpy keyChanged(model_.get(), &ServiceInfoModelInterface::callbackBiometricKeyChanged);
    EXPECT_FALSE(model_->hasShortPin());
    EXPECT_FALSE(model_->hasBiometricKey());

    ASSERT_TRUE(model_->setShortPin(QStringLiteral("4711")));
    ASSERT_EQ(pinChanged.count(), 1);
    EXPECT_EQ(pinChanged[0], QVariantList({QString(), QStringLiteral("4711")}));
    EXPECT_TRUE(model_->hasShortPin());
    EXPECT_TRUE(model_->checkShortPin(QStringLiteral("4711")));
    // The whole PIN must match: a prefix and a longer string beginning with it are both refused.
    EXPECT_FALSE(model_->checkShortPin(QStringLiteral("471")));
    EXPECT_FALSE(model_->checkShortPin(QStringLiteral("47110")));
    EXPECT_EQ(storage_->getValue(QStringLiteral("ServiceInfoModel"), QStringLiteral("ShortPin")).toString(),
              QStringLiteral("4711"));

    ASSERT_TRUE(model_->setBiometricKey(QStringLiteral("bio-secret")));
    ASSERT_EQ(keyChanged.count(), 1);
    // Unlike the PIN's signal, which carries the old and the new PIN, this one carries the current
    // PIN and the new key.
    EXPECT_EQ(keyChanged[0], QVariantList({QStringLiteral("4711"), QStringLiteral("bio-secret")}));
    EXPECT_EQ(storage_->getValue(QStringLiteral("ServiceInfoModel"), QStringLiteral("BiometricKey")).toString(),
              QStringLiteral("bio-secret"));

    // A failed write must leave no trace: the setters return false, the getters keep the old
    // values and neither signal fires. A cache updated regardless would accept 9999 until the
    // restart and 4711 after it.
    storage_->failWrites.store(true);
    EXPECT_FALSE(model_->setShortPin(QStringLiteral("9999")));
    EXPECT_FALSE(model_->setBiometricKey(QStringLiteral("other-key")));
    EXPECT_EQ(model_->getShortPin(), QStringLiteral("4711"));
    EXPECT_EQ(model_->getBiometricKey(), QStringLiteral("bio-secret"));
    EXPECT_EQ(pinChanged.count(), 1);
    EXPECT_EQ(keyChanged.count(), 1);

    storage_->failWrites.store(false);
    // An empty string removes the PIN: hasShortPin() turns false, and the signal gives the old PIN
    // with an empty new one.
    ASSERT_TRUE(model_->setShortPin(QString()));
    EXPECT_FALSE(model_->hasShortPin());
    EXPECT_EQ(pinChanged[1], QVariantList({QStringLiteral("4711"), QString()}));
    const std::string err = testing::internal::GetCapturedStderr();
    // The values of the failed writes are searched for too, since an error message could also
    // carry them.
    for (const char* secret : {"4711", "9999", "bio-secret", "other-key"})
        EXPECT_EQ(err.find(secret), std::string::npos) << secret << "\n" << err;
}

// Written by an earlier run or another session, the values are read on first
// use, and again after a restart of the model.
TEST_F(ServiceInfoModelTest, StoredSecretsAreReadOnFirstUseAndAfterARestart)
{
    ASSERT_TRUE(storage_->setValue(QStringLiteral("ServiceInfoModel"), QStringLiteral("ShortPin"), QStringLiteral("1")));
    start();
    EXPECT_EQ(model_->getShortPin(), QStringLiteral("1"));
    // Changed behind the model's back: the PIN was already read and stays cached as 1, until
    // de-initializing drops the cache and the next read gives 2.
    ASSERT_TRUE(storage_->setValue(QStringLiteral("ServiceInfoModel"), QStringLiteral("ShortPin"), QStringLiteral("2")));
    ASSERT_TRUE(
        storage_->setValue(QStringLiteral("ServiceInfoModel"), QStringLiteral("BiometricKey"), QStringLiteral("k")));
    EXPECT_EQ(model_->getShortPin(), QStringLiteral("1"));
    model_->deInitialize();
    ASSERT_TRUE(model_->initialize());
    EXPECT_EQ(model_->getShortPin(), QStringLiteral("2"));
    EXPECT_TRUE(model_->hasBiometricKey());
}

TEST_F(ServiceInfoModelTest, WithoutItsApiOrDispatcherTheModelDoesNotStart)
{
    testing::internal::CaptureStderr();
    // Only the API is null here. The model is a local one, so model_ stays null and the fixture's
    // destructor skips it.
    ServiceInfoModel model(nullptr, nullptr, storage_, network_, dispatcher_, settings_);
    EXPECT_FALSE(model.initialize());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("]: an instance of a dependent core component has not been created"), std::string::npos) << err;
}
