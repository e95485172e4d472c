// The blocked contact list over the real contact repository (fake core) and a
// recording contact service: one load on the first fetchMore, busy while a
// load or an unblock runs, rows removed only by a successful unblock.

#include "models/blockedcontactlistmodel.h"
#include "services/servicelookup.h"
#include "support/desktop/contactmodeltestbed.h"
#include "support/desktop/recordingcontactservice.h"
#include "support/logcapture.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using BlockedModel = BlockedContactListModel;

// Fixture with contacts 11 and 12 blocked in the bed and a recording service behind the lookup.
// The service only stores the delegates it is given, so each test chooses when an answer comes and
// what it says. The model is declared after the bed and the service, so it is destroyed before
// either of them.
class BlockedContactListModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bed_.setUp());
        // The lookup's function captures this fixture, so TearDown has to replace it with an empty
        // one before the fixture is gone.
        ContactServiceLookup::set([this] { return &contacts_; });
        bed_.contact(11, "Ann", false)->setBlocked(true);
        bed_.contact(12, "Bob", false)->setBlocked(true);
    }
    void TearDown() override
    {
        // The tester aborts on a failed check, so it stops watching the model before the teardown
        // can change anything.
        tester_.reset();
        ContactServiceLookup::set({});
        bed_.tearDown();
    }

    // Delivers what is already posted to this thread, so that queued work of the model is done
    // before a test looks at it.
    static void settle() { QCoreApplication::sendPostedEvents(); }

    QList<qint64> ids() const
    {
        QList<qint64> list;
        for (int row = 0; row < model_.rowCount(); ++row)
            list << model_.data(model_.index(row), BlockedModel::ContactIdRole).value<Int64>();
        return list;
    }

    // The view's first fetchMore and the service's answer.
    void loadTwo()
    {
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(model_.canFetchMore({}));
        model_.fetchMore({});
        ASSERT_EQ(contacts_.blockedLists.size(), 1u);
        // The reverse of the order in which SetUp blocked them: Bob (12) becomes row 0 and Ann
        // (11) row 1, which shows that the service's order is kept.
        contacts_.blockedLists.front()({12, 11});
        settle();
        // Attached once loaded: the tester's own fetchMore would load.
        tester_ = std::make_unique<QAbstractItemModelTester>(&model_,
                                                             QAbstractItemModelTester::FailureReportingMode::Fatal);
    }

    ContactModelTestBed bed_;
    RecordingContactService contacts_;
    BlockedModel model_;
    std::unique_ptr<QAbstractItemModelTester> tester_;
};

TEST_F(BlockedContactListModelTest, TheListLoadsOnceInItsOrderWhileBusy)
{
    QSignalSpy reset(&model_, &QAbstractItemModel::modelReset);
    QList<bool> busy;
    // Reads busy() while the signal is being sent, so the value must already be switched when
    // busyChanged goes out.
    QObject::connect(&model_, &BlockedModel::busyChanged, [&] { busy << model_.busy(); });
    loadTwo();
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(ids(), (QList<qint64>{12, 11}));
    EXPECT_EQ(busy, (QList<bool>{true, false}));
    EXPECT_EQ(model_.data(model_.index(0), BlockedModel::DisplayNameRole).toString(), "Bob");
    EXPECT_EQ(model_.roleNames().value(BlockedModel::ContactIdRole), "contactId");
    // Pins the numbers as well as the names: Qt::UserRole is 256, so the contact id is the first
    // role after it.
    EXPECT_EQ(BlockedModel::ContactIdRole, 257);
    EXPECT_EQ(BlockedModel::DisplayNameRole, 259);

    EXPECT_FALSE(model_.canFetchMore({}));
    // fetchMore has to refuse by itself too, as a caller may skip canFetchMore.
    model_.fetchMore({});
    EXPECT_EQ(contacts_.blockedLists.size(), 1u);
}

TEST_F(BlockedContactListModelTest, OneUnblockAtATimeAndOnlySuccessRemovesTheRow)
{
    loadTwo();
    QSignalSpy result(&model_, &BlockedModel::contactUnblockedResult);
    QSignalSpy busy(&model_, &BlockedModel::busyChanged);
    model_.unblock(11);
    // Dropped, not queued: the unblock of 11 is unanswered, so only its request is recorded.
    model_.unblock(12);
    ASSERT_EQ(contacts_.blocks.size(), 1u);
    EXPECT_EQ(contacts_.blocks.front().contactId, 11);
    EXPECT_FALSE(contacts_.blocks.front().flag);
    EXPECT_TRUE(model_.busy());

    contacts_.blocks.front().delegate(11, false);
    settle();
    EXPECT_EQ(ids(), (QList<qint64>{12, 11}));
    ASSERT_EQ(result.count(), 1);
    EXPECT_FALSE(result.first().first().toBool());
    EXPECT_FALSE(model_.busy());

    model_.unblock(11);
    ASSERT_EQ(contacts_.blocks.size(), 2u);
    contacts_.blocks.back().delegate(11, true);
    settle();
    EXPECT_EQ(ids(), QList<qint64>{12});
    EXPECT_TRUE(result.last().first().toBool());
    // Two changes for each unblock, to true and back to false: the failed one and the successful
    // one make four.
    EXPECT_EQ(busy.count(), 4);

    // A success for an id not listed removes nothing.
    model_.unblock(99);
    contacts_.blocks.back().delegate(99, true);
    settle();
    EXPECT_EQ(ids(), QList<qint64>{12});
    EXPECT_TRUE(result.last().first().toBool());
}

TEST_F(BlockedContactListModelTest, AChangedContactRefreshesItsRow)
{
    loadTwo();
    QSignalSpy changed(&model_, &QAbstractItemModel::dataChanged);
    // Same id with a new name; the list is {12, 11}, so the refresh is expected on row 1 alone.
    const QSharedPointer<Contact> ann = bed_.contact(11, "Anne", false);
    emit bed_.repository->contactDataChanged(ann);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.first().first().value<QModelIndex>().row(), 1);
    EXPECT_EQ(model_.data(model_.index(1), BlockedModel::DisplayNameRole).toString(), "Anne");
    // Contact 30 has no row, so its change must not add a dataChanged.
    emit bed_.repository->contactDataChanged(bed_.contact(30, "Else"));
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(BlockedContactListModelTest, WithoutTheRepositoryItStaysBusy)
{
    // Takes the repository away before the first load; it is set up again at the end so that
    // TearDown finds a bed to take down.
    bed_.tearDown();
    LogCapture critical("app.blockedContactListModel", QtCriticalMsg);
    model_.fetchMore({});
    EXPECT_TRUE(model_.busy());
    ASSERT_EQ(critical.lines().size(), 1);
    EXPECT_TRUE(critical.lines().first().endsWith("Unable to access contacts repository"));
    // The model is still busy from the failed load, so neither call reaches the service.
    model_.fetchMore({});
    model_.unblock(11);
    EXPECT_TRUE(contacts_.blocks.empty());
    EXPECT_TRUE(contacts_.blockedLists.empty());
    ASSERT_TRUE(bed_.setUp());
}

}  // namespace
