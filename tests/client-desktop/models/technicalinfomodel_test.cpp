// The technical info model: its three rows, the Qt row's two forms, the
// server row from the fake and from the real core, and a model destroyed
// before the answer.

#include "models/technicalinfomodel.h"

#include "appinfo.h"
#include "messenger/text/coreversion.h"
#include "peers/loopbackdeployment.h"
#include "services/coreservice.h"
#include "support/desktop/fakecore.h"
#include "support/e2eclient.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Reads a cell through data() and a role, the way a view would. An invalid variant would come back
// as an empty string here, so tests for missing cells call data() directly.
QString technicalKey(const TechnicalInfoModel& model, int row)
{
    return model.data(model.index(row), TechnicalInfoModel::KeyRole).toString();
}

QString technicalValue(const TechnicalInfoModel& model, int row)
{
    return model.data(model.index(row), TechnicalInfoModel::ValueRole).toString();
}

}  // namespace

TEST(TechnicalInfoModelTest, WithoutCoreThreeRowsInOrderAndTheRoleNames)
{
    TechnicalInfoModel model(nullptr, nullptr);
    // Delivers whatever the constructor may have queued, so the count of 3 also shows that no
    // server row follows when there is no core.
    QCoreApplication::processEvents();
    ASSERT_EQ(model.rowCount(), 3);
    // The count does not depend on the parent: a valid index gives the same 3 rows.
    EXPECT_EQ(model.rowCount(model.index(1)), 3);
    EXPECT_EQ(technicalKey(model, 0), QStringLiteral("App version"));
    EXPECT_EQ(technicalValue(model, 0), AppInfo::versionString());
    EXPECT_EQ(technicalKey(model, 1), QStringLiteral("Core version"));
    EXPECT_EQ(technicalValue(model, 1), CoreApi::coreVersionString());
    EXPECT_EQ(technicalKey(model, 2), QStringLiteral("Qt version"));
    EXPECT_EQ(technicalValue(model, 2),
              TechnicalInfoModel::qtVersionText(QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR)));
    EXPECT_FALSE(model.data(model.index(0), Qt::DisplayRole).isValid());
    // Row 3 is one past the end while there is no server row; it and the invalid index must give
    // an invalid variant.
    EXPECT_FALSE(model.data(model.index(3), TechnicalInfoModel::KeyRole).isValid());
    EXPECT_FALSE(model.data(QModelIndex(), TechnicalInfoModel::ValueRole).isValid());

    const QHash<int, QByteArray> roles = model.roleNames();
    EXPECT_EQ(roles.size(), 2);
    // The role numbers are pinned as well as the names. The names are what QML delegates bind to.
    EXPECT_EQ(roles.value(276), QByteArray("key"));
    EXPECT_EQ(roles.value(277), QByteArray("value"));
}

TEST(TechnicalInfoModelTest, QtRowIsThePlainVersionOrTheRunningOneWithTheBuild)
{
    // Equal versions are shown once; different ones show the running version first and the build
    // version in brackets.
    EXPECT_EQ(TechnicalInfoModel::qtVersionText(QStringLiteral("5.15.2"), QStringLiteral("5.15.2")),
              QStringLiteral("5.15.2"));
    EXPECT_EQ(TechnicalInfoModel::qtVersionText(QStringLiteral("5.15.8"), QStringLiteral("5.15.2")),
              QStringLiteral("5.15.8 (built against 5.15.2)"));
}

TEST(TechnicalInfoModelTest, TheServerRowFollowsOnceAndAnEmptyAddressAddsNone)
{
    auto core = std::make_shared<FakeCore>();
    auto coreService = std::make_shared<CoreService>(core);
    QString answer = QStringLiteral("front.example:443");
    // The lambda holds answer by reference, so changing the string later changes what the next
    // call returns. The second half of the test relies on this.
    core->serviceInfo()->onServerAddress = [&answer] { return answer; };

    TechnicalInfoModel model(coreService, nullptr);
    // The spy is attached after construction, so it sees the row only because the insertion comes
    // later, from the event loop that qWaitFor runs.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    ASSERT_TRUE(QTest::qWaitFor([&] { return inserted.count() == 1; }, 10000));
    ASSERT_EQ(model.rowCount(), 4);
    // The arguments of rowsInserted are parent, first and last. First and last both being 3 means
    // one row, appended behind the three fixed ones.
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 3);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 3);
    EXPECT_EQ(technicalKey(model, 3), QStringLiteral("Server"));
    EXPECT_EQ(technicalValue(model, 3), answer);

    answer.clear();
    TechnicalInfoModel empty(coreService, nullptr);
    // The first model made call 1, so call 2 belongs to this one. The short wait afterwards runs
    // the event loop, giving a wrongly added row time to show up before the count is read.
    ASSERT_TRUE(core->serviceInfo()->waitForCalls("serverAddress", 2));
    QTest::qWait(20);
    EXPECT_EQ(empty.rowCount(), 3);
}

TEST(TechnicalInfoModelTest, AModelDestroyedBeforeTheAnswerGetsNothing)
{
    auto core = std::make_shared<FakeCore>();
    auto coreService = std::make_shared<CoreService>(core);
    std::atomic<bool> release{false};
    core->serviceInfo()->onServerAddress = [&release] {
        // The call blocks until release is set, and that happens after the delete, so the answer
        // cannot be ready while the model still exists.
        while (!release.load())
            QThread::msleep(1);
        return QStringLiteral("front.example");
    };
    auto* model = new TechnicalInfoModel(coreService, nullptr);
    delete model;
    release = true;
    ASSERT_TRUE(core->serviceInfo()->waitForCalls("serverAddress"));
    // Runs the event loop so that a late delivery would happen inside this test; there is no value
    // to compare, the test passes by getting through it.
    QTest::qWait(20);
}

TEST(TechnicalInfoModelTest, TheSourceGivesAModelThatQmlBuildsItsCore)
{
    auto core = std::make_shared<FakeCore>();
    auto coreService = std::make_shared<CoreService>(core);
    core->serviceInfo()->onServerAddress = [] { return QStringLiteral("front.example"); };
    // The source must be set before the default constructor runs, as that constructor has no core
    // argument. It is static, so it is emptied right afterwards to keep this core from reaching
    // models made later.
    TechnicalInfoModel::setCoreServiceSource([coreService] { return coreService; });
    TechnicalInfoModel model;
    TechnicalInfoModel::setCoreServiceSource({});
    EXPECT_TRUE(QTest::qWaitFor([&] { return model.rowCount() == 4; }, 10000));
}

TEST(TechnicalInfoModelRealCoreTest, TheLoopbackCoreNamesItsServerOnce)
{
    LoopbackDeployment deployment;
    ASSERT_TRUE(deployment.start());
    // The client is pointed at the running deployment before the core is created, so the core
    // starts with these settings.
    deploymentPointClientAt(deployment);
    auto platform = std::make_shared<TestPlatform>();
    auto core = std::make_shared<E2eCore>(platform, QStringLiteral("T"));
    {
        // The inner scope ends the model first and the service second, and both are gone before
        // core.reset() drops the test's own reference.
        auto coreService = std::make_shared<CoreService>(core);
        coreService->start();
        TechnicalInfoModel model(coreService, nullptr);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        EXPECT_TRUE(QTest::qWaitFor([&] { return model.rowCount() == 4; }, 10000));
        // Reaching 4 rows does not rule out a second insertion; the extra wait gives one time to
        // arrive before the signals are counted.
        QTest::qWait(50);
        EXPECT_EQ(inserted.count(), 1);
        EXPECT_EQ(technicalKey(model, 3), QStringLiteral("Server"));
        EXPECT_EQ(technicalValue(model, 3), deployment.host());
        coreService->stop(CoreApi::OpResultDelegate());
    }
    core.reset();
    // The settings are undone after the core has been released, and the pinned certificate is then
    // set to the loopback service's authority for whatever runs next in this process.
    deploymentForgetClientSettings();
    setPinnedCaCertificateForTesting(LoopbackMessageService::trustedAuthority().certificatePem());
}
