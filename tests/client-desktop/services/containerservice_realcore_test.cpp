// The container service over real cores: a real container opened with a
// wrong and the right password, and the keys of an account signed in at the
// loopback deployment exported to a file and imported again.

#include "services/containerservice.h"
#include "services/coreservice.h"

#include "peers/loopbackdeployment.h"
#include "support/crossthreadspy.h"
#include "support/e2eclient.h"
#include "support/logcapture.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using CoreApi::ContainerCreationResult;
using CoreApi::OpenContainerResult;

namespace {

// Drives ContainerService over an E2eCore rather than a fake one. SetUp starts the loopback
// deployment and points the client at it before a test builds its core. One test starts a core of
// its own, and the other wraps the core that alice_ is signed in with. Answers and signals arrive
// later, so the tests poll with deploymentWaitUntil and then check what came and in which order.
class ContainerServiceRealCoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(deployment_.start());
        deploymentPointClientAt(deployment_);
    }
    void TearDown() override
    {
        // The handles go in reverse order of construction: the service, then the core service it
        // was built on, then the core.
        service_.reset();
        coreService_.reset();
        // core_ stays null in the test that uses alice_'s core, so the pointer is checked before
        // it is asked.
        if (core_ && core_->isStarted())
            core_->stop(CoreApi::OpResultDelegate());
        core_.reset();
        alice_.stopCore();
        deploymentForgetClientSettings();
        // Comes last, so the certificate left pinned for the next test in the process is that of
        // the loopback message service's authority.
        setPinnedCaCertificateForTesting(LoopbackMessageService::trustedAuthority().certificatePem());
    }

    // Declared first and therefore destroyed last, after the cores and the client that talk to it.
    LoopbackDeployment deployment_;
    std::shared_ptr<TestPlatform> platform_ = std::make_shared<TestPlatform>();
    std::shared_ptr<E2eCore> core_;
    std::shared_ptr<CoreService> coreService_;
    std::unique_ptr<ContainerService> service_;
    E2eClient alice_;
};

TEST_F(ContainerServiceRealCoreTest, ARealContainerOpensOnlyWithItsPasswordAndAnnouncesThatBeforeTheCallerHearsOk)
{
    LogCapture log;
    core_ = std::make_shared<E2eCore>(platform_, QStringLiteral("C"));
    coreService_ = std::make_shared<CoreService>(core_);
    service_ = std::make_unique<ContainerService>(coreService_);
    EXPECT_EQ(service_->containerState(), ContainerService::ContainerUnavailable) << "before the core started";
    coreService_->start();
    ASSERT_TRUE(core_->isStarted());
    // 0 means no flag at all: the core runs now, but no container has been created.
    EXPECT_EQ(service_->containerState(), 0);

    // -1 stands for no answer yet; the wait below ends once the delegate overwrites it.
    int created = -1;
    QStringList order;
    // After what the answers write into, so gone first: an answer still
    // queued when the body leaves early is dropped with it.
    QObject answers;
    service_->createContainer("pw-real", CreationResultDelegate(&answers, [&](ContainerCreationResult r) {
                                  created = int(r);
                              }),
                              {});
    ASSERT_TRUE(deploymentWaitUntil([&] { return created != -1; }, 30000));
    ASSERT_EQ(created, int(ContainerCreationResult::Ok));
    EXPECT_GE(service_->containerSize(), 0);
    // A new container stays open in the container itself; the manager's
    // opening is the one under test.
    const auto container = core_->cryptoContainer();
    // The call has to block, because the next line already expects the created flag alone.
    invokeBlockingQueued(container.get(), [container] { container->closeDB(); });
    EXPECT_EQ(service_->containerState(), ContainerService::ContainerCreated);

    // The signal and the callers' answers append to the same list, so their relative order can be
    // compared.
    QObject::connect(service_.get(), &ContainerService::containerOpened, &answers,
                     [&] { order << QStringLiteral("containerOpened"); });
    auto answer = [&](OpenContainerResult r) { order << QString::number(int(r)); };

    service_->openContainer("wrong password", OpenResultDelegate(&answers, answer));
    ASSERT_TRUE(deploymentWaitUntil([&] { return !order.isEmpty(); }, 30000));
    // A single entry also shows that a wrong password does not announce the container.
    EXPECT_EQ(order, QStringList{QString::number(int(OpenContainerResult::WrongPass))});
    EXPECT_EQ(service_->containerState(), ContainerService::ContainerCreated);

    order.clear();
    service_->openContainer("pw-real", OpenResultDelegate(&answers, answer));
    ASSERT_TRUE(deploymentWaitUntil([&] { return order.size() == 2; }, 30000));
    EXPECT_EQ(order, (QStringList{"containerOpened", "0"}));
    EXPECT_EQ(service_->containerState(), ContainerService::ContainerCreated | ContainerService::ContainerOpened);

    order.clear();
    // Only the number of entries matters here; the value of the PIN answer is left unchecked.
    service_->openContainerByPinCode("975318", OpenResultDelegate(&answers, answer));
    ASSERT_TRUE(deploymentWaitUntil([&] { return !order.isEmpty(); }, 30000));
    // Lets an announcement queued behind the answer arrive before the entries are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(order.size(), 1) << "a PIN opening never announces the container: " << order.join(',').toStdString();
    EXPECT_FALSE(order.contains("containerOpened"));

    // The capture began before the core was built, so it covers creation and all three openings.
    const QString all = log.lines().join('\n');
    for (const char* secret : {"pw-real", "wrong password", "975318"})
        EXPECT_FALSE(all.contains(QString::fromLatin1(secret))) << secret;
}

TEST_F(ContainerServiceRealCoreTest, TheKeysOfASignedInAccountGoToAFileAndComeBackIntoTheSameAccount)
{
    alice_.name = QStringLiteral("A");
    alice_.login = QStringLiteral("alice");
    alice_.password = QStringLiteral("alice's password");
    deployment_.addAccount(alice_.login, alice_.password);
    ASSERT_TRUE(alice_.startCore());
    std::atomic<int> signedIn{-1};
    alice_.requestSignIn(&signedIn);
    ASSERT_TRUE(deploymentWaitUntil([&] { return signedIn.load() != -1; }, 30000));
    ASSERT_EQ(signedIn.load(), int(CoreApi::SignInResult::Ok));
    ASSERT_TRUE(deploymentWaitUntil([&] { return alice_.online(); }, 30000));

    // The core runs already: the desktop's handle only wraps it.
    coreService_ = std::make_shared<CoreService>(alice_.core);
    service_ = std::make_unique<ContainerService>(coreService_);
    CrossThreadSpy exported(service_.get(), &ContainerService::keysExportSuccess);
    CrossThreadSpy exportErrors(service_.get(), &ContainerService::keysExportError);
    CrossThreadSpy imported(service_.get(), &ContainerService::keysImportSuccess);
    CrossThreadSpy importErrors(service_.get(), &ContainerService::keysImportError);

    // The error is counted without waiting, so an empty password has to be refused within the call
    // itself.
    service_->exportKeys(QUrl::fromLocalFile("keys.bin"), "");
    EXPECT_EQ(exportErrors.count(), 1) << "an empty password";

    QTemporaryDir dir;
    const QString path = dir.filePath("keys.bin");
    service_->exportKeys(QUrl::fromLocalFile(path), "export password");
    // One error is already there from the empty password, so 1 + 1 = 2 is reached whether this
    // export succeeds or fails, and a failure does not run into the timeout.
    ASSERT_TRUE(deploymentWaitUntil([&] { return exported.count() + exportErrors.count() == 2; }, 60000));
    ASSERT_EQ(exported.count(), 1);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray keys = file.readAll();
    EXPECT_FALSE(keys.isEmpty());
    EXPECT_FALSE(keys.contains(alice_.login.toUtf8())) << "the export is encrypted";

    service_->importKeys(keys, "not the export password");
    ASSERT_TRUE(deploymentWaitUntil([&] { return importErrors.count() == 1; }, 60000));
    EXPECT_EQ(importErrors.at(0).at(0).toString(), "Password isn't match.");

    service_->importKeys(keys, "export password");
    // The wrong password left one error, so either outcome of this import brings the sum to 2.
    ASSERT_TRUE(deploymentWaitUntil([&] { return imported.count() + importErrors.count() == 2; }, 60000));
    // The message is evaluated only on failure. By then no success was counted, so both entries
    // are errors and index 1 exists.
    EXPECT_EQ(imported.count(), 1) << importErrors.at(1).value(0).toString().toStdString();
}

}  // namespace
