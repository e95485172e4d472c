#pragma once

#include "core/api/messages/messagesendreceivehttpapi.h"
#include "core/controllers/state.h"
#include "core/controllers/statedispatcher.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "support/cachedrequeststestdatabase.h"
#include "support/fakeaccountmodel.h"
#include "support/fakecachedcertificatesstorage.h"
#include "support/fakemessageserviceclient.h"
#include "support/recordingerrorsreportsapi.h"
#include "support/recordingfrontendconnection.h"
#include "support/testplatform.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

// The neighbours of a message API under test, each a fake or the real
// lightweight component; the fixtures of the API's tests inherit them.
class MessageApiTestComponents
{
protected:
    // A new container "container.bin" in the directory; null when it was not made.
    static std::shared_ptr<CoreApi::CryptoContainer> makeTestContainer(const QTemporaryDir& dir)
    {
        auto container = std::make_shared<CoreApi::CryptoContainer>(nullptr, nullptr, dir.filePath("container.bin"));
        QSignalSpy created(container.get(), &CoreApi::CryptoContainer::callbackCreateContainerResult);
        container->createContainer(dir.filePath("container.bin"), QStringLiteral("secret"), 4 * 1048576);
        return created.count() == 1 ? container : nullptr;
    }

    // Announces the core state with or without the Online bit.
    void emitOnline(bool online)
    {
        const quint32 bits = online ? quint32(CoreApi::State::Online) : 0u;
        emit dispatcher_->callbackStateChanged(std::make_shared<CoreApi::State>(bits, bits));
    }

    std::shared_ptr<TestPlatform> platform_ = std::make_shared<TestPlatform>();
    std::shared_ptr<FakeAccountModel> account_ = std::make_shared<FakeAccountModel>();
    std::shared_ptr<RecordingFrontendConnection> front_ = std::make_shared<RecordingFrontendConnection>();
    std::shared_ptr<FakeCachedCertificatesStorage> certificates_ = std::make_shared<FakeCachedCertificatesStorage>();
    std::shared_ptr<CoreApi::StateDispatcher> dispatcher_ = std::make_shared<CoreApi::StateDispatcher>(nullptr);
    std::shared_ptr<FakeMessageServiceClient> client_ = std::make_shared<FakeMessageServiceClient>();
    std::shared_ptr<RecordingErrorsReportsApi> reports_ = std::make_shared<RecordingErrorsReportsApi>();
};

// An initialised API with the fakes, a cached-requests storage of its own and
// no crypto container.
class MessageApiStoredRequestsFixture : public ::testing::Test, protected MessageApiTestComponents
{
protected:
    explicit MessageApiStoredRequestsFixture(const QString& connectionName)
        : requestsDatabase_(connectionName)
    {
    }
    void SetUp() override
    {
        requests_ = requestsDatabase_.open();
        ASSERT_TRUE(requests_);
        ASSERT_TRUE(front_->initialize());
        api_ = std::make_unique<CoreApi::ApiV2::MessageSendReceiveHttpApi>(
            nullptr, nullptr, nullptr, platform_, account_, front_, requests_, certificates_, nullptr, nullptr,
            dispatcher_, client_, QHash<QByteArray, QByteArray>(), reports_);
        ASSERT_TRUE(api_->initialize());
    }
    void TearDown() override
    {
        api_->deInitialize();
        api_.reset();
        requests_.reset();
        requestsDatabase_.close();
    }

    CachedRequestsTestDatabase requestsDatabase_;
    std::shared_ptr<LocalCachedRequestsStorage> requests_;
    std::unique_ptr<CoreApi::ApiV2::MessageSendReceiveHttpApi> api_;
};
